// The data source's own properties: the collection, activation, the server's
// names (which connect) and the other values it keeps for its host.
#include "CRyDataSource.h"

#include "DataSourceText.h"

#include "opc/CRyOPCServer.h"
#include "platform/HResult.h"

namespace datasource {

using platform::Bstr;
using platform::ComBoundary;

namespace {

constexpr DISPID kDispidServerName = 3;

}  // namespace

STDMETHODIMP CRyDataSource::get_DataItems(IRyDataItems** pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    return m_spDataItems.copy_to(pVal);
}

STDMETHODIMP CRyDataSource::get_Active(VARIANT_BOOL* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = m_bActive ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::put_Active(VARIANT_BOOL newVal) {
    if (newVal) {
        if (m_bActive && m_bDriverStarted) return S_OK;
        // Activation asked for and not failed (no server is no failure). A data
        // source that lost its server connects again here.
        m_bActive = SUCCEEDED(ActivateServer()) ? TRUE : FALSE;
        SetModified();
        if (m_bDriverStartEnabled && m_pServer && !m_bLoading && SetDriverRunning(TRUE) == S_OK)
            m_bDriverStarted = TRUE;
        return S_OK;
    }
    if (m_bDriverStarted && m_bDriverStartEnabled && m_pServer && SetDriverRunning(FALSE) == S_OK)
        m_bDriverStarted = FALSE;
    if (m_bActive) {
        DeactivateServer();
        m_bActive = FALSE;
        SetModified();
    }
    return S_OK;
}

STDMETHODIMP CRyDataSource::get_ServerName(RYDSOPCServerNameType* pVal) { return m_bstrServerName.copy_to(pVal); }

bool CRyDataSource::RequestEdit(DISPID dispid) noexcept {
    try {
        for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) {
            if (sink->OnRequestEdit(dispid) != S_OK) return false;
        }
        return true;
    } catch (...) {
        return false;  // without the list of sinks nobody could be asked
    }
}

HRESULT CRyDataSource::ApplyServerName(BSTR name, bool nameChanged) noexcept {
    RETURN_IF_FAILED(ComBoundary([&] { return StoreText(m_bstrServerName, name); }));
    // The items of the old server go with it only when the host named another one.
    DisconnectServer(nameChanged ? ItemsOnDisconnect::Empty : ItemsOnDisconnect::Keep);
    HRESULT hr = ConnectServer();
    ComBoundary([&] {
        for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) sink->OnChanged(kDispidServerName);
        return S_OK;
    });
    if (SUCCEEDED(hr) && m_bActive) {
        hr = ActivateServer();
        m_bActive = hr == S_OK ? TRUE : FALSE;
    }
    // The name is the host's whether or not its server could be reached: a
    // project designed where the server is missing keeps it.
    SetModified();
    return hr;
}

STDMETHODIMP CRyDataSource::put_ServerName(RYDSOPCServerNameType newVal) {
    // A host's property browser may refuse the edit.
    if (!RequestEdit(kDispidServerName)) return S_OK;
    if (SameText(newVal, m_bstrServerName.get())) return S_OK;
    return ApplyServerName(newVal, true);
}

STDMETHODIMP CRyDataSource::get_ServerNode(BSTR* pVal) { return m_bstrServerNode.copy_to(pVal); }

STDMETHODIMP CRyDataSource::put_ServerNode(BSTR newVal) {
    if (SameText(newVal, m_bstrServerNode.get())) return S_OK;
    RETURN_IF_FAILED(ComBoundary([&] { return StoreText(m_bstrServerNode, newVal); }));
    HRESULT hr = S_OK;
    if (!m_bstrServerName.empty()) {
        // The same server on another computer: the items follow it there.
        DisconnectServer();
        hr = ConnectServer();
        if (m_bActive) m_bActive = SUCCEEDED(ActivateServer()) ? TRUE : FALSE;
    }
    SetModified();
    return hr;
}

STDMETHODIMP CRyDataSource::get_InBatchMode(VARIANT_BOOL* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = m_nBatchDepth != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::get_InBatchActivationMode(VARIANT_BOOL* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = m_nActivationDepth != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::get_ItemIdPrefix(BSTR* pVal) { return m_bstrItemIdPrefix.copy_to(pVal); }

STDMETHODIMP CRyDataSource::put_ItemIdPrefix(BSTR newVal) {
    if (SameText(newVal, m_bstrItemIdPrefix.get())) return S_OK;
    RETURN_IF_FAILED(ComBoundary([&] { return StoreText(m_bstrItemIdPrefix, newVal); }));
    SetModified();
    return S_OK;
}

STDMETHODIMP CRyDataSource::ControllerAccessible(VARIANT_BOOL* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    // The server's status request decides, and sets or clears the controller-error
    // flag; without a server: not accessible, and the flag stays as it is.
    *pVal = IsControllerAccessible() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::SetServerNameAndServerNode(BSTR ServerName, BSTR ServerNode) {
    // Asked before anything changes: a refused edit keeps name and node.
    if (!RequestEdit(kDispidServerName)) return S_OK;
    const bool sameName = SameText(ServerName, m_bstrServerName.get());
    RETURN_IF_FAILED(ComBoundary([&] { return StoreText(m_bstrServerNode, ServerNode); }));
    // No name before and none now: there is nothing to connect or disconnect.
    if (sameName && m_bstrServerName.empty()) return S_OK;
    // Any other name, the same included, connects again, to the node given; the
    // items stay unless the host named another server.
    return ApplyServerName(ServerName, !sameName);
}

// The host's window: only kept for the host, nothing here uses it.
STDMETHODIMP CRyDataSource::SetHWND(LONG hwnd) {
    m_hHostWnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(hwnd));
    return S_OK;
}

STDMETHODIMP CRyDataSource::GetHWND(LONG* hwnd) {
    RETURN_HR_IF_NULL(E_POINTER, hwnd);
    *hwnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(m_hHostWnd));
    return S_OK;
}

}  // namespace datasource
