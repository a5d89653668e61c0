// OpcSim.dll: the simulation server and its control object in-process
// (threading model Both: they serve callers in any apartment and call back from
// their own thread through the global interface table).
#include <windows.h>

#include "common/DllEntry.h"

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

TEST_SERVER_MODULE_EXPORTS(g_objectMap)

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return platform::ComBoundary([] { return opcsim::RegisterInprocClasses(platform::GetModule().Path()); });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return platform::ComBoundary([] { return opcsim::UnregisterInprocClasses(); });
}
