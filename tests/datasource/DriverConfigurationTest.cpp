// The Configuration string and the driver it goes to: each kind of string makes
// its own calls on the companion server, a stored string survives what a host
// would not expect to lose it to, and the driver's methods answer by the state
// of the connection.
#include <fstream>

#include "CompanionFixture.h"
#include "designer/IRYObject.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

using Lines = std::vector<std::wstring>;

class DriverConfiguration : public CompanionFixture {
protected:
    void SetUp() override {
        CompanionFixture::SetUp();
        wchar_t folder[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, folder);
        m_file = std::wstring(folder) + L"companion-test.cfg";
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before a test loads it. The line end is not part of the configuration: the
        // driver is expected to hold Port=COM7;Baud=4800 afterwards.
        std::ofstream(std::string(m_file.begin(), m_file.end())) << "Port=COM7;Baud=4800\r\n";
        m_missing = std::wstring(folder) + L"companion-missing.cfg";
        // A file left behind under this name would make the tests for a missing file load it, so
        // it is removed first.
        DeleteFileW(m_missing.c_str());
    }
    // The file is deleted before the base class takes down the connection; the missing file needs
    // no removal, since no test creates it.
    void TearDown() override {
        DeleteFileW(m_file.c_str());
        CompanionFixture::TearDown();
    }
    // "%file%" and "%missing%" stand for the test's configuration files.
    std::wstring Expand(const wchar_t* text) const {
        // A null text becomes an empty string.
        std::wstring result(text ? text : L"");
        for (const auto& [name, value] : {std::pair<std::wstring, std::wstring>{L"%file%", m_file},
                                          std::pair<std::wstring, std::wstring>{L"%missing%", m_missing}}) {
            // The search starts again from the front after each replacement, so a placeholder may
            // occur several times. It ends only because the paths put in do not contain the
            // placeholders themselves.
            for (size_t at = result.find(name); at != std::wstring::npos; at = result.find(name))
                result.replace(at, name.size(), value);
        }
        return result;
    }

    std::wstring m_file;
    std::wstring m_missing;
};

TEST_F(DriverConfiguration, EachKindOfStringMakesItsOwnCallsOnTheServer) {
    // One row per kind of string, with the complete list of calls it may cause. The dirty field is
    // an int to make room for -1, so true and false in the rows become 1 and 0.
    struct Case {
        const char* what;
        const wchar_t* before;  // put first (null: the driver's own string)
        const wchar_t* value;
        Lines calls;
        HRESULT result;
        const wchar_t* driverConfig;  // what the server's driver holds afterwards
        int dirty;                    // -1: not looked at (the put before marks it)
    };
    // An equals sign anywhere makes a string key=value, even in a path such as C:\cfg=1\plc.ini;
    // without one it is a file name. "(DrvCfg)" asks for the driver's own string and hands it
    // back. "Design" is recognised in exactly this spelling, so "design" is loaded as a file; that
    // fails and leaves the driver's string alone, yet the object is marked dirty. Clearing depends
    // on what was stored before: key=value resets the driver, a file name loads an empty one.
    const Case cases[] = {
        {"key=value", nullptr, L"Port=COM3", {L"IDriverHost::SetDriverConfig configuration=\"Port=COM3\""}, S_OK,
         L"Port=COM3", true},
        {"a file", nullptr, L"%file%", {L"IPersistFile::Load file=\"%file%\" mode=64"}, S_OK, L"Port=COM7;Baud=4800",
         true},
        {"a path with an equals sign is key=value", nullptr, L"C:\\cfg=1\\plc.ini",
         {L"IDriverHost::SetDriverConfig configuration=\"C:\\cfg=1\\plc.ini\""}, S_OK, L"C:\\cfg=1\\plc.ini", true},
        {"read back", nullptr, L"(DrvCfg)",
         {L"IDriverHost::GetDriverConfig", L"IPersistFile::Load file=\"\" mode=0",
          L"IDriverHost::SetDriverConfig configuration=\"Port=COM1;Baud=9600\""},
         S_OK, L"Port=COM1;Baud=9600", true},
        {"clearing a key=value string resets the driver", L"Port=COM3", L"", {L"IDriverHost::ResetDriverConfig reserved=0"},
         S_OK, L"", -1},
        {"clearing a file loads no file", L"%file%", L"", {L"IPersistFile::Load file=\"\" mode=64"}, S_OK, L"", -1},
        {"Design is a command", nullptr, L"Design", {}, S_OK, L"Port=COM1;Baud=9600", false},
        {"the same string again", nullptr, L"Port=COM1;Baud=9600", {}, S_OK, L"Port=COM1;Baud=9600", false},
        {"design in other letters is a file", nullptr, L"design", {L"IPersistFile::Load file=\"design\" mode=64"},
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"Port=COM1;Baud=9600", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass connects anew after the Reset that ended the one before, so the driver starts
        // from Port=COM1;Baud=9600 and no row sees the effects of another.
        ConnectWithDriver();
        // No save after the put before: a save reads the driver's string back.
        if (c.before) {
            ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(Expand(c.before)).get()));
        }
        // The calls made by connecting and by the first put are dropped, so what is compared below
        // belongs to the value under test.
        ASSERT_EQ(S_OK, companion->ClearCallLog());

        EXPECT_EQ(c.result, dataSource->put_Configuration(Bstr(Expand(c.value)).get()));
        Lines expected;
        // The log holds the real path in the temporary folder, so the expected lines need the same
        // expansion as the value.
        for (const std::wstring& line : c.calls) expected.push_back(Expand(line.c_str()));
        // Calls without a filter compares the whole log, so one call too many fails as surely as a
        // missing one. For "Design" and for the unchanged string this means no call at all.
        EXPECT_EQ(expected, Calls());
        EXPECT_EQ(c.driverConfig, CompanionState(L"DriverConfig"));
        if (c.dirty >= 0) {
            EXPECT_EQ(c.dirty != 0, Dirty());
        }
        ASSERT_EQ(S_OK, companion->Reset());
    }
}

TEST_F(DriverConfiguration, AFileTheServerCannotLoadKeepsTheStringBefore) {
    ConnectWithDriver();
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM3").get()));
    // The stored string must change only after the server has accepted the new one. If it were
    // stored first, the failed load would leave a file name behind that the driver never took.
    const HRESULT hr = dataSource->put_Configuration(Bstr(m_missing).get());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), hr);
    EXPECT_EQ(L"File not found", ErrorText());
    EXPECT_EQ(L"Port=COM3", Configuration());
    EXPECT_EQ(L"Port=COM3", CompanionState(L"DriverConfig"));

    // A server without the interface a kind needs: nothing is stored either.
    ASSERT_EQ(S_OK, companion->SetServerInterfaces(COMPANION_SERVER_DRIVERHOST));
    // With only the driver host left, a file name has no interface to go to. The next step turns
    // this round: with only IPersistFile left, key=value and the read back both fail, as they need
    // the driver host.
    EXPECT_EQ(E_NOINTERFACE, dataSource->put_Configuration(Bstr(m_file).get()));
    EXPECT_EQ(L"Port=COM3", Configuration());
    ASSERT_EQ(S_OK, companion->SetServerInterfaces(COMPANION_SERVER_PERSISTFILE));
    EXPECT_EQ(E_NOINTERFACE, dataSource->put_Configuration(Bstr(L"Port=COM5").get()));
    EXPECT_EQ(E_NOINTERFACE, dataSource->put_Configuration(Bstr(L"(DrvCfg)").get()));
    EXPECT_EQ(L"Port=COM3", Configuration()) << "the stored string, without a driver host to ask";
    // The companion is asked directly here, because the data source can no longer read the
    // driver's string and would answer from its own copy.
    EXPECT_EQ(L"Port=COM3", CompanionState(L"DriverConfig"));
}

TEST_F(DriverConfiguration, ReadBackIsKeptAsItIsUntilConnectedThenTakesTheDriversString) {
    // One data source loads a driver in the companion; another, unconnected, asks for its string.
    ConnectWithDriver(L"RYDemo.Serial");
    // Both data sources talk to the same companion, so the driver loaded by the first is the one
    // that the second finds when it connects.
    ComPtr<IRyDataSource> second = NewDataSource();
    ASSERT_TRUE(second);
    ASSERT_EQ(S_OK, second->put_Configuration(Bstr(L"(DrvCfg)").get()));
    Bstr configuration;
    ASSERT_EQ(S_OK, second->get_Configuration(configuration.put()));
    EXPECT_EQ(L"(DrvCfg)", configuration.str());
    // The put succeeds without a connection and is merely remembered. The empty log also relies on
    // ConnectWithDriver leaving no calls of its own in it.
    EXPECT_EQ(Lines{}, Calls()) << "nothing reaches a server before connecting";

    // Setting the server name connects, and only now is the remembered request carried out: the
    // driver's string is read, an empty file is loaded, and the string is handed back to the
    // driver.
    ASSERT_EQ(S_OK, second->put_ServerName(Bstr(kCompanionProgId).get()));
    EXPECT_EQ((Lines{L"IDriverHost::GetDriverConfig", L"IPersistFile::Load file=\"\" mode=0",
                     L"IDriverHost::SetDriverConfig configuration=\"Port=COM2;Baud=19200;Parity=Even\""}),
              Calls());
    ASSERT_EQ(S_OK, second->get_Configuration(configuration.put()));
    // The placeholder has been replaced by what the driver answered, so a later read or save does
    // not show "(DrvCfg)" again.
    EXPECT_EQ(L"Port=COM2;Baud=19200;Parity=Even", configuration.str());
    ComPtr<IRYObject> lifecycle = LifecycleOf(second.get());
    // The test made this second data source itself, so it also ends its connection.
    ASSERT_EQ(S_OK, lifecycle->Terminate());
}

TEST_F(DriverConfiguration, ReadingGivesTheDriversStringMarksNothingAndKeepsTheStoredOneWhenTheDriverFails) {
    ConnectWithDriver();
    EXPECT_EQ(L"Port=COM1;Baud=9600", Configuration());
    // Another data source on the same server changes the driver's string.
    ComPtr<IRyDataSource> second = NewDataSource();
    ASSERT_EQ(S_OK, second->put_ServerName(Bstr(kCompanionProgId).get()));
    ASSERT_EQ(S_OK, second->put_Configuration(Bstr(L"Port=COM9").get()));
    // The fixture's data source was never given COM9. It can only know the string by asking the
    // driver on each read instead of returning its own copy.
    EXPECT_EQ(L"Port=COM9", Configuration());
    EXPECT_FALSE(Dirty()) << "a getter marks nothing";

    // A driver that cannot be read: the string stored last, also in a save.
    ASSERT_EQ(S_OK, companion->FailCall(L"IDriverHost::GetDriverConfig", E_FAIL, 0));
    // COM9 and not COM1 is expected, because the successful read above also updated the stored
    // string. The failure set before stays in force for this read and for the save below.
    EXPECT_EQ(L"Port=COM9", Configuration());
    auto bag = Save();
    ASSERT_TRUE(bag);
    // The type is asserted before bstrVal is read, since that member of the union means something
    // only for VT_BSTR.
    ASSERT_EQ(VT_BSTR, bag->values[L"Configuration"].vt);
    EXPECT_EQ(L"Port=COM9", std::wstring(bag->values[L"Configuration"].bstrVal));
    ASSERT_EQ(S_OK, LifecycleOf(second.get())->Terminate());
}

TEST_F(DriverConfiguration, DisconnectingResetsTheDriverAndKeepsTheStringForTheNextConnection) {
    ConnectWithDriver();
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM3").get()));
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    // Terminate ends the connection but not the object: the calls below still use the same data
    // source, and its stored string has to survive.
    ASSERT_EQ(S_OK, LifecycleOf(dataSource.get())->Terminate());
    // The filter leaves out other calls that disconnecting may make; what counts is that the
    // driver is reset once.
    EXPECT_EQ(Lines{L"IDriverHost::ResetDriverConfig reserved=0"}, Calls(L"IDriverHost::ResetDriverConfig"));
    EXPECT_EQ(L"", CompanionState(L"DriverConfig"));
    // There is no driver left to ask, so this is the stored copy. The driver's own string is empty
    // by now and must not have replaced it.
    EXPECT_EQ(L"Port=COM3", Configuration());

    // The next connection hands it to the driver again.
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    // Activating is enough to connect again, as the server name is still set.
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_TRUE(Accessible());
    EXPECT_EQ(Lines{L"IDriverHost::SetDriverConfig configuration=\"Port=COM3\""}, Calls(L"IDriverHost::SetDriverConfig"));
    EXPECT_EQ(L"Port=COM3", CompanionState(L"DriverConfig"));
}

TEST_F(DriverConfiguration, TheDriversMethodsAnswerByTheStateOfTheConnection) {
    // The states differ in what can be asked: no server at all, a server without the driver host
    // interface, and a server with a loaded driver.
    enum State { Unconnected, NoDriverHost, Connected };
    // The dispatch result is shared by GetDriverDispatch and get_Driver, which answer alike in all
    // three states; get_DriverObject has its own.
    struct Expected {
        HRESULT names, dispatch, object, loadedName, load;
    };
    // The getters agree once connected but fail differently: without a connection
    // GetDriverDispatch answers S_FALSE, a success code, while get_DriverObject gives E_FAIL.
    // Callers must therefore test the pointer and not just SUCCEEDED.
    const std::pair<State, Expected> states[] = {
        {Unconnected, {E_NOINTERFACE, S_FALSE, E_FAIL, E_FAIL, E_FAIL}},
        {NoDriverHost, {E_NOINTERFACE, E_NOINTERFACE, E_FAIL, E_NOINTERFACE, E_NOINTERFACE}},
        {Connected, {S_OK, S_OK, S_OK, S_OK, S_OK}},
    };
    for (const auto& [state, expected] : states) {
        SCOPED_TRACE(static_cast<int>(state));
        if (state != Unconnected) {
            ConnectWithDriver();
            // The interface is taken away after connecting, because ConnectWithDriver needs the
            // driver host to load the driver.
            if (state == NoDriverHost) {
                ASSERT_EQ(S_OK, companion->SetServerInterfaces(COMPANION_SERVER_PERSISTFILE | COMPANION_SERVER_INDEXREGISTERS));
            }
        }
        // Null outs first: nothing can be written there.
        EXPECT_EQ(E_POINTER, dataSource->GetDriverNames(nullptr));
        EXPECT_EQ(E_POINTER, dataSource->GetDriverDispatch(nullptr));
        EXPECT_EQ(E_POINTER, dataSource->get_Driver(nullptr));
        EXPECT_EQ(E_POINTER, dataSource->get_DriverObject(nullptr));
        EXPECT_EQ(E_POINTER, dataSource->GetLoadedDriverName(nullptr));

        // A number goes in so that a failing call has to clear it: VT_EMPTY is expected below in
        // both failing states.
        Variant names(42L);
        EXPECT_EQ(expected.names, dataSource->GetDriverNames(&names));
        ComPtr<IDispatch> dispatch, driver, object;
        EXPECT_EQ(expected.dispatch, dataSource->GetDriverDispatch(dispatch.put()));
        EXPECT_EQ(expected.dispatch, dataSource->get_Driver(driver.put()));
        EXPECT_EQ(expected.object, dataSource->get_DriverObject(object.put()));
        Bstr loadedName(L"stale");
        EXPECT_EQ(expected.loadedName, dataSource->GetLoadedDriverName(loadedName.put()));
        if (state == NoDriverHost) {
            EXPECT_EQ(L"The server hosts no drivers", ErrorText());
        }
        if (state == Connected) {
            // The array type is asserted before the elements are read as BSTRs.
            ASSERT_EQ(VT_ARRAY | VT_BSTR, names.vt);
            EXPECT_EQ((std::vector<std::wstring>{L"RYDemo.Demo", L"RYDemo.Serial", L"RYDemo.Bare"}),
                      [&] {
                          std::vector<std::wstring> texts;
                          for (const Variant& name : ArrayElements(names)) texts.push_back(name.bstrVal);
                          return texts;
                      }());
            // The driver is recognised by an interface of its own. The two checks that follow show
            // that all three getters hand out this one object and not copies of it.
            EXPECT_TRUE(dispatch.query<IDriverAddress>()) << "the loaded demo driver";
            EXPECT_TRUE(platform::SameObject(dispatch.get(), driver.get()));
            EXPECT_TRUE(platform::SameObject(dispatch.get(), object.get()));
            EXPECT_EQ(L"RYDemo.Demo", loadedName.str());
        } else {
            EXPECT_EQ(VT_EMPTY, names.vt);
            EXPECT_FALSE(dispatch);
            EXPECT_FALSE(driver);
            EXPECT_FALSE(object);
            EXPECT_TRUE(loadedName.is_null());
        }
        // Loading comes last in the pass, because it replaces the driver whose name and object
        // were checked above.
        EXPECT_EQ(expected.load, dataSource->LoadDriver(Bstr(L"RYDemo.Serial").get()));
        Variant servers(42L);
        // Listing servers fails in each of the three states, connected or not, and clears its out
        // value as well.
        EXPECT_EQ(E_FAIL, dataSource->GetServerNames(&servers));
        EXPECT_EQ(VT_EMPTY, servers.vt);
        ASSERT_EQ(S_OK, companion->Reset());
    }
}

TEST_F(DriverConfiguration, LoadingADriverTakesItsConfigurationAndAnUnknownOneChangesNothing) {
    ConnectWithDriver();
    // The server's own error is passed on, and neither the loaded driver nor the dirty mark
    // changes: a failed load must not cost the host its running driver.
    EXPECT_EQ(CO_E_CLASSSTRING, dataSource->LoadDriver(Bstr(L"RYDemo.NoSuchDriver").get()));
    EXPECT_EQ(L"RYDemo.Demo", CompanionState(L"LoadedDriver"));
    EXPECT_FALSE(Dirty());

    ASSERT_EQ(S_OK, dataSource->LoadDriver(Bstr(L"RYDemo.Serial").get()));
    EXPECT_EQ(L"RYDemo.Serial", CompanionState(L"LoadedDriver"));
    EXPECT_TRUE(Dirty()) << "the stored string changed with the driver";
    // The new driver brings its own string. The one of the driver before is not carried over,
    // since its settings need not fit.
    EXPECT_EQ(L"Port=COM2;Baud=19200;Parity=Even", Configuration());
    // The unknown name was sent to the server too, so the refusal is the server's answer and not a
    // check made beforehand.
    EXPECT_EQ((Lines{L"IDriverHost::SelectDriver progId=\"RYDemo.NoSuchDriver\"",
                     L"IDriverHost::SelectDriver progId=\"RYDemo.Serial\""}),
              Calls(L"IDriverHost::SelectDriver"));
}

TEST_F(DriverConfiguration, TheHostsWindowHandleIsKeptAsGiven) {
    LONG hwnd = 0;
    EXPECT_EQ(S_OK, dataSource->GetHWND(&hwnd));
    EXPECT_EQ(0, hwnd);
    // The number belongs to no window that the test created, so this works only as long as the
    // handle is stored without being checked.
    EXPECT_EQ(S_OK, dataSource->SetHWND(0x1234));
    EXPECT_EQ(S_OK, dataSource->GetHWND(&hwnd));
    EXPECT_EQ(0x1234, hwnd);
    EXPECT_EQ(E_POINTER, dataSource->GetHWND(nullptr));
}

}  // namespace
}  // namespace datasourcetest
