/*
 * Puts a time limit on a status call by making it on a separate thread, and ends the server
 * process when that thread is still busy at the limit. A static initializer hooks this check in
 * ahead of the program's first test and registers a second route, which ends the server without
 * asking when the test bound is reached.
 */
#include "ServerProcessGuard.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "OpcDa.h"
#include "OpcSimControl.h"
#include "PrefixProcesses.h"
#include "common/TestBound.h"
#include "opc/TaskMem.h"
#include "platform/ComPtr.h"

namespace opcsim_test {

namespace {

constexpr wchar_t kServerExe[] = L"OpcSimServer.exe";
constexpr DWORD kAnswerMs = 30000;
constexpr DWORD kAfterEndMs = 10000;

bool EndServerProcesses(const char* why) {
    const int ended = TerminateProcessesOf(kServerExe);
    if (ended == 0) return false;
    // rpcss keeps the class objects of a process that never revoked them.
    RestartRpcss();
    std::fprintf(stderr, "ended %d simulation server process(es): %s\n", ended, why);
    std::fflush(stderr);
    return true;
}

// The outcome of the calls is ignored, since only their coming back in time matters.
DWORD WINAPI AskForStatus(void*) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    {
        platform::ComPtr<IOPCServer> server;
        if (SUCCEEDED(CoCreateInstance(CLSID_OpcSimServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                       server.put_void())) &&
            server) {
            opc::ServerStatus status;
            server->GetStatus(status.put());
        }
    }
    CoUninitialize();
    return 0;
}

class ServerProcessGuard : public testing::Environment {
public:
    void SetUp() override { EndServerProcessThatDoesNotAnswer(kAnswerMs); }
};

void EndServerWithProgram() { EndServerProcesses("this program passed its test bound"); }

// Runs during static initialization, before the tests start. GoogleTest takes ownership of the
// environment, so it is not deleted here.
const bool g_guarding = [] {
    testing::AddGlobalTestEnvironment(new ServerProcessGuard);
    testsupport::OnTestBoundReached(&EndServerWithProgram);
    return true;
}();

}  // namespace

bool EndServerProcessThatDoesNotAnswer(DWORD answerMs) {
    // Without this check the activation in AskForStatus would start a server just to question it.
    if (CountProcessesOf(kServerExe) == 0) return false;
    HANDLE asking = CreateThread(nullptr, 0, &AskForStatus, nullptr, 0, nullptr);
    if (!asking) return false;
    bool ended = false;
    // Only a timeout counts as no answer; a call that fails quickly ends the thread and leaves the
    // server running.
    if (WaitForSingleObject(asking, answerMs) == WAIT_TIMEOUT) {
        ended = EndServerProcesses("the one running did not answer in time");
        // The question fails once the process has gone; if it never comes
        // back, the thread is left to the program's end.
        WaitForSingleObject(asking, kAfterEndMs);
    }
    CloseHandle(asking);
    return ended;
}

}  // namespace opcsim_test
