// OpcSimServer.exe: the simulation as an out-of-process OPC server, with the
// control object and the stand-in OPC server list. COM starts it with
// -Embedding; it serves every client from the multithreaded apartment
// (REGCLS_MULTIPLEUSE) and ends once no object has been in use for ten seconds.
//
//   OpcSimServer.exe /RegServer    register (first ending every running instance)
//   OpcSimServer.exe /UnregServer  unregister (likewise)
//   OpcSimServer.exe /Quit         end every running instance
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <string>

#include "ExeClassFactory.h"
#include "InterfaceKeeper.h"
#include "ServerList.h"
#include "SimControl.h"
#include "SimRegistration.h"
#include "SimRuntime.h"
#include "SimServer.h"
#include "platform/ComObject.h"
#include "platform/Module.h"

namespace {

// Set to end running instances: a rebuilt server must not meet the previous
// build still serving (or one left behind by a test that crashed).
const wchar_t kQuitEventName[] = L"Quarvix.OpcSimServer.Quit";

constexpr DWORD kPollMs = 100;
// Lingering after the last object went keeps a client that arrives just then
// from reaching a process that is already revoking its classes.
constexpr DWORD kIdleExitMs = 10000;      // after the last object went
constexpr DWORD kUnusedExitMs = 30000;    // started, but never asked for an object

struct ClassRow {
    const CLSID* clsid;
    platform::CreatorFn create;
};

const ClassRow kClasses[] = {
    {&CLSID_OpcSimServer, &platform::CreateComInstance<opcsim::SimServer>},
    {&CLSID_OpcSimServerLocal, &platform::CreateComInstance<opcsim::SimServer>},
    {&CLSID_OpcSimControl, &platform::CreateComInstance<opcsim::SimControlObject>},
    {&CLSID_OpcServerList, &platform::CreateComInstance<opcsim::ServerList>},
};

constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);
volatile LONG g_cookies[kClassCount] = {};

// Withdraws the class objects from COM, once; also before an abrupt end, since
// Wine would otherwise keep handing the dead process's class objects out.
void RevokeClassObjects() {
    for (volatile LONG& cookie : g_cookies)
        if (LONG c = InterlockedExchange(&cookie, 0)) CoRevokeClassObject(static_cast<DWORD>(c));
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) {
    RevokeClassObjects();
    return EXCEPTION_CONTINUE_SEARCH;
}

bool HasSwitch(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 1; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        if (*arg == L'/' || *arg == L'-') ++arg;
        if (_wcsicmp(arg, name) == 0) return true;
    }
    return false;
}

std::wstring ExePath() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

void EndRunningInstances() {
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, kQuitEventName);
    if (!quit) return;
    SetEvent(quit);
    Sleep(3 * kPollMs);
    ResetEvent(quit);
    CloseHandle(quit);
}

// The process COM starts inherits its client's standard handles; holding them
// would keep the client's output pipe open after the client has ended.
void DropStandardHandles() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(which);
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        SetStdHandle(which, nullptr);
    }
}

int Serve() {
    DropStandardHandles();
    opcsim::SimRuntime::SetInServerProcess(&RevokeClassObjects);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
    SetUnhandledExceptionFilter(&EndOnCrash);
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, kQuitEventName);
    // Before any client: no interface of the server is unregistered while it runs.
    auto keeper = std::make_unique<opcsim::InterfaceKeeper>();

    for (size_t i = 0; i < kClassCount; ++i) {
        auto* factory = new opcsim::ExeClassFactory(kClasses[i].create);
        factory->AddRef();
        DWORD cookie = 0;
        if (SUCCEEDED(CoRegisterClassObject(*kClasses[i].clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                            &cookie)))
            g_cookies[i] = static_cast<LONG>(cookie);
        factory->Release();
    }

    DWORD idleMs = 0;
    for (;;) {
        if (quit && WaitForSingleObject(quit, kPollMs) == WAIT_OBJECT_0) break;
        if (!quit) Sleep(kPollMs);
        if (platform::GetModule().LockCount() > 0) {
            idleMs = 0;
            continue;
        }
        idleMs += kPollMs;
        if (idleMs >= (opcsim::ExeClassFactory::AnyClient() ? kIdleExitMs : kUnusedExitMs)) break;
    }

    RevokeClassObjects();
    keeper.reset();
    if (quit) CloseHandle(quit);
    CoUninitialize();
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    int result;
    if (HasSwitch(argc, argv, L"RegServer") || HasSwitch(argc, argv, L"UnregServer")) {
        EndRunningInstances();
        const bool unregister = HasSwitch(argc, argv, L"UnregServer");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = unregister ? opcsim::UnregisterLocalClasses() : opcsim::RegisterLocalClasses(ExePath());
        CoUninitialize();
        result = SUCCEEDED(hr) ? 0 : 1;
    } else if (HasSwitch(argc, argv, L"Quit")) {
        EndRunningInstances();
        result = 0;
    } else {
        result = Serve();
    }
    LocalFree(argv);
    return result;
}
