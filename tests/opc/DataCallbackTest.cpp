// The data callback and its worker, driven through IOPCDataCallback as a server
// drives it: the filter, the records, one ValuesChange per record, write results,
// the transaction bookkeeping, detaching and stopping.
#include <algorithm>
#include <thread>
#include <vector>

#include "OpcClientFixture.h"
#include "opc/OpcMessages.h"

namespace opc_test {
namespace {

using opcsim_test::I4;

// One entry as a test writes it. Send turns a list of these into the parallel arrays that the
// callback methods take.
struct Change {
    OPCHANDLE handle;
    platform::Variant value;
    WORD quality;
    opc::UtcTime stamp;
    HRESULT error = S_OK;
};

// Selects the callback method that Send calls. The filter treats the two differently when an
// entry's stamp equals the item's last write time.
enum class Completion { DataChange, Read };

// Calls the callback methods by hand on items that were put straight into the wrapper's item
// table, so no server group is involved. Results appear later, on the worker thread. A test
// therefore either waits for a definite effect or calls Settle, which uses the marker item as a
// fence.
class DataCallbackTest : public ClientFixture, public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(wrapper);
        marker = Live();
    }

    // An item the server has under a handle of its own.
    FakeItemPtr Live() {
        // Server handles count up from 1, and the marker takes the first. A test that needs the
        // server handle of an earlier item works it out from lastServerHandle.
        FakeItemPtr item = FakeOpcItem::Create();
        EXPECT_EQ(S_OK, wrapper->Items().Add(nullptr, ++lastServerHandle, item->ClientHandle(), item.get()));
        return item;
    }

    IOPCDataCallback* Callback() { return wrapper->Callback(); }

    // The arrays built here are gone when Send returns, while the worker applies the record
    // afterwards, so the callback must have taken over all it needs by then. The transaction id is
    // passed on only for a read.
    void Send(Completion kind, DWORD transactionId, const std::vector<Change>& changes) {
        std::vector<OPCHANDLE> handles;
        std::vector<platform::Variant> values;
        std::vector<WORD> qualities;
        std::vector<FILETIME> stamps;
        std::vector<HRESULT> errors;
        for (const Change& c : changes) {
            handles.push_back(c.handle);
            values.push_back(c.value);
            qualities.push_back(c.quality);
            stamps.push_back(Stamp(c.stamp));
            errors.push_back(c.error);
        }
        const DWORD n = static_cast<DWORD>(changes.size());
        const HRESULT hr =
            kind == Completion::DataChange
                ? Callback()->OnDataChange(0, 100, S_OK, S_OK, n, handles.data(), values.data(), qualities.data(),
                                           stamps.data(), errors.data())
                : Callback()->OnReadComplete(transactionId, 100, S_OK, S_OK, n, handles.data(), values.data(),
                                             qualities.data(), stamps.data(), errors.data());
        // The call succeeds even if entries are dropped or the callback is detached. What became
        // of an entry shows only at the items and the host.
        EXPECT_EQ(S_OK, hr);
    }
    void Send(const std::vector<Change>& changes) { Send(Completion::DataChange, 0, changes); }

    // Returns once the worker has applied everything sent before: records are
    // applied in order, and the marker's change comes last.
    void Settle() {
        // The value must be a new one each time, because an unchanged value isn't reported and the
        // wait below would then run out.
        const long n = ++markerValue;
        Send({{marker->ClientHandle(), I4(n), 0xC0, opc::UtcNow()}});
        ASSERT_TRUE(PumpUntil([&] {
            for (const ValuesChangeEvent& e : host.ValuesChanges())
                for (size_t i = 0; i < e.cookies.size(); ++i)
                    if (e.cookies[i] == marker->Cookie() && e.values[i].lVal == n) return true;
            return false;
        }));
    }

    // The ValuesChange events that are not the marker's.
    std::vector<ValuesChangeEvent> Changes() {
        // Drops whole events, not single cookies. That loses nothing, since Settle sends the
        // marker in a record of its own and each record gives its own event.
        std::vector<ValuesChangeEvent> result;
        for (ValuesChangeEvent& e : host.ValuesChanges())
            if (std::find(e.cookies.begin(), e.cookies.end(), marker->Cookie()) == e.cookies.end())
                result.push_back(std::move(e));
        return result;
    }

    // Used only by Settle and Changes. Tests that read host.AllCookies() or count events directly
    // must not call Settle first, or the marker's events are included.
    FakeItemPtr marker;
    long markerValue = 0;
    // The server handle given out last, so the item added just before the newest one has
    // lastServerHandle - 1.
    OPCHANDLE lastServerHandle = 0;
};

// Which entries the filter lets through, and what they carry.
struct FilterCase {
    const char* name;
    Completion kind;
    long writeOffset;  // seconds from the entry's stamp to the item's last write; kNever: never written
    // An offline item refuses data changes, but write results still reach it.
    bool offline;
    // Sends the entry with time 0. writeOffset then only decides whether the item was written at
    // all, as the write time is set to the present.
    bool zeroStamp;
    HRESULT itemError;
    WORD quality;
    // Whether the entry reaches the item's store at all. A bad or uncertain entry is still
    // accepted and changes what is stored.
    bool accepted;
    // The type the item holds afterwards. In rejected rows this is the untouched starting value, a
    // VT_I4 of 0.
    VARTYPE storedType;
    // Only the top two quality bits survive in the store: 0x54 becomes 0x40 and 0x18 becomes 0x00.
    // The undefined pattern 0x80 is stored as 0x40, uncertain.
    SHORT storedQuality;
};
// A sentinel, not a time, so no row can use 1000 as a real offset.
constexpr long kNever = 1000;

// The two rows stamped exactly at the write differ only in kind: the data change passes and the
// read is dropped. A read needs a stamp later than the write, as in the row with offset -1. An
// item error overrides good quality and is stored like bad quality.
const FilterCase kFilterCases[] = {
    {"never written, good", Completion::DataChange, kNever, false, false, S_OK, 0xC0, true, VT_I4, 0xC0},
    {"stamped before the write", Completion::DataChange, 1, false, false, S_OK, 0xC0, false, VT_I4, 0xC0},
    {"stamped at the write, data change", Completion::DataChange, 0, false, false, S_OK, 0xC0, true, VT_I4, 0xC0},
    {"stamped at the write, read", Completion::Read, 0, false, false, S_OK, 0xC0, false, VT_I4, 0xC0},
    {"stamped after the write, read", Completion::Read, -1, false, false, S_OK, 0xC0, true, VT_I4, 0xC0},
    {"offline item", Completion::DataChange, kNever, true, false, S_OK, 0xC0, false, VT_I4, 0xC0},
    {"uncertain", Completion::DataChange, kNever, false, false, S_OK, 0x54, true, VT_EMPTY, 0x40},
    {"bad", Completion::DataChange, kNever, false, false, S_OK, 0x18, true, VT_ERROR, 0x00},
    {"undefined 0x80", Completion::DataChange, kNever, false, false, S_OK, 0x80, true, VT_EMPTY, 0x40},
    {"item error with good quality", Completion::DataChange, kNever, false, false, OPC_E_BADTYPE, 0xC0, true,
     VT_ERROR, 0x00},
    {"zero stamp after a write", Completion::DataChange, 0, false, true, S_OK, 0xC0, true, VT_I4, 0xC0},
};

// Every row gets a new item, so write times, the offline state and store counts can't carry over
// from one row to the next.
TEST_F(DataCallbackTest, TheFilterJudgesEachEntryByItsErrorItsItemAndItsTimeStamp) {
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        FakeItemPtr item = Live();
        item->offline = c.offline;
        // A minute in the past, so that a write one second after the stamp is still not in the
        // future.
        const opc::UtcTime stamp = opc::UtcNow() - 60 * kSecond;
        // With offset 1 the write is one second newer than the entry, which makes the entry stale.
        // For a zero stamp the write time is now: compared as a time, 0 would be far older and be
        // dropped, so this row shows that zero skips the comparison.
        if (c.writeOffset != kNever) item->SetWriteTime(c.zeroStamp ? opc::UtcNow() : stamp + c.writeOffset * kSecond);
        Send(c.kind, 3, {{item->ClientHandle(), I4(42), c.quality, c.zeroStamp ? 0 : stamp, c.itemError}});
        Settle();
        // A count of 0 means something only after Settle, which proves that the worker has already
        // passed this record.
        EXPECT_EQ(c.accepted ? 1 : 0, item->StoreCount());
        EXPECT_EQ(c.storedType, item->Value().vt);
        EXPECT_EQ(c.storedQuality, item->Quality());
        if (c.storedType == VT_I4) {
            EXPECT_EQ(c.accepted ? 42 : 0, item->Value().lVal);
        }
        if (c.storedType == VT_ERROR) {
            EXPECT_EQ(-1, item->Value().scode);
        }
        // Only an accepted data change (not a read) notes its time and full quality.
        const bool noted = c.accepted && c.kind == Completion::DataChange;
        // An entry with a zero stamp must still leave a time that isn't zero, though which one
        // isn't checked here.
        EXPECT_EQ(noted, item->DataChangeTime() != 0);
        if (noted) {
            // The noted quality is the full byte, 0x54 for the uncertain row, where Quality()
            // gives 0x40. An item error is noted as 0.
            EXPECT_EQ(c.itemError == S_OK ? c.quality : 0, item->NotedQuality());
            if (!c.zeroStamp) {
                EXPECT_EQ(stamp, item->DataChangeTime());
            }
        }
    }
}

TEST_F(DataCallbackTest, EntriesOfOneDataChangeAreJudgedAgainstTheirOwnItems) {
    FakeItemPtr written = Live(), fresh = Live(), failed = Live();
    const opc::UtcTime now = opc::UtcNow();
    written->SetWriteTime(now);
    // The first and last entries have the same stamp. Only the first is dropped, because its item
    // was written a second later and the last one's item was never written.
    Send({{written->ClientHandle(), I4(1), 0xC0, now - kSecond},
          {failed->ClientHandle(), I4(2), 0xC0, now, OPC_E_UNKNOWNITEMID},
          {fresh->ClientHandle(), I4(3), 0xC0, now - kSecond}});
    Settle();
    const auto changes = Changes();
    ASSERT_EQ(1u, changes.size());
    // Reported cookies keep the order of the entries, and the dropped entry leaves no gap.
    EXPECT_EQ((std::vector<LONG>{failed->Cookie(), fresh->Cookie()}), changes[0].cookies);
    // The failed entry arrived with quality 0xC0, but its item error turns it into 0x00 with an
    // error value.
    EXPECT_EQ((std::vector<SHORT>{0x00, 0xC0}), changes[0].qualities);
    EXPECT_EQ(VT_ERROR, changes[0].values[0].vt);
    EXPECT_EQ(3, changes[0].values[1].lVal);
    EXPECT_EQ(0, written->StoreCount());
    EXPECT_EQ(wrapper->Callback()->WorkerThreadId(), changes[0].threadId);
}

TEST_F(DataCallbackTest, OnlyItemsWhoseValueOrQualityChangedAreReported) {
    FakeItemPtr item = Live();
    struct Step {
        platform::Variant value;
        WORD quality;
        bool reported;
    };
    // The steps build on each other, since each is compared with what the one before left behind.
    // 0xD8 and 0xC0 share the top bits 11, so the second step brings nothing new.
    const Step steps[] = {
        {I4(7), 0xC0, true},   // a new value
        {I4(7), 0xD8, false},  // same value, same top bits
        {I4(7), 0x40, true},   // uncertain: the empty marker
        {I4(8), 0x80, true},   // still empty, but new quality bits
        {I4(9), 0x80, false},  // nothing new
    };
    size_t expected = 0;
    for (const Step& step : steps) {
        Send({{item->ClientHandle(), step.value, step.quality, opc::UtcNow()}});
        Settle();
        // Adds 1 or 0, so the expected totals after the five steps are 1, 1, 2, 3 and 3.
        expected += step.reported;
        EXPECT_EQ(expected, Changes().size()) << "after quality " << step.quality;
    }
    const auto last = Changes().back();
    // The last report is from the fourth step, sent as 0x80 and reported as 0x40. The third step
    // was reported as 0x40 too, so a change is judged by the received top bits and not by the
    // reported quality.
    EXPECT_EQ((std::vector<SHORT>{0x40}), last.qualities);
    EXPECT_EQ(VT_EMPTY, last.values[0].vt);
}

TEST_F(DataCallbackTest, AnItemWithAWritePendingStillReportsANewQuality) {
    FakeItemPtr item = Live();
    Send({{item->ClientHandle(), I4(5), 0xC0, opc::UtcNow()}});
    Settle();
    // From here the item keeps its value of 5 whatever arrives, while its quality is still
    // followed.
    item->writePending = true;
    // The new value 6 is held back and the quality is the same, so this record gives no event. The
    // next one changes the quality to 0x00 and does, which makes two events with the first.
    Send({{item->ClientHandle(), I4(6), 0xC0, opc::UtcNow()}});
    Send({{item->ClientHandle(), I4(6), 0x00, opc::UtcNow()}});
    Settle();
    EXPECT_EQ(5, item->Value().lVal);
    ASSERT_EQ(2u, Changes().size());
}

TEST_F(DataCallbackTest, TheControllerErrorIsClearedOnlyByAReportedChange) {
    FakeItemPtr item = Live();
    Send({{item->ClientHandle(), I4(1), 0xC0, opc::UtcNow()}});
    Settle();
    host.SetControllerErrorFlag(TRUE);
    // A baseline is needed because the reported changes so far may have cleared the flag already.
    const int clears = host.ControllerErrorClears();
    Send({{item->ClientHandle(), I4(1), 0xC0, opc::UtcNow()}});  // nothing changed
    // Settle would clear the flag itself; wait for the worker by the item instead.
    ASSERT_TRUE(PumpUntil([&] { return item->StoreCount() == 2; }));
    // The store comes before any clearing could, so the worker gets a moment to finish the record
    // before the flag is checked.
    PumpFor(50);
    EXPECT_EQ(TRUE, host.ControllerError());
    EXPECT_EQ(clears, host.ControllerErrorClears());
    Send({{item->ClientHandle(), I4(2), 0xC0, opc::UtcNow()}});
    ASSERT_TRUE(PumpUntil([&] { return host.ControllerErrorClears() == clears + 1; }));
    EXPECT_EQ(FALSE, host.ControllerError());
}

TEST_F(DataCallbackTest, WriteResultsReachEachItemOnTheWorkerInOrder) {
    FakeItemPtr first = Live(), second = Live(), third = Live();
    // The unknown handle sits in the second slot to show that skipping it doesn't shift the
    // others: second must still get errors[2], not errors[1].
    OPCHANDLE handles[] = {first->ClientHandle(), 0x0BADF00D, second->ClientHandle(), third->ClientHandle()};
    HRESULT errors[] = {S_OK, S_OK, OPC_S_CLAMP, OPC_E_BADRIGHTS};
    // Neither being offline nor a later write time keeps a write result away.
    second->offline = true;
    second->SetWriteTime(opc::UtcNow() + 100 * kSecond);
    // The overall S_FALSE isn't passed on to the items. Each one gets a result from its own entry
    // in errors.
    EXPECT_EQ(S_OK, Callback()->OnWriteComplete(9, 100, S_FALSE, 4, handles, errors));
    // third is the last entry and the entries are applied in order, so once its result is there
    // the other items have theirs.
    ASSERT_TRUE(PumpUntil([&] { return third->WriteCompletions().size() == 1; }));
    const DWORD worker = wrapper->Callback()->WorkerThreadId();
    const struct {
        FakeItemPtr& item;
        HRESULT result;
    } expected[] = {{first, S_OK}, {second, S_OK}, {third, E_FAIL}};
    for (const auto& e : expected) {
        const auto writes = e.item->WriteCompletions();
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(9u, writes[0].transactionId);
        EXPECT_EQ(e.result, writes[0].result);
        EXPECT_EQ(worker, writes[0].threadId);
    }
}

TEST_F(DataCallbackTest, TheLastOutstandingBatchTransactionWakesTheWindowOnce) {
    FakeItemPtr item = Live();
    OPCHANDLE handles[] = {item->ClientHandle()};
    HRESULT errors[] = {S_OK};
    // Three ids are outstanding. The read ends 3 and the cancel ends 4, while 99 isn't in the
    // batch, so 5 is still open at the first check.
    host.StartBatch({3, 4, 5});
    Send(Completion::Read, 3, {{item->ClientHandle(), I4(1), 0xC0, opc::UtcNow()}});
    EXPECT_EQ(S_OK, Callback()->OnWriteComplete(99, 100, S_OK, 1, handles, errors));  // not ours
    EXPECT_EQ(S_OK, Callback()->OnCancelComplete(4, 100));                            // cancelled: ended too
    PumpFor(50);
    EXPECT_EQ(0u, window.CountOf(opc::WM_OPCBATCHCOMPLETE));
    EXPECT_EQ(S_OK, Callback()->OnWriteComplete(5, 100, S_OK, 1, handles, errors));
    // The same id again, after the batch has ended: it must not wake the window a second time.
    EXPECT_EQ(S_OK, Callback()->OnWriteComplete(5, 100, S_OK, 1, handles, errors));
    ASSERT_TRUE(PumpUntil([&] { return window.CountOf(opc::WM_OPCBATCHCOMPLETE) == 1; }));
    // Leaves time for a second message to arrive, as the wait above ends at the first.
    PumpFor(50);
    EXPECT_EQ(1u, window.CountOf(opc::WM_OPCBATCHCOMPLETE));
    // The host is told of every completion in the order of the calls, including the foreign 99 and
    // the repeated 5. Which of them count for the batch is decided separately.
    EXPECT_EQ((std::vector<DWORD>{3, 99, 4, 5, 5}), host.CompletedTransactions());
}

TEST_F(DataCallbackTest, StaleAndForgedClientHandlesReachNothing) {
    FakeItemPtr removed = Live(), kept = Live();
    // removed was added just before kept: with the marker at 1 they have 2 and 3, and 3 - 1 is 2.
    const OPCHANDLE removedServerHandle = lastServerHandle - 1;
    wrapper->Items().Remove(nullptr, removedServerHandle);
    // Has to be read while the item still exists, before the reset below.
    const OPCHANDLE staleHandle = removed->ClientHandle();
    removed.reset();  // the item is gone; its handle must not be followed
    // The one valid entry comes last, so the worker must get past all three dead handles to reach
    // it.
    Send({{staleHandle, I4(1), 0xC0, opc::UtcNow()},
          {0xFFFFFFF0, I4(2), 0xC0, opc::UtcNow()},
          {0, I4(3), 0xC0, opc::UtcNow()},
          {kept->ClientHandle(), I4(4), 0xC0, opc::UtcNow()}});
    OPCHANDLE handles[] = {staleHandle, 0x12345678};
    HRESULT errors[] = {S_OK, S_OK};
    // Both handles lead nowhere. Sent before Settle, so the worker has gone through this record
    // too when the checks run.
    EXPECT_EQ(S_OK, Callback()->OnWriteComplete(1, 100, S_OK, 2, handles, errors));
    Settle();
    const auto changes = Changes();
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ((std::vector<LONG>{kept->Cookie()}), changes[0].cookies);
}

TEST_F(DataCallbackTest, AnItemTakenOutBetweenTwoUpdatesOfTheSameHandlesIsNotReachedAgain) {
    FakeItemPtr removed = Live(), kept = Live();
    const OPCHANDLE removedServerHandle = lastServerHandle - 1;
    const OPCHANDLE staleHandle = removed->ClientHandle();
    // Nothing else is sent in between: the updates come with the same handles.
    const auto update = [&](long value) {
        // Waits by the event count because Settle would send the marker's handle, and the updates
        // would no longer follow each other with the same handles.
        const size_t before = host.ValuesChangeCount();
        Send({{staleHandle, I4(value), 0xC0, opc::UtcNow()}, {kept->ClientHandle(), I4(value), 0xC0, opc::UtcNow()}});
        ASSERT_TRUE(host.AwaitValuesChanges(before + 1));
    };
    update(1);
    // Proves that the handle did lead to the item at first. Without this the second update would
    // show nothing.
    ASSERT_EQ(1, removed->StoreCount());
    // The second update of the same handles finds the item gone: its handle
    // must not lead to what it named the first time.
    wrapper->Items().Remove(nullptr, removedServerHandle);
    removed.reset();
    update(2);
    // A new item under a handle of the earlier updates is found as the new one.
    FakeItemPtr added = FakeOpcItem::Create();
    // The new item is entered under the old client handle instead of its own, so the third update
    // sends the same handles and must find a different item.
    ASSERT_EQ(S_OK, wrapper->Items().Add(nullptr, ++lastServerHandle, staleHandle, added.get()));
    update(3);
    const auto changes = Changes();
    ASSERT_EQ(3u, changes.size());
    EXPECT_EQ(2u, changes[0].cookies.size());
    EXPECT_EQ((std::vector<LONG>{kept->Cookie()}), changes[1].cookies);
    EXPECT_EQ((std::vector<LONG>{added->Cookie(), kept->Cookie()}), changes[2].cookies);
    EXPECT_EQ(1, added->StoreCount());
}

TEST_F(DataCallbackTest, ADetachedCallbackNeitherQueuesNorCompletesTransactions) {
    FakeItemPtr item = Live();
    // Transaction 8 stays outstanding for the whole test, so a completion that got through would
    // end the batch and wake the window.
    host.StartBatch({8});
    wrapper->DetachCallback();
    Send({{item->ClientHandle(), I4(1), 0xC0, opc::UtcNow()}});
    Send(Completion::Read, 8, {{item->ClientHandle(), I4(2), 0xC0, opc::UtcNow()}});
    OPCHANDLE handles[] = {item->ClientHandle()};
    HRESULT errors[] = {S_OK};
    EXPECT_EQ(S_OK, Callback()->OnWriteComplete(8, 100, S_OK, 1, handles, errors));
    EXPECT_EQ(S_OK, Callback()->OnCancelComplete(8, 100));
    // A fixed wait, as Settle can't be used here: the detached callback would not take the
    // marker's record either.
    PumpFor(100);
    EXPECT_EQ(0, item->StoreCount());
    EXPECT_TRUE(item->WriteCompletions().empty());
    EXPECT_TRUE(host.CompletedTransactions().empty());
    EXPECT_EQ(0u, window.CountOf(opc::WM_OPCBATCHCOMPLETE));
}

TEST_F(DataCallbackTest, StoppingAppliesTheQueuedRecordsFirst) {
    FakeItemPtr a = Live(), b = Live(), c = Live();
    // The closed gate holds the worker inside the first record it applies, so what is sent
    // afterwards stays in the queue.
    host.CloseGate();
    Send({{a->ClientHandle(), I4(1), 0xC0, opc::UtcNow()}});
    // Makes sure that a's record is already in the worker's hands before b and c are queued behind
    // it.
    ASSERT_TRUE(host.AwaitGateReached());
    Send({{b->ClientHandle(), I4(2), 0xC0, opc::UtcNow()}});
    Send({{c->ClientHandle(), I4(3), 0xC0, opc::UtcNow()}});
    // StopThread blocks this thread, so another one must open the gate. The 200 ms have to stay
    // well below the time after which StopThread gives up, at least 900 ms by the last test here.
    std::thread opener([&] {
        Sleep(200);
        host.OpenGate();
    });
    wrapper->Callback()->StopThread();
    opener.join();
    EXPECT_FALSE(wrapper->Callback()->IsWorkerRunning());
    // All three cookies in sending order: stopping finished the record in hand and then emptied
    // the queue.
    EXPECT_EQ((std::vector<LONG>{a->Cookie(), b->Cookie(), c->Cookie()}), host.AllCookies());
}

TEST_F(DataCallbackTest, DetachingWaitsForTheRecordInHandAndDiscardsTheRest) {
    FakeItemPtr a = Live(), b = Live();
    host.CloseGate();
    Send({{a->ClientHandle(), I4(1), 0xC0, opc::UtcNow()}});
    ASSERT_TRUE(host.AwaitGateReached());
    // Queued while the worker is held in a's record, so detaching finds it not yet started.
    Send({{b->ClientHandle(), I4(2), 0xC0, opc::UtcNow()}});
    std::thread opener([&] {
        Sleep(300);
        host.OpenGate();
    });
    const ULONGLONG start = GetTickCount64();
    wrapper->DetachCallback();
    const ULONGLONG waited = GetTickCount64() - start;
    opener.join();
    // The gate opens after about 300 ms. The limit is lower because the opener may begin its sleep
    // before start is taken, and because timers are coarse.
    EXPECT_GE(waited, 250u);
    EXPECT_EQ((std::vector<LONG>{a->Cookie()}), host.AllCookies());
    // Gives a worker that wrongly kept the record time to apply it, so that the zero below means
    // something.
    PumpFor(100);
    EXPECT_EQ(0, b->StoreCount());
    EXPECT_EQ(1u, host.ValuesChangeCount());
}

TEST_F(DataCallbackTest, AWorkerThatOutlivesItsStopKeepsWhatItRunsOn) {
    // The worker keeps the callback alive, and that shows in the module's lock count. Its return
    // to this number is the sign that the worker has let go.
    const LONG locksBefore = platform::GetModule().LockCount();
    {
        // A wrapper of its own, because the test destroys it while its worker is still busy and
        // the fixture's wrapper must stay usable.
        std::unique_ptr<opc::CRyOPCServer> other;
        ASSERT_EQ(S_OK, opc::CRyOPCServer::Create(window.Handle(), other));
        other->SetHost(&host);
        FakeItemPtr item = FakeOpcItem::Create();
        ASSERT_EQ(S_OK, other->Items().Add(nullptr, 1, item->ClientHandle(), item.get()));
        host.CloseGate();
        OPCHANDLE handles[] = {item->ClientHandle()};
        platform::Variant values[] = {I4(5)};
        WORD qualities[] = {0xC0};
        FILETIME stamps[] = {Stamp(opc::UtcNow())};
        HRESULT errors[] = {S_OK};
        ASSERT_EQ(S_OK, other->Callback()->OnDataChange(0, 1, S_OK, S_OK, 1, handles, values, qualities, stamps,
                                                        errors));
        ASSERT_TRUE(host.AwaitGateReached());
        // Stopping gives up after its wait; the worker is still inside the record.
        const ULONGLONG start = GetTickCount64();
        other->Callback()->StopThread();
        // At least 900 ms must have passed, which shows that the stop waited for the worker before
        // giving up.
        EXPECT_GE(GetTickCount64() - start, 900u);
        EXPECT_TRUE(other->Callback()->IsWorkerRunning());
        // Started only now, after the stop has given up, so the gate is still closed when the
        // wrapper is destroyed below.
        std::thread opener([&] {
            Sleep(300);
            host.OpenGate();
        });
        // The wrapper lets the host go only once the record in hand is done.
        other.reset();
        opener.join();
        // Checked without pumping or waiting: the event is already there, because destroying the
        // wrapper waited for the record in hand.
        EXPECT_EQ(1u, host.ValuesChangeCount());
    }
    // The worker ends by itself and releases the callback it kept.
    EXPECT_TRUE(PumpUntil([&] { return platform::GetModule().LockCount() == locksBefore; }));
}

}  // namespace
}  // namespace opc_test
