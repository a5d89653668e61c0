// Batches of the data source against the simulation OPC server, in-process and in
// its server process: the batch mode and its texts, synchronous and asynchronous
// commits group by group in calls of at most 1000 items, one
// BatchCommitAsyncComplete per asynchronous commit, a failed call, and the timer's
// refresh of uncertain items.
#include <functional>
#include <string>
#include <thread>

#include "ConnectionFixture.h"
#include "ErrorObject.h"
#include "SimTestFixture.h"
#include "dataitems/RyDataSourceServer.h"
#include "opc/CRyOPCServer.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::ErrorObject;
using testfakes::TakeErrorObject;

namespace datasourcetest {
namespace {

// The event that ends an asynchronous commit. Completions picks it out of the sink's recorded
// calls by this id.
constexpr DISPID kBatchCommitAsyncComplete = 3;
// The data source and its items refuse with the same text, and only the error source and interface
// id tell them apart.
constexpr const wchar_t* kNotInBatchMode = L"Not in batch mode";

// The "count=" of each log line.
std::vector<DWORD> CountsOf(const std::vector<std::wstring>& lines) { return NumbersOf(lines, L"count="); }

// batchItems keeps the items in the order they were added, and MarkAll derives each written value
// from that position. An expected value, and the call an item falls into, can thus be worked out
// from its index. The usual order is to add items, Connect, clear the log, then open and commit a
// batch.
class DataSourceBatch : public SimConnectionTest {
protected:
    void TearDown() override {
        batchItems.clear();
        ConnectionFixture::TearDown();
    }

    // count items "B<i>" bound to "Sim.I4.B<i>" at rate, added before connecting
    // (so the connection adds each rate in one call).
    void AddBatchItems(int count, LONG rate, const wchar_t* prefix = L"B") {
        // Numbering restarts at 0 with each call while batchItems goes on growing, so a second
        // call needs its own prefix: after 2500 "B" items, "S0" sits at index 2500.
        for (int i = 0; i < count; ++i) {
            const std::wstring name = prefix + std::to_wstring(i);
            ComPtr<IRyDataItem> item;
            ASSERT_EQ(S_OK, items->Add(Bstr(name).get(), Bstr(L"Sim.I4." + name).get(), 0, item.put()));
            ASSERT_EQ(S_OK, item->put_UpdateRate(rate));
            ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
            batchItems.push_back(item);
        }
    }
    // Names the server, activates the data source and requires it to answer. Simulation options
    // that must hold from the start of a connection are set before this.
    void Connect() {
        ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        // Naming no server before has left the data source inactive.
        ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
        ASSERT_TRUE(Accessible());
    }
    // Every batch item gets its position plus base as its batch write, and a read mark.
    void MarkAll(LONG base, bool read) {
        for (size_t i = 0; i < batchItems.size(); ++i) {
            // MarkAll(1000, ...) gives item 0 the value 1000 and item 2509 the value 3509.
            ASSERT_EQ(S_OK, batchItems[i]->BatchWrite(Variant(static_cast<LONG>(base + i)))) << i;
            if (read) { ASSERT_EQ(S_OK, batchItems[i]->BatchRead()) << i; }
        }
    }
    // Asks the simulation itself through its control interface, past the data source, and so shows
    // what really reached the server. ItemValue shows what the item holds locally.
    LONG ServerValue(const std::wstring& itemId) {
        Variant value;
        WORD quality = 0;
        FILETIME stamp{};
        EXPECT_EQ(S_OK, control->GetItemValue(itemId.c_str(), value.put(), &quality, &stamp));
        return LongOf(value);
    }
    LONG ItemValue(IRyDataItem* item) {
        Variant value;
        EXPECT_EQ(S_OK, item->get_Value(value.put()));
        return LongOf(value);
    }
    // Counts the end events recorded so far and checks that each came on the calling thread and
    // without arguments. It has to be called on the host's thread, or the thread check fails. Used
    // as a pump condition, it repeats these checks at every poll.
    size_t Completions() const {
        size_t n = 0;
        for (const RecordingSink::Call& call : sink->calls) {
            if (call.dispid != kBatchCommitAsyncComplete) continue;
            EXPECT_EQ(GetCurrentThreadId(), call.threadId);
            EXPECT_TRUE(call.args.empty());
            ++n;
        }
        return n;
    }
    // Expects exactly one message window on this thread, since with several of them a tick could
    // go to the wrong one.
    HWND Window() {
        const std::vector<HWND> windows = MessageWindowsOfThisThread();
        EXPECT_EQ(1u, windows.size());
        return windows.empty() ? nullptr : windows[0];
    }
    // Runs one timer tick synchronously: the window belongs to this thread, so its procedure has
    // finished when SendMessageW returns.
    void Tick() { SendMessageW(Window(), WM_TIMER, 1, 0); }
    void SetOption(const wchar_t* name, const Variant& value) { ASSERT_EQ(S_OK, control->SetOption(name, value)); }

    std::vector<ComPtr<IRyDataItem>> batchItems;
};
// Each TEST_P below runs once for every context that BothContexts supplies, unless it skips
// itself.
INSTANTIATE_TEST_SUITE_P(Simulation, DataSourceBatch, opcsim_test::BothContexts(), opcsim_test::ContextName);

// A host's sink on an item's events that runs a handler on each ValueChange.
class ValueChangeHandler : public IDispatch, public platform::ComObjectRoot {
public:
    // IDispatch is the only interface in the table, so events reach this sink through Invoke.
    BEGIN_INTERFACE_TABLE(ValueChangeHandler)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    std::function<void()> onValueChange;

    // A count of 0 says that there is no type information, in keeping with the E_NOTIMPL of
    // GetTypeInfo.
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Runs the handler inside the firing call, so it acts while the commit that stored the value
    // is still under way. An empty std::function would throw when called, hence the check. Other
    // events are accepted and ignored.
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        constexpr DISPID kValueChange = 1;
        if (dispid == kValueChange && onValueChange) onValueChange();
        return S_OK;
    }
};

// The call under test has already run as the argument hr, so the error object taken first thing is
// the one it left. Only E_FAIL with the exact source, text and interface id passes.
void ExpectError(HRESULT hr, const wchar_t* source, const wchar_t* text, REFIID iid) {
    const ErrorObject error = TakeErrorObject();
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(std::wstring(source), error.source);
    EXPECT_EQ(std::wstring(text), error.description);
    EXPECT_TRUE(IsEqualGUID(iid, error.iid));
}

TEST_P(DataSourceBatch, BatchModeNestsAndRefusesWhatDoesNotFitWithItsTexts) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "no server involved";
    constexpr const wchar_t* source = L"Quarvix.RyDataSource.1";
    constexpr const wchar_t* itemSource = L"Quarvix.RyDataItem.1";
    ComPtr<IRyDataItem> item = AddItem(L"Level", L"Sim.I4.Level");
    ComPtr<IRyDataItem> offline = AddItem(L"Off", L"Sim.I4.Off");
    // The offline item shows the difference between the two batch calls: it accepts a write but
    // refuses a read mark.
    ASSERT_EQ(S_OK, offline->put_Offline(VARIANT_TRUE));

    ExpectError(dataSource->BatchCommit(), source, kNotInBatchMode, IID_IRyDataSource);
    ExpectError(dataSource->BatchCommitAsync(), source, kNotInBatchMode, IID_IRyDataSource);
    ExpectError(dataSource->BatchCancel(), source, kNotInBatchMode, IID_IRyDataSource);
    ExpectError(item->BatchRead(), itemSource, kNotInBatchMode, IID_IRyDataItem);
    ExpectError(item->BatchWrite(Variant(1L)), itemSource, kNotInBatchMode, IID_IRyDataItem);

    VARIANT_BOOL inBatch = VARIANT_FALSE;
    EXPECT_EQ(E_POINTER, dataSource->get_InBatchMode(nullptr));
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    // The depth is now 2, which makes the cancel below illegal.
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    // The refused cancel leaves the depth at 2: one commit then lowers it to 1 and the mode is
    // still on.
    ExpectError(dataSource->BatchCancel(), source, L"More than one BatchStart has been called. Cancel is not allowed.",
                IID_IRyDataSource);
    // The inner close only lowers the depth.
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    ASSERT_EQ(S_OK, dataSource->get_InBatchMode(&inBatch));
    EXPECT_EQ(VARIANT_TRUE, inBatch);

    EXPECT_EQ(S_OK, item->BatchWrite(Variant(5L)));
    // The second write is refused and does not replace the first, so the commit below stores 5 and
    // not 6.
    ExpectError(item->BatchWrite(Variant(6L)), itemSource, L"Value already set in this batch", IID_IRyDataItem);
    EXPECT_EQ(S_OK, item->BatchRead());
    // Unlike a second write, marking the same item twice for reading is no error.
    EXPECT_EQ(S_OK, item->BatchRead());
    // The batch is open here, yet an offline item refuses the read with the same text as outside a
    // batch.
    ExpectError(offline->BatchRead(), itemSource, kNotInBatchMode, IID_IRyDataItem);
    EXPECT_EQ(S_OK, offline->BatchWrite(Variant(7L)));
    // A value that does not fit waits for nothing.
    ComPtr<IRyDataItem> number = AddItem(L"Number", L"Sim.I4.Number");
    // With a fixed integer type the value has to be converted, which fails for the text "many".
    ASSERT_EQ(S_OK, number->put_DataType(DT_INTEGER4));
    EXPECT_TRUE(FAILED(number->BatchWrite(Variant(L"many"))));
    // This succeeds only because the failed write left nothing behind. Otherwise it would be
    // refused as already set.
    EXPECT_EQ(S_OK, number->BatchWrite(Variant(8L)));

    // Not connected: the commit is a local store, with the item events.
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    ASSERT_EQ(S_OK, dataSource->get_InBatchMode(&inBatch));
    EXPECT_EQ(VARIANT_FALSE, inBatch);
    EXPECT_EQ(5, ItemValue(item.get()));
    EXPECT_EQ(7, ItemValue(offline.get()));
    EXPECT_EQ(8, ItemValue(number.get()));

    // A cancelled batch drops its values.
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, item->BatchWrite(Variant(9L)));
    ASSERT_EQ(S_OK, dataSource->BatchCancel());
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    EXPECT_EQ(S_OK, item->BatchWrite(Variant(10L))) << "the cancelled value no longer waits";
    ASSERT_EQ(S_OK, dataSource->BatchCancel());
    // Neither 9 nor 10 was stored: the item still has the 5 of the last commit.
    EXPECT_EQ(5, ItemValue(item.get()));
}

TEST_P(DataSourceBatch, ACommitSendsWritesThenReadsGroupByGroupInCallsOfAtMost1000) {
    // The two rates give two groups: 2500 items need calls of 1000, 1000 and 500, and the 10
    // others go in a call of their own, never filling up the 500.
    AddBatchItems(2500, 100);
    AddBatchItems(10, 250, L"S");
    Connect();
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    MarkAll(1000, true);
    ASSERT_EQ(S_OK, dataSource->BatchCommit());

    const std::vector<DWORD> chunks{1000, 1000, 500, 10};
    EXPECT_EQ(chunks, CountsOf(Log(L"IOPCSyncIO::Write")));
    EXPECT_EQ(chunks, CountsOf(Log(L"IOPCSyncIO::Read")));
    const std::vector<std::wstring> calls = Log(L"IOPCSyncIO::");
    ASSERT_EQ(8u, calls.size());
    // The first four of eight calls are writes, so the writes of both groups are done before the
    // first read of either.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(0u, calls[i].find(L"IOPCSyncIO::Write")) << "writes first";
    // A synchronous commit makes no use of the asynchronous interface, not even for its reads.
    EXPECT_TRUE(Log(L"IOPCAsyncIO2::").empty());
    // The indexes lie on both sides of the boundary between the first two calls and at the ends of
    // both groups. Index 2509, for example, is S9 with the value 3509.
    for (size_t i : {size_t(0), size_t(999), size_t(1000), size_t(2499), size_t(2509)}) {
        SCOPED_TRACE(i);
        const std::wstring name = (i < 2500 ? L"B" + std::to_wstring(i) : L"S" + std::to_wstring(i - 2500));
        EXPECT_EQ(static_cast<LONG>(1000 + i), ServerValue(L"Sim.I4." + name));
        EXPECT_EQ(static_cast<LONG>(1000 + i), ItemValue(batchItems[i].get()));
    }
    // Marks and values were taken: the next commit sends nothing.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    EXPECT_TRUE(Log(L"IOPCSyncIO::").empty());
}

TEST_P(DataSourceBatch, ACommitReportsTheValuesItStoredInOneValuesChange) {
    AddBatchItems(4, 100);
    ComPtr<IRyDataItem> offline = AddItem(L"Off", L"Sim.I4.Off");
    ASSERT_EQ(S_OK, offline->put_Offline(VARIANT_TRUE));
    // With a gain of 2 the item's value is twice the server's, so the 12 written below goes out as
    // 6.
    ASSERT_EQ(S_OK, batchItems[1]->put_Gain(Variant(2.0)));
    Connect();
    ASSERT_TRUE(PumpUntil([&] { return QualityOf(batchItems[3].get()) == 0xC0; }));
    // Lets change events that still trail the connection arrive before the sink is cleared, or
    // they would be counted as the commit's.
    PumpFor(300);
    // Taken after the values have settled, so that writing it back changes nothing.
    const LONG kept = ItemValue(batchItems[2].get());
    sink->calls.clear();
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, batchItems[0]->BatchWrite(Variant(11L)));
    ASSERT_EQ(S_OK, batchItems[1]->BatchWrite(Variant(12L)));      // scaled: 6 goes to the server
    ASSERT_EQ(S_OK, batchItems[2]->BatchWrite(Variant(kept)));     // its value already: nothing to report
    ASSERT_EQ(S_OK, offline->BatchWrite(Variant(14L)));            // stored here only
    ASSERT_EQ(S_OK, dataSource->BatchCommit());

    // Fired before the commit returns, once, in the collection's order.
    const std::vector<ValuesChange> changes = ValuesChanges();
    ASSERT_EQ(1u, changes.size());
    const ValuesChange& change = changes[0];
    EXPECT_EQ(GetCurrentThreadId(), change.threadId);
    // The third batch item is missing because its value did not change. The offline item was added
    // last and so comes last.
    EXPECT_EQ((std::vector<LONG>{CookieOf(batchItems[0].get()), CookieOf(batchItems[1].get()), CookieOf(offline.get())}),
              change.cookies);
    ASSERT_EQ(3u, change.values.size());
    // The event carries the values as the items show them: 12 for the scaled item, not the 6 sent
    // to the server.
    EXPECT_EQ((std::vector<LONG>{11, 12, 14}),
              (std::vector<LONG>{LongOf(change.values[0]), LongOf(change.values[1]), LongOf(change.values[2])}));
    EXPECT_EQ((std::vector<SHORT>{QualityOf(batchItems[0].get()), QualityOf(batchItems[1].get()),
                                  QualityOf(offline.get())}),
              change.qualities);
    EXPECT_EQ(0xC0, change.qualities[0]);
    EXPECT_EQ(6, ServerValue(L"Sim.I4.B1"));
    EXPECT_EQ(14, ItemValue(offline.get()));
}

TEST_P(DataSourceBatch, ReadsMarkedInABatchThatAHandlerOpensDuringACommitAreMadeByIt) {
    AddBatchItems(2, 100);
    Connect();
    platform::ComObject<ValueChangeHandler>* created = nullptr;
    ASSERT_EQ(S_OK, platform::ComObject<ValueChangeHandler>::CreateInstance(&created));
    ComPtr<platform::ComObject<ValueChangeHandler>> handler(created);
    // The flag lets the handler act once. A later ValueChange of the same item would otherwise
    // call BatchStart again and leave the mode nested.
    bool marked = false;
    handler->onValueChange = [&] {
        if (marked) return;
        marked = true;
        // The commit has already closed its own batch when it fires events, so the handler opens a
        // new one before it can mark a read.
        EXPECT_EQ(S_OK, dataSource->BatchStart());
        EXPECT_EQ(S_OK, batchItems[1]->BatchRead());
    };
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    AdviseItemEvents(batchItems[0].get(), static_cast<IDispatch*>(handler.get()), point, cookie);
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, batchItems[0]->BatchWrite(Variant(321L)));
    ASSERT_EQ(S_OK, dataSource->BatchCommit());

    // The write's store fired ValueChange; the read pass after it found the new mark.
    ASSERT_TRUE(marked);
    // One write for the first item, then one read for the second, which had no mark when the
    // commit began.
    EXPECT_EQ((std::vector<DWORD>{1}), CountsOf(Log(L"IOPCSyncIO::Write")));
    EXPECT_EQ((std::vector<DWORD>{1}), CountsOf(Log(L"IOPCSyncIO::Read")));
    VARIANT_BOOL inBatch = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dataSource->get_InBatchMode(&inBatch));
    EXPECT_EQ(VARIANT_TRUE, inBatch) << "the handler's batch is still open";
    // A cancel is refused at a depth above 1, so its success shows that only the handler's batch
    // was open.
    EXPECT_EQ(S_OK, dataSource->BatchCancel());
    // The handler's lambda refers to locals of this test, so the sink is disconnected before they
    // go out of scope.
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
}

TEST_P(DataSourceBatch, EveryAsynchronousCommitEndsOnceOnTheHostsThread) {
    // One way for an asynchronous commit to end. A null option means the simulation's defaults,
    // and writeCalls names the log entry under which that case's writes must appear.
    struct Case {
        const char* what;
        const wchar_t* option;  // switched on (or, for an interface, off) before connecting
        bool mark;
        const wchar_t* writeCalls;
    };
    const Case cases[] = {
        {"completions after the call", nullptr, true, L"IOPCAsyncIO2::Write"},
        {"completions before the call returns", L"CompleteBeforeReturn", true, L"IOPCAsyncIO2::Write"},
        {"a commit that sends nothing", nullptr, false, L"IOPCAsyncIO2::Write"},
        {"a group without asynchronous calls", L"Group.IOPCAsyncIO2", true, L"IOPCSyncIO::Write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a reset simulation, so the option of the round before does not
        // carry over.
        ASSERT_EQ(S_OK, control->Reset());
        // Drops the items of the round before, so that index i is "B<i>" again.
        batchItems.clear();
        AddBatchItems(1500, 100);
        // The comparison yields true for CompleteBeforeReturn and false for the interface, which
        // is thereby switched off.
        if (c.option) SetOption(c.option, Variant(std::wstring(c.option) == L"CompleteBeforeReturn"));
        Connect();
        sink->calls.clear();
        ASSERT_EQ(S_OK, control->ClearCallLog());
        ASSERT_EQ(S_OK, dataSource->BatchStart());
        if (c.mark) MarkAll(200, false);
        // One read mark among 1500 writes, so a single read call is expected further down.
        if (c.mark) { ASSERT_EQ(S_OK, batchItems[0]->BatchRead()); }
        ASSERT_EQ(S_OK, dataSource->BatchCommitAsync());
        // This holds even where the server completes before its call returns: no event is fired
        // from within BatchCommitAsync, and it needs the message pump.
        EXPECT_EQ(0u, Completions()) << "the event comes through the window";
        ASSERT_TRUE(PumpUntil([&] { return Completions() >= 1; }));
        // The wait above stops at the first event. Pumping on gives a surplus second one the time
        // to show up.
        PumpFor(200);
        EXPECT_EQ(1u, Completions());
        // The 1500 values go in calls of 1000 and 500. The unmarked case sends none and must still
        // end with one event.
        const std::vector<DWORD> expected = c.mark ? std::vector<DWORD>{1000, 500} : std::vector<DWORD>{};
        EXPECT_EQ(expected, CountsOf(Log(c.writeCalls)));
        if (c.mark) {
            EXPECT_EQ(1200, ServerValue(L"Sim.I4.B1000"));
            // The read goes out through whichever interface the group has, so the two logs are
            // added and exactly one call must be in them.
            EXPECT_EQ(1u, Log(L"IOPCAsyncIO2::Read").size() + Log(L"IOPCSyncIO::Read").size());
        }
        // Naming no server disconnects and empties the collection.
        ASSERT_TRUE(SUCCEEDED(dataSource->put_ServerName(Bstr(L"").get())));
        // The empty collection lets the next round add items under the same names.
        ASSERT_EQ(0, Count());
    }
}

TEST_P(DataSourceBatch, ACancelEndsTheOutstandingAsynchronousCommitOnce) {
    AddBatchItems(3, 100);
    // Holds the completions back, so the commit is still outstanding when the cancel comes.
    SetOption(L"AsyncDelay", Variant(300L));
    Connect();
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    MarkAll(40, false);
    ASSERT_EQ(S_OK, dataSource->BatchCommitAsync());
    // The asynchronous commit has closed its batch, so a new one is opened just to make
    // BatchCancel legal. That cancel also ends the commit still under way.
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, dataSource->BatchCancel());
    ASSERT_TRUE(PumpUntil([&] { return Completions() == 1; }));
    // The late completions of the cancelled calls end nothing more.
    PumpFor(700);
    EXPECT_EQ(1u, Completions());
    // The value is 40 + 2: cancelling ends the wait for the answers but does not take back writes
    // the server already has.
    EXPECT_EQ(42, ServerValue(L"Sim.I4.B2"));
}

TEST_P(DataSourceBatch, AFailedCallFailsTheCommitAndKeepsOnlyItsValuesWaiting) {
    AddBatchItems(1500, 100);
    Connect();
    // Only the first write call fails, the one that carries items 0 to 999.
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCSyncIO::Write", E_FAIL, 1));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    MarkAll(0, false);
    ASSERT_EQ(S_OK, batchItems[1499]->BatchRead());
    // The interface is the data source's but the source text is the collection's, unlike the mode
    // errors, which name the data source.
    ExpectError(dataSource->BatchCommit(), L"Quarvix.RyDataitems.1", L"Commit failed", IID_IRyDataSource);
    // The second call is sent although the first one failed.
    EXPECT_EQ((std::vector<DWORD>{1000, 500}), CountsOf(Log(L"IOPCSyncIO::Write")));
    EXPECT_EQ(1u, Log(L"IOPCSyncIO::Read").size()) << "the read pass runs all the same";
    // Item 1200 belongs to the second call, so its value arrived on the server and in the item.
    EXPECT_EQ(1200, ServerValue(L"Sim.I4.B1200"));
    EXPECT_EQ(1200, ItemValue(batchItems[1200].get()));

    ASSERT_EQ(S_OK, dataSource->BatchStart());
    // Item 3 was in the failed call, so its old value 3 is still waiting and blocks the new 77.
    EXPECT_EQ(E_FAIL, batchItems[3]->BatchWrite(Variant(77L))) << "the refused value still waits";
    EXPECT_EQ(S_OK, batchItems[1200]->BatchWrite(Variant(78L)));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    // The 1000 refused values go out again together with the one new value of item 1200: 1001
    // items, hence calls of 1000 and 1.
    EXPECT_EQ((std::vector<DWORD>{1000, 1}), CountsOf(Log(L"IOPCSyncIO::Write")));
    // The server gets the 3 of the first batch, so the rejected 77 left no trace.
    EXPECT_EQ(3, ServerValue(L"Sim.I4.B3"));
    EXPECT_EQ(3, ItemValue(batchItems[3].get()));
}

TEST_P(DataSourceBatch, ADataChangeStampedBeforeACommitDoesNotReplaceItsWrites) {
    AddBatchItems(2, 100);
    Connect();
    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    // The system time advances in steps of several milliseconds. The pause puts the commit clearly
    // later than the stamp taken above.
    Sleep(20);
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, batchItems[0]->BatchWrite(Variant(5L)));
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    ASSERT_EQ(5, ItemValue(batchItems[0].get()));

    // A change the server reported before the commit that arrives after it (an
    // out-of-process callback is slow), with a newer one of the other item in the
    // same callback, which tells when the callback has been applied.
    Sleep(20);
    FILETIME after;
    GetSystemTimeAsFileTime(&after);
    // Both values travel in one callback: 99 with the stamp from before the commit, 7 with one
    // from after it.
    ASSERT_EQ(1u, InjectDataChange(L"100", {{batchItems[0].get(), Variant(99L), OPC_QUALITY_GOOD, before},
                                             {batchItems[1].get(), Variant(7L), OPC_QUALITY_GOOD, after}}));
    ASSERT_TRUE(PumpUntil([&] { return ItemValue(batchItems[1].get()) == 7; }));
    EXPECT_EQ(5, ItemValue(batchItems[0].get())) << "the older report is dropped";
}

TEST_P(DataSourceBatch, TheTimerReadsBackOnlyActiveItemsOfUncertainQuality) {
    ComPtr<IRyDataItem> uncertain = AddItem(L"U", L"Sim.I4.U");
    ComPtr<IRyDataItem> good = AddItem(L"G", L"Sim.I4.G");
    ComPtr<IRyDataItem> inactive = AddItem(L"I", L"Sim.I4.I");
    // The third item has the same uncertain quality as the first, but it is inactive.
    ASSERT_EQ(S_OK, inactive->put_Active(ACTIVE_FALSE));
    Connect();
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.U", Variant(3L), 0x40));
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.G", Variant(4L), 0xC0));
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.I", Variant(5L), 0x40));
    // The inactive item is not waited for. Its quality is set by hand below instead.
    ASSERT_TRUE(PumpUntil([&] { return QualityOf(uncertain.get()) == 0x40 && QualityOf(good.get()) == 0xC0; }));
    // From here on, inactivity alone sets this item apart from the uncertain one that is due for a
    // refresh.
    ASSERT_EQ(S_OK, inactive->put_Quality(0x40));

    ASSERT_EQ(S_OK, control->ClearCallLog());
    Tick();
    // A count of 1 means that only the uncertain active item was read.
    EXPECT_EQ((std::vector<DWORD>{1}), CountsOf(Log(L"IOPCAsyncIO2::Read")));

    // While the server reports an error the ticks do nothing.
    ComPtr<IRYServerEvents> events;
    {
        ComPtr<IRyDataSourceServer> server;
        ASSERT_EQ(S_OK, dataSource->QueryInterface(IID_IRyDataSourceServer, server.put_void()));
        opc::CRyOPCServer* connection = nullptr;
        ASSERT_EQ(S_OK, server->GetOPCServer(&connection));
        // Held in a ComPtr, so the events object can still be used after the server interface is
        // released at the end of the block.
        events = ComPtr<IRYServerEvents>(connection->ServerEvents());
    }
    // The error is reported from a foreign thread, and join waits until that call has returned.
    // The host's side is then handled by pumping on this thread.
    std::thread([&] { events->OnServerError(5, L"down"); }).join();
    ASSERT_TRUE(PumpUntil([&] { return !sink->calls.empty(); }));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    Tick();
    EXPECT_TRUE(Log(L"IOPCAsyncIO2::Read").empty());

    // Answering again lifts it; a read that the server does not answer yet
    // holds back no later one.
    ASSERT_TRUE(Accessible());
    // With the delay, the first read is still unanswered when the second tick comes.
    SetOption(L"AsyncDelay", Variant(400L));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    Tick();
    Tick();
    // Two reads of one item each: the second tick asks again although the first answer is
    // outstanding.
    EXPECT_EQ((std::vector<DWORD>{1, 1}), CountsOf(Log(L"IOPCAsyncIO2::Read")));
    // Both answers arrive before the server goes.
    PumpFor(800);
}

}  // namespace
}  // namespace datasourcetest
