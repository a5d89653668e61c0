// The driver of the companion OPC server: activating starts it, every
// deactivation stops it, and a data source that connected again starts it again.
#include "CompanionFixture.h"
#include "designer/IRYObject.h"

using platform::Bstr;
using platform::ComPtr;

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

}  // namespace
}  // namespace datasourcetest
