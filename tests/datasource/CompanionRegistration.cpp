/*
 * Switches the companion's registration on or off through its DLL, handing back the result.
 */
#include "CompanionFixture.h"
#include "common/DllEntry.h"

namespace datasourcetest {

HRESULT RegisterCompanion(bool doRegister) {
    return testserver::CallDllEntry(L"CompanionSim.dll", doRegister ? "DllRegisterServer" : "DllUnregisterServer");
}

}  // namespace datasourcetest
