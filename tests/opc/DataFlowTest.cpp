// Values, write completions and batch completions from the simulation through the
// wrapper's groups and data callback to the items and the data source.
#include <algorithm>

#include "SimClientFixture.h"
#include "opc/OpcMessages.h"

namespace opc_test {
namespace {

// Runs the whole path against the simulation: a test sets a value through control, the group
// receives it, and the callback's worker brings it to the item and the host. Nothing here happens
// at once, so results are awaited with PumpUntil.
class DataFlowTest : public SimClientTest {
protected:
    void SetUp() override {
        SimClientTest::SetUp();
        // The simulation knows this group as L"100", the name that InjectCallback is given further
        // down.
        group = wrapper->GetGroup(100);
        ASSERT_TRUE(group);
        ASSERT_EQ(S_OK, wrapper->Advise());
    }

    // The latest value that ValuesChange reported for item, if any.
    bool Reported(const FakeItemPtr& item, long value) const {
        // Searches all events so far, not just the newest, so a value counts as reported for good
        // once it has appeared. Wait only for values that the item hasn't had earlier in the test.
        for (const ValuesChangeEvent& e : host.ValuesChanges())
            for (size_t i = 0; i < e.cookies.size(); ++i)
                if (e.cookies[i] == item->Cookie() && e.values[i].vt == VT_I4 && e.values[i].lVal == value)
                    return true;
        return false;
    }

    opc::COPCGroup* group = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Simulation, DataFlowTest, BothContexts(), ContextName);

TEST_P(DataFlowTest, ValuesOfTheGroupReachTheItemsAndTheDataSourceOnTheWorker) {
    FakeItemPtr a = FakeOpcItem::Create(), b = FakeOpcItem::Create();
    IOpcItem* items[] = {a.get(), b.get()};
    OPCHANDLE clients[] = {a->ClientHandle(), b->ClientHandle()}, servers[2] = {};
    VARTYPE types[2] = {VT_EMPTY, VT_EMPTY};
    SHORT sizes[2] = {1, 1};
    BOOL actives[2] = {TRUE, TRUE};
    platform::SafeArray ids = ItemIds({L"Sim.I4.FlowA", L"Sim.I4.FlowB"});
    // Set before the item is added, so the first value the group delivers is known to be 1.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.FlowA", I4(1), OPC_QUALITY_GOOD));
    ASSERT_EQ(S_OK, group->AddItems(items, ids.get(), 2, clients, types, servers, sizes, actives));
    // Waits for the first value so that the 5 and 6 below arrive as later changes and can't be
    // mixed up with it.
    ASSERT_TRUE(PumpUntil([&] { return Reported(a, 1); }));

    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.FlowA", I4(5), OPC_QUALITY_GOOD));
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.FlowB", I4(6), OPC_QUALITY_GOOD));
    // The two values may come in one event or in two, so each item is looked for on its own.
    ASSERT_TRUE(PumpUntil([&] { return Reported(a, 5) && Reported(b, 6); }));
    EXPECT_EQ(5, a->Value().lVal);
    EXPECT_EQ(0xC0, a->Quality());
    EXPECT_EQ(6, b->Value().lVal);
    const DWORD worker = wrapper->Callback()->WorkerThreadId();
    EXPECT_NE(GetCurrentThreadId(), worker);
    for (const ValuesChangeEvent& e : host.ValuesChanges()) {
        EXPECT_EQ(worker, e.threadId);
        std::vector<LONG> cookies = e.cookies;
        std::sort(cookies.begin(), cookies.end());
        // Sorting puts equal cookies side by side, where adjacent_find sees them: {7, 3, 7}
        // becomes {3, 7, 7} and would fail.
        EXPECT_EQ(cookies.end(), std::adjacent_find(cookies.begin(), cookies.end())) << "an item twice in one event";
    }
    EXPECT_EQ(worker, a->LastStoreThread());
}

TEST_P(DataFlowTest, ValuesKeepComingWhileTheConnectionIsUnadvised) {
    Added item = Add(group, L"Sim.I4.Unadvised");
    ASSERT_EQ(S_OK, item.hr);
    // Ends what Advise began in SetUp. The group's values must keep arriving without it.
    ASSERT_EQ(S_OK, wrapper->Unadvise());
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Unadvised", I4(12), OPC_QUALITY_GOOD));
    EXPECT_TRUE(PumpUntil([&] { return Reported(item.item, 12); }));
}

TEST_P(DataFlowTest, ValuesStampedBeforeTheItemsLastWriteAreDropped) {
    FakeItemPtr item = FakeOpcItem::Create();
    // An hour ahead, so a value stamped with the present time counts as older than the write.
    const opc::UtcTime written = opc::UtcNow() + 3600 * kSecond;
    // Must precede AddItem, or the first value after adding could be stored and the count of 0
    // below would fail.
    item->SetWriteTime(written);
    platform::Bstr id(L"Sim.I4.Stamped");
    VARTYPE type = VT_EMPTY;
    OPCHANDLE handle = 0;
    ASSERT_EQ(S_OK, group->AddItem(item.get(), id.get(), item->ClientHandle(), &type, &handle, 1, TRUE));
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Stamped", I4(7), OPC_QUALITY_GOOD));
    // There is no event to wait for when values are dropped, so the test allows a fixed time for a
    // wrong one to show up.
    PumpFor(400);
    EXPECT_EQ(0, item->StoreCount());
    // Changes only the time stamp. The value is still 7, but one second after the write it now
    // passes the filter.
    ASSERT_EQ(S_OK, control->SetItemTimeStamp(L"Sim.I4.Stamped", Stamp(written + kSecond)));
    ASSERT_TRUE(PumpUntil([&] { return item->StoreCount() == 1; }));
    EXPECT_EQ(7, item->Value().lVal);
    EXPECT_EQ(written + kSecond, item->DataChangeTime());
}

TEST_P(DataFlowTest, AnAsynchronousWriteCompletesAtItsItemOnTheWorker) {
    Added item = Add(group, L"Sim.I4.Written");
    ASSERT_EQ(S_OK, item.hr);
    ASSERT_EQ(S_OK, group->AsyncWriteItem(item.serverHandle, I4(9), 5));
    ASSERT_TRUE(PumpUntil([&] { return item.item->WriteCompletions().size() == 1; }));
    const auto completion = item.item->WriteCompletions()[0];
    EXPECT_EQ(5u, completion.transactionId);
    EXPECT_EQ(S_OK, completion.result);
    EXPECT_EQ(wrapper->Callback()->WorkerThreadId(), completion.threadId);
    platform::Variant value;
    WORD quality;
    FILETIME stamp;
    // Asks the simulation directly, since a completion at the item alone doesn't prove that the 9
    // arrived at the server.
    ASSERT_EQ(S_OK, control->GetItemValue(L"Sim.I4.Written", value.put(), &quality, &stamp));
    EXPECT_EQ(9, value.lVal);
}

TEST_P(DataFlowTest, TheEndOfAnAsynchronousBatchWakesTheWindowOnce) {
    Added first = Add(group, L"Sim.I4.Batch1"), second = Add(group, L"Sim.I4.Batch2");
    // Both ids are registered before the first call, so a completion that comes back quickly
    // already finds its batch.
    host.StartBatch({21, 22});
    DWORD cancelId = 0;
    // The batch mixes a read and a write, so both kinds of completion must count towards its end.
    ASSERT_EQ(S_OK, group->AsyncReadItems(&first.serverHandle, 1, 21, &cancelId));
    const platform::Variant value = I4(2);
    ASSERT_EQ(S_OK, group->AsyncWriteItems(&second.serverHandle, &value, 1, 22));
    ASSERT_TRUE(PumpUntil([&] { return window.CountOf(opc::WM_OPCBATCHCOMPLETE) == 1; }));
    PumpFor(200);
    EXPECT_EQ(1u, window.CountOf(opc::WM_OPCBATCHCOMPLETE));
    const auto completed = host.CompletedTransactions();
    // Looks for each id separately, because the read and the write may finish in either order.
    EXPECT_NE(completed.end(), std::find(completed.begin(), completed.end(), 21u));
    EXPECT_NE(completed.end(), std::find(completed.begin(), completed.end(), 22u));
}

TEST_P(DataFlowTest, ForgedAndStaleHandlesFromTheServerReachNoItem) {
    Added live = Add(group, L"Sim.I4.Live"), gone = Add(group, L"Sim.I4.Gone");
    ASSERT_EQ(S_OK, live.hr);
    ASSERT_EQ(S_OK, gone.hr);
    // Both items must have their first value before one is removed. This also fixes the store
    // count that is checked at the end.
    ASSERT_TRUE(PumpUntil([&] { return live.item->StoreCount() >= 1 && gone.item->StoreCount() >= 1; }));
    ASSERT_EQ(S_OK, group->RemoveItem(gone.serverHandle));
    // The count and the handle are copied out here, as the item is destroyed two lines on.
    const int goneStores = gone.item->StoreCount();
    const OPCHANDLE staleHandle = gone.item->ClientHandle();
    gone.item.reset();

    // An unknown handle, a stale one and the live one. The live entry is last, so its value 3
    // shows that the two before it were skipped without shifting the arrays.
    OPCHANDLE handles[] = {0xDEAD0001, staleHandle, live.item->ClientHandle()};
    platform::Variant values[] = {I4(1), I4(2), I4(3)};
    WORD qualities[] = {OPC_QUALITY_GOOD, OPC_QUALITY_GOOD, OPC_QUALITY_GOOD};
    const FILETIME now = Stamp(opc::UtcNow());
    FILETIME stamps[] = {now, now, now};
    HRESULT errors[] = {S_OK, S_OK, S_OK};
    DWORD reached = 0;
    ASSERT_EQ(S_OK, control->InjectCallback(OPCSIM_DATACHANGE, L"100", 0, 3, handles, values, qualities, stamps, errors,
                                            TRUE, &reached));
    EXPECT_EQ(1u, reached);
    ASSERT_TRUE(PumpUntil([&] { return live.item->Value().lVal == 3; }));
    EXPECT_EQ(1, goneStores);
    HRESULT writeErrors[] = {S_OK, S_OK, S_OK};
    // A write completion carries handles and errors but no values, qualities or stamps, hence the
    // three null arrays.
    ASSERT_EQ(S_OK, control->InjectCallback(OPCSIM_WRITECOMPLETE, L"100", 4, 3, handles, nullptr, nullptr, nullptr,
                                            writeErrors, TRUE, &reached));
    ASSERT_TRUE(PumpUntil([&] { return live.item->WriteCompletions().size() == 1; }));
}

}  // namespace
}  // namespace opc_test
