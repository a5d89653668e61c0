#include "TestBound.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testsupport {

namespace {

constexpr DWORD kLookEveryMs = 1000;
constexpr UINT kBoundReachedExitCode = 4;

struct Watch {
    Watch() { InitializeCriticalSection(&cs); }
    CRITICAL_SECTION cs;
    std::string stage = "the program's start";
    ULONGLONG stageStart = GetTickCount64();
    ULONGLONG boundMs = 0;
    std::vector<void (*)()> hooks;
};

Watch& TheWatch() {
    // Never destroyed: the watching thread may look at it while the program ends.
    static Watch* watch = new Watch;
    return *watch;
}

[[noreturn]] void EndProgram(const std::string& stage, ULONGLONG boundMs, const std::vector<void (*)()>& hooks) {
    std::fflush(stdout);
    std::fprintf(stderr, "\ntest bound reached: %s ran longer than %llu s; ending the program\n", stage.c_str(),
                 boundMs / 1000);
    std::fflush(stderr);
    for (void (*hook)() : hooks) hook();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kBoundReachedExitCode);
    for (;;) Sleep(INFINITE);
}

DWORD WINAPI WatchStages(void*) {
    Watch& watch = TheWatch();
    for (;;) {
        Sleep(kLookEveryMs);
        EnterCriticalSection(&watch.cs);
        const bool reached = GetTickCount64() - watch.stageStart > watch.boundMs;
        const std::string stage = reached ? watch.stage : std::string();
        const std::vector<void (*)()> hooks = reached ? watch.hooks : std::vector<void (*)()>();
        LeaveCriticalSection(&watch.cs);
        if (reached) EndProgram(stage, watch.boundMs, hooks);
    }
}

}  // namespace

void StartTestBound(DWORD seconds) {
    Watch& watch = TheWatch();
    EnterCriticalSection(&watch.cs);
    watch.boundMs = static_cast<ULONGLONG>(seconds) * 1000;
    watch.stageStart = GetTickCount64();
    LeaveCriticalSection(&watch.cs);
    HANDLE thread = CreateThread(nullptr, 0, &WatchStages, nullptr, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
    } else {
        std::fprintf(stderr, "the test bound cannot watch: no thread (error %lu)\n", GetLastError());
        std::exit(5);
    }
}

void EnterStage(const std::string& name) {
    Watch& watch = TheWatch();
    EnterCriticalSection(&watch.cs);
    watch.stage = name;
    watch.stageStart = GetTickCount64();
    LeaveCriticalSection(&watch.cs);
}

void OnTestBoundReached(void (*hook)()) {
    Watch& watch = TheWatch();
    EnterCriticalSection(&watch.cs);
    watch.hooks.push_back(hook);
    LeaveCriticalSection(&watch.cs);
}

}  // namespace testsupport
