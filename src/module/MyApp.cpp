#include "MyApp.h"

#include "ObjectMap.h"
#include "platform/Module.h"

CMyApp theApp;

CMyApp::~CMyApp() = default;

BOOL CMyApp::InitInstance(HINSTANCE instance) {
    // The module keeps no per-thread state.
    DisableThreadLibraryCalls(instance);
    // The type library is always the module's own resource 1, so no library id.
    platform::GetModule().Init(module::ObjectMap(), instance, nullptr);
    return TRUE;
}

int CMyApp::ExitInstance() {
    platform::GetModule().Term();
    return 0;
}
