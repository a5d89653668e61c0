// A call of the server into the data source's apartment that already waits in
// the queue behind the message the host's loop is handling: the simulation's
// update fetches its group's data callback (a call into this apartment) while
// the host's loop takes what was posted before it. Whatever the handler then
// asks of a server that answers only once that call is served must not wait for
// ever. In-process and in the server process.
#include <functional>
#include <thread>

#include "ConnectionFixture.h"
#include "SimTestFixture.h"

using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

constexpr const wchar_t* kLevelId = L"Sim.R8.Level";

// COM brings the calls into a single-threaded apartment as messages to the
// apartment's own window.
HWND ApartmentWindow() {
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, L"OleMainThreadWndClass", nullptr)))
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return window;
    return nullptr;
}

// Waits, handling nothing, until a call into this thread's apartment waits in
// its queue; false after timeoutMs.
bool WaitForQueuedCall(DWORD timeoutMs) {
    const HWND apartment = ApartmentWindow();
    if (!apartment) return false;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    MSG msg;
    // Each look at the apartment's messages lets the wait sleep until the next post.
    while (!PeekMessageW(&msg, apartment, 0, 0, PM_NOREMOVE | PM_NOYIELD)) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLPOSTMESSAGE, 0);
    }
    return true;
}

// A host's sink on the data source's events: its handler runs at the next
// BatchCommitAsyncComplete, once.
class CompletionHandler : public IDispatch, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CompletionHandler)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    std::function<void()> once;

    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        constexpr DISPID kBatchCommitAsyncComplete = 3;
        if (dispid != kBatchCommitAsyncComplete || !once) return S_OK;
        std::function<void()> handler;
        handler.swap(once);
        handler();
        return S_OK;
    }
};

class QueuedServerCall : public SimConnectionTest {
protected:
    void SetUp() override {
        SimConnectionTest::SetUp();
        // One group: its update carries every change there is.
        level = AddItem(L"Level", kLevelId);
        count = AddItem(L"Count", L"Sim.I4.Count");
        ASSERT_TRUE(level && count);
        ConnectToSimulation();
        SettleUpdates(1);
    }
    void TearDown() override {
        level.reset();
        count.reset();
        ConnectionFixture::TearDown();
    }

    // Level's next value, once the host has it: every change of the server
    // before it has been reported too, and no update is on its way. The
    // server's thread lets go of the sink it fetched after the update (another
    // call into this apartment): it has done so once a task queued behind the
    // update, an empty data change, has returned.
    void SettleUpdates(double value) {
        ASSERT_EQ(S_OK, control->SetItemValue(kLevelId, Variant(value), OPC_QUALITY_GOOD));
        const LONG cookie = CookieOf(level.get());
        ASSERT_TRUE(PumpUntil([&] { return Reported(cookie, value); })) << "the server's update of " << value;
        ASSERT_EQ(1u, InjectDataChange(L"100", {}));
    }

    // The server's next update calls into this thread's apartment while this
    // thread handles nothing: the value is set from a thread of the
    // multithreaded apartment, and once this returns the update's call waits in
    // this thread's queue behind everything posted before.
    void QueueServerUpdate(double value) {
        HRESULT hr = E_FAIL;
        std::thread aside([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            {
                ComPtr<IOpcSimControl> asideControl;
                hr = CoCreateInstance(CLSID_OpcSimControl, nullptr, context, IID_IOpcSimControl,
                                      asideControl.put_void());
                if (SUCCEEDED(hr)) hr = asideControl->SetItemValue(kLevelId, Variant(value), OPC_QUALITY_GOOD);
            }
            CoUninitialize();
        });
        aside.join();
        ASSERT_EQ(S_OK, hr);
        ASSERT_TRUE(WaitForQueuedCall(10000)) << "the server's update calls into this apartment";
    }


    ComPtr<IRyDataItem> level, count;
};
INSTANTIATE_TEST_SUITE_P(Simulation, QueuedServerCall, opcsim_test::BothContexts(), opcsim_test::ContextName);

TEST_P(QueuedServerCall, AShutdownDisconnectsWhileTheServersUpdateWaitsBehindItsNotices) {
    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"first", &called));
    ASSERT_EQ(1u, called);
    ASSERT_EQ(S_OK, control->RequestShutdown(L"second", &called));
    QueueServerUpdate(2);
    // The first notice lets the connection go: the server removes its groups and
    // sinks only once the update's fetch of the sink, waiting here, has ended.
    ASSERT_TRUE(PumpUntil([&] { return s_boxes.size() == 2; }, 30000));
    EXPECT_EQ(L"Server shutdown. Reason first.", s_boxes[0].text);
    EXPECT_EQ(L"Server shutdown. Reason second.", s_boxes[1].text);
    EXPECT_EQ(nullptr, Connection());
    EXPECT_EQ(2, Count());
    GroupInfo(L"100", OPC_E_NOTFOUND);
}

TEST_P(QueuedServerCall, AHostsHandlerWritesAndReadsWhileTheServersUpdateWaitsBehindItsEvent) {
    // The server answers an asynchronous call only once its own thread, the one
    // the update holds, has delivered the completion.
    ASSERT_EQ(S_OK, control->SetOption(L"CompleteBeforeReturn", Variant(true)));
    platform::ComObject<CompletionHandler>* created = nullptr;
    ASSERT_EQ(S_OK, platform::ComObject<CompletionHandler>::CreateInstance(&created));
    ComPtr<platform::ComObject<CompletionHandler>> handler(created);
    ComPtr<IConnectionPointContainer> points = dataSource.query<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_DRyDataSource, point.put()));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(handler.get()), &cookie));

    struct Case {
        const char* what;
        std::function<void()> before;  // may be empty
        std::function<void()> handle;
        const wchar_t* call;  // the call of the handler that waits for the server's thread
    };
    const Case cases[] = {
        {"an item's value", {}, [&] { EXPECT_EQ(S_OK, count->put_Value(Variant(41L))); }, L"IOPCAsyncIO2::Write"},
        {"a batch write committed asynchronously", {},
         [&] {
             EXPECT_EQ(S_OK, dataSource->BatchStart());
             EXPECT_EQ(S_OK, count->BatchWrite(Variant(42L)));
             EXPECT_EQ(S_OK, dataSource->BatchCommitAsync());
         },
         L"IOPCAsyncIO2::Write"},
        {"a batch read committed asynchronously", {},
         [&] {
             EXPECT_EQ(S_OK, dataSource->BatchStart());
             EXPECT_EQ(S_OK, count->BatchRead());
             EXPECT_EQ(S_OK, dataSource->BatchCommitAsync());
         },
         L"IOPCAsyncIO2::Read"},
        {"an item activated in a batch, read back", [&] { ASSERT_EQ(S_OK, count->put_Active(ACTIVE_FALSE)); },
         [&] {
             EXPECT_EQ(S_OK, dataSource->BatchActivationStart());
             EXPECT_EQ(S_OK, count->put_Active(ACTIVE_TRUE));
             EXPECT_EQ(S_OK, dataSource->BatchActivationCommit());
         },
         L"IOPCAsyncIO2::Read"},
    };
    double value = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        SettleUpdates(value += 1);
        ASSERT_EQ(S_OK, control->ClearCallLog());
        bool handled = false;
        handler->once = [&] {
            c.handle();
            handled = true;
        };
        // The message the host's loop takes first: the end of a commit that sent nothing.
        ASSERT_EQ(S_OK, dataSource->BatchStart());
        ASSERT_EQ(S_OK, dataSource->BatchCommitAsync());
        QueueServerUpdate(value += 1);
        ASSERT_TRUE(PumpUntil([&] { return handled; }, 30000));
        EXPECT_FALSE(Log(c.call).empty());
    }
    handler->once = nullptr;
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
}

}  // namespace
}  // namespace datasourcetest
