// The simulation's callbacks: data changes at the group rate, asynchronous reads
// and writes completed from the server's own thread, cancel, refresh, enable,
// and injected callbacks. They reach the test's single-threaded apartment on its
// own thread, through its message loop.
#include "SimTestFixture.h"

namespace opcsim_test {
namespace {

using Kind = CallbackEvent::Kind;

// Drives one group through IOPCAsyncIO2 and checks what a recording sink received. Every test
// begins with Open, which builds the group, sink, items and interface pointer it then works on,
// while the control object changes device values, errors and options from the other side.
// Callbacks normally arrive through this thread's message loop, so a test has to pump, with Await
// or PumpUntil, before it can see one. Tests that count or time callbacks clear the sink first,
// because recorded events stay in it and would be found again.
class AsyncTest : public SimTest {
protected:
    // The sink is connected before the items are added, so the first data change already has a
    // receiver. Passing false for advise leaves it unconnected, for checking calls made without a
    // callback. The rate is also what callbacks report as client group: Open(200) leads to
    // clientGroup 200. A failed ASSERT here ends only Open, not the calling test.
    void Open(DWORD rate, const std::vector<ItemSpec>& items, bool advise = true) {
        group = AddGroup(rate);
        ASSERT_TRUE(group);
        sink = RecordingSink::Create();
        if (advise) Advise(group.get(), IID_IOPCDataCallback, static_cast<IOPCDataCallback*>(sink.get()));
        added = AddItems(group.get(), items);
        async = group.query<IOPCAsyncIO2>();
        ASSERT_TRUE(async);
    }
    // Server handle of the item at position i in the list given to Open; refused items keep their
    // position, so i counts them too.
    OPCHANDLE H(size_t i) const { return added.results[i].hServer; }

    // The first recorded callback of that kind and transaction, once it has come.
    bool Await(Kind kind, DWORD transid, CallbackEvent* event, DWORD timeoutMs = 5000) {
        return PumpUntil([&] { return Find(kind, transid, event); }, timeoutMs);
    }
    // Looks only at callbacks already recorded and does not pump, which makes it fit for showing
    // that one is absent or came during a call. The earliest match wins, so clear the sink before
    // waiting for a newer data change with transaction 0. A null event asks only whether there is
    // a match.
    bool Find(Kind kind, DWORD transid, CallbackEvent* event) const {
        for (CallbackEvent& e : sink->EventsOf(kind)) {
            if (e.transid != transid) continue;
            if (event) *event = std::move(e);
            return true;
        }
        return false;
    }

    ComPtr<IOPCItemMgt> group;
    SinkPtr sink;
    ComPtr<IOPCAsyncIO2> async;
    AddedItems added;
};
INSTANTIATE_TEST_SUITE_P(Simulation, AsyncTest, BothContexts(), ContextName);

TEST_P(AsyncTest, DataChangesReachTheClientThreadNoFasterThanTheGroupRate) {
    // The server refuses the third ID, which turns the result of the whole call into S_FALSE;
    // client handle 13 must then be missing from the callback.
    Open(200, {{L"Sim.I4.A", VT_EMPTY, 11}, {L"Sim.I4.B", VT_EMPTY, 12}, {L"Bad.X", VT_EMPTY, 13}});
    ASSERT_EQ(S_FALSE, added.hr);
    CallbackEvent first;
    // Transaction 0 marks a subscription update; the answer to a refresh carries the id given to
    // Refresh2 instead.
    ASSERT_TRUE(Await(Kind::DataChange, 0, &first));
    EXPECT_EQ(200u, first.clientGroup);
    EXPECT_EQ((std::vector<OPCHANDLE>{11, 12}), first.clientHandles);
    EXPECT_EQ(S_OK, first.masterQuality);
    EXPECT_EQ(S_OK, first.masterError);
    EXPECT_EQ(GetCurrentThreadId(), first.threadId);

    // Many device changes, few callbacks: the group reports what changed, at its rate.
    sink->Clear();
    long last = 0;
    // Each pass writes a new value and then pumps for about 20 ms, so 1200 ms hold at most some 60
    // writes, while a group at 200 ms has room for about six callbacks.
    for (const ULONGLONG end = GetTickCount64() + 1200; GetTickCount64() < end; PumpFor(20))
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.A", I4(++last), OPC_QUALITY_GOOD));
    // The last write can fall between two updates, so wait until a callback has brought it before
    // judging the whole series.
    ASSERT_TRUE(PumpUntil([&] {
        auto changes = sink->EventsOf(Kind::DataChange);
        return !changes.empty() && changes.back().values[0].lVal == last;
    }));
    const auto changes = sink->EventsOf(Kind::DataChange);
    EXPECT_GE(changes.size(), 3u);
    // With 60 writes this allows fewer than 30 callbacks, far above the expected six but well
    // below one callback for each write.
    EXPECT_LT(changes.size(), static_cast<size_t>(last) / 2);
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ((std::vector<OPCHANDLE>{11}), changes[i].clientHandles);
        if (i > 0) {
            // Only half of the 200 ms period is demanded, so a callback that is delivered late
            // does not fail the test by shortening the gap to the next one.
            EXPECT_GE(changes[i].tick - changes[i - 1].tick, 100u) << "callback " << i;
        }
    }
}

TEST_P(AsyncTest, TheChangingGroupReportsEveryActiveItemAtEveryUpdateWithItsTime) {
    Open(50, {{L"Sim.Date.A", VT_EMPTY, 21}, {L"Sim.R8.B", VT_BSTR, 22}, {L"Sim.Date.C", VT_EMPTY, 23}});
    // A second group watches the same date item. It shows that the option set below affects the
    // named group alone and does not count as a change of the device value.
    ComPtr<IOPCItemMgt> other = AddGroup(60);
    SinkPtr otherSink = RecordingSink::Create();
    Advise(other.get(), IID_IOPCDataCallback, static_cast<IOPCDataCallback*>(otherSink.get()));
    AddedItems otherItems = AddItems(other.get(), {{L"Sim.Date.A", VT_EMPTY, 31}});
    HRESULT* errors = nullptr;
    ASSERT_EQ(S_OK, group->SetActiveState(1, &added.results[2].hServer, FALSE, &errors));
    CoTaskMemFree(errors);
    ASSERT_TRUE(Await(Kind::DataChange, 0, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return otherSink->CountOf(Kind::DataChange) > 0; }));
    // The first update of the other group has arrived by now; after this Clear any further one
    // would be recorded and break the zero count below.
    otherSink->Clear();

    // The option takes the name of a group as text, here the one opened with rate 50.
    ASSERT_EQ(S_OK, control->SetOption(L"ChangingGroup", platform::Variant(L"50")));
    sink->Clear();
    ASSERT_TRUE(PumpUntil([&] { return sink->CountOf(Kind::DataChange) >= 3; }));
    const auto changes = sink->EventsOf(Kind::DataChange);
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "update " << i);
        // The inactive item stays out; nothing about the device changed, yet both others come.
        ASSERT_EQ((std::vector<OPCHANDLE>{21, 22}), changes[i].clientHandles);
        ASSERT_EQ(VT_DATE, changes[i].values[0].vt);
        EXPECT_EQ(VT_BSTR, changes[i].values[1].vt);
        EXPECT_EQ((std::vector<WORD>{OPC_QUALITY_GOOD, OPC_QUALITY_GOOD}), changes[i].qualities);
        EXPECT_EQ(0, CompareFileTime(&changes[i].timeStamps[0], &changes[i].timeStamps[1]));
        // The value is the update's time stamp, to the microsecond.
        SYSTEMTIME utc;
        ASSERT_TRUE(FileTimeToSystemTime(&changes[i].timeStamps[0], &utc));
        DATE whole = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&utc, &whole));
        // SystemTimeToVariantTime ignores the milliseconds, so whole can lie up to a second before
        // the value. A DATE counts days, which makes 1.5 / 86400.0 a tolerance of 1.5 seconds;
        // finer agreement is not checked here.
        EXPECT_NEAR(whole, changes[i].values[0].date, 1.5 / 86400.0);
        if (i > 0) {
            EXPECT_LT(changes[i - 1].values[0].date, changes[i].values[0].date);
        }
    }
    // Another group reports only what changed: nothing did.
    EXPECT_EQ(0u, otherSink->CountOf(Kind::DataChange));
    ASSERT_EQ(S_OK, control->SetOption(L"ChangingGroup", platform::Variant(L"")));
    // Three periods of 50 ms let updates already under way arrive before the sink is cleared; the
    // following 200 ms, four periods, must then stay silent.
    PumpFor(150);
    sink->Clear();
    PumpFor(200);
    EXPECT_EQ(0u, sink->CountOf(Kind::DataChange));
}

TEST_P(AsyncTest, QualitiesAndItemErrorsReachTheDataCallback) {
    struct Case {
        long value;
        WORD quality;
        HRESULT readError;
        WORD sentQuality;
        HRESULT masterQuality, masterError;
    };
    // The first three columns are set on the device, the others are expected in the callback. In
    // the last row the quality is set to good but sent as bad, because the failed read overrides
    // it. Any quality other than good makes masterQuality S_FALSE, while masterError changes only
    // for a failed item.
    const Case cases[] = {
        {5, OPC_QUALITY_GOOD, S_OK, OPC_QUALITY_GOOD, S_OK, S_OK},
        {6, OPC_QUALITY_LAST_USABLE, S_OK, OPC_QUALITY_LAST_USABLE, S_FALSE, S_OK},
        {7, OPC_QUALITY_NOT_CONNECTED, S_OK, OPC_QUALITY_NOT_CONNECTED, S_FALSE, S_OK},
        {8, OPC_QUALITY_GOOD, E_ABORT, OPC_QUALITY_BAD, S_FALSE, S_FALSE},
    };
    Open(50, {{L"Sim.I4.Q", VT_EMPTY, 5}});
    ASSERT_TRUE(Await(Kind::DataChange, 0, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " error " << std::hex << c.readError);
        sink->Clear();
        ASSERT_EQ(S_OK, control->SetItemErrors(L"Sim.I4.Q", c.readError, S_OK));
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Q", I4(c.value), c.quality));
        CallbackEvent change;
        // Error and value are set by two separate calls, and the group may report between them.
        // The wait therefore ends only when the latest callback shows the error, the quality and,
        // unless the read failed, the value of this case.
        ASSERT_TRUE(PumpUntil([&] {
            auto changes = sink->EventsOf(Kind::DataChange);
            if (changes.empty()) return false;
            change = changes.back();
            return change.errors[0] == c.readError && change.qualities[0] == c.sentQuality &&
                   (FAILED(c.readError) || change.values[0].lVal == c.value);
        }));
        EXPECT_EQ(c.masterQuality, change.masterQuality);
        EXPECT_EQ(c.masterError, change.masterError);
        if (FAILED(c.readError)) {
            EXPECT_EQ(VT_EMPTY, change.values[0].vt);
        }
    }
}

TEST_P(AsyncTest, AsyncReadsAndWritesCompleteLaterForTheItemsTheyAccepted) {
    Open(1000, {{L"Sim.I4.W", VT_EMPTY, 21}, {L"SimRO.I4.R", VT_EMPTY, 22}});
    // Holding completions back for 100 ms leaves time to see, right after Write returns, that none
    // has been recorded yet.
    ASSERT_EQ(S_OK, control->SetOption(L"AsyncDelay", I4(100)));
    OPCHANDLE handles[] = {H(0), H(1), 999};
    platform::Variant values[] = {I4(77), I4(1), I4(2)};
    DWORD cancelId = 0;
    HRESULT* errors = nullptr;
    // Items refused at once are reported in the error array and left out of the completion: of the
    // three handles only the first is accepted, so WriteComplete carries client handle 21 alone.
    ASSERT_EQ(S_FALSE, async->Write(3, handles, values, 7, &cancelId, &errors));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, OPC_E_BADRIGHTS, OPC_E_INVALIDHANDLE}), TakeErrors(errors, 3));
    EXPECT_NE(0u, cancelId);
    EXPECT_FALSE(Find(Kind::WriteComplete, 7, nullptr));  // it comes through this thread's message loop
    CallbackEvent written;
    ASSERT_TRUE(Await(Kind::WriteComplete, 7, &written));
    EXPECT_EQ(1000u, written.clientGroup);
    EXPECT_EQ((std::vector<OPCHANDLE>{21}), written.clientHandles);
    EXPECT_EQ((std::vector<HRESULT>{S_OK}), written.errors);
    EXPECT_EQ(GetCurrentThreadId(), written.threadId);
    platform::Variant device;
    WORD quality;
    FILETIME stamp;
    ASSERT_EQ(S_OK, control->GetItemValue(L"Sim.I4.W", device.put(), &quality, &stamp));
    EXPECT_EQ(77, device.lVal);

    // The read-only item was refused for writing but may be read, so both handles are accepted and
    // the call answers S_OK.
    ASSERT_EQ(S_OK, async->Read(2, handles, 8, &cancelId, &errors));
    TakeErrors(errors, 2);
    CallbackEvent read;
    ASSERT_TRUE(Await(Kind::ReadComplete, 8, &read));
    EXPECT_EQ((std::vector<OPCHANDLE>{21, 22}), read.clientHandles);
    EXPECT_EQ(77, read.values[0].lVal);
    EXPECT_EQ((std::vector<WORD>{OPC_QUALITY_GOOD, OPC_QUALITY_GOOD}), read.qualities);
    EXPECT_EQ(S_OK, read.masterQuality);

    // A device that refuses the value says so in the completion.
    ASSERT_EQ(S_OK, control->SetItemErrors(L"Sim.I4.W", S_OK, OPC_E_RANGE));
    // Accepting a write says nothing about its outcome: the immediate error is S_OK, and the
    // device's OPC_E_RANGE appears only in the completion, where it also turns masterError into
    // S_FALSE.
    ASSERT_EQ(S_OK, async->Write(1, handles, values, 9, &cancelId, &errors));
    EXPECT_EQ((std::vector<HRESULT>{S_OK}), TakeErrors(errors, 1));
    ASSERT_TRUE(Await(Kind::WriteComplete, 9, &written));
    EXPECT_EQ((std::vector<HRESULT>{OPC_E_RANGE}), written.errors);
    EXPECT_EQ(S_FALSE, written.masterError);
}

TEST_P(AsyncTest, CompletionsCanArriveBeforeTheCallReturns) {
    Open(1000, {{L"Sim.I4.A", VT_EMPTY, 31}});
    ASSERT_EQ(S_OK, control->SetOption(L"CompleteBeforeReturn", platform::Variant(true)));
    OPCHANDLE handle = H(0);
    platform::Variant value = I4(3);
    DWORD cancelId = 0;
    HRESULT* errors = nullptr;
    ASSERT_EQ(S_OK, async->Read(1, &handle, 41, &cancelId, &errors));
    TakeErrors(errors, 1);
    CallbackEvent read;
    // Find instead of Await: the test pumps no messages after Read, so the callback must have been
    // delivered while the call was still running. A client must thus cope with a completion for a
    // transaction whose cancel id it has not received yet.
    ASSERT_TRUE(Find(Kind::ReadComplete, 41, &read));
    EXPECT_EQ(GetCurrentThreadId(), read.threadId);
    ASSERT_EQ(S_OK, async->Write(1, &handle, &value, 42, &cancelId, &errors));
    TakeErrors(errors, 1);
    EXPECT_TRUE(Find(Kind::WriteComplete, 42, nullptr));
    ASSERT_EQ(S_OK, async->Refresh2(OPC_DS_CACHE, 43, &cancelId));
    EXPECT_TRUE(Find(Kind::DataChange, 43, nullptr));
    EXPECT_EQ(E_FAIL, async->Cancel2(cancelId));  // already complete
}

TEST_P(AsyncTest, CancelRefreshAndEnableFollowTheAsyncRules) {
    // No sink is connected yet, and the second item is added inactive, which the refresh below
    // relies on.
    Open(100, {{L"Sim.I4.A", VT_EMPTY, 51}, {L"Sim.I4.B", VT_EMPTY, 52, FALSE}}, false);
    OPCHANDLE handle = H(0);
    DWORD cancelId = 0;
    HRESULT* errors = nullptr;
    // Without a data callback the server refuses asynchronous calls as a whole and hands out no
    // error array.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, async->Read(1, &handle, 60, &cancelId, &errors));
    EXPECT_EQ(nullptr, errors);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, async->SetEnable(FALSE));
    Advise(group.get(), IID_IOPCDataCallback, static_cast<IOPCDataCallback*>(sink.get()));

    // The read stays pending for 300 ms, long enough for Cancel2 to reach it. The second Cancel2
    // fails because the transaction has already been cancelled.
    ASSERT_EQ(S_OK, control->SetOption(L"AsyncDelay", I4(300)));
    ASSERT_EQ(S_OK, async->Read(1, &handle, 61, &cancelId, &errors));
    TakeErrors(errors, 1);
    EXPECT_EQ(S_OK, async->Cancel2(cancelId));
    EXPECT_EQ(E_FAIL, async->Cancel2(cancelId));
    ASSERT_TRUE(Await(Kind::CancelComplete, 61, nullptr));
    PumpFor(100);
    EXPECT_FALSE(Find(Kind::ReadComplete, 61, nullptr));

    // A refresh reports the active items, with its own transaction id.
    ASSERT_EQ(S_OK, control->SetOption(L"AsyncDelay", I4(0)));
    ASSERT_EQ(S_OK, async->Refresh2(OPC_DS_DEVICE, 62, &cancelId));
    CallbackEvent refresh;
    ASSERT_TRUE(Await(Kind::DataChange, 62, &refresh));
    EXPECT_EQ((std::vector<OPCHANDLE>{51}), refresh.clientHandles);

    // Disabled: no subscription updates, refreshes still answered.
    ASSERT_EQ(S_OK, async->SetEnable(FALSE));
    BOOL enabled = TRUE;
    ASSERT_EQ(S_OK, async->GetEnable(&enabled));
    EXPECT_FALSE(enabled);
    // First let updates already under way arrive, then clear the sink, so that the 400 ms after
    // the new value, four periods of the group, show only what a disabled group still sends.
    PumpFor(250);
    sink->Clear();
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.A", I4(5), OPC_QUALITY_GOOD));
    PumpFor(400);
    EXPECT_FALSE(Find(Kind::DataChange, 0, nullptr));
    // The cache refresh brings 5, the value set while updates were disabled, so disabling stops
    // the callbacks but not the upkeep of the cache.
    ASSERT_EQ(S_OK, async->Refresh2(OPC_DS_CACHE, 63, &cancelId));
    ASSERT_TRUE(Await(Kind::DataChange, 63, &refresh));
    EXPECT_EQ(5, refresh.values[0].lVal);
    // The device value is not touched again: enabling alone has to bring an update with the
    // current value.
    ASSERT_EQ(S_OK, async->SetEnable(TRUE));
    CallbackEvent change;
    ASSERT_TRUE(Await(Kind::DataChange, 0, &change));
    EXPECT_EQ(5, change.values[0].lVal);
}

TEST_P(AsyncTest, InjectedCallbacksCarryExactlyTheArgumentsGiven) {
    Open(1000, {{L"Sim.I4.A", VT_EMPTY, 71}});
    // These handles belong to no item of the group. Injection passes them on unchecked, as it does
    // values whose type does not match the item.
    OPCHANDLE stale[] = {0xDEAD, 0xBEEF};
    platform::Variant values[] = {platform::Variant(L"x"), I4(5)};
    WORD qualities[] = {OPC_QUALITY_UNCERTAIN, OPC_QUALITY_BAD};
    FILETIME stamps[] = {{1, 2}, {3, 4}};
    HRESULT errors[] = {S_OK, E_FAIL};
    DWORD reached = 0;
    ASSERT_EQ(S_OK, control->InjectCallback(OPCSIM_DATACHANGE, L"1000", 0x7777, 2, stale, values, qualities, stamps,
                                            errors, TRUE, &reached));
    EXPECT_EQ(1u, reached);
    CallbackEvent change;
    ASSERT_TRUE(Find(Kind::DataChange, 0x7777, &change));  // waited for: already delivered
    EXPECT_EQ((std::vector<OPCHANDLE>{0xDEAD, 0xBEEF}), change.clientHandles);
    ASSERT_EQ(VT_BSTR, change.values[0].vt);
    EXPECT_STREQ(L"x", change.values[0].bstrVal);
    EXPECT_EQ(5, change.values[1].lVal);
    EXPECT_EQ((std::vector<WORD>{OPC_QUALITY_UNCERTAIN, OPC_QUALITY_BAD}), change.qualities);
    EXPECT_EQ(3u, change.timeStamps[1].dwLowDateTime);
    EXPECT_EQ((std::vector<HRESULT>{S_OK, E_FAIL}), change.errors);
    // No master result was passed in. Both are S_FALSE here, in keeping with the qualities that
    // are not good and the E_FAIL of the second entry.
    EXPECT_EQ(S_FALSE, change.masterQuality);
    EXPECT_EQ(S_FALSE, change.masterError);

    ASSERT_EQ(S_OK, control->InjectCallback(OPCSIM_WRITECOMPLETE, L"1000", 0x42, 1, stale, nullptr, nullptr, nullptr,
                                            errors, TRUE, &reached));
    CallbackEvent written;
    ASSERT_TRUE(Find(Kind::WriteComplete, 0x42, &written));
    EXPECT_EQ((std::vector<OPCHANDLE>{0xDEAD}), written.clientHandles);
    ASSERT_EQ(S_OK, control->InjectCallback(OPCSIM_CANCELCOMPLETE, L"1000", 0x43, 0, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, TRUE, &reached));
    EXPECT_TRUE(Find(Kind::CancelComplete, 0x43, nullptr));
    EXPECT_EQ(OPC_E_NOTFOUND, control->InjectCallback(OPCSIM_CANCELCOMPLETE, L"none", 1, 0, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, TRUE, &reached));

    // A burst, not waited for, arrives whole and in order.
    for (DWORD transid = 1; transid <= 20; ++transid)
        ASSERT_EQ(S_OK, control->InjectCallback(OPCSIM_READCOMPLETE, L"1000", transid, 2, stale, values, qualities,
                                                stamps, errors, FALSE, &reached));
    // The calls did not wait, so the callbacks are collected by pumping; the transaction ids 1 to
    // 20 then prove their order.
    ASSERT_TRUE(PumpUntil([&] { return sink->CountOf(Kind::ReadComplete) == 20; }));
    const auto reads = sink->EventsOf(Kind::ReadComplete);
    for (DWORD i = 0; i < 20; ++i) EXPECT_EQ(i + 1, reads[i].transid);
}

}  // namespace
}  // namespace opcsim_test
