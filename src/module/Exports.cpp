// The four exports of the in-process server.
#include <windows.h>

#include "platform/HResult.h"
#include "platform/Module.h"

STDAPI DllCanUnloadNow() {
    return platform::GetModule().LockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return platform::GetModule().GetClassObject(clsid, iid, out);
}

// Every row in order, then the type library; the first failure stops it and
// leaves the rows before it registered.
STDAPI DllRegisterServer() {
    for (platform::ObjectMapEntry* row = platform::GetModule().ObjectMap(); row && row->clsid; ++row)
        if (row->updateRegistry) RETURN_IF_FAILED(row->updateRegistry(true));
    return platform::GetModule().RegisterTypeLib();
}

// Every row in order; keys already missing are no failure. The type library
// stays registered: sibling components declare their interfaces in it.
STDAPI DllUnregisterServer() {
    for (platform::ObjectMapEntry* row = platform::GetModule().ObjectMap(); row && row->clsid; ++row)
        if (row->updateRegistry) RETURN_IF_FAILED(row->updateRegistry(false));
    return S_OK;
}
