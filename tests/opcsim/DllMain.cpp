// OpcSim.dll: the simulation server and its control object in-process
// (threading model Both: they serve callers in any apartment and call back from
// their own thread through the global interface table).
#include <windows.h>

#include "SimControl.h"
#include "SimRegistration.h"
#include "SimServer.h"
#include "platform/ComObject.h"
#include "platform/HResult.h"
#include "platform/Module.h"

namespace {

platform::ObjectMapEntry g_objectMap[] = {
    {&CLSID_OpcSimServer, &platform::CreateComInstance<opcsim::SimServer>, nullptr, nullptr},
    {&CLSID_OpcSimControl, &platform::CreateComInstance<opcsim::SimControlObject>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        platform::GetModule().Init(g_objectMap, instance, nullptr);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        platform::GetModule().Term();
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return platform::GetModule().GetClassObject(clsid, iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return platform::GetModule().LockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return platform::ComBoundary([] { return opcsim::RegisterInprocClasses(platform::GetModule().Path()); });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return platform::ComBoundary([] { return opcsim::UnregisterInprocClasses(); });
}
