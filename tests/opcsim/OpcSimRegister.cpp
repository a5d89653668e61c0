// Registers the simulation peers found beside this program, as regsvr32 and
// /RegServer would: the OPC proxy/stub DLL, the control interface's proxy/stub
// DLL, the in-process server and the server process (which first ends any
// instance still running).
//
//   OpcSimRegister              register everything
//   OpcSimRegister /unregister  unregister everything
//   OpcSimRegister /stop        end the running server processes
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Runs each peer's own registration code and turns the results into an exit code: 0 when all
// succeeded, 1 when one failed and 2 for an unknown option. DLLs are loaded into this process to
// call their exported entry, whereas the server program is started with a switch and waited for. A
// failure is printed but does not stop the run, because main gathers the results with &= and goes
// on to the next peer.
const wchar_t* const kDlls[] = {L"OpcDaProxy.dll", L"OpcSimControlProxy.dll", L"OpcSim.dll"};
const wchar_t kServerExe[] = L"OpcSimServer.exe";

// The trailing separator is kept, so file names can be appended directly:
// C:\sim\OpcSimRegister.exe gives C:\sim\.
std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

HRESULT CallDllEntry(const std::wstring& path, const char* entry) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto function = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    HRESULT hr = function ? function() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return hr;
}

HRESULT RunServer(const std::wstring& path, const wchar_t* option) {
    // The path is quoted because it may contain spaces, and the text is kept in a modifiable
    // string because CreateProcessW may write to its command line.
    std::wstring commandLine = L"\"" + path + L"\" " + option;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return HRESULT_FROM_WIN32(GetLastError());
    // The wait ends after 60 seconds. A process still running then reports STILL_ACTIVE as its
    // exit code, which is not zero and so counts as a failure.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode == 0 ? S_OK : E_FAIL;
}

bool Report(const wchar_t* what, const wchar_t* name, HRESULT hr) {
    std::fwprintf(SUCCEEDED(hr) ? stdout : stderr, L"%ls %ls: 0x%08lX\n", what, name, static_cast<unsigned long>(hr));
    return SUCCEEDED(hr);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring option = argv && argc > 1 ? argv[1] : L"";
    if (argv) LocalFree(argv);
    const std::wstring folder = OwnFolder();
    const std::wstring server = folder + kServerExe;

    if (_wcsicmp(option.c_str(), L"/stop") == 0) return Report(L"stop", kServerExe, RunServer(server, L"/Quit")) ? 0 : 1;

    const bool unregister = _wcsicmp(option.c_str(), L"/unregister") == 0;
    if (!unregister && !option.empty()) {
        std::fwprintf(stderr, L"usage: OpcSimRegister [/unregister | /stop]\n");
        return 2;
    }
    // The DLL entries run on this thread and may use COM, so it is initialized before them.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = true;
    const wchar_t* verb = unregister ? L"unregister" : L"register";
    ok &= Report(verb, kServerExe, RunServer(server, unregister ? L"/UnregServer" : L"/RegServer"));
    for (const wchar_t* dll : kDlls)
        ok &= Report(verb, dll, CallDllEntry(folder + dll, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    CoUninitialize();
    return ok ? 0 : 1;
}
