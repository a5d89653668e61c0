// Registration of the built module through its exports, as regsvr32 and
// installers drive it: the keys of every script, the type library, and what
// unregistration removes, keeps and reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "DesignerRegistration.h"
#include "ExpectedRegistry.h"
#include "ModuleUnderTest.h"
#include "RegistryTestSupport.h"
#include "platform/Registrar.h"

using regtest::ExpectScriptRegistered;
using regtest::ExpectScriptRemoved;
using regtest::KeyExists;
using regtest::ScratchClassesRoot;

namespace {

const wchar_t kTypeLibKey[] = L"TypeLib\\{1D363E47-8466-11D7-BB97-0002A555A627}\\1.0";

// The key of each script that a failure can be provoked on.
const wchar_t* ClassKeyOf(int script) {
    switch (script) {
    case regtest::kDataSourceScript: return L"CLSID\\{11D0AC6B-8A3B-49b5-998A-78BE293258E0}";
    case regtest::kDataItemScript: return L"CLSID\\{754FC16A-2665-40da-91AF-5DC0E2B38602}";
    default: return L"CLSID\\{9F43F1C6-180B-4d3c-A184-C1DBD2E0548F}";
    }
}
const wchar_t* ProgIdOf(int script) {
    switch (script) {
    case regtest::kDataSourceScript: return L"Quarvix.RyDataSource.1";
    case regtest::kDataItemScript: return L"Quarvix.RyDataItem.1";
    default: return L"Quarvix.RyDataitems.1";
    }
}

class ModuleRegistration : public moduletest::ModuleUnderTest {};

// The scripts as the module carries them, run with the pairs its data-source
// class supplies, whichever classes the object map serves yet.
TEST_F(ModuleRegistration, EachScriptWritesEveryKeyAndValueAndUnregistrationRemovesThem) {
    ScratchClassesRoot root(L"Scripts");
    ASSERT_TRUE(root.ok());
    const int scripts[] = {regtest::kDataSourceScript, regtest::kDataItemScript, regtest::kDataItemsScript};
    for (int script : scripts) {
        module::ReplacementMap pairs;
        if (script == regtest::kDataSourceScript) {
            ASSERT_EQ(S_OK, module::BuildDesignerReplacementMap(true, pairs.put()));
        }
        ASSERT_EQ(S_OK, platform::UpdateRegistryFromResource(Dll(), script, true, pairs.get())) << script;
        ExpectScriptRegistered(HKEY_CLASSES_ROOT, script, DllPath());
    }
    for (int script : scripts) {
        module::ReplacementMap pairs;
        if (script == regtest::kDataSourceScript) {
            ASSERT_EQ(S_OK, module::BuildDesignerReplacementMap(false, pairs.put()));
        }
        ASSERT_EQ(S_OK, platform::UpdateRegistryFromResource(Dll(), script, false, pairs.get())) << script;
        ExpectScriptRemoved(HKEY_CLASSES_ROOT, script);
        // The data-source script runs once per row that serves the class.
        EXPECT_EQ(S_OK, platform::UpdateRegistryFromResource(Dll(), script, false, pairs.get())) << script;
    }
}

TEST_F(ModuleRegistration, DllRegisterServerWritesTheServedClassesAndTheTypeLibrary) {
    ScratchClassesRoot root(L"Register");
    ASSERT_TRUE(root.ok());
    ASSERT_FALSE(regtest::ServedScripts().empty());
    ASSERT_EQ(S_OK, DllRegisterServer()());
    for (int script : regtest::ServedScripts()) ExpectScriptRegistered(HKEY_CLASSES_ROOT, script, DllPath());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
    // The data-source table carries no toolbox help block.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(ClassKeyOf(regtest::kDataSourceScript)) + L"\\DesignerToolbox"));

    ASSERT_EQ(S_OK, DllUnregisterServer()());
    for (int script : regtest::ServedScripts()) ExpectScriptRemoved(HKEY_CLASSES_ROOT, script);
    // Sibling components declare their interfaces in the same library.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
}

TEST_F(ModuleRegistration, UnregisteringANeverRegisteredModuleSucceedsAndWritesNothing) {
    ScratchClassesRoot root(L"NeverRegistered");
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(S_OK, DllUnregisterServer()());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
}

TEST_F(ModuleRegistration, UnregistrationReportsAKeyItCannotRemove) {
    ScratchClassesRoot root(L"UnregisterFails");
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(S_OK, DllRegisterServer()());
    const std::vector<int> served = regtest::ServedScripts();
    ASSERT_FALSE(served.empty());
    {
        regtest::KeyLock lock(HKEY_CLASSES_ROOT, ClassKeyOf(served.front()));
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), DllUnregisterServer()());
        // Unregistration stopped there: the classes after it are still registered.
        for (size_t i = 1; i < served.size(); ++i) ExpectScriptRegistered(HKEY_CLASSES_ROOT, served[i], DllPath());
    }
    EXPECT_EQ(S_OK, DllUnregisterServer()());
    for (int script : served) ExpectScriptRemoved(HKEY_CLASSES_ROOT, script);
}

TEST_F(ModuleRegistration, RegistrationStopsAtTheFirstFailureAndLeavesTheTypeLibraryUnregistered) {
    ScratchClassesRoot root(L"RegisterFails");
    ASSERT_TRUE(root.ok());
    const std::vector<int> served = regtest::ServedScripts();
    ASSERT_FALSE(served.empty());
    ASSERT_TRUE(regtest::CreateKey(HKEY_CLASSES_ROOT, ProgIdOf(served.back())));
    regtest::KeyLock lock(HKEY_CLASSES_ROOT, ProgIdOf(served.back()));
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), DllRegisterServer()());
    // The classes before the failing one stay registered.
    for (size_t i = 0; i + 1 < served.size(); ++i) ExpectScriptRegistered(HKEY_CLASSES_ROOT, served[i], DllPath());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
}

// The real thing: regsvr32 in its own process writes the machine's class keys.
TEST_F(ModuleRegistration, RegSvr32RegistersTheModule) {
    std::wstring command = L"regsvr32.exe /s \"" + DllPath() + L"\"";
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(0u, exitCode);
    for (int script : regtest::ServedScripts()) ExpectScriptRegistered(HKEY_CLASSES_ROOT, script, DllPath());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
}

}  // namespace
