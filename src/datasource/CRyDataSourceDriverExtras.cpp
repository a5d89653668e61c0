// Small services around the drivers, each a pass to one companion interface: the
// server's index registers, the project path and target system for the loaded
// driver, a driver object of any ProgID outside the server, and a driver's own
// settings dialog. None of them sets error information. A server found gone is
// the answer of each, as of every call that finds it.
#include "CRyDataSource.h"

#include "opc/ServerGone.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::ComBoundary;
using platform::ComPtr;
using platform::Variant;

namespace {

// In-process, handler, local and remote: wherever the driver is registered.
constexpr DWORD kDriverContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                 CLSCTX_REMOTE_SERVER;
// The run states a driver is put in around its settings dialog.
constexpr long kRunStateStopped = 0;
constexpr long kRunStateRunning = 1;

// The driver's run state back to running however the dialog ends.
class RunStateRestore {
public:
    explicit RunStateRestore(IDriverAddress* driver) noexcept : m_driver(driver) {
        if (m_driver) m_driver->SetRunState(kRunStateStopped);
    }
    ~RunStateRestore() {
        if (m_driver) m_driver->SetRunState(kRunStateRunning);
    }
    RunStateRestore(const RunStateRestore&) = delete;
    RunStateRestore& operator=(const RunStateRestore&) = delete;

private:
    IDriverAddress* m_driver;
};

}  // namespace

// ---- the index registers ------------------------------------------------------------------

STDMETHODIMP CRyDataSource::PutIndexValue(short index, short Value) {
    ComPtr<IIndexRegisters> registers;
    const HRESULT found = QueryServer(IID_IIndexRegisters, registers.put_void());
    if (opc::IsServerGone(found)) return found;
    if (FAILED(found)) return S_FALSE;
    Variant value(Value);
    return NoteServerCall(registers->PutIndexRegister(index, value));
}

STDMETHODIMP CRyDataSource::GetIndexValue(short index, short* pValue) {
    RETURN_HR_IF_NULL(E_POINTER, pValue);
    *pValue = 0;
    ComPtr<IIndexRegisters> registers;
    const HRESULT found = QueryServer(IID_IIndexRegisters, registers.put_void());
    if (opc::IsServerGone(found)) return found;
    if (FAILED(found)) return S_FALSE;
    Variant value(static_cast<short>(0));
    const HRESULT hr = NoteServerCall(registers->GetIndexRegister(index, &value));
    if (FAILED(hr)) return hr;
    // Whatever type the server answered in, the register is a 16-bit integer.
    Variant number;
    RETURN_IF_FAILED(value.change_type_to(number, VT_I2));
    *pValue = number.iVal;
    return hr;
}

// ---- the loaded driver's surroundings ------------------------------------------------------

STDMETHODIMP CRyDataSource::PutProjectPath(BSTR path) {
    ComPtr<IDispatch> driver;
    const HRESULT found = get_DriverObject(driver.put());
    if (opc::IsServerGone(found)) return found;
    ComPtr<IDriverProjectPath> project = driver.query<IDriverProjectPath>();
    return project ? project->PutProjectPath(path) : S_FALSE;
}

STDMETHODIMP CRyDataSource::PutTargetSystemInformation(BSTR systemInformation) {
    ComPtr<IDispatch> driver;
    const HRESULT found = get_DriverObject(driver.put());
    if (opc::IsServerGone(found)) return found;
    ComPtr<IDriverTargetSystem> target = driver.query<IDriverTargetSystem>();
    return target ? target->PutTargetSystemInformation(systemInformation) : S_FALSE;
}

// ---- a driver of its own -------------------------------------------------------------------

STDMETHODIMP CRyDataSource::LoadRawDriver(BSTR strProgId, IDispatch** ppRetVal) {
    RETURN_HR_IF_NULL(E_POINTER, ppRetVal);
    *ppRetVal = nullptr;
    return ComBoundary([&]() -> HRESULT {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(strProgId, &clsid))) return E_FAIL;
        ComPtr<IDispatch> created;
        if (FAILED(CoCreateInstance(clsid, nullptr, kDriverContext, IID_IDispatch, created.put_void())) || !created)
            return E_FAIL;
        ComPtr<IDispatch> driver = created.query<IDispatch>();
        if (!driver) return E_FAIL;
        // A driver that looks names up may dial out: not from here.
        if (ComPtr<IDriverNameLookup> lookup = driver.query<IDriverNameLookup>()) {
            if (ComPtr<IDriverOptions> options = lookup.query<IDriverOptions>()) {
                options->EnableOptions(1);
                Variant supportModem(false);
                options->SetOption(L"SupportModem", supportModem);
            }
        }
        *ppRetVal = driver.detach();
        return S_OK;
    });
}

// ---- the driver's settings dialog -----------------------------------------------------------

HRESULT CRyDataSource::SettingsTarget(IDispatch* pDriver, ComPtr<IDriverAddress>& address) noexcept {
    address.reset();
    ComPtr<IDispatch> driver(pDriver);
    if (!driver) {
        const HRESULT found = GetDriverDispatch(driver.put());
        if (opc::IsServerGone(found)) return found;
        if (found != S_OK) driver.reset();
    }
    if (driver) address = driver.query<IDriverAddress>();
    return address ? S_OK : E_FAIL;
}

STDMETHODIMP CRyDataSource::ShowDriverSettings(IDispatch* pDriver, VARIANT_BOOL* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = VARIANT_FALSE;
    ComPtr<IDriverAddress> address;
    RETURN_IF_FAILED(SettingsTarget(pDriver, address));
    ComPtr<IDriverSettingsDialog> dialog = address.query<IDriverSettingsDialog>();
    if (!dialog) return E_FAIL;
    long accepted = 0;
    {
        // The own driver stops while its settings are edited, and runs again after.
        RunStateRestore running(pDriver ? nullptr : address.get());
        dialog->ShowSettings(&accepted);
    }
    if (accepted == 1) *pVal = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::SupportsShowDriverSettings(IDispatch* pDriver, VARIANT_BOOL* pVal) {
    RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = VARIANT_FALSE;
    // Only a question: the driver's run state stays as it is.
    ComPtr<IDriverAddress> address;
    RETURN_IF_FAILED(SettingsTarget(pDriver, address));
    if (address.query<IDriverSettingsDialog>()) *pVal = VARIANT_TRUE;
    return S_OK;
}

}  // namespace datasource
