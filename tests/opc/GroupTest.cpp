// The group of one update rate against the simulation: how it is made, how items
// go in and out, and how the items' own results decide reads and writes.
#include <thread>

#include "SimClientFixture.h"

namespace opc_test {
namespace {

class GroupTest : public SimClientTest {};
// Runs every test of this group once for each parameter that BothContexts() supplies.
INSTANTIATE_TEST_SUITE_P(Simulation, GroupTest, BothContexts(), ContextName);

// The rate serves as both keys: 250 becomes the name "250" and the client handle 0xFA. Comparing
// the whole log list also proves that a single AddGroup call was made, with no time bias or
// deadband.
TEST_P(GroupTest, TheGroupIsNamedAndClientKeyedByItsRate) {
    opc::COPCGroup* group = wrapper->GetGroup(250);
    ASSERT_TRUE(group);
    const OPCSIMGROUPINFO info = GroupInfo(L"250");
    EXPECT_EQ(250u, info.hClientGroup);
    EXPECT_EQ(250u, info.dwUpdateRate);
    EXPECT_TRUE(info.bActive);
    EXPECT_EQ(info.hServerGroup, group->ServerGroupHandle());
    EXPECT_EQ((std::vector<std::wstring>{L"IOPCServer::AddGroup name=\"250\" active=1 rate=250 client=0x000000FA "
                                         L"timebias=null deadband=null lcid=0x00000000"}),
              Log(L"IOPCServer::AddGroup"));
}

TEST_P(GroupTest, EachItemsOwnResultDecidesWhetherItIsAdded) {
    // The server now returns a handle even for an item it refuses, so a group that judged success
    // by a nonzero handle would take in the bad ones.
    ASSERT_EQ(S_OK, control->SetOption(L"GarbageHandleOnFailedAdd", platform::Variant(true)));
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    struct Entry {
        const wchar_t* id;
        VARTYPE requested;
        HRESULT result;
        VARTYPE type;
    };
    const Entry entries[] = {
        {L"Sim.I4.A", VT_EMPTY, S_OK, VT_I4},                  // the canonical type comes back
        {L"Bad.Unknown", VT_EMPTY, OPC_E_UNKNOWNITEMID, VT_EMPTY},  // refused, despite a handle
        {L"Sim.R8.B", VT_R4, S_OK, VT_R4},                     // a requested type stays
        {L"not valid!", VT_I2, OPC_E_INVALIDITEMID, VT_I2},
    };
    constexpr DWORD n = 4;
    // These pointers keep the items alive for the whole test; itemPointers holds only the raw
    // addresses that AddItems takes.
    FakeItemPtr items[n];
    IOpcItem* itemPointers[n];
    OPCHANDLE clients[n], servers[n] = {};
    VARTYPE types[n];
    SHORT sizes[n] = {1, 1, 1, 1};
    BOOL actives[n] = {TRUE, TRUE, TRUE, FALSE};
    HRESULT results[n];
    std::vector<const wchar_t*> ids;
    for (DWORD i = 0; i < n; ++i) {
        items[i] = FakeOpcItem::Create();
        itemPointers[i] = items[i].get();
        clients[i] = items[i]->ClientHandle();
        types[i] = entries[i].requested;
        ids.push_back(entries[i].id);
    }
    platform::SafeArray itemIds = ItemIds(ids);
    // S_FALSE because two of the four items are refused while the call itself succeeds.
    EXPECT_EQ(S_FALSE, group->AddItems(itemPointers, itemIds.get(), n, clients, types, servers, sizes, actives, results));
    for (DWORD i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].result, results[i]);
        // An accepted item gets its final type: VT_EMPTY becomes VT_I4 for the first one. A
        // refused item keeps the type it asked for, so the last one still says VT_I2.
        EXPECT_EQ(entries[i].type, types[i]);
        // A refused item's handle slot must be 0 in spite of the handle the server gave, and its
        // client handle must not be found in the live table.
        EXPECT_EQ(SUCCEEDED(entries[i].result), servers[i] != 0);
        EXPECT_EQ(SUCCEEDED(entries[i].result), static_cast<bool>(wrapper->Items().Find(clients[i])));
    }
    EXPECT_EQ(2u, GroupInfo(L"100").dwItemCount);
    EXPECT_EQ(2u, wrapper->Items().Size());
}

// Two items are announced each time, but one array holds a single id and the other holds numbers
// instead of strings. The item pointers can be null because the refusal has to come before they
// are needed.
TEST_P(GroupTest, ItemIdArraysThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    platform::SafeArray oneId = ItemIds({L"Sim.I4.A"});
    platform::SafeArray numbers = platform::SafeArray::create_vector(VT_I4, 2);
    OPCHANDLE clients[2] = {1, 2}, servers[2] = {};
    VARTYPE types[2] = {};
    SHORT sizes[2] = {1, 1};
    BOOL actives[2] = {TRUE, TRUE};
    // Clearing the log here makes the empty log at the end speak for these two calls alone.
    control->ClearCallLog();
    EXPECT_EQ(E_INVALIDARG, group->AddItems(nullptr, oneId.get(), 2, clients, types, servers, sizes, actives));
    EXPECT_EQ(E_INVALIDARG, group->AddItems(nullptr, numbers.get(), 2, clients, types, servers, sizes, actives));
    EXPECT_TRUE(Log(L"IOPCItemMgt::AddItems").empty());
}

TEST_P(GroupTest, ARefusedSingleItemReturnsItsOwnErrorAndLeavesItsSlotsAlone) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    FakeItemPtr item = FakeOpcItem::Create();
    // 77 is an arbitrary mark: finding it unchanged afterwards shows that the failed add did not
    // write to the slot.
    OPCHANDLE serverHandle = 77;
    VARTYPE type = VT_EMPTY;
    platform::Bstr id(L"Bad.Missing");
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, group->AddItem(item.get(), id.get(), item->ClientHandle(), &type, &serverHandle, 1, TRUE));
    EXPECT_EQ(77u, serverHandle);
    EXPECT_EQ(VT_EMPTY, type);
    EXPECT_FALSE(wrapper->Items().Find(item->ClientHandle()));
}

// The bit type exists only on the client's side. The server is asked for type 11, VT_BOOL, while
// the caller gets kDataTypeBit back.
TEST_P(GroupTest, BitItemsGoToTheServerAsBooleansWithoutABlob) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    control->ClearCallLog();
    Added bit = Add(group, L"Sim.Bool.Lamp", opc::kDataTypeBit);
    ASSERT_EQ(S_OK, bit.hr);
    EXPECT_EQ(opc::kDataTypeBit, bit.type);
    const auto lines = Log(L"IOPCItemMgt::AddItems");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"[Sim.Bool.Lamp vt=11 blob=0 active=1"));
}

TEST_P(GroupTest, RemovingAnItemTakesItOutOfTheServerAndTheLiveTable) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    Added added = Add(group, L"Sim.I4.R");
    ASSERT_EQ(S_OK, added.hr);
    control->ClearCallLog();
    // Handle 0 means the item has no counterpart in the server, so removing it succeeds without a
    // call. The log is checked before the real removal to prove that.
    EXPECT_EQ(S_OK, group->RemoveItem(0));
    EXPECT_TRUE(Log(L"IOPCItemMgt::RemoveItems").empty());
    EXPECT_EQ(S_OK, group->RemoveItem(added.serverHandle));
    EXPECT_EQ(1u, Log(L"IOPCItemMgt::RemoveItems").size());
    EXPECT_FALSE(wrapper->Items().Find(added.item->ClientHandle()));
    // The handle died with the first removal, so using it again gives the item's own error.
    EXPECT_EQ(OPC_E_INVALIDHANDLE, group->RemoveItem(added.serverHandle));
}

// Two kinds of failure have to come through unchanged: the result the server gives for the single
// item, and the error of a call that fails as a whole.
TEST_P(GroupTest, ReTypingReportsTheItemsResultAndAFailedCall) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    Added added = Add(group, L"Sim.I4.T");
    ASSERT_EQ(S_OK, added.hr);
    VARTYPE r8 = VT_R8, unsupported = VT_DISPATCH;
    EXPECT_EQ(S_OK, group->SetDatatype(added.serverHandle, &r8));
    EXPECT_EQ(OPC_E_BADTYPE, group->SetDatatype(added.serverHandle, &unsupported));
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCItemMgt::SetDatatypes", E_ACCESSDENIED, 1));
    EXPECT_EQ(E_ACCESSDENIED, group->SetDatatype(added.serverHandle, &r8));
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCItemMgt::SetActiveState", RPC_E_DISCONNECTED, 1));
    EXPECT_EQ(RPC_E_DISCONNECTED, group->SetActiveState(&added.serverHandle, FALSE, 1));
    // A handle the server never gave out: the call as such works, and the item's own result
    // reports the error.
    OPCHANDLE stale = added.serverHandle + 1000;
    EXPECT_EQ(OPC_E_INVALIDHANDLE, group->SetActiveState(&stale, FALSE, 1));
}

TEST_P(GroupTest, ReadsGiveEachValueByItsQuality) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    struct Case {
        const wchar_t* id;
        WORD quality;
        HRESULT readError;
        HRESULT result;
        VARTYPE vt;
    };
    // All four items hold 31; only the quality and the read error differ. Good quality gives the
    // value, uncertain gives an empty value and bad gives an error value, yet all three reads
    // succeed. Only the last item makes the read itself fail.
    const Case cases[] = {
        {L"Sim.I4.Good", OPC_QUALITY_GOOD, S_OK, S_OK, VT_I4},
        {L"Sim.I4.Uncertain", OPC_QUALITY_LAST_USABLE, S_OK, S_OK, VT_EMPTY},
        {L"Sim.I4.Bad", OPC_QUALITY_COMM_FAILURE, S_OK, S_OK, VT_ERROR},
        {L"Sim.I4.Failed", OPC_QUALITY_GOOD, OPC_E_BADRIGHTS, OPC_E_BADRIGHTS, VT_EMPTY},
    };
    std::vector<OPCHANDLE> handles;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quality);
        ASSERT_EQ(S_OK, control->SetItemValue(c.id, I4(31), c.quality));
        // The first code is for reads, the second for writes.
        ASSERT_EQ(S_OK, control->SetItemErrors(c.id, c.readError, S_OK));
        Added added = Add(group, c.id);
        ASSERT_EQ(S_OK, added.hr);
        handles.push_back(added.serverHandle);
        platform::Variant value;
        WORD quality = 0;
        EXPECT_EQ(c.result, group->SyncReadItem(added.serverHandle, value.put(), OPC_DS_DEVICE, &quality));
        EXPECT_EQ(c.vt, value.vt);
        if (c.vt == VT_I4) {
            EXPECT_EQ(31, value.lVal);
        }
    }
    // Several at once: a failed entry is an error value.
    platform::Variant values[4];
    HRESULT errors[4];
    // S_FALSE comes from the fourth item alone, since bad quality does not count as a failure.
    // That item is an error value here, whereas the single read above left its value empty.
    EXPECT_EQ(S_FALSE, group->SyncReadItems(handles.data(), values, 4, OPC_DS_CACHE, errors));
    EXPECT_EQ(VT_I4, values[0].vt);
    EXPECT_EQ(VT_EMPTY, values[1].vt);
    EXPECT_EQ(VT_ERROR, values[2].vt);
    EXPECT_EQ(VT_ERROR, values[3].vt);
    EXPECT_EQ(OPC_E_BADRIGHTS, errors[3]);
    // A failed call: every value an error value.
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCSyncIO::Read", E_OUTOFMEMORY, 1));
    EXPECT_EQ(E_OUTOFMEMORY, group->SyncReadItems(handles.data(), values, 4, OPC_DS_DEVICE));
    for (const platform::Variant& v : values) EXPECT_EQ(VT_ERROR, v.vt);
}

// OPC_S_CLAMP is a success code other than S_OK. It must reach the caller as it is, both from a
// single write and in the error list of a joint one.
TEST_P(GroupTest, SynchronousWritesReportTheItemsOwnResult) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    Added writable = Add(group, L"Sim.I4.W"), readOnly = Add(group, L"SimRO.I4.R");
    ASSERT_EQ(S_OK, writable.hr);
    ASSERT_EQ(S_OK, readOnly.hr);
    EXPECT_EQ(S_OK, group->SyncWriteItem(writable.serverHandle, I4(5)));
    EXPECT_EQ(OPC_E_BADRIGHTS, group->SyncWriteItem(readOnly.serverHandle, I4(5)));
    ASSERT_EQ(S_OK, control->SetItemErrors(L"Sim.I4.W", S_OK, OPC_S_CLAMP));
    EXPECT_EQ(OPC_S_CLAMP, group->SyncWriteItem(writable.serverHandle, I4(6)));
    OPCHANDLE handles[] = {writable.serverHandle, readOnly.serverHandle};
    platform::Variant values[] = {I4(7), I4(8)};
    HRESULT errors[2] = {};
    // S_FALSE because the read-only item is refused. The other write still takes effect, which the
    // 7 read back below confirms.
    EXPECT_EQ(S_FALSE, group->SyncWriteItems(handles, values, 2, errors));
    EXPECT_EQ(OPC_S_CLAMP, errors[0]);
    EXPECT_EQ(OPC_E_BADRIGHTS, errors[1]);
    platform::Variant written;
    WORD quality;
    FILETIME stamp;
    ASSERT_EQ(S_OK, control->GetItemValue(L"Sim.I4.W", written.put(), &quality, &stamp));
    EXPECT_EQ(7, written.lVal);
}

TEST_P(GroupTest, RefusedAsynchronousWritesCompleteAsFailedAndNoItemWaitsForEver) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    // Completions arrive through the data callback, so the connection has to be advised before
    // anything is written.
    ASSERT_EQ(S_OK, wrapper->Advise());
    Added writable = Add(group, L"Sim.I4.AW"), readOnly = Add(group, L"SimRO.I4.AR");
    OPCHANDLE handles[] = {writable.serverHandle, readOnly.serverHandle};
    platform::Variant values[] = {I4(3), I4(4)};
    HRESULT errors[2] = {};
    // One accepted item is enough for S_OK; the refusal shows only in errors[1]. The refused item
    // still needs a completion, because whoever waits for its write would otherwise wait without
    // end.
    EXPECT_EQ(S_OK, group->AsyncWriteItems(handles, values, 2, 11, errors));
    EXPECT_EQ(OPC_E_BADRIGHTS, errors[1]);
    ASSERT_TRUE(PumpUntil([&] {
        return writable.item->WriteCompletions().size() == 1 && readOnly.item->WriteCompletions().size() == 1;
    }));
    EXPECT_EQ(S_OK, writable.item->WriteCompletions()[0].result);
    // The completion of the refused item carries a plain E_FAIL; the precise reason,
    // OPC_E_BADRIGHTS, was given only in the error list of the call.
    EXPECT_EQ(E_FAIL, readOnly.item->WriteCompletions()[0].result);
    EXPECT_EQ(11u, readOnly.item->WriteCompletions()[0].transactionId);
    // Nothing accepted: the caller learns it at once, and no completion follows.
    EXPECT_EQ(OPC_E_BADRIGHTS, group->AsyncWriteItem(readOnly.serverHandle, I4(5), 12));
    DWORD cancelId = 0;
    OPCHANDLE unknown = 0xABCDEF;
    EXPECT_EQ(OPC_E_INVALIDHANDLE, group->AsyncReadItems(&unknown, 1, 13, &cancelId));
    // That nothing arrives can only be shown by giving it time. The counts must still be 1 each,
    // from transaction 11.
    PumpFor(300);
    EXPECT_EQ(1u, readOnly.item->WriteCompletions().size());
    EXPECT_EQ(1u, writable.item->WriteCompletions().size());
}

TEST_P(GroupTest, AGroupIsUsedOnlyOnItsOwnThread) {
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    Added added = Add(group, L"Sim.I4.Thread");
    ASSERT_EQ(S_OK, added.hr);
    control->ClearCallLog();
    HRESULT async = S_OK, sync = S_OK;
    // The same group is called from a second thread. Both results start as S_OK, so a call that
    // was wrongly let through could not pass for a refusal, and they are read only after the join.
    std::thread other([&] {
        async = group->AsyncWriteItem(added.serverHandle, I4(1), 1);
        sync = group->SyncWriteItem(added.serverHandle, I4(1));
    });
    other.join();
    EXPECT_EQ(RPC_E_WRONG_THREAD, async);
    EXPECT_EQ(RPC_E_WRONG_THREAD, sync);
    // The refusal has to come before any interface is used, so no OPC call may appear in the log.
    EXPECT_TRUE(Log(L"IOPC").empty());
}

TEST_P(GroupTest, MissingInterfacesSendNothingOrPreventTheGroup) {
    // The options are set before the group is made, because the group looks for its interfaces at
    // that point. Without the asynchronous interface the group still exists, and its asynchronous
    // calls send nothing and return S_FALSE.
    ASSERT_EQ(S_OK, control->SetOption(L"Group.IOPCAsyncIO2", platform::Variant(false)));
    opc::COPCGroup* syncOnly = wrapper->GetGroup(100);
    ASSERT_TRUE(syncOnly);
    Added added = Add(syncOnly, L"Sim.I4.S");
    control->ClearCallLog();
    DWORD cancelId = 0;
    EXPECT_EQ(S_FALSE, syncOnly->AsyncWriteItem(added.serverHandle, I4(1), 1));
    EXPECT_EQ(S_FALSE, syncOnly->AsyncReadItems(&added.serverHandle, 1, 2, &cancelId));
    EXPECT_TRUE(Log(L"IOPCAsyncIO2").empty());

    ASSERT_EQ(S_OK, control->SetOption(L"Group.IOPCSyncIO", platform::Variant(false)));
    control->ClearCallLog();
    // Without synchronous access a group is no use to the client. The server has already made it
    // by the time this shows, so it must be removed again, with force, or it would stay behind in
    // the server.
    EXPECT_EQ(nullptr, wrapper->GetGroup(200));
    const auto removed = Log(L"IOPCServer::RemoveGroup");
    ASSERT_EQ(1u, removed.size());
    EXPECT_NE(std::wstring::npos, removed[0].find(L"force=1"));
    GroupInfo(L"200", OPC_E_NOTFOUND);
    // The group with rate 100 made earlier is unaffected; only the failed one is missing.
    EXPECT_EQ(1u, wrapper->Groups().size());
}

// The order decides. A group made first is tolerated: Advise succeeds and the group just stays
// without a callback. Once the connection is advised, a new group that cannot be advised is given
// up and must not remain in the server either.
TEST_P(GroupTest, WithoutADataCallbackPointAGroupCanBeMadeOnlyBeforeTheConnectionIsAdvised) {
    ASSERT_EQ(S_OK, control->SetOption(L"Group.DataCallbackPoint", platform::Variant(false)));
    opc::COPCGroup* before = wrapper->GetGroup(100);
    ASSERT_TRUE(before);
    ASSERT_EQ(S_OK, wrapper->Advise());
    EXPECT_FALSE(before->IsAdvised());
    EXPECT_EQ(nullptr, wrapper->GetGroup(200));
    GroupInfo(L"200", OPC_E_NOTFOUND);
}

}  // namespace
}  // namespace opc_test
