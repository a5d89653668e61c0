#include "CompanionServer.h"

#include <string>
#include <vector>

#include "CompanionState.h"
#include "OpcSimControl.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/SafeArray.h"

namespace companion {

const wchar_t* const kInstalledDrivers[3] = {L"RYDemo.Demo", L"RYDemo.Serial", L"RYDemo.Bare"};

namespace {

// A configuration file's text: its first line, as the file has it in the
// thread's code page.
HRESULT ReadConfigurationFile(LPCOLESTR path, std::wstring& text) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // One buffer is all that is read: at most 4095 bytes count, and a longer first line is cut
    // there.
    std::vector<char> bytes(4096);
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size() - 1), &read, nullptr);
    // Saved at once because CloseHandle may change the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) return HRESULT_FROM_WIN32(error);
    std::string content(bytes.data(), read);
    // "Port=COM1\r\nBaud=9600" becomes "Port=COM1". Without a line break the search gives npos and
    // the whole text is kept.
    content = content.substr(0, content.find_first_of("\r\n"));
    text.assign(content.size(), L'\0');
    // The text starts with one wide character per byte and is then cut to the number converted,
    // since a double-byte character takes two bytes but gives one wide character. An empty line
    // converts nothing and ends as an empty text.
    const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, content.data(), static_cast<int>(content.size()),
                                          &text[0], static_cast<int>(text.size()));
    text.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return S_OK;
}

// A copy of one of the state's texts for an out-parameter.
HRESULT CopyOut(const std::wstring& field, BSTR* out) {
    // field refers into the shared state, so its characters are read after the lock is taken, not
    // when the caller names it. An empty field gives an empty string, not a null pointer.
    if (!out) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    *out = SysAllocString(field.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CompanionServer::FinalConstruct() {
    platform::ComPtr<IOPCServer> simulation;
    const HRESULT hr = CoCreateInstance(CLSID_OpcSimServer, nullptr, CLSCTX_INPROC_SERVER, IID_IOPCServer,
                                        simulation.put_void());
    return SUCCEEDED(hr) ? Forward(simulation.get()) : hr;
}

// ---- IOPCServer and IConnectionPointContainer -------------------------------------------------

#define COMPANION_UNLESS_GONE \
    if (State().disconnected) return RPC_E_DISCONNECTED

STDMETHODIMP CompanionServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                       OPCHANDLE hClientGroup, LONG* pTimeBias, FLOAT* pPercentDeadband,
                                       DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                       REFIID riid, LPUNKNOWN* ppUnk) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::AddGroup(szName, bActive, dwRequestedUpdateRate, hClientGroup, pTimeBias,
                                         pPercentDeadband, dwLCID, phServerGroup, pRevisedUpdateRate, riid, ppUnk);
}

STDMETHODIMP CompanionServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::GetErrorString(dwError, dwLocale, ppString);
}

STDMETHODIMP CompanionServer::GetGroupByName(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::GetGroupByName(szName, riid, ppUnk);
}

STDMETHODIMP CompanionServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::GetStatus(ppServerStatus);
}

STDMETHODIMP CompanionServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::RemoveGroup(hServerGroup, bForce);
}

STDMETHODIMP CompanionServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::CreateGroupEnumerator(dwScope, riid, ppUnk);
}

STDMETHODIMP CompanionServer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::EnumConnectionPoints(ppEnum);
}

STDMETHODIMP CompanionServer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    COMPANION_UNLESS_GONE;
    return ForwardingOpcServer::FindConnectionPoint(riid, ppCP);
}

HRESULT CompanionServer::QueryCompanionInterface(void* self, REFIID iid, void** out) {
    auto* server = static_cast<CompanionServer*>(self);
    CompanionState& state = State();
    // A proxy asks its server for an interface it does not hold yet.
    if (state.disconnected) return RPC_E_DISCONNECTED;
    DWORD answered = 0;
    {
        platform::CriticalSectionLock lock(state.cs);
        answered = state.serverInterfaces;
    }
    IUnknown* itf = nullptr;
    if (IsEqualIID(iid, IID_IDriverHost) && (answered & COMPANION_SERVER_DRIVERHOST))
        itf = static_cast<IDriverHost*>(server);
    else if (IsEqualIID(iid, IID_IPersistFile) && (answered & COMPANION_SERVER_PERSISTFILE))
        itf = static_cast<IPersistFile*>(server);
    else if (IsEqualIID(iid, IID_IIndexRegisters) && (answered & COMPANION_SERVER_INDEXREGISTERS))
        itf = static_cast<IIndexRegisters*>(server);
    if (!itf) return E_NOINTERFACE;
    itf->AddRef();
    *out = itf;
    return S_OK;
}

// ---- IDriverHost --------------------------------------------------------------------------------

STDMETHODIMP CompanionServer::SetDriverRunning(BOOL run) {
    HRESULT hr = S_OK;
    // The call is logged even when it is then made to fail, and a planned result comes back before
    // any argument is checked. The other driver host methods follow the same order.
    if (State().Call(L"IDriverHost::SetDriverRunning", L"run=" + std::to_wstring(run ? 1 : 0), &hr)) return hr;
    return S_OK;
}

STDMETHODIMP CompanionServer::GetDriverList(VARIANT* names) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::GetDriverList", L"", &hr)) return hr;
    if (!names) return E_POINTER;
    VariantInit(names);
    SAFEARRAY* list = SafeArrayCreateVector(VT_BSTR, 0, 3);
    if (!list) return E_OUTOFMEMORY;
    for (LONG i = 0; i < 3; ++i) {
        platform::Bstr name(kInstalledDrivers[i]);
        // SafeArrayPutElement copies the string, so name can free its own at the end of each
        // round.
        SafeArrayPutElement(list, &i, name.get());
    }
    names->vt = VT_ARRAY | VT_BSTR;
    // The caller takes over the array and frees it with VariantClear.
    names->parray = list;
    return S_OK;
}

STDMETHODIMP CompanionServer::SelectDriver(BSTR progId) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::SelectDriver", L"progId=" + Quoted(progId), &hr)) return hr;
    CLSID clsid;
    RETURN_IF_FAILED(CLSIDFromProgID(progId ? progId : L"", &clsid));
    platform::ComPtr<IDispatch> driver;
    // The new driver is created before anything is replaced and outside the lock. If its class is
    // missing or creation fails, the earlier driver and its configuration stay in place.
    RETURN_IF_FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, driver.put_void()));
    CompanionState& state = State();
    platform::ComPtr<IDispatch> previous;
    {
        platform::CriticalSectionLock lock(state.cs);
        // Holds the old driver past the lock's scope, so that its final release, if this is the
        // last reference, happens with the lock free.
        previous = state.driverObject;
        state.driverObject = driver;
        state.loadedDriver = progId;
        // Selecting a driver discards any earlier configuration, even when the same driver is
        // selected again: "RYDemo.Demo" is back at "Port=COM1;Baud=9600".
        state.driverConfig = DefaultConfiguration(progId);
    }
    return S_OK;
}

STDMETHODIMP CompanionServer::ResetDriverConfig(long reserved) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::ResetDriverConfig", L"reserved=" + std::to_wstring(reserved), &hr)) return hr;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // Leaves the configuration empty and does not bring back the driver's default; selecting the
    // driver does that.
    state.driverConfig.clear();
    return S_OK;
}

STDMETHODIMP CompanionServer::GetDriverObject(IDispatch** driver) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::GetDriverObject", L"", &hr)) return hr;
    if (!driver) return E_POINTER;
    *driver = nullptr;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // No driver has been selected since the last reset; the out-parameter is already null by now.
    if (!state.driverObject) return E_FAIL;
    return state.driverObject.copy_to(driver);
}

STDMETHODIMP CompanionServer::GetDriverProgID(BSTR* progId) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::GetDriverProgID", L"", &hr)) return hr;
    return CopyOut(State().loadedDriver, progId);
}

STDMETHODIMP CompanionServer::SetDriverConfig(BSTR configuration) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::SetDriverConfig", L"configuration=" + Quoted(configuration), &hr)) return hr;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // A null BSTR counts as an empty string in COM, and constructing a wstring from null would be
    // undefined.
    state.driverConfig = configuration ? configuration : L"";
    return S_OK;
}

STDMETHODIMP CompanionServer::GetDriverConfig(BSTR* configuration) {
    HRESULT hr = S_OK;
    if (State().Call(L"IDriverHost::GetDriverConfig", L"", &hr)) return hr;
    return CopyOut(State().driverConfig, configuration);
}

// ---- IPersistFile ------------------------------------------------------------------------------

STDMETHODIMP CompanionServer::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_CompanionServer;
    return S_OK;
}

STDMETHODIMP CompanionServer::Load(LPCOLESTR fileName, DWORD mode) {
    HRESULT hr = S_OK;
    if (State().Call(L"IPersistFile::Load", L"file=" + Quoted(fileName) + L" mode=" + std::to_wstring(mode), &hr))
        return hr;
    std::wstring text;
    // A file that cannot be read returns here with the old configuration untouched. With a null or
    // empty name nothing is read, and the empty text clears the configuration below.
    if (fileName && *fileName) RETURN_IF_FAILED(ReadConfigurationFile(fileName, text));
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    state.driverConfig = text;
    return S_OK;
}

// ---- IIndexRegisters ---------------------------------------------------------------------------

STDMETHODIMP CompanionServer::PutIndexRegister(short index, VARIANT value) {
    HRESULT hr = S_OK;
    if (State().Call(L"IIndexRegisters::PutIndexRegister",
                     L"index=" + std::to_wstring(index) + L" value=" + DescribeValue(value), &hr))
        return hr;
    // The type must match exactly: a VT_I4 holding 5 is refused, not converted. The call is in the
    // log by then.
    if (value.vt != VT_I2) return DISP_E_TYPEMISMATCH;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    state.indexRegisters[index] = value.iVal;
    return S_OK;
}

STDMETHODIMP CompanionServer::GetIndexRegister(short index, VARIANT* value) {
    HRESULT hr = S_OK;
    // Describes the incoming value before it is overwritten. The caller must therefore pass an
    // initialised variant, which is also what VariantClear needs.
    const std::wstring details = L"index=" + std::to_wstring(index) + L" in=" + (value ? DescribeValue(*value) : L"null");
    if (!value) return E_POINTER;
    if (State().Call(L"IIndexRegisters::GetIndexRegister", details, &hr)) {
        // A failing server may still leave a value behind.
        VariantClear(value);
        value->vt = VT_I2;
        // A recognisable value next to a failure code: a caller that ignores the result shows up
        // by reporting 999.
        value->iVal = 999;
        return hr;
    }
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    const auto found = state.indexRegisters.find(index);
    // A register that was never written reads as 0 and gets no entry in the map.
    platform::Variant registerValue(static_cast<short>(found == state.indexRegisters.end() ? 0 : found->second));
    VariantClear(value);
    if (state.indexRegisterType == VT_I2) return registerValue.copy_to(value);
    // Lets a test have registers come back in another type: with VT_BSTR, register value 7 arrives
    // as the string "7". If the conversion fails, its error is returned.
    return VariantChangeType(value, &registerValue, 0, state.indexRegisterType);
}

}  // namespace companion
