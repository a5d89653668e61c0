// The data item's own traffic with its item in the OPC server: the raw value put
// (an asynchronous write, one value waiting behind it, a synchronous write when
// it cannot be started), the completion of such a write, the synchronous Write,
// the device Read and the cache read of the raw value get.
//
// Everything that calls the server runs on the data source's thread: the OPC
// worker only hands a write completion to the data source's queue, and the data
// source's window applies it here (ApplyWriteCompletion), events and all.
#include <atomic>
#include <utility>

#include "CRyDataItem.h"
#include "DataItemSupport.h"
#include "opc/COPCGroup.h"
#include "opc/TransactionIds.h"
#include "platform/HResult.h"

namespace dataitems {

using platform::ComBoundary;
using platform::ComPtr;
using platform::CriticalSectionLock;
using platform::Variant;

namespace {

constexpr wchar_t kCouldNotSet[] = L"Couldn't set value";
constexpr wchar_t kFailedToGet[] = L"Failed to get value";

std::atomic<DWORD> g_lostWriteLimitMs{CRyDataItem::kLostWriteLimitMs};

// VT_EMPTY and VT_ERROR stand for an uncertain or bad quality without a value.
bool IsQualityMarker(const VARIANT& value) noexcept { return value.vt == VT_EMPTY || value.vt == VT_ERROR; }

// The data source's window leaves its queued work alone while the item's call to
// the server may dispatch the window's messages.
class WindowWorkHold {
public:
    explicit WindowWorkHold(IRyDataSourceServer* dataSource) noexcept
        : m_dataSource(dataSource), m_held(dataSource && dataSource->HoldWindowWork(TRUE) == S_OK) {}
    ~WindowWorkHold() {
        if (m_held) m_dataSource->HoldWindowWork(FALSE);
    }
    WindowWorkHold(const WindowWorkHold&) = delete;
    WindowWorkHold& operator=(const WindowWorkHold&) = delete;

private:
    IRyDataSourceServer* m_dataSource;
    bool m_held;
};

}  // namespace

void CRyDataItem::SetLostWriteLimit(DWORD ms) noexcept { g_lostWriteLimitMs = ms ? ms : kLostWriteLimitMs; }

// ---------------------------------------------------------------------------
// Write state

CRyDataItem::ServerBinding CRyDataItem::ServerBindingLocked() noexcept {
    ServerBinding binding;
    binding.dataSource = DataSourceServer();
    opc::COPCGroup* group = CurrentGroupLocked(ServerOf(binding.dataSource.get()));
    // Without a handle the item is not in the server yet (its add is on its way).
    if (group && m_hServer != 0 && !IsOffline()) {
        binding.group = group;
        binding.handle = m_hServer;
    }
    return binding;
}

bool CRyDataItem::IsWriteLostLocked() const noexcept {
    return GetTickCount() - m_dwWriteStarted >= g_lostWriteLimitMs.load();
}

void CRyDataItem::EndWriteLocked() noexcept {
    m_bWritePending = FALSE;
    m_bCompletionAwaited = FALSE;
    m_InFlightValue.clear();
    // The value was meant for the server the item has left: the item keeps
    // showing what the server last reported, not a value it never received.
    m_bValueQueued = FALSE;
    m_QueuedValue.clear();
}

void CRyDataItem::StampWriteLocked(IRyDataSourceServer* dataSource) noexcept {
    opc::UtcTime now = 0;
    if (!dataSource || FAILED(dataSource->GetServerTime(&now)) || now == 0) now = opc::UtcNow();
    CriticalSectionLock lock(m_csTimes);
    m_WriteTime = now;
}

void CRyDataItem::CaptureWriteCompletionQueue(IRyDataSourceServer* dataSource) noexcept {
    ComPtr<IRyWriteCompletionQueue> queue;
    if (dataSource && FAILED(dataSource->GetWriteCompletionQueue(queue.put()))) queue.reset();
    CriticalSectionLock lock(m_csWriteQueue);
    m_pWriteQueue.swap(queue);
}

// ---------------------------------------------------------------------------
// Raw value put

HRESULT CRyDataItem::PutRawValueLocked(Variant& value, PendingEvents& events) {
    RETURN_IF_FAILED(ConvertRawValueLocked(value));
    return SendRawValueLocked(value, events);
}

HRESULT CRyDataItem::ConvertRawValueLocked(Variant& value) {
    // Converted before it can wait: a value that cannot be written is refused now,
    // not dropped when its turn comes.
    if (m_DataType == DT_DEFAULT) {
        // An object is taken as its text; one without a text is refused before
        // the item adopts a type for it.
        if (value.vt == VT_DISPATCH) RETURN_IF_FAILED(ChangeTypeWithFallback(value, VT_BSTR));
        AdoptDataTypeLocked(value.vt);
        return S_OK;
    }
    return ToServerType(value, m_DataType);
}

HRESULT CRyDataItem::SendRawValueLocked(const Variant& value, PendingEvents& events) {
    if (m_bWritePending) {
        if (!IsWriteLostLocked()) {
            m_QueuedValue = value;
            m_bValueQueued = TRUE;
            return S_FALSE;
        }
        // The server never completed it: this value goes out on its own, and the
        // late completion, if it ever comes, carries an id that is no longer current.
        EndWriteLocked();
    }
    // What the item keeps of a bit: 0 or 1; the server gets the boolean.
    Variant local(value);
    if (m_DataType == DT_BIT) RETURN_IF_FAILED(ToBit(local));

    const ServerBinding binding = ServerBindingLocked();
    if (!binding.group) {
        // The server refused the item: no value makes it good but one of the server's.
        if (FAILED(m_hrRefusedByServer)) return m_hrRefusedByServer;
        // Not bound to an item of a server: the value stays with the item.
        StoreLocked(local, false, events);
        return S_OK;
    }
    WindowWorkHold hold(binding.dataSource.get());
    return StartWriteLocked(value, local, binding, events);
}

HRESULT CRyDataItem::StartWriteLocked(const Variant& wire, const Variant& local, const ServerBinding& binding,
                                      PendingEvents& events) {
    Variant inFlight(local);
    // Ids are never used twice, also when the write does not start: a late
    // completion of a refused write can never be taken for a later one.
    const DWORD transactionId = opc::ItemWriteTransactionId(++m_dwWriteTransaction);
    m_bWritePending = TRUE;
    m_dwWriteStarted = GetTickCount();
    // A data source that is not active queues nothing: every value is sent.
    VARIANT_BOOL active = VARIANT_TRUE;
    if (m_pDataSource && SUCCEEDED(m_pDataSource->get_Active(&active)) && active == VARIANT_FALSE)
        m_bWritePending = FALSE;
    StampWriteLocked(binding.dataSource.get());
    // Kept apart from m_LastRawValue, which a cache read or a type change may
    // overwrite before the completion comes.
    m_InFlightValue = std::move(inFlight);
    m_bCompletionAwaited = TRUE;

    HRESULT hr = binding.group->AsyncWriteItem(binding.handle, wire, transactionId);
    if (hr == S_OK) return S_OK;

    // Not started (S_FALSE: the group has no asynchronous interface; or refused):
    // no completion follows, so nothing waits for one.
    m_bWritePending = FALSE;
    m_bCompletionAwaited = FALSE;
    m_InFlightValue.clear();
    hr = WriteLocked(wire, binding, events);
    // Nothing sent is nothing written.
    if (hr == S_FALSE) hr = E_FAIL;
    if (FAILED(hr)) return hr;
    StoreLocked(local, false, events);
    return hr;
}

STDMETHODIMP CRyDataItem::put_RawValue(VARIANT newVal) {
    PendingEvents events;
    HRESULT hr = ComBoundary([&]() -> HRESULT {
        Variant value;
        RETURN_IF_FAILED(CopyDereferenced(newVal, value));
        CriticalSectionLock lock(m_csItem);
        return PutRawValueLocked(value, events);
    });
    Fire(events);
    if (FAILED(hr)) return ReportItemError(hr, kCouldNotSet);
    return hr;
}

// ---------------------------------------------------------------------------
// Write completion

void CRyDataItem::OnWriteComplete(DWORD transactionId, HRESULT result) {
    // The worker thread: no server call and no event here, only the hand-over.
    ComPtr<IRyWriteCompletionQueue> queue;
    {
        CriticalSectionLock lock(m_csWriteQueue);
        queue = m_pWriteQueue;
    }
    if (queue && SUCCEEDED(queue->QueueWriteCompletion(static_cast<IOpcItem*>(this), transactionId, result)))
        return;
    // Nobody will apply it (no data source, or it has gone): the item's write is
    // over all the same, so that nothing waits behind it.
    if (!opc::IsItemWriteTransaction(transactionId)) return;
    CriticalSectionLock lock(m_csItem);
    if (m_bCompletionAwaited && transactionId == opc::ItemWriteTransactionId(m_dwWriteTransaction)) EndWriteLocked();
}

void CRyDataItem::ApplyWriteCompletion(DWORD transactionId, HRESULT result) {
    PendingEvents events;
    bool written = false;
    bool flush = false;
    try {
        CriticalSectionLock lock(m_csItem);
        if (opc::IsItemWriteTransaction(transactionId)) {
            // Only the latest write says what became of the item's value; an older
            // one, or one no longer awaited (the item left the server, or the write
            // counted as lost), is stale.
            if (!m_bCompletionAwaited || transactionId != opc::ItemWriteTransactionId(m_dwWriteTransaction)) return;
            m_bWritePending = FALSE;
            m_bCompletionAwaited = FALSE;
            Variant value(std::move(m_InFlightValue));
            if (SUCCEEDED(result)) {
                StoreLocked(value, true, events);
                written = true;
            } else {
                m_nQuality = kBad;
                RefreshLocked(events);
            }
            flush = m_bValueQueued != FALSE;
        } else if (FAILED(result)) {
            // A batch write of the collection, whose value the item already shows.
            m_nQuality = kBad;
            RefreshLocked(events);
        }
    } catch (...) {
        // Without memory for the events the item keeps its state.
    }
    Fire(events);
    // Good while its events fired; uncertain until the server is read back.
    if (written) m_nQuality = kUncertain;
    if (flush) FlushQueuedValue();
}

void CRyDataItem::FlushQueuedValue() noexcept {
    Variant value;
    {
        CriticalSectionLock lock(m_csItem);
        if (!m_bValueQueued) return;
        m_bValueQueued = FALSE;
        if (FAILED(VariantCopy(&value, &m_QueuedValue))) return;
    }
    put_RawValue(value);
}

// ---------------------------------------------------------------------------
// Synchronous write

HRESULT CRyDataItem::WriteLocked(const VARIANT& value, const ServerBinding& binding, PendingEvents& events) {
    Variant wire;
    if (FAILED(CopyDereferenced(value, wire))) return E_INVALIDARG;
    if (FAILED(ToServerType(wire, m_DataType))) return E_INVALIDARG;
    if (!binding.group) return S_FALSE;

    HRESULT hr = binding.group->SyncWriteItem(binding.handle, wire);
    // S_FALSE: the group could send nothing, so nothing was written.
    if (FAILED(hr) || hr == S_FALSE) return hr;
    StampWriteLocked(binding.dataSource.get());
    bool newer;
    {
        CriticalSectionLock times(m_csTimes);
        // Before any data change the write is the newest thing known of the value.
        newer = m_DataChangeTime == 0 || m_WriteTime > m_DataChangeTime;
    }
    if (newer) {
        Variant stored(wire);
        if (m_DataType == DT_BIT) RETURN_IF_FAILED(ToBit(stored));
        hr = StoreLocked(stored, false, events);
    }
    m_nQuality = kUncertain;
    return hr;
}

STDMETHODIMP CRyDataItem::Write(VARIANT Value) {
    PendingEvents events;
    const HRESULT hr = ComBoundary([&]() -> HRESULT {
        CriticalSectionLock lock(m_csItem);
        const ServerBinding binding = ServerBindingLocked();
        WindowWorkHold hold(binding.dataSource.get());
        return WriteLocked(Value, binding, events);
    });
    Fire(events);
    return hr;
}

// ---------------------------------------------------------------------------
// Reads

STDMETHODIMP CRyDataItem::Read() {
    PendingEvents events;
    const HRESULT hr = ComBoundary([&]() -> HRESULT {
        CriticalSectionLock lock(m_csItem);
        const ServerBinding binding = ServerBindingLocked();
        if (!binding.group) return S_FALSE;
        WindowWorkHold hold(binding.dataSource.get());
        Variant value;
        const HRESULT read = binding.group->SyncReadItem(binding.handle, value.put(), OPC_DS_DEVICE);
        if (read != S_OK) return read;
        // A quality without a value is stored as it is: it sets the quality.
        if (m_DataType == DT_BIT && !IsQualityMarker(value)) RETURN_IF_FAILED(ToBit(value));
        return StoreLocked(value, false, events);
    });
    Fire(events);
    return hr;
}

STDMETHODIMP CRyDataItem::get_RawValue(VARIANT* pVal) {
    if (!pVal) return ReportItemError(E_POINTER, L"Null pointer!");
    VariantInit(pVal);
    const HRESULT hr = ComBoundary([&]() -> HRESULT {
        CriticalSectionLock lock(m_csItem);
        const ServerBinding binding = ServerBindingLocked();
        if (binding.group) {
            WindowWorkHold hold(binding.dataSource.get());
            Variant value;
            const HRESULT read = binding.group->SyncReadItem(binding.handle, value.put(), OPC_DS_CACHE);
            RETURN_IF_FAILED(read);
            // Only a value read replaces the one the item has: nothing read (S_FALSE)
            // or a quality without a value loses nothing.
            if (read == S_OK && !IsQualityMarker(value)) {
                if (m_DataType == DT_BIT) RETURN_IF_FAILED(ToBit(value));
                Variant last(value);
                m_LastRawValue = std::move(last);
                m_RawValue = std::move(value);
                m_bHoldsValue = true;
            }
        }
        return VariantCopy(pVal, &m_RawValue);
    });
    if (FAILED(hr)) return ReportItemError(E_INVALIDARG, kFailedToGet);
    return S_OK;
}

}  // namespace dataitems
