// The server-event and shutdown sinks: the server's news reaches the data
// source's window as a wake-up, its text through the data source's notice queue.
#include <string>

#include "OpcClientFixture.h"
#include "opc/OpcMessages.h"

namespace opc_test {
namespace {

// No server takes part here: the tests call the wrapper's own sinks directly, in the place of a
// server.
class ServerSinksTest : public ClientFixture, public testing::Test {
protected:
    IRYServerEvents* Events() { return wrapper->ServerEvents(); }
    IOPCShutdown* Shutdown() { return wrapper->Shutdown(); }
};

TEST_F(ServerSinksTest, ErrorsAndShutdownRequestsWakeTheWindowInOrderWithTheirTexts) {
    struct Call {
        bool shutdown;
        LONG errorId;
        const wchar_t* text;
    };
    const Call calls[] = {
        {false, 5, L"PLC 3 does not answer"},
        {true, 0, L""},
        {false, -17, nullptr},
        {true, 0, L"Maintenance at 22:00"},
    };
    for (const Call& call : calls) {
        // The server frees its string as soon as the call returns.
        std::wstring buffer = call.text ? call.text : L"";
        // Null goes to the sink as null, so that its handling of a missing text is tested too.
        const wchar_t* text = call.text ? buffer.c_str() : nullptr;
        const HRESULT hr = call.shutdown ? Shutdown()->ShutdownRequest(text) : Events()->OnServerError(call.errorId, text);
        EXPECT_EQ(S_OK, hr);
        // Overwritten at the same length, so a notice that still pointed into buffer would show
        // '#' and fail the comparison of texts below.
        buffer.assign(buffer.size(), L'#');
    }
    // The window takes the whole queue at its first wake-up, so later ones may find no text left.
    // The messages are therefore counted apart from the notices.
    ASSERT_TRUE(PumpUntil([&] { return window.Messages().size() == 4; }));
    ASSERT_EQ(4u, window.Notices().size());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TestWindow::Message& message = window.Messages()[i];
        EXPECT_EQ(calls[i].shutdown ? opc::WM_OPCSERVERSHUTDOWN : opc::WM_OPCSERVERERROR, message.message);
        EXPECT_EQ(0u, message.wParam);
        EXPECT_EQ(0, message.lParam);
        const opc::ServerNotice& notice = window.Notices()[i];
        EXPECT_EQ(calls[i].shutdown ? opc::ServerNotice::Kind::Shutdown : opc::ServerNotice::Kind::ServerError,
                  notice.kind);
        EXPECT_EQ(calls[i].errorId, notice.errorId);
        EXPECT_EQ(calls[i].text ? calls[i].text : L"", notice.text);
    }
    EXPECT_EQ(0u, host.notices.Size());
}

TEST_F(ServerSinksTest, ASinkCalledAfterItsConnectionWentDoesNothing) {
    // These references outlive the wrapper, as those of a server may that has not yet let go of
    // its sinks.
    ComPtr<IOPCShutdown> shutdown(Shutdown());
    ComPtr<IRYServerEvents> events(Events());
    wrapper.reset();
    EXPECT_EQ(S_OK, shutdown->ShutdownRequest(L"late"));
    EXPECT_EQ(S_OK, events->OnServerError(1, L"late"));
    // Pumping gives a message posted by mistake the time to arrive before the list is checked.
    PumpFor(100);
    EXPECT_TRUE(window.Messages().empty());
    EXPECT_EQ(0u, host.notices.Size());
}

TEST_F(ServerSinksTest, AWakeUpThatCannotBePostedLeavesItsTextQueued) {
    // The wrapper keeps the handle it was created with, which now names no window. The queue
    // belongs to host and outlives the window, so the text can still be popped, and the sink
    // reports S_OK all the same.
    window.Destroy();
    EXPECT_EQ(S_OK, Events()->OnServerError(7, L"window gone"));
    opc::ServerNotice notice;
    ASSERT_TRUE(host.notices.TryPop(notice));
    EXPECT_EQ(7, notice.errorId);
    EXPECT_EQ(L"window gone", notice.text);
}

// Under the COM rules, one object serving both interfaces would have to answer for either from
// both sides, so the refusals show that the sinks are separate objects.
TEST_F(ServerSinksTest, EachSinkAnswersOnlyItsOwnInterface) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, Events()->QueryInterface(IID_IUnknown, unknown.put_void()));
    ComPtr<IOPCShutdown> wrong;
    EXPECT_EQ(E_NOINTERFACE, Events()->QueryInterface(IID_IOPCShutdown, wrong.put_void()));
    ComPtr<IRYServerEvents> wrongEvents;
    EXPECT_EQ(E_NOINTERFACE, Shutdown()->QueryInterface(IID_IRYServerEvents, wrongEvents.put_void()));
    ComPtr<IOPCDataCallback> callback;
    EXPECT_EQ(E_NOINTERFACE, Shutdown()->QueryInterface(IID_IOPCDataCallback, callback.put_void()));
}

}  // namespace
}  // namespace opc_test
