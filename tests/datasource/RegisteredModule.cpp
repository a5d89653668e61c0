/*
 * Loads RyDataSource.dll once for a test suite, lets it register itself and calls its exports by
 * name. SetUpTestSuite just stores the outcome in s_dll and s_registered; SetUp asserts both
 * before each test, so a failed load or registration shows up as a test failure.
 */
#include "RegisteredModule.h"

namespace datasourcetest {

namespace {
template <class F>
F Export(HMODULE dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}
}  // namespace

void RegisteredModule::SetUpTestSuite() {
    s_dll = LoadLibraryW(L"RyDataSource.dll");
    if (!s_dll) return;
    auto registerServer = Export<HRESULT(STDAPICALLTYPE*)()>(s_dll, "DllRegisterServer");
    // A module without the export counts as a failed registration.
    s_registered = registerServer ? registerServer() : E_FAIL;
}

void RegisteredModule::TearDownTestSuite() {
    if (!s_dll) return;
    // Leave the prefix's classes as they were.
    if (auto unregisterServer = Export<HRESULT(STDAPICALLTYPE*)()>(s_dll, "DllUnregisterServer")) unregisterServer();
    // The unregistration runs code of the module, so the module is released after it.
    FreeLibrary(s_dll);
    s_dll = nullptr;
}

void RegisteredModule::SetUp() {
    ASSERT_NE(nullptr, s_dll) << "RyDataSource.dll did not load: " << GetLastError();
    ASSERT_EQ(S_OK, s_registered) << "DllRegisterServer";
}

HRESULT RegisteredModule::DllCanUnloadNow() {
    return Export<HRESULT(STDAPICALLTYPE*)()>(s_dll, "DllCanUnloadNow")();
}

HRESULT RegisteredModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return Export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(s_dll, "DllGetClassObject")(clsid, iid, out);
}

// With an outer object COM aggregates, and iid must then be IID_IUnknown.
HRESULT RegisteredModule::CreateByProgId(const wchar_t* progId, REFIID iid, void** out, IUnknown* outer) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, iid, out);
}

}  // namespace datasourcetest
