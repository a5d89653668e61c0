// The test bound, seen from outside: this program runs itself with a short bound
// and a chosen test, and looks at how that run ended and what it printed.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestBound.h"

namespace {

struct ChildRun {
    DWORD exitCode = 0;
    std::string output;  // stdout and stderr together
};

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Runs this program with arguments, its output in a file; fails the calling
// test (and ends the run) when it does not end within 60 s.
ChildRun RunSelf(const std::wstring& arguments) {
    ChildRun run;
    wchar_t folder[MAX_PATH] = L"";
    wchar_t file[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"tb", 0, file);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE output = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, output);
    if (output == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring commandLine = L"\"" + OwnPath() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(output);
    EXPECT_TRUE(started) << GetLastError();
    if (started) {
        const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
        EXPECT_EQ(WAIT_OBJECT_0, waited) << "the run did not end by itself";
        if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    in.close();
    DeleteFileW(file);
    return run;
}

void PrintHookRan() {
    std::printf("the hook ran\n");
}

// Run only when the tests below ask for it.
TEST(TestBoundProbe, DISABLED_Hangs) {
    testsupport::OnTestBoundReached(&PrintHookRan);
    Sleep(INFINITE);
}

// Each of them takes less than the bound; both together take more.
TEST(TestBoundProbe, DISABLED_TakesMostOfTheBound) { Sleep(1500); }
TEST(TestBoundProbe, DISABLED_TakesMostOfTheBoundAgain) { Sleep(1500); }

TEST(TestBound, EndsAHungTestWithALineThatNamesItAndRunsTheHooks) {
    const ChildRun run =
        RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=TestBoundProbe.DISABLED_Hangs --test-bound=2");
    EXPECT_EQ(4u, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("test bound reached: TestBoundProbe.DISABLED_Hangs ran longer than 2 s"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("the hook ran")) << run.output;
    // Where it waits: the sleep it called, from this program's code.
    EXPECT_NE(std::string::npos, run.output.find("the test thread is at ")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("  the program+0x")) << run.output;
}

TEST(TestBound, HoldsForEachTestNotForTheWholeRun) {
    const ChildRun run = RunSelf(
        L"--gtest_also_run_disabled_tests --gtest_filter=TestBoundProbe.DISABLED_TakesMostOfTheBound* --test-bound=2");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("test bound reached")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 2 tests")) << run.output;
}

}  // namespace
