// The data source's side of the driver that the companion OPC server hosts: the
// installed drivers, loading one, the loaded driver's name and object, and the
// Configuration string, which goes to the server in one of four ways.
//
// A driver is reachable only while connected; everything here runs on the data
// source's thread.
#include "CRyDataSource.h"

#include <objidl.h>

#include "DataSourceText.h"
#include "opc/CRyOPCServer.h"
#include "opc/ServerGone.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::Bstr;
using platform::ComBoundary;
using platform::ComPtr;

namespace {

constexpr const wchar_t* kDesignCommand = L"Design";
constexpr const wchar_t* kReadBack = L"(DrvCfg)";
// A configuration file is opened without denying others anything.
constexpr DWORD kFileLoadMode = STGM_SHARE_DENY_NONE;

constexpr const wchar_t* kNotConnectedText = L"Not connected to a server";
constexpr const wchar_t* kNoDriverHostText = L"The server hosts no drivers";
constexpr const wchar_t* kFileNotFoundText = L"File not found";

}  // namespace

// ---- reaching the driver -------------------------------------------------------------------

HRESULT CRyDataSource::QueryServer(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    IOPCServer* server = m_pServer ? m_pServer->OPCServer() : nullptr;
    if (!server) return E_FAIL;
    // The proxy of a server that died answers with its death: no missing interface,
    // and the connection learns of it as from any other call.
    HRESULT hr = NoteServerCall(server->QueryInterface(iid, out));
    if (opc::IsServerGone(hr)) return hr;
    // An answer without a pointer is no answer.
    if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CRyDataSource::NoteServerCall(HRESULT hr) noexcept {
    // A call that pumped may have let the connection go meanwhile.
    return m_pServer ? m_pServer->NoteCallResult(hr) : hr;
}

HRESULT CRyDataSource::NoteUnheededServerCall(HRESULT hr) noexcept {
    return opc::IsServerGone(NoteServerCall(hr)) ? hr : S_OK;
}

HRESULT CRyDataSource::GetDriverHost(ComPtr<IDriverHost>& host) noexcept {
    return QueryServer(IID_IDriverHost, host.put_void());
}

ComPtr<IDispatch> CRyDataSource::LoadedDriver() noexcept {
    ComPtr<IDispatch> driver;
    if (GetDriverDispatch(driver.put()) != S_OK) driver.reset();
    return driver;
}

// ---- Configuration --------------------------------------------------------------------------

bool CRyDataSource::IsKeyValueConfiguration(BSTR text) noexcept {
    return text && wmemchr(text, L'=', SysStringLen(text)) != nullptr;
}

HRESULT CRyDataSource::ClearDriverConfiguration(BSTR previous) noexcept {
    if (SysStringLen(previous) == 0) return S_OK;
    return ComBoundary([&]() -> HRESULT {
        if (IsKeyValueConfiguration(previous)) {
            ComPtr<IDriverHost> host;
            RETURN_IF_FAILED(GetDriverHost(host));
            return NoteUnheededServerCall(host->ResetDriverConfig(0));
        }
        ComPtr<IPersistFile> file;
        RETURN_IF_FAILED(QueryServer(IID_IPersistFile, file.put_void()));
        return NoteUnheededServerCall(file->Load(L"", kFileLoadMode));
    });
}

HRESULT CRyDataSource::ApplyConfiguration(BSTR text) noexcept {
    return ComBoundary([&]() -> HRESULT {
        if (!m_pServer || !m_pServer->OPCServer()) return StoreText(m_bstrConfiguration, text);

        if (SameText(text, Bstr(kReadBack).get())) {
            ComPtr<IDriverHost> host;
            ComPtr<IPersistFile> file;
            RETURN_IF_FAILED(GetDriverHost(host));
            RETURN_IF_FAILED(QueryServer(IID_IPersistFile, file.put_void()));
            Bstr current;
            // A driver that cannot tell its configuration gets none pushed back, and
            // the stored string stays, to be taken on the next connection.
            const HRESULT hr = NoteServerCall(host->GetDriverConfig(current.put()));
            if (FAILED(hr)) return hr;
            RETURN_IF_FAILED(NoteUnheededServerCall(file->Load(L"", 0)));
            RETURN_IF_FAILED(NoteUnheededServerCall(host->SetDriverConfig(current.get())));
            RETURN_IF_FAILED(StoreText(m_bstrConfiguration, current.get()));
            SetModified();
            return S_OK;
        }
        if (SysStringLen(text) == 0) {
            RETURN_IF_FAILED(ClearDriverConfiguration(m_bstrConfiguration.get()));
            return StoreText(m_bstrConfiguration, text);
        }
        if (IsKeyValueConfiguration(text)) {
            ComPtr<IDriverHost> host;
            RETURN_IF_FAILED(GetDriverHost(host));
            RETURN_IF_FAILED(NoteUnheededServerCall(host->SetDriverConfig(text)));
            return StoreText(m_bstrConfiguration, text);
        }
        // A file path: the server opens it, exactly as the host gave it.
        ComPtr<IPersistFile> file;
        RETURN_IF_FAILED(QueryServer(IID_IPersistFile, file.put_void()));
        const HRESULT hr = NoteServerCall(file->Load(text, kFileLoadMode));
        if (opc::IsServerGone(hr)) return hr;
        if (FAILED(hr)) return ReportError(kFileNotFoundText, GUID_NULL, hr);
        return StoreText(m_bstrConfiguration, text);
    });
}

HRESULT CRyDataSource::ApplyConfigurationAfterConnect(BSTR configuration) noexcept {
    if (SysStringLen(configuration) != 0) {
        // ApplyConfiguration replaces the stored string the text may be.
        Bstr text;
        if (SUCCEEDED(ComBoundary([&] {
                text = Bstr::copy_of(configuration);
                return S_OK;
            })))
            ApplyConfiguration(text.get());
    }
    return S_OK;
}

HRESULT CRyDataSource::RefreshConfiguration(BSTR* out, bool markModified) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    return ComBoundary([&]() -> HRESULT {
        ComPtr<IDriverHost> host;
        if (FAILED(GetDriverHost(host))) return m_bstrConfiguration.copy_to(out);
        Bstr current;
        const HRESULT hr = NoteServerCall(host->GetDriverConfig(current.put()));
        if (FAILED(hr)) return hr;
        const bool changed = !SameText(current.get(), m_bstrConfiguration.get());
        RETURN_IF_FAILED(StoreText(m_bstrConfiguration, current.get()));
        if (changed && markModified) SetModified();
        RETURN_IF_FAILED(m_bstrConfiguration.copy_to(out));
        return hr;
    });
}

STDMETHODIMP CRyDataSource::get_Configuration(RYDSConfigurationType* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    // A driver that cannot be read does not cost the host its stored string, and
    // reading marks nothing modified.
    if (SUCCEEDED(RefreshConfiguration(pVal, false))) return S_OK;
    return m_bstrConfiguration.copy_to(pVal);
}

STDMETHODIMP CRyDataSource::put_Configuration(RYDSConfigurationType newVal) {
    if (SameText(newVal, m_bstrConfiguration.get())) return S_OK;
    HRESULT design = ComBoundary([&] { return SameText(newVal, Bstr(kDesignCommand).get()) ? S_OK : S_FALSE; });
    RETURN_IF_FAILED(design);
    if (design == S_OK) {
        // A command, never stored: the driver is not to be started from here on.
        m_bDriverStartEnabled = FALSE;
        return S_OK;
    }
    SetModified();
    return ApplyConfiguration(newVal);
}

// ---- the drivers ----------------------------------------------------------------------------

STDMETHODIMP CRyDataSource::GetDriverNames(VARIANT* DriverNames) {
    RETURN_HR_IF_NULL(E_POINTER, DriverNames);
    VariantInit(DriverNames);
    ComPtr<IDriverHost> host;
    const HRESULT found = GetDriverHost(host);
    if (found == E_FAIL) return ReportError(kNotConnectedText, IID_IRyDataSource, E_NOINTERFACE);
    if (opc::IsServerGone(found)) return found;
    if (FAILED(found)) return ReportError(kNoDriverHostText, IID_IRyDataSource, E_NOINTERFACE);
    try {
        platform::Variant names;
        const HRESULT hr = NoteServerCall(host->GetDriverList(names.put()));
        if (SUCCEEDED(hr)) names.detach_to(DriverNames);
        return hr;
    } catch (...) {
        return E_NOINTERFACE;
    }
}

STDMETHODIMP CRyDataSource::GetServerNames(VARIANT* ServerNames) {
    if (ServerNames) VariantInit(ServerNames);
    return E_FAIL;
}

STDMETHODIMP CRyDataSource::LoadDriver(BSTR DriverName) {
    ComPtr<IDriverHost> host;
    const HRESULT found = GetDriverHost(host);
    if (found == E_FAIL) return ReportError(kNotConnectedText, IID_IRyDataSource, E_FAIL);
    if (opc::IsServerGone(found)) return found;
    if (FAILED(found)) return ReportError(kNoDriverHostText, IID_IRyDataSource, E_NOINTERFACE);
    return ComBoundary([&]() -> HRESULT {
        const HRESULT hr = NoteServerCall(host->SelectDriver(DriverName));
        if (SUCCEEDED(hr)) {
            // The stored string takes the new driver's configuration.
            Bstr configuration;
            RefreshConfiguration(configuration.put());
        }
        return hr;
    });
}

STDMETHODIMP CRyDataSource::GetDriverDispatch(IDispatch** pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    if (!m_pServer || !m_pServer->OPCServer()) return S_FALSE;
    return ComBoundary([&]() -> HRESULT {
        ComPtr<IDriverHost> host;
        RETURN_IF_FAILED(GetDriverHost(host));
        ComPtr<IDispatch> driver;
        const HRESULT hr = NoteServerCall(host->GetDriverObject(driver.put()));
        if (SUCCEEDED(hr)) *pVal = driver.detach();
        return hr;
    });
}

STDMETHODIMP CRyDataSource::get_Driver(IDispatch** pVal) { return GetDriverDispatch(pVal); }

STDMETHODIMP CRyDataSource::get_DriverObject(IDispatch** pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    return ComBoundary([&]() -> HRESULT {
        ComPtr<IDriverHost> host;
        const HRESULT found = GetDriverHost(host);
        if (opc::IsServerGone(found)) return found;
        if (FAILED(found)) return E_FAIL;
        ComPtr<IDispatch> driver;
        const HRESULT hr = NoteServerCall(host->GetDriverObject(driver.put()));
        if (SUCCEEDED(hr)) *pVal = driver.detach();
        return hr;
    });
}

STDMETHODIMP CRyDataSource::GetLoadedDriverName(BSTR* DriverName) {
    RETURN_HR_IF_NULL(E_POINTER, DriverName);
    *DriverName = nullptr;
    ComPtr<IDriverHost> host;
    const HRESULT found = GetDriverHost(host);
    if (found == E_FAIL) return ReportError(kNotConnectedText, IID_IRyDataSource, E_FAIL);
    if (opc::IsServerGone(found)) return found;
    if (FAILED(found)) return ReportError(kNoDriverHostText, IID_IRyDataSource, E_NOINTERFACE);
    return ComBoundary([&]() -> HRESULT {
        Bstr name;
        const HRESULT hr = NoteServerCall(host->GetDriverProgID(name.put()));
        if (SUCCEEDED(hr)) *DriverName = name.detach();
        return hr;
    });
}

HRESULT CRyDataSource::NotImplementedQuery(void*) { return E_NOTIMPL; }

}  // namespace datasource
