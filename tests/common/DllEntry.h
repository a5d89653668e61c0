// Helpers for the in-process test servers and their users: calling a DLL's
// export without arguments (DllRegisterServer and the like, as regsvr32 does),
// and what every test server DLL does at its entry points.
#pragma once
#include <windows.h>
#include <objbase.h>

#include "platform/Module.h"

namespace testserver {

// The export's result; the loader's failure when the DLL or the export is missing.
inline HRESULT CallDllEntry(const wchar_t* dll, const char* entry) {
    HMODULE module = LoadLibraryW(dll);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto function = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    const HRESULT hr = function ? function() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return hr;
}

// DllMain of a test server with its object map.
inline BOOL ModuleMain(platform::ObjectMapEntry* map, HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        platform::GetModule().Init(map, instance, nullptr);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        platform::GetModule().Term();
    }
    return TRUE;
}

inline HRESULT CanUnloadNow() { return platform::GetModule().LockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace testserver

// DllMain, DllGetClassObject and DllCanUnloadNow of a test server over its object map.
#define TEST_SERVER_MODULE_EXPORTS(objectMap)                                                      \
    extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {           \
        return testserver::ModuleMain(objectMap, instance, reason, reserved);                      \
    }                                                                                              \
    extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {  \
        return platform::GetModule().GetClassObject(clsid, iid, out);                              \
    }                                                                                              \
    extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return testserver::CanUnloadNow(); }
