#include "CompanionFixture.h"

namespace datasourcetest {

HRESULT RegisterCompanion(bool doRegister) {
    HMODULE dll = LoadLibraryW(L"CompanionSim.dll");
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(dll, doRegister ? "DllRegisterServer" : "DllUnregisterServer")));
    const HRESULT hr = entry ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(dll);
    return hr;
}

}  // namespace datasourcetest
