// CompanionSim.dll: the fake companion OPC server ("Vellmark.InprocessTev.1"),
// its control object and the fake drivers it hosts, in-process (threading model
// Both). The OPC DA part is the simulation server's, so OpcSim.dll must be
// registered as well.
#include <windows.h>

#include "common/DllEntry.h"

#include "CompanionControl.h"
#include "CompanionControlObject.h"
#include "CompanionServer.h"
#include "FakeDriver.h"
#include "SimRegistration.h"
#include "platform/ComObject.h"
#include "platform/HResult.h"
#include "platform/Module.h"

namespace {

// Each row pairs a class id with the function that creates it. The drivers need creators of their
// own because FakeDriver's constructor takes a ProgID, which the two CreateComInstance rows have
// no place for. The row of nulls closes the table, so a new class goes above it.
platform::ObjectMapEntry g_objectMap[] = {
    {&CLSID_CompanionServer, &platform::CreateComInstance<companion::CompanionServer>, nullptr, nullptr},
    {&CLSID_CompanionControl, &platform::CreateComInstance<companion::CompanionControlObject>, nullptr, nullptr},
    {&CLSID_DemoDriver, &companion::CreateDemoDriver, nullptr, nullptr},
    {&CLSID_SerialDriver, &companion::CreateSerialDriver, nullptr, nullptr},
    {&CLSID_BareDriver, &companion::CreateBareDriver, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Holds the same five class ids as g_objectMap. A class needs a row in both tables: this one makes
// it known in the registry, the other lets it be created.
const opcsim::ClassEntry kClasses[] = {
    {&CLSID_CompanionServer, L"Vellmark.InprocessTev.1", L"Vellmark.InprocessTev", L"Vellmark In-process Runtime Server",
     true},
    {&CLSID_CompanionControl, L"Vellmark.InprocessTevControl.1", L"Vellmark.InprocessTevControl",
     L"Vellmark In-process Runtime Server Control", false},
    {&CLSID_DemoDriver, L"RYDemo.Demo", L"RYDemo.Demo.Current", L"RY Demo Driver", false},
    {&CLSID_SerialDriver, L"RYDemo.Serial", L"RYDemo.Serial.Current", L"RY Serial Demo Driver", false},
    {&CLSID_BareDriver, L"RYDemo.Bare", L"RYDemo.Bare.Current", L"RY Bare Demo Driver", false},
};

}  // namespace

TEST_SERVER_MODULE_EXPORTS(g_objectMap)

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    // Building the path string can throw, and no exception may leave an exported COM function, so
    // the work runs inside ComBoundary.
    return platform::ComBoundary([] {
        const std::wstring path = platform::GetModule().Path();
        // The first failure ends the loop, and entries registered before it stay in the registry.
        for (const opcsim::ClassEntry& entry : kClasses)
            RETURN_IF_FAILED(opcsim::RegisterClassEntry(entry, L"InprocServer32", path, L"Both"));
        return S_OK;
    });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    // Results are ignored, so one entry that cannot be removed does not keep the others
    // registered.
    for (const opcsim::ClassEntry& entry : kClasses) opcsim::UnregisterClassEntry(entry, L"InprocServer32");
    return S_OK;
}
