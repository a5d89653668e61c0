// The built RyDataSource.dll registered in the test prefix's HKEY_CLASSES_ROOT for
// the test suite, so that COM creates data sources by ProgID as a host does.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/ComPtr.h"

namespace datasourcetest {

class RegisteredModule : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The module's answer: S_OK when no object of it is alive.
    static HRESULT DllCanUnloadNow();
    static HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);

    // A new data source by ProgID, through COM.
    static HRESULT CreateByProgId(const wchar_t* progId, REFIID iid, void** out, IUnknown* outer = nullptr);

private:
    static inline HMODULE s_dll = nullptr;
    static inline HRESULT s_registered = E_FAIL;
};

}  // namespace datasourcetest
