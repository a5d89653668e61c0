// The server process dies under a connected data source with live items: the
// data source tells the host that the controller does not answer, nothing hangs,
// and naming the server again starts a new process with the items bound again.
#include "ConnectionFixture.h"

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

}  // namespace
}  // namespace datasourcetest
