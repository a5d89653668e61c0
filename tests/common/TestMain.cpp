// Test entry point: every test program runs in a single-threaded apartment, as a
// designer host's thread does, and ends itself with a failure when a test hangs.
//
//   <program> [gtest flags] [--test-bound=<seconds>]   (default 120 s a stage)
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestBound.h"

namespace {

constexpr DWORD kDefaultBoundSeconds = 120;
constexpr char kBoundFlag[] = "--test-bound=";

// A crash on any thread ends the program with a failure of its own. Left to
// Wine, the debugger it starts may end the process with exit code 0, and a
// crashed test program would count as passed.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    std::fprintf(stderr, "\ntest program crashed: exception 0x%08lX at %p on thread %lu\n",
                 record ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                 record ? record->ExceptionAddress : nullptr, static_cast<unsigned long>(GetCurrentThreadId()));
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Names each stage of the run for the test bound.
class StageNames : public testing::EmptyTestEventListener {
    void OnEnvironmentsSetUpStart(const testing::UnitTest&) override {
        testsupport::EnterStage("the set-up before the first test");
    }
    void OnTestStart(const testing::TestInfo& test) override {
        testsupport::EnterStage(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        testsupport::EnterStage(std::string("what follows ") + test.test_suite_name() + "." + test.name());
    }
    void OnEnvironmentsTearDownStart(const testing::UnitTest&) override {
        testsupport::EnterStage("the tear-down after the last test");
    }
};

// The bound from the command line (which GoogleTest left there), else the default.
DWORD BoundSeconds(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kBoundFlag, sizeof(kBoundFlag) - 1) != 0) continue;
        const long seconds = std::strtol(argv[i] + sizeof(kBoundFlag) - 1, nullptr, 10);
        if (seconds > 0) return static_cast<DWORD>(seconds);
        std::fprintf(stderr, "ignored: %s (a whole number of seconds, at least 1)\n", argv[i]);
    }
    return kDefaultBoundSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(EndOnCrash);
    testing::InitGoogleTest(&argc, argv);
    testsupport::StartTestBound(BoundSeconds(argc, argv));
    testing::UnitTest::GetInstance()->listeners().Append(new StageNames);
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return 2;
    int result = RUN_ALL_TESTS();
    testsupport::EnterStage("the program's end (CoUninitialize)");
    CoUninitialize();
    return result;
}
