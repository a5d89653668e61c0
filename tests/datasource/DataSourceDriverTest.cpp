// The driver of the companion OPC server: activating starts it, every
// deactivation stops it, and a data source that connected again starts it again.
#include "ConnectionFixture.h"
#include "FakeCompanionServer.h"
#include "designer/IRYObject.h"

using platform::Bstr;
using platform::ComPtr;

namespace datasourcetest {
namespace {

using Runs = std::vector<BOOL>;

class DataSourceDriver : public ConnectionFixture {
protected:
    static void SetUpTestSuite() { s_registered = FakeCompanionServer::Register(); }
    static void TearDownTestSuite() { FakeCompanionServer::Revoke(); }
    void SetUp() override {
        ConnectionFixture::SetUp();
        ASSERT_EQ(S_OK, s_registered);
        SetUpConnection(CLSCTX_INPROC_SERVER);
        FakeCompanionServer::driverRuns.clear();
        ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(FakeCompanionServer::kProgId).get()));
        ASSERT_TRUE(Accessible());
    }
    static const Runs& DriverRuns() { return FakeCompanionServer::driverRuns; }

    static inline HRESULT s_registered = E_FAIL;
};

TEST_F(DataSourceDriver, ActivatingStartsTheDriverAndEveryDeactivationStopsIt) {
    EXPECT_EQ(Runs{}, DriverRuns()) << "naming the server starts no driver";
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ(Runs{TRUE}, DriverRuns());
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ(Runs{TRUE}, DriverRuns()) << "started already";

    // Connecting again deactivates first, which stops the driver; activating
    // starts it again on the new connection.
    ASSERT_EQ(S_OK, dataSource->SetServerNameAndServerNode(Bstr(FakeCompanionServer::kProgId).get(), Bstr(L"").get()));
    EXPECT_EQ((Runs{TRUE, FALSE}), DriverRuns());
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ((Runs{TRUE, FALSE, TRUE}), DriverRuns());

    // Off: put_Active stops the driver it started, and the deactivation stops it too.
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    EXPECT_EQ((Runs{TRUE, FALSE, TRUE, FALSE, FALSE}), DriverRuns());
}

TEST_F(DataSourceDriver, StartStartsTheDriverAndDesignKeepsActivationFromStartingIt) {
    ComPtr<IRYObject> lifecycle = LifecycleOf(dataSource.get());
    ASSERT_EQ(S_OK, lifecycle->Start());
    EXPECT_EQ(Runs{TRUE}, DriverRuns());

    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Design").get()));
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    EXPECT_EQ((Runs{TRUE, FALSE}), DriverRuns()) << "only the deactivation stops it";
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_EQ((Runs{TRUE, FALSE}), DriverRuns());
    ASSERT_EQ(S_OK, lifecycle->Start());
    EXPECT_EQ((Runs{TRUE, FALSE, TRUE}), DriverRuns()) << "Start does not ask Design";
}

}  // namespace
}  // namespace datasourcetest
