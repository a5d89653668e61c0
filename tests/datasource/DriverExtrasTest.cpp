// The small services around the drivers: the server's index registers, the
// project path and target system for the loaded driver, driver objects of their
// own, and the driver's settings dialog with the run state around it.
#include "CompanionFixture.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

using Lines = std::vector<std::wstring>;

class DriverExtras : public CompanionFixture {
protected:
    // The companion gives its state as text. Text that does not begin with a number counts as 0.
    long LiveDrivers() { return std::wcstol(CompanionState(L"LiveDrivers").c_str(), nullptr, 10); }
};

TEST_F(DriverExtras, TheIndexRegistersAreTheServersSixteenBitIntegers) {
    short value = 77;
    // Without a connection both calls answer S_FALSE rather than an error, and the read still
    // writes 0 over the 77, so a caller that ignores the result does not go on with an old number.
    EXPECT_EQ(S_FALSE, dataSource->PutIndexValue(3, 42)) << "not connected";
    EXPECT_EQ(S_FALSE, dataSource->GetIndexValue(3, &value));
    EXPECT_EQ(0, value);

    // A connection is enough here: the registers belong to the server, so no driver is loaded.
    ConnectCompanion();
    EXPECT_EQ(S_OK, dataSource->PutIndexValue(3, 42));
    EXPECT_EQ(L"42", CompanionState(L"IndexRegister.3"));
    value = 0;
    EXPECT_EQ(S_OK, dataSource->GetIndexValue(3, &value));
    EXPECT_EQ(42, value);
    // vt=2 is VT_I2. The value is sent in this type, and the read hands in a VT_I2 of 0 for the
    // server to fill.
    EXPECT_EQ((Lines{L"IIndexRegisters::PutIndexRegister index=3 value=vt=2:42",
                     L"IIndexRegisters::GetIndexRegister index=3 in=vt=2:0"}),
              Calls(L"IIndexRegisters::"));

    // Whatever type the server answers in, the value arrives as a 16-bit integer.
    for (VARTYPE type : {VT_I4, VT_BSTR, VT_R8}) {
        ASSERT_EQ(S_OK, companion->SetOption(L"IndexRegisterType", Variant(static_cast<long>(type))));
        value = 0;
        EXPECT_EQ(S_OK, dataSource->GetIndexValue(3, &value)) << "type " << type;
        EXPECT_EQ(42, value);
    }
    // A failure leaves nothing of what the server left behind.
    ASSERT_EQ(S_OK, companion->FailCall(L"IIndexRegisters::GetIndexRegister", E_ACCESSDENIED, 1));
    value = 77;
    // The error code reaches the caller unchanged, unlike the S_FALSE used for a missing
    // connection or a missing interface.
    EXPECT_EQ(E_ACCESSDENIED, dataSource->GetIndexValue(3, &value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(E_POINTER, dataSource->GetIndexValue(3, nullptr));

    // A server without index registers is treated like no connection. The register still holds 42
    // afterwards, so the attempt to write 1 had no effect.
    ASSERT_EQ(S_OK, companion->SetServerInterfaces(COMPANION_SERVER_DRIVERHOST | COMPANION_SERVER_PERSISTFILE));
    EXPECT_EQ(S_FALSE, dataSource->PutIndexValue(3, 1));
    EXPECT_EQ(S_FALSE, dataSource->GetIndexValue(3, &value));
    EXPECT_EQ(L"42", CompanionState(L"IndexRegister.3"));
}

TEST_F(DriverExtras, TheProjectPathAndTargetSystemGoToTheLoadedDriverWhenItTakesThem) {
    EXPECT_EQ(S_FALSE, dataSource->PutProjectPath(Bstr(L"C:\\Projects\\Line1").get())) << "no driver";
    ConnectWithDriver();
    EXPECT_EQ(S_OK, dataSource->PutProjectPath(Bstr(L"C:\\Projects\\Line1").get()));
    EXPECT_EQ(S_OK, dataSource->PutTargetSystemInformation(Bstr(L"PLC-5/40").get()));
    EXPECT_EQ((Lines{L"IDriverProjectPath::PutProjectPath path=\"C:\\Projects\\Line1\" driver=RYDemo.Demo",
                     L"IDriverTargetSystem::PutTargetSystemInformation information=\"PLC-5/40\" driver=RYDemo.Demo"}),
              DriverCalls());
    // The driver stays loaded but offers none of the optional interfaces. The answer is then
    // S_FALSE, just as without a driver, and nothing reaches the driver.
    ASSERT_EQ(S_OK, companion->SetDriverInterfaces(L"RYDemo.Demo", 0));
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    EXPECT_EQ(S_FALSE, dataSource->PutProjectPath(Bstr(L"C:\\Projects\\Line1").get()));
    EXPECT_EQ(S_FALSE, dataSource->PutTargetSystemInformation(Bstr(L"PLC-5/40").get()));
    EXPECT_EQ(Lines{}, DriverCalls());
}

TEST_F(DriverExtras, ARawDriverIsANewObjectWithItsModemSwitchedOffAndNoReferenceKept) {
    ConnectWithDriver();
    // Counted before the new object exists, so the checks below do not depend on how many drivers
    // the server keeps for itself.
    const long before = LiveDrivers();
    {
        // The inner block ends the life of both pointers before the drivers are counted again. If
        // the data source kept a reference of its own, the count would stay one too high.
        ComPtr<IDispatch> raw;
        ASSERT_EQ(S_OK, dataSource->LoadRawDriver(Bstr(L"RYDemo.Demo").get(), raw.put()));
        ASSERT_TRUE(raw);
        ComPtr<IDispatch> loaded;
        ASSERT_EQ(S_OK, dataSource->get_Driver(loaded.put()));
        EXPECT_FALSE(platform::SameObject(raw.get(), loaded.get())) << "not the server's driver";
        EXPECT_EQ(before + 1, LiveDrivers());
        // The order is part of the contract: options are enabled before the first one is set.
        // vt=11 is VT_BOOL, so the option is switched off with a real boolean.
        EXPECT_EQ((Lines{L"IDriverOptions::EnableOptions enable=1 driver=RYDemo.Demo",
                         L"IDriverOptions::SetOption name=\"SupportModem\" value=vt=11:False driver=RYDemo.Demo"}),
                  Calls(L"IDriverOptions::"));
    }
    EXPECT_EQ(before, LiveDrivers()) << "every reference released";
    EXPECT_EQ(L"RYDemo.Demo", CompanionState(L"LoadedDriver"));

    struct Case {
        const char* what;
        const wchar_t* progId;
        HRESULT result;
    };
    // A driver that lacks the lookup is still handed out, just without its option being set. An
    // unregistered name and an object without IDispatch both end in the same E_FAIL.
    const Case cases[] = {
        {"a driver without a lookup", L"RYDemo.Bare", S_OK},
        {"a ProgID nobody registered", L"RYDemo.NoSuchDriver", E_FAIL},
        {"an object without IDispatch", L"Vellmark.InprocessTevControl.1", E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, companion->ClearCallLog());
        // The pointer starts as a non-null value that must not be used, so a failing call has to
        // write null. If it did not, the check below would fail.
        IDispatch* raw = reinterpret_cast<IDispatch*>(0x1);
        EXPECT_EQ(c.result, dataSource->LoadRawDriver(Bstr(c.progId).get(), &raw));
        EXPECT_EQ(c.result == S_OK, raw != nullptr);
        if (raw) raw->Release();
        EXPECT_EQ(Lines{}, Calls(L"IDriverOptions::"));
    }
    // A lookup without options: no option is set.
    ASSERT_EQ(S_OK, companion->SetDriverInterfaces(L"RYDemo.Serial", COMPANION_DRIVER_NAMELOOKUP));
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    ComPtr<IDispatch> serial;
    EXPECT_EQ(S_OK, dataSource->LoadRawDriver(Bstr(L"RYDemo.Serial").get(), serial.put()));
    EXPECT_EQ(Lines{}, Calls(L"IDriverOptions::"));
    EXPECT_EQ(E_POINTER, dataSource->LoadRawDriver(Bstr(L"RYDemo.Demo").get(), nullptr));
}

TEST_F(DriverExtras, TheOwnDriverStopsForItsSettingsDialogAndRunsAgainWhateverTheDialogSays) {
    ConnectWithDriver();
    // Of the three answers only 1 counts as accepted; 0 and 2 both give FALSE.
    for (long dialogResult : {1L, 0L, 2L}) {
        SCOPED_TRACE(dialogResult);
        ASSERT_EQ(S_OK, companion->SetOption(L"DialogResult", Variant(dialogResult)));
        ASSERT_EQ(S_OK, companion->ClearCallLog());
        // The flag starts as the opposite of the expected answer, so a call that did not write it
        // would fail in each pass.
        VARIANT_BOOL accepted = dialogResult == 1 ? VARIANT_FALSE : VARIANT_TRUE;
        EXPECT_EQ(S_OK, dataSource->ShowDriverSettings(nullptr, &accepted));
        EXPECT_EQ(dialogResult == 1 ? VARIANT_TRUE : VARIANT_FALSE, accepted);
        // The driver is stopped before the dialog and started after it. The restart must not
        // depend on the answer, or a cancelled dialog would leave the driver stopped.
        EXPECT_EQ((Lines{L"IDriverAddress::SetRunState state=0 driver=RYDemo.Demo",
                         L"IDriverSettingsDialog::ShowSettings driver=RYDemo.Demo",
                         L"IDriverAddress::SetRunState state=1 driver=RYDemo.Demo"}),
                  DriverCalls());
    }
    // A driver the host gives keeps its run state.
    ComPtr<IDispatch> raw;
    ASSERT_EQ(S_OK, dataSource->LoadRawDriver(Bstr(L"RYDemo.Serial").get(), raw.put()));
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    VARIANT_BOOL accepted = VARIANT_FALSE;
    // A driver passed in is shown its dialog without being stopped or started, since its run state
    // is the host's business. The dialog result is still the 2 from the last pass of the loop.
    EXPECT_EQ(S_OK, dataSource->ShowDriverSettings(raw.get(), &accepted));
    EXPECT_EQ(VARIANT_FALSE, accepted) << "the dialog answered 2";
    EXPECT_EQ(Lines{L"IDriverSettingsDialog::ShowSettings driver=RYDemo.Serial"}, DriverCalls());
}

TEST_F(DriverExtras, AskingForTheSettingsDialogChangesNoRunState) {
    VARIANT_BOOL supported = VARIANT_TRUE;
    // Without a driver the question itself fails, which differs from a loaded driver that has no
    // dialog: that one gives S_OK with FALSE.
    EXPECT_EQ(E_FAIL, dataSource->SupportsShowDriverSettings(nullptr, &supported)) << "no driver";
    EXPECT_EQ(VARIANT_FALSE, supported);
    EXPECT_EQ(E_FAIL, dataSource->ShowDriverSettings(nullptr, &supported));

    ConnectWithDriver();
    struct Case {
        const char* what;
        DWORD interfaces;
        HRESULT supports;
        VARIANT_BOOL supported;
        HRESULT shows;
    };
    const DWORD all = COMPANION_DRIVER_ALL;
    // The last case has a dialog, but without the address interface there is no SetRunState to
    // stop the driver with, so both the question and the dialog are refused.
    const Case cases[] = {
        {"every interface", all, S_OK, VARIANT_TRUE, S_OK},
        {"no dialog", all & ~COMPANION_DRIVER_SETTINGSDIALOG, S_OK, VARIANT_FALSE, E_FAIL},
        {"a dialog but no address interface", all & ~COMPANION_DRIVER_ADDRESS, E_FAIL, VARIANT_FALSE, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, companion->SetDriverInterfaces(L"RYDemo.Demo", c.interfaces));
        ASSERT_EQ(S_OK, companion->ClearCallLog());
        // Again the opposite of what is expected, so the answer must have been written by the
        // call.
        supported = c.supported ? VARIANT_FALSE : VARIANT_TRUE;
        EXPECT_EQ(c.supports, dataSource->SupportsShowDriverSettings(nullptr, &supported));
        EXPECT_EQ(c.supported, supported);
        // Checked before the dialog is shown, because showing it in the first case does log two
        // SetRunState calls.
        EXPECT_EQ(Lines{}, Calls(L"IDriverAddress::SetRunState"));
        VARIANT_BOOL accepted = VARIANT_TRUE;
        EXPECT_EQ(c.shows, dataSource->ShowDriverSettings(nullptr, &accepted));
        // If the dialog cannot be shown, this must be known before the driver is stopped; finding
        // out afterwards would interrupt it for nothing.
        if (c.shows != S_OK) {
            EXPECT_EQ(VARIANT_FALSE, accepted);
            EXPECT_EQ(Lines{}, Calls(L"IDriverAddress::SetRunState")) << "a dialog that is not shown stops nothing";
        }
    }
    // The null out pointer is refused although the driver argument is null as well, which by
    // itself is valid and means the loaded driver.
    EXPECT_EQ(E_POINTER, dataSource->SupportsShowDriverSettings(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, dataSource->ShowDriverSettings(nullptr, nullptr));
}

}  // namespace
}  // namespace datasourcetest
