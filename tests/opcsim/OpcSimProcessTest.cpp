// The end of the server process: its clients' calls fail, and the next client
// gets a new process. A program of its own, since it ends the process other
// tests use.
#include "SimTestFixture.h"

namespace opcsim_test {
namespace {

ComPtr<IOPCServer> NewLocalServer() {
    ComPtr<IOPCServer> server;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                     server.put_void()));
    return server;
}

TEST(ServerProcessTest, KilledServerProcessFailsItsClientsCallsAndANewOneStarts) {
    ComPtr<IOPCServer> server = NewLocalServer();
    ASSERT_TRUE(server);
    ComPtr<IOpcSimControl> control = server.query<IOpcSimControl>();
    ASSERT_TRUE(control);
    ASSERT_EQ(S_OK, control->KillServer(0));
    PumpFor(500);
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_TRUE(FAILED(server->GetStatus(&status)));
    EXPECT_EQ(nullptr, status);

    ComPtr<IOPCServer> next = NewLocalServer();
    ASSERT_TRUE(next);
    ASSERT_EQ(S_OK, next->GetStatus(&status));
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    ComPtr<IOpcSimControl> inProcess;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_INPROC_SERVER, IID_IOpcSimControl,
                                     inProcess.put_void()));
    EXPECT_EQ(E_NOTIMPL, inProcess->KillServer(0));
}

}  // namespace
}  // namespace opcsim_test
