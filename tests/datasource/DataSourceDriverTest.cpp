// The driver of the companion OPC server: activating starts it, every
// deactivation stops it, and a data source that connected again starts it again.
// A companion that dies is let go as any server is, by whichever driver call
// finds it gone.
#include "CompanionFixture.h"
#include "designer/IRYObject.h"
#include "opc/ServerGone.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

using Runs = std::vector<std::wstring>;
const std::wstring kStart = L"IDriverHost::SetDriverRunning run=1";
const std::wstring kStop = L"IDriverHost::SetDriverRunning run=0";

class DataSourceDriver : public CompanionFixture {
protected:
    void SetUp() override {
        CompanionFixture::SetUp();
        ConnectCompanion();
    }
    Runs DriverRuns() { return Calls(L"IDriverHost::SetDriverRunning"); }
};

TEST_F(DataSourceDriver, ActivatingStartsTheDriverAndEveryDeactivationStopsIt) {
    EXPECT_EQ(Runs{}, DriverRuns()) << "naming the server starts no driver";
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ(Runs{kStart}, DriverRuns());
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ(Runs{kStart}, DriverRuns()) << "started already";

    // Connecting again deactivates first, which stops the driver; activating
    // starts it again on the new connection.
    ASSERT_EQ(S_OK, dataSource->SetServerNameAndServerNode(Bstr(kCompanionProgId).get(), Bstr(L"").get()));
    EXPECT_EQ((Runs{kStart, kStop}), DriverRuns());
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ((Runs{kStart, kStop, kStart}), DriverRuns());

    // Off: put_Active stops the driver it started, and the deactivation stops it too.
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    EXPECT_EQ((Runs{kStart, kStop, kStart, kStop, kStop}), DriverRuns());
}

TEST_F(DataSourceDriver, StartStartsTheDriverAndDesignKeepsActivationFromStartingIt) {
    ComPtr<IRYObject> lifecycle = LifecycleOf(dataSource.get());
    ASSERT_EQ(S_OK, lifecycle->Start());
    EXPECT_EQ(Runs{kStart}, DriverRuns());

    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Design").get()));
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    EXPECT_EQ((Runs{kStart, kStop}), DriverRuns()) << "only the deactivation stops it";
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ((Runs{kStart, kStop}), DriverRuns());
    ASSERT_EQ(S_OK, lifecycle->Start());
    EXPECT_EQ((Runs{kStart, kStop, kStart}), DriverRuns()) << "Start does not ask Design";
}

// A call of the driver layer that is the first to find the companion gone: the
// server process died under its proxy (every call and every question for an
// interface fail), or a call of an interface the proxy already held fails.
struct DeathCase {
    const char* what;
    const wchar_t* failingCall;  // null: the whole server died
    HRESULT (*call)(IRyDataSource* dataSource);
};

const DeathCase kDeaths[] = {
    {"GetDriverNames", nullptr, [](IRyDataSource* d) { Variant names; return d->GetDriverNames(names.put()); }},
    {"LoadDriver", nullptr, [](IRyDataSource* d) { return d->LoadDriver(Bstr(L"RYDemo.Serial").get()); }},
    {"GetLoadedDriverName", nullptr, [](IRyDataSource* d) { Bstr name; return d->GetLoadedDriverName(name.put()); }},
    {"Driver", nullptr, [](IRyDataSource* d) { ComPtr<IDispatch> driver; return d->get_Driver(driver.put()); }},
    {"DriverObject", nullptr,
     [](IRyDataSource* d) { ComPtr<IDispatch> driver; return d->get_DriverObject(driver.put()); }},
    {"Configuration", nullptr, [](IRyDataSource* d) { return d->put_Configuration(Bstr(L"Port=COM4").get()); }},
    {"Configuration cleared", nullptr, [](IRyDataSource* d) { return d->put_Configuration(Bstr(L"").get()); }},
    {"PutIndexValue", nullptr, [](IRyDataSource* d) { return d->PutIndexValue(1, 5); }},
    {"GetIndexValue", nullptr, [](IRyDataSource* d) { short value = 0; return d->GetIndexValue(1, &value); }},
    {"PutProjectPath", nullptr, [](IRyDataSource* d) { return d->PutProjectPath(Bstr(L"C:\\Line1").get()); }},
    {"SupportsShowDriverSettings", nullptr,
     [](IRyDataSource* d) { VARIANT_BOOL shown; return d->SupportsShowDriverSettings(nullptr, &shown); }},
    {"the driver list", L"IDriverHost::GetDriverList",
     [](IRyDataSource* d) { Variant names; return d->GetDriverNames(names.put()); }},
    {"the driver's selection", L"IDriverHost::SelectDriver",
     [](IRyDataSource* d) { return d->LoadDriver(Bstr(L"RYDemo.Serial").get()); }},
    {"the driver's configuration", L"IDriverHost::SetDriverConfig",
     [](IRyDataSource* d) { return d->put_Configuration(Bstr(L"Port=COM4").get()); }},
    {"the driver's reset", L"IDriverHost::ResetDriverConfig",
     [](IRyDataSource* d) { return d->put_Configuration(Bstr(L"").get()); }},
    {"the driver object", L"IDriverHost::GetDriverObject",
     [](IRyDataSource* d) { ComPtr<IDispatch> driver; return d->get_DriverObject(driver.put()); }},
    {"an index register", L"IIndexRegisters::GetIndexRegister",
     [](IRyDataSource* d) { short value = 0; return d->GetIndexValue(1, &value); }},
};

class DataSourceDriverDeath : public DataSourceDriver {
protected:
    void TearDown() override {
        level.reset();
        DataSourceDriver::TearDown();
    }
    // The companion alive again, the data source connected to it with its driver
    // loaded and its item good.
    void Revive() {
        ASSERT_EQ(S_OK, companion->Reset());
        if (!level) {
            level = AddItem(L"Level", L"Sim.R8.Level");
            ASSERT_TRUE(level);
        } else {
            ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
        }
        ASSERT_EQ(S_OK, dataSource->LoadDriver(Bstr(L"RYDemo.Demo").get()));
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(1.5), OPC_QUALITY_GOOD));
        ASSERT_TRUE(PumpUntil([&] { return QualityOf(level.get()) == OPC_QUALITY_GOOD; }));
        configuration = Configuration();
        sink->calls.clear();
    }
    bool ReportedBad() {
        for (const ValuesChange& change : ValuesChanges())
            for (size_t i = 0; i < change.cookies.size(); ++i)
                if (change.cookies[i] == CookieOf(level.get()) && (change.qualities[i] & 0xC0) == 0) return true;
        return false;
    }

    ComPtr<IRyDataItem> level;
    std::wstring configuration;
};

TEST_F(DataSourceDriverDeath, TheCallThatFindsTheCompanionGoneAnswersThatAndTheConnectionIsLetGo) {
    // No refresh timer to ask the server's status: only the call can find it gone.
    const std::vector<HWND> windows = MessageWindowsOfThisThread();
    ASSERT_EQ(1u, windows.size());
    ASSERT_TRUE(KillTimer(windows[0], 1));
    for (const DeathCase& death : kDeaths) {
        SCOPED_TRACE(death.what);
        ASSERT_NO_FATAL_FAILURE(Revive());
        if (death.failingCall)
            ASSERT_EQ(S_OK, companion->FailCall(death.failingCall, RPC_E_DISCONNECTED, 0));
        else
            ASSERT_EQ(S_OK, companion->SetOption(L"Disconnected", Variant(true)));

        EXPECT_EQ(RPC_E_DISCONNECTED, death.call(dataSource.get()));

        // As after any server's death: the connection goes, the item goes bad with
        // its ValuesChange, and the project stays as it was.
        EXPECT_TRUE(PumpUntil([&] { return ReportedBad(); }));
        EXPECT_EQ(0, QualityOf(level.get()) & 0xC0);
        EXPECT_FALSE(Accessible());
        ComPtr<IDispatch> driver;
        EXPECT_EQ(S_FALSE, dataSource->GetDriverDispatch(driver.put())) << "not connected";
        Bstr name;
        EXPECT_EQ(S_OK, dataSource->get_ServerName(name.put()));
        EXPECT_EQ(kCompanionProgId, name.str());
        EXPECT_EQ(configuration, Configuration());
        EXPECT_EQ(1, Count());
    }
}

}  // namespace
}  // namespace datasourcetest
