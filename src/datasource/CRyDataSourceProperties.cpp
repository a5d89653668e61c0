// The data source's own properties: the collection, activation, the server's
// names, the driver configuration and the other values it keeps for its host.
//
// The OPC connection is not made here: until it comes, a data source never has a
// server, and every member answers as a data source without one does.
#include "CRyDataSource.h"

#include "platform/HResult.h"

namespace datasource {

using platform::Bstr;
using platform::ComBoundary;

namespace {

constexpr DISPID kDispidServerName = 3;
constexpr const wchar_t* kDesignCommand = L"Design";

// Whole strings, case-sensitively, under the user's locale; null equals "".
bool SameText(BSTR a, BSTR b) noexcept {
    return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

// Stores a copy of value (null as "").
HRESULT StoreText(Bstr& field, BSTR value) {
    field = value ? Bstr::copy_of(value) : Bstr(L"");
    return S_OK;
}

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
        // Activation asked for and not failed (no server is no failure).
        m_bActive = SUCCEEDED(ActivateServer()) ? TRUE : FALSE;
        SetModified();
        return S_OK;
    }
    if (m_bActive) {
        DeactivateServer();
        m_bActive = FALSE;
        SetModified();
    }
    return S_OK;
}

STDMETHODIMP CRyDataSource::get_ServerName(RYDSOPCServerNameType* pVal) { return m_bstrServerName.copy_to(pVal); }

STDMETHODIMP CRyDataSource::put_ServerName(RYDSOPCServerNameType newVal) {
    // A host's property browser may refuse the edit.
    for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) {
        if (sink->OnRequestEdit(kDispidServerName) != S_OK) return S_OK;
    }
    if (SameText(newVal, m_bstrServerName.get())) return S_OK;
    RETURN_IF_FAILED(ComBoundary([&] { return StoreText(m_bstrServerName, newVal); }));
    // The name is kept; connecting to the server it names comes with the OPC connection.
    for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) sink->OnChanged(kDispidServerName);
    SetModified();
    return S_OK;
}

STDMETHODIMP CRyDataSource::get_ServerNode(BSTR* pVal) { return m_bstrServerNode.copy_to(pVal); }

STDMETHODIMP CRyDataSource::put_ServerNode(BSTR newVal) {
    if (SameText(newVal, m_bstrServerNode.get())) return S_OK;
    RETURN_IF_FAILED(ComBoundary([&] { return StoreText(m_bstrServerNode, newVal); }));
    SetModified();
    return S_OK;
}

STDMETHODIMP CRyDataSource::get_Configuration(RYDSConfigurationType* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    // Without a server the stored string is the configuration.
    return m_bstrConfiguration.copy_to(pVal);
}

STDMETHODIMP CRyDataSource::put_Configuration(RYDSConfigurationType newVal) {
    if (SameText(newVal, m_bstrConfiguration.get())) return S_OK;
    return ComBoundary([&] {
        // A command, never stored: the driver is not to be started from here on.
        if (SameText(newVal, Bstr(kDesignCommand).get())) {
            m_bDriverStartEnabled = FALSE;
            return S_OK;
        }
        SetModified();
        // Without a server it is only stored, and applied on the next connection.
        return StoreText(m_bstrConfiguration, newVal);
    });
}

STDMETHODIMP CRyDataSource::GetDriverNames(VARIANT* DriverNames) {
    RETURN_HR_IF_NULL(E_POINTER, DriverNames);
    return E_NOINTERFACE;  // no server to ask
}

STDMETHODIMP CRyDataSource::GetServerNames(VARIANT*) { return E_FAIL; }

STDMETHODIMP CRyDataSource::LoadDriver(BSTR) { return E_FAIL; }  // not connected

STDMETHODIMP CRyDataSource::GetDriverDispatch(IDispatch** pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    return S_FALSE;  // not connected
}

STDMETHODIMP CRyDataSource::get_Driver(IDispatch** pVal) { return GetDriverDispatch(pVal); }

STDMETHODIMP CRyDataSource::get_DriverObject(IDispatch**) { return E_FAIL; }

STDMETHODIMP CRyDataSource::GetLoadedDriverName(BSTR*) { return E_FAIL; }

STDMETHODIMP CRyDataSource::SetHWND(LONG hwnd) {
    m_hHostWnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(hwnd));
    return S_OK;
}

STDMETHODIMP CRyDataSource::GetHWND(LONG* hwnd) {
    RETURN_HR_IF_NULL(E_POINTER, hwnd);
    *hwnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(m_hHostWnd));
    return S_OK;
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
    // Without a server: not accessible, and the controller-error flag stays as it is.
    *pVal = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::SetServerNameAndServerNode(BSTR ServerName, BSTR ServerNode) {
    RETURN_IF_FAILED(ComBoundary([&] {
        StoreText(m_bstrServerNode, ServerNode);
        // So that a name equal to the old one is taken again.
        return StoreText(m_bstrServerName, nullptr);
    }));
    return put_ServerName(ServerName);
}

}  // namespace datasource
