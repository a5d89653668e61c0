// The data item's binding to its item in the OPC server, the properties that
// change it, and what the OPC client's callback and worker thread ask of the item.
#include <utility>

#include "CRyDataItem.h"
#include "DataItemSupport.h"
#include "opc/COPCGroup.h"
#include "opc/CRyOPCServer.h"
#include "platform/HResult.h"

namespace dataitems {

using platform::Bstr;
using platform::ComBoundary;
using platform::ComPtr;
using platform::CriticalSectionLock;
using platform::Variant;

namespace {

constexpr DISPID kDispidUpdateRate = 4;
constexpr DISPID kDispidItemID = 9;
constexpr DISPID kDispidActive = 10;
constexpr DISPID kDispidDataType = 11;

constexpr LONG kMinUpdateRate = 10;
constexpr LONG kMaxUpdateRate = 10000;

constexpr wchar_t kRateOutOfRange[] = L"UpdateRate must be between 10ms and 10000ms.";
constexpr wchar_t kItemIdFailed[] = L"Failed to set ItemID";
constexpr wchar_t kConnectedLimit[] =
    L"Failed to set ItemID! '\n' You have reached the max number of connected DataItems ";
constexpr wchar_t kUnconnectedLimit[] =
    L"Failed to set ItemID! '\n' You have reached the max number of unconnected DataItems ";
constexpr wchar_t kTypeRefused[] = L"DataItem does not support the datatype.";

bool HoldsGroup(const opc::CRyOPCServer& server, const opc::COPCGroup* group) noexcept {
    for (const auto& held : server.Groups())
        if (held.get() == group) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The parent's server side

ComPtr<IRyDataSourceServer> CRyDataItem::DataSourceServer() const noexcept {
    ComPtr<IRyDataSource> parent;
    {
        CriticalSectionLock lock(m_csItem);
        parent = m_pDataSource;
    }
    ComPtr<IRyDataSourceServer> server;
    if (parent && FAILED(parent->QueryInterface(IID_IRyDataSourceServer, server.put_void()))) server.reset();
    return server;
}

opc::CRyOPCServer* CRyDataItem::ServerOf(IRyDataSourceServer* dataSource) noexcept {
    opc::CRyOPCServer* server = nullptr;
    if (!dataSource || FAILED(dataSource->GetOPCServer(&server))) return nullptr;
    return server;
}

opc::COPCGroup* CRyDataItem::CurrentGroupLocked(opc::CRyOPCServer* server) noexcept {
    if (!m_pGroup) return nullptr;
    if (server && HoldsGroup(*server, m_pGroup)) return m_pGroup;
    // The connection that held the group is gone (or is another one now): the
    // server took its items with it.
    m_pGroup = nullptr;
    m_hServer = 0;
    EndWriteLocked();
    return nullptr;
}

std::wstring CRyDataItem::PrefixOf(IRyDataSourceServer* dataSource) {
    Bstr prefix;
    if (!dataSource || FAILED(dataSource->GetItemIdPrefix(prefix.put()))) return std::wstring();
    return prefix.str();
}

std::wstring CRyDataItem::OpcItemId(const std::wstring& prefix, const std::wstring& itemId) {
    if (prefix.empty()) return itemId;
    if (itemId.size() >= prefix.size() && itemId.compare(0, prefix.size(), prefix) == 0) return itemId;
    return prefix + itemId;
}

OPCHANDLE CRyDataItem::ClientHandle() const noexcept {
    return static_cast<OPCHANDLE>(reinterpret_cast<UINT_PTR>(static_cast<const IRyDataItem*>(this)));
}

void CRyDataItem::NotifyChanged(DISPID dispid) noexcept {
    try {
        for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) sink->OnChanged(dispid);
    } catch (...) {
        // Without memory for the list of sinks nobody hears of the change.
    }
}

// ---------------------------------------------------------------------------
// Binding

BOOL CRyDataItem::IsActiveTrue() const noexcept {
    CriticalSectionLock lock(m_csItem);
    return m_Active == ACTIVE_TRUE ? TRUE : FALSE;
}

void CRyDataItem::ReleaseOpcItem() noexcept {
    opc::COPCGroup* group;
    OPCHANDLE handle;
    {
        CriticalSectionLock lock(m_csItem);
        EndWriteLocked();
        // Whatever binds it next decides; a binding left for an update's end is off.
        m_bBindDeferred = false;
        group = m_pGroup;
        if (!group) return;
        handle = m_hServer;
        // Unbound before the call: whatever the server answers, the item is out.
        m_pGroup = nullptr;
        m_hServer = 0;
    }
    ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
    opc::CRyOPCServer* server = ServerOf(dataSource.get());
    // A group of a connection that has gone went with its items.
    if (server && HoldsGroup(*server, group)) group->RemoveItem(handle);
}

void CRyDataItem::LeaveParentServer(IRyDataSource* newParent) noexcept {
    bool leaving;
    {
        CriticalSectionLock lock(m_csItem);
        const bool newOne = m_pDataSource.get() != newParent;
        leaving = m_pGroup && newOne;
        // The update it waited for is the old parent's.
        if (newOne) m_bBindDeferred = false;
    }
    if (leaving) ReleaseOpcItem();
}

void CRyDataItem::FinalRelease() {
    // An item whose add never reached the server has nothing there to remove; one
    // that did is held by the connection's table of live items, and so only comes
    // here while its group is going (the group is then no longer the connection's).
    {
        CriticalSectionLock lock(m_csItem);
        if (m_hServer == 0) m_pGroup = nullptr;
    }
    ReleaseOpcItem();
}

STDMETHODIMP CRyDataItem::CreateItem() { return BindToServer(); }

bool CRyDataItem::DeferBindingToUpdateEnd() noexcept {
    {
        CriticalSectionLock lock(m_csItem);
        if (!m_pDataSource || m_bstrItemID.empty()) return false;
        // Already waiting: the end of the update binds it as it is then.
        if (m_bBindDeferred) return true;
    }
    ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
    // Not connected: there is nothing to wait for, the item binds when it connects.
    if (!ServerOf(dataSource.get())) return false;
    if (dataSource->DeferBinding(static_cast<IRyDataItem*>(this)) != S_OK) return false;
    // Out of the server under what it was until now; in again at the update's end.
    ReleaseOpcItem();
    CriticalSectionLock lock(m_csItem);
    m_bBindDeferred = true;
    return true;
}

HRESULT CRyDataItem::BindNowOrAtUpdateEnd(bool markRefused) noexcept {
    if (DeferBindingToUpdateEnd()) return S_OK;
    return BindToServerMarking(markRefused);
}

BOOL CRyDataItem::TakeDeferredBinding() {
    CriticalSectionLock lock(m_csItem);
    const bool waiting = m_bBindDeferred;
    m_bBindDeferred = false;
    return waiting ? TRUE : FALSE;
}

HRESULT CRyDataItem::BindToServer() noexcept { return BindToServerMarking(true); }

HRESULT CRyDataItem::BindToServerMarking(bool markRefused) noexcept {
    HRESULT refusal = S_OK;
    const HRESULT result = ComBoundary([&]() -> HRESULT {
        bool hasParent;
        bool hasItemId;
        LONG rate;
        {
            CriticalSectionLock lock(m_csItem);
            hasParent = m_pDataSource != nullptr;
            hasItemId = !m_bstrItemID.empty();
            rate = m_lUpdateRate;
        }
        if (!hasParent) return S_OK;
        if (!hasItemId) {
            ReleaseOpcItem();
            return S_OK;
        }
        ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
        opc::CRyOPCServer* server = ServerOf(dataSource.get());
        if (!server) return S_OK;  // not connected: the item is bound when it connects

        ReleaseOpcItem();
        const DWORD updateRate = static_cast<DWORD>(rate);
        opc::COPCGroup* group = server->FindGroup(updateRate);
        if (!group) group = server->GetGroup(updateRate);
        if (!group) return E_FAIL;

        const std::wstring prefix = PrefixOf(dataSource.get());
        Bstr opcItemId;
        VARTYPE type;
        SHORT size;
        {
            CriticalSectionLock lock(m_csItem);
            opcItemId = Bstr(OpcItemId(prefix, m_bstrItemID.str()));
            type = m_DataType;
            size = m_nSize;
        }
        OPCHANDLE handle = 0;
        HRESULT itemError = S_OK;
        // The server item starts active exactly when the item is active.
        const HRESULT hr = group->AddItem(static_cast<IOpcItem*>(this), opcItemId.get(), ClientHandle(), &type,
                                          &handle, size, IsActiveTrue(), &itemError);
        // Refused: the server's own reason; the item stays unbound and keeps its type.
        if (FAILED(itemError)) refusal = itemError;
        RETURN_IF_FAILED(hr);
        CaptureWriteCompletionQueue(dataSource.get());
        CriticalSectionLock lock(m_csItem);
        m_pGroup = group;
        m_hServer = handle;
        m_hrRefusedByServer = S_OK;
        // A boolean item of the server is a bit item unless the item asked for booleans.
        const bool bit = type == VT_BOOL && (m_DataType == DT_BIT || m_DataType == DT_DEFAULT);
        // The stored value follows the type the item takes.
        const VARTYPE taken = bit ? VARTYPE(DT_BIT) : type;
        if (taken != m_DataType) ChangeDataTypeLocked(taken);
        return S_OK;
    });
    if (markRefused && FAILED(refusal)) MarkRefusedByServer(refusal);
    return result;
}

void CRyDataItem::MarkRefusedByServer(HRESULT refusal) noexcept {
    PendingEvents events;
    try {
        CriticalSectionLock lock(m_csItem);
        // Internal variables name nothing a server could refuse.
        if (m_bstrItemID.empty()) return;
        const bool alreadyShown = FAILED(m_hrRefusedByServer) && m_nQuality == kQualityConfigError;
        m_hrRefusedByServer = refusal;
        if (alreadyShown) return;
        // The ordinary store of a bad quality (the item's events), then the
        // configuration error's own word, which ValuesChange carries.
        StoreLocked(ErrorMarker(), false, events);
        m_nQuality = kQualityConfigError;
        if (m_pDataSourceInternal) {
            RescaleLocked();
            events.valuesChange = true;
            events.value = m_Value;
            events.quality = kQualityConfigError;
            events.dataSource = m_pDataSourceInternal;
        }
    } catch (...) {
        // Without memory for the events the item is bad all the same.
    }
    Fire(events);
}

STDMETHODIMP CRyDataItem::DestroyItem() {
    ReleaseOpcItem();
    return S_OK;
}

void CRyDataItem::ApplyActiveState() noexcept {
    const BOOL active = IsActiveTrue();
    {
        CriticalSectionLock lock(m_csItem);
        if (active == m_bActiveApplied) return;
    }
    // The value of a good item is no longer known to be current; put_Quality keeps
    // an item of a data source without a server good.
    if ((m_nQuality.load() & kQualityMask) == kGood) put_Quality(kUncertain);

    ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
    BOOL inBatchActivation = FALSE;
    if (dataSource && FAILED(dataSource->IsInBatchActivationMode(&inBatchActivation))) inBatchActivation = FALSE;
    opc::CRyOPCServer* server = ServerOf(dataSource.get());
    opc::COPCGroup* group;
    OPCHANDLE handle;
    {
        CriticalSectionLock lock(m_csItem);
        group = CurrentGroupLocked(server);
        handle = m_hServer;
    }
    // In batch activation the commit sends the changes, comparing with
    // m_bActiveOnServer. An item without a server handle is not in the server.
    if (group && handle != 0 && !inBatchActivation) {
        if (FAILED(group->SetActiveState(&handle, active, 1))) return;
        CriticalSectionLock lock(m_csItem);
        m_bActiveOnServer = active;
    }
    CriticalSectionLock lock(m_csItem);
    m_bActiveApplied = active;
}

// ---------------------------------------------------------------------------
// The properties that change the binding

STDMETHODIMP CRyDataItem::put_UpdateRate(LONG newVal) {
    {
        CriticalSectionLock lock(m_csItem);
        if (newVal == m_lUpdateRate) return S_OK;
        if (newVal < kMinUpdateRate || newVal > kMaxUpdateRate) return ReportItemError(E_INVALIDARG, kRateOutOfRange);
        m_lUpdateRate = newVal;
    }
    NotifyChanged(kDispidUpdateRate);
    MarkParentDirty();
    // Into the group of the new rate; while not connected the rate is only stored.
    BindNowOrAtUpdateEnd(true);
    return S_OK;
}

HRESULT CRyDataItem::PutItemIdChecked(BSTR newVal) {
    Bstr itemId = newVal ? Bstr::copy_of(newVal) : Bstr(L"");
    Bstr previous;
    BOOL checkLimits;
    {
        CriticalSectionLock lock(m_csItem);
        if (itemId.str() == m_bstrItemID.str()) return S_OK;
        previous = Bstr(m_bstrItemID.str());
        checkLimits = m_bCheckLimits;
    }
    ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
    if (dataSource && checkLimits) {
        // Counted as the items stand before this change; a data source that cannot
        // count refuses nothing.
        BOOL allowed = TRUE;
        if (previous.empty() && !itemId.empty()) {
            if (SUCCEEDED(dataSource->CanAddConnectedItem(&allowed)) && !allowed)
                return ReportItemError(S_OK, kConnectedLimit);
        } else if (!previous.empty() && itemId.empty()) {
            if (SUCCEEDED(dataSource->CanAddUnconnectedItem(&allowed)) && !allowed)
                return ReportItemError(S_OK, kUnconnectedLimit);
        }
    }
    {
        CriticalSectionLock lock(m_csItem);
        std::swap(m_bstrItemID, itemId);
        // What the server said of the old ItemID says nothing of the new one.
        m_hrRefusedByServer = S_OK;
    }
    // Inside the collection's update the item joins the server at its end, with
    // the others; what the server makes of the ItemID then shows in the item.
    const HRESULT hr = BindNowOrAtUpdateEnd(false);
    if (FAILED(hr)) {
        {
            CriticalSectionLock lock(m_csItem);
            std::swap(m_bstrItemID, previous);
        }
        // Back into the server under the ItemID it keeps: the refused one took the
        // old binding's place.
        BindToServer();
        return ReportItemError(hr, kItemIdFailed);
    }
    MarkParentDirty();
    NotifyChanged(kDispidItemID);
    return S_OK;
}

STDMETHODIMP CRyDataItem::put_ItemID(BSTR newVal) {
    // The server reads item ids up to their first null: a longer text would name another item.
    if (HasEmbeddedNull(newVal)) return ReportItemError(E_INVALIDARG, kItemIdFailed);
    try {
        return PutItemIdChecked(newVal);
    } catch (...) {
        return ReportItemError(E_FAIL, kItemIdFailed);
    }
}

STDMETHODIMP CRyDataItem::put_Active(RYACTIVETYPE newVal) {
    // VARIANT_TRUE passed for the enum means active.
    if (newVal == -1) newVal = ACTIVE_TRUE;
    {
        CriticalSectionLock lock(m_csItem);
        if (newVal == m_Active) return S_OK;
        m_Active = newVal;
    }
    MarkParentDirty();
    NotifyChanged(kDispidActive);
    ApplyActiveState();
    return S_OK;
}

STDMETHODIMP CRyDataItem::put_DataType(RYDATATYPE newVal) {
    if (!IsValidDataType(newVal)) return ReportItemError(E_INVALIDARG, kTypeRefused, IID_IRyDataItem);
    const VARTYPE type = static_cast<VARTYPE>(newVal);
    ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
    opc::CRyOPCServer* server = ServerOf(dataSource.get());
    opc::COPCGroup* group;
    OPCHANDLE handle;
    {
        CriticalSectionLock lock(m_csItem);
        if (type == m_DataType) return S_OK;
        group = CurrentGroupLocked(server);
        handle = m_hServer;
    }
    if (group && handle != 0) {
        // The server item changes its type in place (a bit item asks for booleans);
        // the item's own result decides.
        VARTYPE requested = type;
        const HRESULT hr = group->SetDatatype(handle, &requested);
        if (FAILED(hr)) return ReportItemError(hr, kTypeRefused, IID_IRyDataItem);
    }
    const HRESULT hr = ComBoundary([&] {
        CriticalSectionLock lock(m_csItem);
        return ChangeDataTypeLocked(type);
    });
    if (FAILED(hr)) return ReportItemError(hr, kTypeRefused, IID_IRyDataItem);
    NotifyChanged(kDispidDataType);
    MarkParentDirty();
    return S_OK;
}

// ---------------------------------------------------------------------------
// IRyDataItemBinding

STDMETHODIMP CRyDataItem::GetBulkAddKey(LONG* updateRate, BOOL* connected) {
    RETURN_HR_IF(E_POINTER, !updateRate || !connected);
    CriticalSectionLock lock(m_csItem);
    *updateRate = m_lUpdateRate;
    *connected = m_bstrItemID.empty() ? FALSE : TRUE;
    return S_OK;
}

STDMETHODIMP CRyDataItem::BeginBulkAdd(opc::COPCGroup* group, BSTR prefix, BulkAddEntry* entry) {
    RETURN_HR_IF(E_POINTER, !group || !entry);
    return ComBoundary([&] {
        // An item already in the server leaves it first, so that it is never there twice.
        ReleaseOpcItem();
        CaptureWriteCompletionQueue(DataSourceServer().get());
        const std::wstring prefixText = prefix ? std::wstring(prefix, SysStringLen(prefix)) : std::wstring();
        entry->item = static_cast<IOpcItem*>(this);
        entry->clientHandle = ClientHandle();
        entry->active = IsActiveTrue();
        CriticalSectionLock lock(m_csItem);
        entry->itemId = Bstr(OpcItemId(prefixText, m_bstrItemID.str()));
        entry->type = m_DataType;
        entry->size = m_nSize;
        m_pGroup = group;
        m_hServer = 0;
        return S_OK;
    });
}

void CRyDataItem::EndBulkAdd(opc::COPCGroup* group, HRESULT callResult, HRESULT itemResult, OPCHANDLE serverHandle,
                             VARTYPE type) {
    {
        CriticalSectionLock lock(m_csItem);
        // Bound or unbound meanwhile by a call of its own: that call decided.
        if (m_pGroup != group || m_hServer != 0) return;
        // The call failed as a whole: the item waits in its group, without a handle,
        // until it is created again.
        if (FAILED(callResult)) return;
        if (FAILED(itemResult)) m_pGroup = nullptr;
    }
    // The server refused this one: it shows so (its events fire outside the lock).
    if (FAILED(itemResult)) {
        MarkRefusedByServer(itemResult);
        return;
    }
    CriticalSectionLock lock(m_csItem);
    m_hServer = serverHandle;
    m_hrRefusedByServer = S_OK;
    // As for an item bound on its own: a boolean of the server is a bit item
    // unless the item asked for booleans.
    const bool bit = type == VT_BOOL && (m_DataType == DT_BIT || m_DataType == DT_DEFAULT);
    // The stored value follows the type the item takes.
    const VARTYPE taken = bit ? VARTYPE(DT_BIT) : type;
    if (taken != m_DataType) ChangeDataTypeLocked(taken);
}

void CRyDataItem::ForgetBinding() {
    ComPtr<IRyDataSourceServer> dataSource = DataSourceServer();
    opc::CRyOPCServer* server = ServerOf(dataSource.get());
    opc::COPCGroup* group;
    OPCHANDLE handle;
    {
        CriticalSectionLock lock(m_csItem);
        group = CurrentGroupLocked(server);
        handle = m_hServer;
        m_pGroup = nullptr;
        m_hServer = 0;
        EndWriteLocked();
    }
    // No values for the item any more, and no call to the server.
    if (group) server->Items().Remove(group, handle);
}

// ---------------------------------------------------------------------------
// IOpcItem

BOOL CRyDataItem::IsOffline() { return m_bOffline.load() ? TRUE : FALSE; }

BOOL CRyDataItem::GetWriteTime(opc::UtcTime* time) {
    CriticalSectionLock lock(m_csTimes);
    if (time) *time = m_WriteTime;
    return m_WriteTime != 0 ? TRUE : FALSE;
}

void CRyDataItem::NoteDataChange(opc::UtcTime stamp, WORD quality) {
    {
        CriticalSectionLock lock(m_csTimes);
        m_DataChangeTime = stamp;
    }
    m_nQuality.store(static_cast<SHORT>(quality), std::memory_order_release);
}

BOOL CRyDataItem::StoreSilently(const VARIANT& value, WORD quality, const opc::ValuesChangeEntry& entry) {
    // Only the worker writes the last quality from the server.
    const WORD previous = m_nLastServerQuality.load(std::memory_order_relaxed);
    m_nLastServerQuality.store(quality, std::memory_order_relaxed);
    CriticalSectionLock lock(m_csItem);
    BOOL unchanged = TRUE;
    const HRESULT stored = StoreSilentlyLocked(value, false, unchanged);
    if (unchanged && previous == quality) return FALSE;
    // A value the store took is scaled already; one that stayed is scaled with
    // the settings of now.
    if (unchanged || FAILED(stored)) RescaleLocked();
    if (FAILED(platform::CopyVariant(*entry.value, m_Value))) return FALSE;
    *entry.quality = m_nQuality.load();
    *entry.cookie = Cookie();
    return TRUE;
}

// OnWriteComplete: CRyDataItemIO.cpp.

}  // namespace dataitems
