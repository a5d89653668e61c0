// The built RyDataSource.dll, loaded once for a test suite and reached through
// its exports as a host or regsvr32 reaches it.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace moduletest {

using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using DllRegisterServerFn = HRESULT(STDAPICALLTYPE*)();
using DllUnregisterServerFn = HRESULT(STDAPICALLTYPE*)();

class ModuleUnderTest : public testing::Test {
protected:
    // A failed load leaves s_dll null. The fatal assertion in SetUp then fails each test before
    // its body runs, so test bodies can use the handle without checking it.
    static void SetUpTestSuite() { s_dll = LoadLibraryW(L"RyDataSource.dll"); }
    static void TearDownTestSuite() {
        if (s_dll) FreeLibrary(s_dll);
        // The handle is static and outlives the suite, so it is cleared to keep a freed module
        // from being used.
        s_dll = nullptr;
    }
    void SetUp() override { ASSERT_NE(nullptr, s_dll) << "RyDataSource.dll did not load: " << GetLastError(); }

    static HMODULE Dll() { return s_dll; }
    static std::wstring DllPath() {
        // Room for 520 characters, twice MAX_PATH, filled with zeros beforehand.
        wchar_t path[MAX_PATH * 2] = {};
        GetModuleFileNameW(s_dll, path, MAX_PATH * 2);
        return path;
    }
    template <class F>
    static F Export(const char* name) {
        // Goes through void* because compilers may warn about a direct cast between unlike
        // function pointer types. The name has to be exported, as GetProcAddress otherwise returns
        // null.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(s_dll, name)));
    }
    static DllCanUnloadNowFn DllCanUnloadNow() { return Export<DllCanUnloadNowFn>("DllCanUnloadNow"); }
    static DllGetClassObjectFn DllGetClassObject() { return Export<DllGetClassObjectFn>("DllGetClassObject"); }
    static DllRegisterServerFn DllRegisterServer() { return Export<DllRegisterServerFn>("DllRegisterServer"); }
    static DllUnregisterServerFn DllUnregisterServer() {
        return Export<DllUnregisterServerFn>("DllUnregisterServer");
    }

private:
    // Inline lets the header define the one handle that all files including it share.
    static inline HMODULE s_dll = nullptr;
};

}  // namespace moduletest
