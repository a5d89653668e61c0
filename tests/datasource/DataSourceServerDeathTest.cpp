// The server process dies under a connected data source with live items: the
// data source tells the host that the controller does not answer, nothing hangs,
// and naming the server again starts a new process with the items bound again.
// The process is killed for real (TerminateProcess from outside), as a crash
// or the task manager ends it.
#include <functional>

#include "ConnectionFixture.h"
#include "ErrorObject.h"
#include "PrefixProcesses.h"
#include "opc/ServerGone.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

class DataSourceServerDeath : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        SetUpConnection(CLSCTX_LOCAL_SERVER);
    }
    bool ReceivesLevel(IRyDataItem* level, double value) {
        if (FAILED(control->SetItemValue(L"Sim.R8.Level", Variant(value), OPC_QUALITY_GOOD))) return false;
        return PumpUntil([&] { return Reported(CookieOf(level), value); });
    }
};

TEST_F(DataSourceServerDeath, AKilledServerIsReportedAndTheHostCanConnectAgain) {
    ComPtr<IRyDataItem> level = AddItem(L"Level", L"Sim.R8.Level");
    ComPtr<IRyDataItem> count = AddItem(L"Count", L"Sim.I4.Count");
    ASSERT_TRUE(level && count);
    ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
    ASSERT_TRUE(ReceivesLevel(level.get(), 1.5));

    ASSERT_EQ(S_OK, control->KillServer(0));
    control.reset();
    PumpFor(500);
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(Accessible());
    EXPECT_LT(GetTickCount64() - start, 10000u);
    // The items are as they were: values can still be read and stored locally.
    EXPECT_EQ(2, Count());
    Variant value;
    EXPECT_EQ(S_OK, level->get_Value(value.put()));

    // The host names the server again: a new server process, the items in it.
    start = GetTickCount64();
    ASSERT_EQ(S_OK, dataSource->SetServerNameAndServerNode(Bstr(ProgId()).get(), Bstr(L"").get()));
    EXPECT_LT(GetTickCount64() - start, 20000u);
    EXPECT_TRUE(Accessible());
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IOpcSimControl,
                                     control.put_void()));
    EXPECT_EQ(2u, GroupInfo(L"100").dwItemCount);
    EXPECT_TRUE(ReceivesLevel(level.get(), 2.5));
    EXPECT_EQ(2, Count());
    level.reset();
    count.reset();
}

constexpr DISPID kValueChangeOrError = 4;

class DataSourceServerKill : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        itemSink = RecordingSink::Create();
        SetUpConnection(CLSCTX_LOCAL_SERVER);
    }
    void TearDown() override {
        // Whatever the test reached: the next one in this prefix can start a server process.
        if (m_killed) opcsim_test::RestartRpcss();
        if (m_itemEvents) m_itemEvents->Unadvise(m_itemCookie);
        m_itemEvents.reset();
        level.reset();
        valve.reset();
        setpoint.reset();
        itemSink.reset();
        ConnectionFixture::TearDown();
    }
    // Level and Valve live, Level's events recorded, a setpoint as internal
    // variable; the data source connected to a new server process.
    void ConnectWithLiveItems() {
        ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM1").get()));
        level = AddItem(L"Level", L"Sim.R8.Level");
        valve = AddItem(L"Valve", L"Sim.I2.Valve");
        ASSERT_EQ(S_OK, items->Add(Bstr(L"Setpoint").get(), Bstr(L"").get(), 0, setpoint.put()));
        ASSERT_TRUE(level && valve && setpoint);
        AdviseItemEvents(level.get(), static_cast<IDispatch*>(itemSink.get()), m_itemEvents, m_itemCookie);
        ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I2.Valve", Variant(short(7)), OPC_QUALITY_GOOD));
        ASSERT_TRUE(Receives(1.5));
        ASSERT_TRUE(PumpUntil([&] { return QualityOf(valve.get()) == OPC_QUALITY_GOOD; }));
    }
    bool Receives(double value) {
        if (FAILED(control->SetItemValue(L"Sim.R8.Level", Variant(value), OPC_QUALITY_GOOD))) return false;
        return PumpUntil([&] { return Reported(CookieOf(level.get()), value); });
    }
    // The server process ends without a word to anyone.
    void KillTheServerProcess() {
        control.reset();
        m_killed = true;
        ASSERT_GE(opcsim_test::TerminateProcessesOf(L"OpcSimServer.exe"), 1);
        sink->calls.clear();
        itemSink->calls.clear();
    }
    // Whether a ValuesChange since the kill reported item with a bad quality.
    bool ReportedBad(IRyDataItem* item) {
        const LONG cookie = CookieOf(item);
        for (const ValuesChange& change : ValuesChanges())
            for (size_t i = 0; i < change.cookies.size(); ++i)
                if (change.cookies[i] == cookie && (change.qualities[i] & 0xC0) == 0) return true;
        return false;
    }
    bool ItemEventCarriedTheErrorMarker() const {
        for (const RecordingSink::Call& call : itemSink->calls)
            if (call.dispid == kValueChangeOrError && call.args.size() == 1 && call.args[0].vt == VT_ERROR) return true;
        return false;
    }
    // What the host sees once the death is known: the project as it was, the
    // connected items bad with their events, the internal variable untouched.
    void ExpectTheItemsBadAndTheProjectKept() {
        EXPECT_EQ(0, QualityOf(level.get()) & 0xC0);
        EXPECT_EQ(0, QualityOf(valve.get()) & 0xC0);
        EXPECT_EQ(0xC0, QualityOf(setpoint.get()));
        EXPECT_TRUE(ItemEventCarriedTheErrorMarker());
        EXPECT_TRUE(ReportedBad(level.get()));
        EXPECT_TRUE(ReportedBad(valve.get()));
        EXPECT_EQ(3, Count());
        ExpectServerAndConfigurationKept(L"Port=COM1");
        VARIANT_BOOL active = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dataSource->get_Active(&active));
        EXPECT_EQ(VARIANT_TRUE, active);
        EXPECT_FALSE(Accessible());
    }
    // A new server process takes the items again: rpcss first forgets the dead
    // process's class objects (see RestartRpcss), then the host names the server.
    void ExpectReconnectionBy(const std::function<HRESULT()>& reconnect) {
        ASSERT_TRUE(opcsim_test::RestartRpcss());
        ASSERT_EQ(S_OK, reconnect());
        EXPECT_TRUE(Accessible());
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IOpcSimControl,
                                         control.put_void()));
        EXPECT_EQ(2u, GroupInfo(L"100").dwItemCount);
        EXPECT_TRUE(Receives(2.5));
        EXPECT_EQ(0xC0, QualityOf(level.get()));
        EXPECT_EQ(3, Count());
    }

    RecordingSink::Ptr itemSink;
    ComPtr<IRyDataItem> level, valve, setpoint;

private:
    ComPtr<IConnectionPoint> m_itemEvents;
    DWORD m_itemCookie = 0;
    bool m_killed = false;
};

TEST_F(DataSourceServerKill, AWriteToAKilledServerAnswersItsFailureAndTheItemsGoBad) {
    ConnectWithLiveItems();
    KillTheServerProcess();

    // A value that fits, which the server can no longer take: the failure's own
    // HRESULT with "Couldn't set value", never the range text.
    const HRESULT hr = valve->put_Value(Variant(2001L));
    EXPECT_TRUE(opc::IsServerGone(hr)) << std::hex << hr;
    EXPECT_EQ(L"Couldn't set value", testfakes::TakeErrorObject().description);

    // That failure told the data source: the connection goes, the items go bad.
    ASSERT_TRUE(PumpUntil([&] { return ReportedBad(valve.get()); }));
    ExpectTheItemsBadAndTheProjectKept();
    // Unbound now: a value that does not fit still gets the range text.
    EXPECT_EQ(E_INVALIDARG, valve->put_Value(Variant(40000L)));
    EXPECT_EQ(L"Value should be between  (-32768  - 32767)", testfakes::TakeErrorObject().description);

    ExpectReconnectionBy([&] { return dataSource->SetServerNameAndServerNode(Bstr(ProgId()).get(), Bstr(L"").get()); });
}

TEST_F(DataSourceServerKill, WithoutAnyCallTheRefreshTimersStatusRequestFindsTheKilledServer) {
    ConnectWithLiveItems();
    const std::vector<HWND> windows = MessageWindowsOfThisThread();
    ASSERT_EQ(1u, windows.size());
    KillTheServerProcess();
    PumpFor(300);
    EXPECT_EQ(OPC_QUALITY_GOOD, QualityOf(level.get())) << "nothing has asked the server yet";

    // The timer's tick asks the server for its status once.
    SendMessageW(windows[0], WM_TIMER, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return ReportedBad(level.get()); }));
    ExpectTheItemsBadAndTheProjectKept();
    // A further tick finds no server to ask and changes nothing.
    sink->calls.clear();
    SendMessageW(windows[0], WM_TIMER, 1, 0);
    PumpFor(200);
    EXPECT_TRUE(ValuesChanges().empty());

    ExpectReconnectionBy([&] { return dataSource->put_Active(VARIANT_TRUE); });
}

}  // namespace
}  // namespace datasourcetest
