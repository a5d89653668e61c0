// Test entry point: every test program runs in a single-threaded apartment, as a
// designer host's thread does.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(EndOnCrash);
    testing::InitGoogleTest(&argc, argv);
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return 2;
    int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
