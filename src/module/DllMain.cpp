/*
 * Forwards process attach and detach to theApp; attach returns its result, so FALSE fails the
 * load.
 */
#include <windows.h>

#include "MyApp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return theApp.InitInstance(instance);
    case DLL_PROCESS_DETACH:
        theApp.ExitInstance();
        break;
    }
    return TRUE;
}
