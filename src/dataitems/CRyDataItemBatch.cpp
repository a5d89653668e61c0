// The data item's part in the batches of its data source: the read mark and the
// value waiting for the batch write, and what the collection's batch and refresh
// passes ask of the item.
#include "CRyDataItem.h"

#include "DataItemSupport.h"
#include "ValueConversion.h"
#include "opc/COPCGroup.h"
#include "platform/HResult.h"

namespace dataitems {

using platform::ComBoundary;
using platform::ComPtr;
using platform::CriticalSectionLock;
using platform::Variant;

namespace {

constexpr const wchar_t* kNotInBatchMode = L"Not in batch mode";
constexpr const wchar_t* kValueAlreadySet = L"Value already set in this batch";

}  // namespace

// The parent pointer is copied under the item lock and asked after the lock is released, so the
// call out never runs with m_csItem held; the counted copy keeps the parent alive meanwhile. No
// parent or a failed get_InBatchMode counts as not in batch mode.
bool CRyDataItem::IsParentInBatchMode() noexcept {
    ComPtr<IRyDataSource> parent;
    {
        CriticalSectionLock lock(m_csItem);
        parent = m_pDataSource;
    }
    VARIANT_BOOL inBatch = VARIANT_FALSE;
    return parent && SUCCEEDED(parent->get_InBatchMode(&inBatch)) && inBatch != VARIANT_FALSE;
}

STDMETHODIMP CRyDataItem::BatchRead() {
    // An offline item is refused with the same error as one whose parent has no batch open.
    if (!IsParentInBatchMode() || IsOffline()) return ReportItemError(E_FAIL, kNotInBatchMode, IID_IRyDataItem);
    CriticalSectionLock lock(m_csItem);
    m_bBatchRead = TRUE;
    return S_OK;
}

STDMETHODIMP CRyDataItem::BatchWrite(VARIANT Value) {
    if (!IsParentInBatchMode()) return ReportItemError(E_FAIL, kNotInBatchMode, IID_IRyDataItem);
    VARTYPE dataType = DT_DEFAULT;
    // S_FALSE leaves the lambda as a signal that a value already waits. FAILED does not catch it,
    // so it is tested on its own below, and the first value of a batch stays.
    const HRESULT hr = ComBoundary([&]() -> HRESULT {
        CriticalSectionLock lock(m_csItem);
        dataType = m_DataType;
        if (m_BatchWriteValue.vt != VT_EMPTY) return S_FALSE;
        Variant scaled;
        RETURN_IF_FAILED(CopyDereferenced(Value, scaled));
        if (m_DataType == DT_BIT) RETURN_IF_FAILED(ToBit(scaled));
        Scaling scaling;
        // Scaling and type are applied now, so a Gain or DataType changed before the commit does
        // not alter the waiting value.
        RETURN_IF_FAILED(CurrentScalingLocked(scaling));
        Variant raw;
        RETURN_IF_FAILED(ScaledToRaw(scaled, scaling, raw));
        RETURN_IF_FAILED(ToServerType(raw, m_DataType));
        // An empty value would mean "none waits": it is no value to write.
        RETURN_HR_IF(DISP_E_TYPEMISMATCH, raw.vt == VT_EMPTY);
        m_BatchWriteValue = std::move(raw);
        return S_OK;
    });
    if (hr == S_FALSE) return ReportItemError(E_FAIL, kValueAlreadySet, IID_IRyDataItem);
    // A value that does not convert waits for nothing.
    if (FAILED(hr)) return ReportRangeError(dataType);
    return S_OK;
}

HRESULT CRyDataItem::GetPassState(opc::CRyOPCServer* server, BatchPassState* state, VARIANT* writeValue) {
    RETURN_HR_IF_NULL(E_POINTER, state);
    if (writeValue) VariantInit(writeValue);
    CriticalSectionLock lock(m_csItem);
    // This comes before the handle is read because it drops a binding to a group that has gone.
    // Group and handle then leave together or not at all, and ForEachServerGroup skips members
    // with a null group.
    state->group = CurrentGroupLocked(server);
    state->serverHandle = state->group ? m_hServer : 0;
    if (state->serverHandle == 0) state->group = nullptr;
    state->offline = IsOffline();
    state->batchRead = m_bBatchRead;
    // Hands out a copy; the value keeps waiting until StoreBatchWriteValue or CancelBatchMarks
    // removes it.
    return writeValue ? m_BatchWriteValue.copy_to(writeValue) : S_OK;
}

HRESULT CRyDataItem::StoreBatchWriteValue(opc::UtcTime writeTime, VARIANT* value, SHORT* quality, LONG* cookie,
                                          IRyDataSourceInternal** dataSource) {
    RETURN_HR_IF(E_POINTER, !value || !quality || !cookie || !dataSource);
    VariantInit(value);
    *quality = 0;
    *cookie = 0;
    *dataSource = nullptr;
    Variant raw;
    {
        CriticalSectionLock lock(m_csItem);
        if (m_BatchWriteValue.vt == VT_EMPTY) return S_FALSE;
        // The value is taken before the store, so it no longer waits even if the store fails.
        raw = std::move(m_BatchWriteValue);  // leaves none waiting
    }
    if (writeTime != 0) {
        CriticalSectionLock times(m_csTimes);
        // The stamp only moves forward: with 500 stored, a writeTime of 400 changes nothing.
        if (writeTime > m_WriteTime) m_WriteTime = writeTime;
    }
    // The item events fire here, item by item; the commit's ValuesChange carries
    // this entry with the others.
    PendingEvents events;
    const HRESULT hr = StoreKeepingValuesChange(raw, events);
    // S_FALSE also covers a value that was stored but has no ValuesChange entry; the outputs then
    // keep their empty defaults.
    if (FAILED(hr) || !events.valuesChange) return FAILED(hr) ? hr : S_FALSE;
    events.value.detach_to(value);
    *quality = events.quality;
    *cookie = Cookie();
    *dataSource = events.dataSource.detach();
    return S_OK;
}

BOOL CRyDataItem::TakeBatchReadMark() {
    CriticalSectionLock lock(m_csItem);
    // Reading and clearing under one lock hands each mark to one caller only.
    const BOOL marked = m_bBatchRead;
    m_bBatchRead = FALSE;
    return marked;
}

BOOL CRyDataItem::NeedsRefresh() {
    // An item left at ACTIVE_AUTO, the initial state, is not refreshed.
    return IsActiveTrue() && (m_nQuality.load() & kQualityMask) == kUncertain ? TRUE : FALSE;
}

void CRyDataItem::CancelBatchMarks() {
    CriticalSectionLock lock(m_csItem);
    m_bBatchRead = FALSE;
    m_BatchWriteValue.clear();
}

}  // namespace dataitems
