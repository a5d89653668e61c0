// What the items and the collection ask of their data source: the internal
// interface the items reach through their links, and the collection's owner.
#include "CRyDataSource.h"

#include "CRyDataSourceItems.h"
#include "DataSourceLink.h"
#include "platform/HResult.h"

namespace datasource {

using platform::ComPtr;

namespace {
constexpr DISPID kDispidItemID = 9;
}  // namespace

HRESULT CRyDataSource::CreateLink(IRyDataSource** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    DataSourceLink* link = nullptr;
    RETURN_IF_FAILED(DataSourceLink::Create(m_anchor, nullptr, &link));
    *out = link;
    return S_OK;
}

HRESULT CRyDataSource::OnItemModified(IUnknown* item) noexcept {
    SetModified();
    // The change may have been the item's ItemID, which moves it to the other kind.
    if (item && m_pItems) m_pItems->ItemModified(item);
    return S_OK;
}

HRESULT CRyDataSource::FireItemValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                                            const SHORT* qualities) noexcept {
    return Fire_ValuesChange(count, values, cookies, qualities);
}

HRESULT CRyDataSource::CopyServerName(BSTR* name) noexcept { return m_bstrServerName.copy_to(name); }

HRESULT CRyDataSource::CopyItemIdPrefix(BSTR* prefix) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, prefix);
    if (m_bstrItemIdPrefix.get()) return m_bstrItemIdPrefix.copy_to(prefix);
    *prefix = SysAllocString(L"");
    return *prefix ? S_OK : E_OUTOFMEMORY;
}

// ---- the items' writes ---------------------------------------------------------------------

HRESULT CRyDataSource::GetWriteCompletionQueue(IRyWriteCompletionQueue** queue) noexcept {
    return m_writeCompletions.GetQueue(m_hMessageWnd, WM_WRITECOMPLETIONWAKEUP, queue);
}

HRESULT CRyDataSource::HoldWindowWork(BOOL hold) noexcept {
    if (!hold) {
        if (m_nWindowHold > 0 && --m_nWindowHold == 0) ResumeWindowWork();
        return S_OK;
    }
    // The hold counts for the window's own thread, the only one its handlers run on.
    if (!m_hMessageWnd || GetWindowThreadProcessId(m_hMessageWnd, nullptr) != GetCurrentThreadId()) return S_FALSE;
    BeginWindowHold();
    return S_OK;
}

HRESULT CRyDataSource::DeferBinding(IUnknown* item) noexcept {
    return m_pItems ? m_pItems->DeferBinding(item) : S_FALSE;
}

// ---- the collection's owner ---------------------------------------------------------------

void CRyDataSource::ItemsOwner::EnableTypeInfoLayout(bool enable) {
    m_dataSource.EnableTypeInfoLayout(enable ? TRUE : FALSE);
}

void CRyDataSource::ItemsOwner::SetModified() { m_dataSource.SetModified(); }

HRESULT CRyDataSource::ItemsOwner::OnChildPropertyChanged(DISPID dispid, IUnknown* object) {
    if (dispid == kDispidItemID && object && m_dataSource.m_pItems) {
        ComPtr<IUnknown> identity;
        if (SUCCEEDED(object->QueryInterface(IID_IUnknown, identity.put_void())))
            m_dataSource.m_pItems->ItemModified(identity.get());
    }
    return m_dataSource.OnChildPropertyChanged(dispid, object);
}

bool CRyDataSource::ItemsOwner::CanAddConnectedItem() { return m_dataSource.CanAddConnectedItem() != FALSE; }

bool CRyDataSource::ItemsOwner::CanAddUnconnectedItem() { return m_dataSource.CanAddUnconnectedItem() != FALSE; }

// The connected server's driver parses addresses; without one nothing parses.
HRESULT CRyDataSource::ItemsOwner::ParseAddress(BSTR address, WORD index, BSTR* text) {
    RETURN_HR_IF_NULL(E_POINTER, text);
    *text = nullptr;
    return m_dataSource.ParseAddress(address, index, text) == 0 ? S_OK : S_FALSE;
}

HRESULT CRyDataSource::ItemsOwner::GetDataSource(IRyDataSource** out) { return m_dataSource.CreateLink(out); }

}  // namespace datasource
