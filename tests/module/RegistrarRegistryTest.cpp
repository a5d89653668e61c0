// The registrar against a scratch key: what registration writes, what
// unregistration removes and keeps, and the failures it reports.
#include <gtest/gtest.h>

#include "RegistryTestSupport.h"
#include "platform/Registrar.h"

using platform::RegMapEntry;
using regtest::KeyExists;
using regtest::ReadDword;
using regtest::ReadString;

namespace {

const std::wstring kModule = L"C:\\Ry\\RyDataSource.dll";

// googletest builds a new fixture object for each test, so every test constructs its own
// m_scratch.
class RegistrarRegistry : public testing::Test {
protected:
    // The script body goes under HKCU\Software\<scratch>.
    HRESULT Run(const std::wstring& body, bool doRegister) {
        // %SCRATCH% names the key the body is placed under, and %TEXT% is there for the scripts to
        // use. The null pair ends the list.
        const RegMapEntry pairs[] = {{L"SCRATCH", m_scratch.name().c_str()}, {L"TEXT", L"replaced"}, {nullptr, nullptr}};
        // Both outer keys are NoRemove, so an unregistration run leaves Software and the scratch
        // key in place and touches only what the body names.
        std::wstring script = L"HKCU { NoRemove Software { NoRemove '%SCRATCH%' {\n" + body + L"\n} } }";
        return platform::RunRegistrarScript(script, doRegister, pairs, kModule);
    }
    // The path is relative to HKEY_CURRENT_USER and leads to the same key the wrapped script
    // writes under.
    std::wstring Path(const std::wstring& relative) const { return m_scratch.path() + L"\\" + relative; }

    regtest::ScratchKey m_scratch{L"Registrar"};
};

// One script with every mode but Delete: NoRemove on the shared CLSID key, ForceRemove on the
// class key, and plain keys for the rest. The tests below rely on this mix to tell what each mode
// keeps or removes.
const wchar_t* const kClassScript = LR"(
    NoRemove CLSID
    {
        ForceRemove {GUID} = s 'Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'both'
            }
            DesignerFeatures
            {
                val Required = d '8'
            }
            Blob { val Data = b '0102' }
            ForceRemove Programmable
            'Text' = s '%TEXT%'
        }
    }
    ProgId.1 = s 'Class'
    {
        CLSID = s '{GUID}'
    }
)";

TEST_F(RegistrarRegistry, RegistrationWritesEveryKeyAndValue) {
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    HKEY cu = HKEY_CURRENT_USER;
    // A null value name reads the key's default value.
    EXPECT_EQ(L"Class", ReadString(cu, Path(L"CLSID\\{GUID}"), nullptr));
    EXPECT_EQ(kModule, ReadString(cu, Path(L"CLSID\\{GUID}\\InprocServer32"), nullptr));
    EXPECT_EQ(L"both", ReadString(cu, Path(L"CLSID\\{GUID}\\InprocServer32"), L"ThreadingModel"));
    EXPECT_EQ(8u, ReadDword(cu, Path(L"CLSID\\{GUID}\\DesignerFeatures"), L"Required"));
    auto blob = regtest::ReadValue(cu, Path(L"CLSID\\{GUID}\\Blob"), L"Data");
    ASSERT_TRUE(blob);
    // The type is checked apart from the bytes, since the same two bytes could be stored under
    // another type.
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), blob->type);
    EXPECT_EQ((std::vector<BYTE>{1, 2}), blob->bytes);
    EXPECT_TRUE(KeyExists(cu, Path(L"CLSID\\{GUID}\\Programmable")));
    EXPECT_FALSE(regtest::ReadValue(cu, Path(L"CLSID\\{GUID}\\Programmable"), nullptr));  // no default value
    EXPECT_EQ(L"replaced", ReadString(cu, Path(L"CLSID\\{GUID}\\Text"), nullptr));
    EXPECT_EQ(L"{GUID}", ReadString(cu, Path(L"ProgId.1\\CLSID"), nullptr));
}

TEST_F(RegistrarRegistry, ForceRemoveReplacesTheKeyWholeOnRegistration) {
    HKEY cu = HKEY_CURRENT_USER;
    // Old content is placed before registration: a subkey and a named value under the ForceRemove
    // key, and a named value under the plain one.
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"CLSID\\{GUID}\\Stale"), nullptr, L"old"));
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"CLSID\\{GUID}"), L"StaleValue", L"old"));
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"ProgId.1"), L"Foreign", L"kept"));
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    EXPECT_FALSE(KeyExists(cu, Path(L"CLSID\\{GUID}\\Stale")));
    // The missing named value shows that the key itself was emptied, not just its subkeys.
    EXPECT_FALSE(ReadString(cu, Path(L"CLSID\\{GUID}"), L"StaleValue"));
    // A plain key is only opened: what it held stays.
    EXPECT_EQ(L"kept", ReadString(cu, Path(L"ProgId.1"), L"Foreign"));
}

TEST_F(RegistrarRegistry, RegisteringTwiceGivesTheSameKeys) {
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    // The second run meets the ForceRemove key that the first one wrote and has to replace it
    // without failing.
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    EXPECT_EQ(kModule, ReadString(HKEY_CURRENT_USER, Path(L"CLSID\\{GUID}\\InprocServer32"), nullptr));
}

TEST_F(RegistrarRegistry, DeleteRemovesTheKeyOnRegistration) {
    HKEY cu = HKEY_CURRENT_USER;
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"Old\\Sub"), nullptr, L"x"));
    // The key goes with its subkeys, and the body written after Delete creates nothing: neither
    // Old nor Sub exists afterwards.
    ASSERT_EQ(S_OK, Run(L"Delete Old { Sub = s 'y' }", true));
    EXPECT_FALSE(KeyExists(cu, Path(L"Old")));
    // Deleting what is already gone is no failure.
    EXPECT_EQ(S_OK, Run(L"Delete Old", true));
}

TEST_F(RegistrarRegistry, UnregistrationRemovesWhatTheScriptWroteAndKeepsNoRemoveKeys) {
    HKEY cu = HKEY_CURRENT_USER;
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    // Unregistration runs the same script with the same pairs, so it looks for exactly the keys
    // that registration wrote.
    ASSERT_EQ(S_OK, Run(kClassScript, false));
    EXPECT_FALSE(KeyExists(cu, Path(L"CLSID\\{GUID}")));
    // ProgId.1 is a plain key. It can go because nothing is left in it once the script's own
    // subkey and default value are removed.
    EXPECT_FALSE(KeyExists(cu, Path(L"ProgId.1")));
    EXPECT_TRUE(KeyExists(cu, Path(L"CLSID")));
    EXPECT_TRUE(KeyExists(cu, m_scratch.path()));
}

TEST_F(RegistrarRegistry, UnregistrationKeepsWhatOthersPutIntoPlainKeys) {
    HKEY cu = HKEY_CURRENT_USER;
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    // A foreign subkey under the plain key is what keeps ProgId.1 alive this time, while the
    // script's own parts of it are still removed.
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"ProgId.1\\Other"), nullptr, L"theirs"));
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"CLSID"), L"Theirs", L"kept"));
    ASSERT_EQ(S_OK, Run(kClassScript, false));
    EXPECT_EQ(L"theirs", ReadString(cu, Path(L"ProgId.1\\Other"), nullptr));
    EXPECT_FALSE(ReadString(cu, Path(L"ProgId.1"), nullptr));  // the script's own default went
    EXPECT_FALSE(KeyExists(cu, Path(L"ProgId.1\\CLSID")));
    EXPECT_EQ(L"kept", ReadString(cu, Path(L"CLSID"), L"Theirs"));
}

TEST_F(RegistrarRegistry, NamedValuesOfANoRemoveKeyAreRemoved) {
    HKEY cu = HKEY_CURRENT_USER;
    ASSERT_EQ(S_OK, Run(L"NoRemove Shared { val Mine = s 'x' }", true));
    ASSERT_TRUE(regtest::WriteString(cu, Path(L"Shared"), L"Theirs", L"kept"));
    ASSERT_EQ(S_OK, Run(L"NoRemove Shared { val Mine = s 'x' }", false));
    EXPECT_TRUE(KeyExists(cu, Path(L"Shared")));
    // NoRemove protects the key, not the values the script wrote into it.
    EXPECT_FALSE(ReadString(cu, Path(L"Shared"), L"Mine"));
    EXPECT_EQ(L"kept", ReadString(cu, Path(L"Shared"), L"Theirs"));
}

TEST_F(RegistrarRegistry, UnregisteringWhatIsMissingSucceeds) {
    // The first run finds none of the script's keys. The last one finds the NoRemove CLSID key but
    // no class below it, and both must succeed.
    EXPECT_EQ(S_OK, Run(kClassScript, false));
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    EXPECT_EQ(S_OK, Run(kClassScript, false));
    EXPECT_EQ(S_OK, Run(kClassScript, false));
}

TEST_F(RegistrarRegistry, AScriptWithASyntaxErrorWritesNothing) {
    // First is valid and stands before the faulty entry. Its absence afterwards shows that the
    // whole script is parsed before anything is written.
    EXPECT_EQ(platform::kRegistrarSyntaxError, Run(L"First = s 'x' Second = s '%NOSUCHPAIR%'", true));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"First")));
}

TEST_F(RegistrarRegistry, AKeyThatCannotBeRemovedFailsUnregistration) {
    ASSERT_EQ(S_OK, Run(kClassScript, true));
    {
        // The block limits the lock's life, so the unregistration after it can succeed.
        regtest::KeyLock lock(HKEY_CURRENT_USER, Path(L"CLSID\\{GUID}"));
        ASSERT_TRUE(lock.ok());
        // The Win32 error reaches the caller wrapped as an HRESULT: access denied is 5, which
        // becomes 0x80070005.
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Run(kClassScript, false));
    }
    EXPECT_EQ(S_OK, Run(kClassScript, false));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"CLSID\\{GUID}")));
}

TEST_F(RegistrarRegistry, AKeyThatCannotBeWrittenFailsRegistration) {
    // The key has to exist before it can be locked. In the script it comes after the CLSID part,
    // so that part is not what fails.
    ASSERT_TRUE(regtest::CreateKey(HKEY_CURRENT_USER, Path(L"ProgId.1")));
    regtest::KeyLock lock(HKEY_CURRENT_USER, Path(L"ProgId.1"));
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Run(kClassScript, true));
}

TEST(RegistrarResource, AMissingScriptResourceIsReported) {
    // The running test program is searched for script 4242. A script that is not there gets a code
    // of its own, so callers can tell it from one that does not parse.
    EXPECT_EQ(platform::kRegistrarNoScript,
              platform::UpdateRegistryFromResource(GetModuleHandleW(nullptr), 4242, true, nullptr));
}

}  // namespace
