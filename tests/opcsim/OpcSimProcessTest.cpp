// The end of the server process: its clients' calls fail, and the next client
// gets a new process. A program of its own, since it ends the process other
// tests use.
#include "PrefixProcesses.h"
#include "ServerProcessGuard.h"
#include "SimTestFixture.h"

namespace opcsim_test {
namespace {

// Activates out of process only, so the server never loads into the test program. A failed
// activation is recorded but still returns a null pointer, which is why callers assert on the
// result before using it.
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
    // Gives the process half a second to go after its reply, while this thread keeps serving
    // messages.
    PumpFor(500);
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_TRUE(FAILED(server->GetStatus(&status)));
    EXPECT_EQ(nullptr, status);

    ComPtr<IOPCServer> next = NewLocalServer();
    ASSERT_TRUE(next);
    ASSERT_EQ(S_OK, next->GetStatus(&status));
    // The vendor string is an allocation of its own and has to be freed while the structure still
    // holds its pointer.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    ComPtr<IOpcSimControl> inProcess;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_INPROC_SERVER, IID_IOpcSimControl,
                                     inProcess.put_void()));
    EXPECT_EQ(E_NOTIMPL, inProcess->KillServer(0));
}

// Makes one status call from an apartment of its own, so a call that hangs blocks this thread and
// not the test's. The result is written only once GetStatus has returned. The inner scope releases
// the server before CoUninitialize ends the apartment.
DWORD WINAPI AskForStatusOnce(void* result) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        ComPtr<IOPCServer> server = NewLocalServer();
        OPCSERVERSTATUS* status = nullptr;
        *static_cast<HRESULT*>(result) = server ? server->GetStatus(&status) : E_FAIL;
        if (status) CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
    }
    CoUninitialize();
    return 0;
}

TEST(ServerProcessTest, AServerProcessThatNoLongerAnswersIsEndedAndTheNextClientGetsANewOne) {
    // Nothing to end while the server answers.
    ComPtr<IOPCServer> server = NewLocalServer();
    ASSERT_TRUE(server);
    EXPECT_FALSE(EndServerProcessThatDoesNotAnswer(5000));
    EXPECT_EQ(1, CountProcessesOf(L"OpcSimServer.exe"));

    // A call that never comes back keeps the process, as a hung server's calls do.
    ComPtr<IOpcSimControl> control = server.query<IOpcSimControl>();
    ASSERT_TRUE(control);
    ASSERT_EQ(S_OK, control->SetOption(L"GetStatusHangs", platform::Variant(true)));
    control.reset();
    server.reset();
    // Starts as a success, so the failure expected below can only come from the thread having
    // written its result.
    HRESULT hungCall = S_OK;
    HANDLE hung = CreateThread(nullptr, 0, &AskForStatusOnce, &hungCall, 0, nullptr);
    ASSERT_TRUE(hung);
    // The timeout shows that the call is really stuck before the guard is tried.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hung, 1000));

    EXPECT_TRUE(EndServerProcessThatDoesNotAnswer(2000));
    EXPECT_EQ(0, CountProcessesOf(L"OpcSimServer.exe"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hung, 10000)) << "the hung call ends with its process";
    EXPECT_TRUE(FAILED(hungCall));
    CloseHandle(hung);

    // Activation has to work again here, which needs the registrations left by the ended process
    // gone as well.
    ComPtr<IOPCServer> next = NewLocalServer();
    ASSERT_TRUE(next);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(S_OK, next->GetStatus(&status));
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

// In process, a hanging GetStatus would block the test program itself, so the option has to be
// refused there.
TEST(ServerProcessTest, OnlyTheServerProcessCanBeMadeToHang) {
    ComPtr<IOpcSimControl> inProcess;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_INPROC_SERVER, IID_IOpcSimControl,
                                     inProcess.put_void()));
    EXPECT_EQ(E_NOTIMPL, inProcess->SetOption(L"GetStatusHangs", platform::Variant(true)));
}

}  // namespace
}  // namespace opcsim_test
