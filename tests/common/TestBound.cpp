/*
 * A watching thread ends the test program when one stage runs longer than the bound.
 * StartTestBound, called on the thread that runs the tests, keeps a handle to that thread and
 * starts the watcher; EnterStage names the next stage and restarts its clock. All of them share
 * one Watch, guarded by its critical section. Once the bound is passed, the watcher reports the
 * stage, prints where the test thread stands, runs the registered hooks and terminates the
 * process.
 */
#include "TestBound.h"

#include <algorithm>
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
    HANDLE testThread = nullptr;  // the thread that runs the tests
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

// The name a module gives itself in its export directory (read from its image,
// which takes no loader lock: the hung thread may hold it); "" when it has none.
std::string ModuleName(const BYTE* base) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return "";
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return "";
    const IMAGE_DATA_DIRECTORY& exports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exports.VirtualAddress == 0 || exports.Size == 0) return "";
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exports.VirtualAddress);
    return directory->Name ? reinterpret_cast<const char*>(base + directory->Name) : "";
}

// "module+offset (address)" when address lies in the code of a loaded module, else "".
std::string CodeAddress(DWORD address) {
    MEMORY_BASIC_INFORMATION region{};
    if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof(region))) return "";
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Only committed, executable pages of a mapped image count, which drops most plain data words
    // on a stack. For such a page AllocationBase is the module's load address, so 0x00401a2c in a
    // program loaded at 0x00400000 gives "the program+0x1a2c (0x00401a2c)".
    if (region.State != MEM_COMMIT || region.Type != MEM_IMAGE || !(region.Protect & executable)) return "";
    const auto* base = static_cast<const BYTE*>(region.AllocationBase);
    std::string name = ModuleName(base);
    if (name.empty()) name = base == reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr)) ? "the program" : "?";
    char text[160];
    std::snprintf(text, sizeof(text), "%s+0x%lx (0x%08lx)", name.c_str(),
                  static_cast<unsigned long>(address - reinterpret_cast<DWORD>(base)), static_cast<unsigned long>(address));
    return text;
}

// Where the test thread waits: its instruction and the code addresses found on
// its stack (return addresses, and some stale ones), innermost first. The thread
// runs again before anything is printed, so no lock it holds is in the way.
void DescribeWhereItWaits(HANDLE thread) {
    constexpr size_t kStackWords = 16384;
    constexpr int kMostAddresses = 24;
    static DWORD stack[kStackWords];
    if (!thread || SuspendThread(thread) == static_cast<DWORD>(-1)) return;
    // Until ResumeThread nothing here may allocate or print: the suspended thread may hold the
    // heap or stdio lock, and this thread would then wait forever.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    SIZE_T words = 0;
    if (GetThreadContext(thread, &context)) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<void*>(context.Esp), &region, sizeof(region))) {
            // BaseAddress is Esp rounded down to its page, so the bytes to copy count from Esp
            // itself. With Esp 0x0019f7a4 and a region ending at 0x001a0000 that is 0x85c bytes,
            // or 535 words; the buffer caps it at 64 KiB.
            const DWORD end = reinterpret_cast<DWORD>(region.BaseAddress) + region.RegionSize;
            SIZE_T bytes = std::min<SIZE_T>(end - context.Esp, sizeof(stack));
            if (ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(context.Esp), stack, bytes, &bytes))
                words = bytes / sizeof(DWORD);
        }
    } else {
        // Zero marks a failed context read, so that nothing is printed after the thread resumes.
        context.Eip = 0;
    }
    ResumeThread(thread);
    if (context.Eip == 0) return;
    std::fprintf(stderr, "the test thread is at %s\n", CodeAddress(context.Eip).c_str());
    std::fprintf(stderr, "code addresses on its stack, innermost first:\n");
    int found = 0;
    for (SIZE_T i = 0; i < words && found < kMostAddresses; ++i) {
        const std::string where = CodeAddress(stack[i]);
        if (where.empty()) continue;
        std::fprintf(stderr, "  %s\n", where.c_str());
        ++found;
    }
    std::fflush(stderr);
}

[[noreturn]] void EndProgram(const std::string& stage, ULONGLONG boundMs, const std::vector<void (*)()>& hooks) {
    std::fflush(stdout);
    std::fprintf(stderr, "\ntest bound reached: %s ran longer than %llu s; ending the program\n", stage.c_str(),
                 boundMs / 1000);
    std::fflush(stderr);
    DescribeWhereItWaits(TheWatch().testThread);
    for (void (*hook)() : hooks) hook();
    std::fflush(stdout);
    std::fflush(stderr);
    // Skips static destructors and DLL detach calls, which could block on something the hung
    // thread holds. It does not flush the C streams either, hence the flushes before it.
    TerminateProcess(GetCurrentProcess(), kBoundReachedExitCode);
    for (;;) Sleep(INFINITE);
}

DWORD WINAPI WatchStages(void*) {
    Watch& watch = TheWatch();
    for (;;) {
        Sleep(kLookEveryMs);
        EnterCriticalSection(&watch.cs);
        // The clock is read under the lock, so it is never behind stageStart and the unsigned
        // difference cannot wrap. With a bound of 60 s, a stage at exactly 60000 ms goes on until
        // a later look.
        const bool reached = GetTickCount64() - watch.stageStart > watch.boundMs;
        // Copied so that the report and the hooks run without the lock.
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
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it; the watcher
    // needs a real one.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &watch.testThread,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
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

// Hooks run on the watching thread, in the order they were added, while the test thread may still
// be running.
void OnTestBoundReached(void (*hook)()) {
    Watch& watch = TheWatch();
    EnterCriticalSection(&watch.cs);
    watch.hooks.push_back(hook);
    LeaveCriticalSection(&watch.cs);
}

}  // namespace testsupport
