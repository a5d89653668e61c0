// The collection's bulk operations on the server: one AddItems call per update
// rate, unbinding all items (with and without a controller that answers), and
// items leaving the server when the collection lets go of them.
#include "ItemServerFixture.h"

namespace itemserver_test {
namespace {

using CollectionServerTest = ItemServerTest;
// Each test below runs once for each context that BothContexts() yields. The value is a class
// context: the reconnect test passes GetParam() to CoCreateInstance.
INSTANTIATE_TEST_SUITE_P(Simulation, CollectionServerTest, opc_test::BothContexts(), opc_test::ContextName);

// True if at least one line contains the part, false for an empty list. The tests use it where
// several calls are expected and their order does not matter, such as one AddItems call per update
// rate.
bool AnyContains(const std::vector<std::wstring>& lines, const std::wstring& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.find(part) != l.npos; });
}

// The items get their ItemIDs and rates while disconnected, so binding is left to the one
// CreateItems call. That call sorts them by update rate and sends each group's items together.
TEST_P(CollectionServerTest, CreateItemsAddsTheItemsOfEachUpdateRateInOneCall) {
    struct Planned {
        const wchar_t* itemId;
        LONG rate;
        LONG typeAfter;  // DataType once added
    };
    // By rate, 200 has A1, A2 and A3, so count=3, and 500 has B1 and Bad.B2, so count=2. The last
    // entry has no ItemID and is counted in neither call.
    const Planned planned[] = {
        {L"Sim.I4.A1", 200, DT_INTEGER4}, {L"Sim.I4.A2", 200, DT_INTEGER4},
        {L"Sim.Bool.A3", 200, DT_BIT},      // a boolean of the server is a bit item
        {L"Sim.R8.B1", 500, DT_REAL8},      {L"Bad.B2", 500, DT_DEFAULT},  // refused
        {L"", 200, DT_DEFAULT},             // an internal variable is not sent
    };
    Disconnect();
    std::vector<ComPtr<IRyDataItem>> made;
    for (const Planned& s : planned) {
        made.push_back(Add(s.itemId));
        ASSERT_EQ(S_OK, made.back()->put_UpdateRate(s.rate));
    }
    Reconnect();
    ASSERT_EQ(S_OK, items->CreateItems());

    const auto adds = Calls(L"IOPCItemMgt::AddItems");
    ASSERT_EQ(2u, adds.size());
    EXPECT_TRUE(AnyContains(adds, L"count=3 [Sim.I4.A1 "));
    EXPECT_TRUE(AnyContains(adds, L"count=2 [Sim.R8.B1 "));
    const auto groups = Calls(L"IOPCServer::AddGroup");
    EXPECT_TRUE(AnyContains(groups, L"name=\"200\" "));
    EXPECT_TRUE(AnyContains(groups, L"name=\"500\" "));
    // The server's count can be lower than the count sent: Bad.B2 went out in the call for rate
    // 500 but was refused, which leaves B1 alone there.
    EXPECT_EQ(3u, ItemsIn(L"200"));
    EXPECT_EQ(1u, ItemsIn(L"500"));
    // A successful add replaces DT_DEFAULT with the type the server reports. The refused item and
    // the internal variable got no such answer and keep DT_DEFAULT.
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(planned[i].typeAfter, DataTypeOf(made[i].get())) << i;

    // The same boolean item created on its own is a bit item.
    ComPtr<IRyDataItem> single = Add(L"Sim.Bool.Single");
    EXPECT_EQ(DT_BIT, DataTypeOf(single.get()));

    // Unbinding removes exactly what is in the server; the items keep their configuration.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, items->DestroyItems());
    // One RemoveItems call per bound item: A1, A2, A3, B1 and the single boolean item make five.
    // The refused item and the internal variable have nothing in the server to remove.
    EXPECT_EQ(5u, Calls(L"IOPCItemMgt::RemoveItems").size());
    EXPECT_EQ(0u, ItemsIn(L"200"));
    EXPECT_EQ(0u, ItemsIn(L"500"));
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(planned[i].itemId, ItemIdOf(made[i].get()));
}

// Sends the same item through both ways of binding, CreateItem on the item and CreateItems on the
// collection, and expects the same DataType from each.
TEST_P(CollectionServerTest, ABulkAddGivesABooleanServerItemTheTypeASingleAddGives) {
    struct Case {
        RYDATATYPE asked;
        RYDATATYPE after;
    };
    // Just the default type gives way to the server's boolean and becomes DT_BIT. A type asked for
    // explicitly stays, even DT_BOOLEAN, which is kept apart from DT_BIT.
    const Case cases[] = {{DT_DEFAULT, DT_BIT}, {DT_BIT, DT_BIT}, {DT_BOOLEAN, DT_BOOLEAN}, {DT_INTEGER2, DT_INTEGER2}};
    for (const Case& c : cases) {
        // While connected, Add would bind the item at once with the default type, before the type
        // of this case could be put.
        Disconnect();
        ComPtr<IRyDataItem> item = Add(L"Sim.Bool.Flag");
        ASSERT_EQ(S_OK, item->put_DataType(c.asked));
        Reconnect();
        ASSERT_EQ(S_OK, item->CreateItem());
        EXPECT_EQ(c.after, DataTypeOf(item.get())) << "single add of " << c.asked;

        ASSERT_EQ(S_OK, item->DestroyItem());
        // The single add may have changed the type, as DT_DEFAULT became DT_BIT. It is put back so
        // that the bulk add starts from the type asked for and not from the first add's result.
        ASSERT_EQ(S_OK, item->put_DataType(c.asked));
        ASSERT_EQ(S_OK, control->ClearCallLog());
        ASSERT_EQ(S_OK, items->CreateItems());
        ASSERT_EQ(1u, Calls(L"IOPCItemMgt::AddItems").size()) << c.asked;
        EXPECT_EQ(c.after, DataTypeOf(item.get())) << "bulk add of " << c.asked;
        // Empties the collection, so that the next case's bulk add finds no item but its own.
        ASSERT_EQ(S_OK, items->Clear());
    }
}

TEST_P(CollectionServerTest, ABulkAddTakesBoundItemsOutFirstAndSendsThePrefixedIds) {
    dataSource->prefix = L"Sim.I4.";
    ComPtr<IRyDataItem> first = Add(L"P1");
    ComPtr<IRyDataItem> second = Add(L"Sim.I4.P2");
    // The connection is open, so Add has already bound both items. That is the state the bulk add
    // has to cope with.
    ASSERT_EQ(2u, ItemsIn(L"200"));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, items->CreateItems());
    // CreateItems binds items afresh rather than skipping the bound ones. Without these removals
    // the group would hold each item twice, four instead of the two expected below.
    EXPECT_EQ(2u, Calls(L"IOPCItemMgt::RemoveItems").size());
    const auto adds = Calls(L"IOPCItemMgt::AddItems");
    ASSERT_EQ(1u, adds.size());
    // The ItemID P1 is sent with the prefix, while Sim.I4.P2 already begins with it and goes as it
    // is. vt=3 is VT_I4: the first add settled the type as DT_INTEGER4, and the second add asks
    // for that type.
    EXPECT_TRUE(Contains(adds[0], L"count=2 [Sim.I4.P1 vt=3 ")) << adds[0];
    EXPECT_TRUE(Contains(adds[0], L"[Sim.I4.P2 vt=3 ")) << adds[0];
    EXPECT_EQ(2u, ItemsIn(L"200")) << "each item is in the server once";
}

TEST_P(CollectionServerTest, ItemsOfAFailedAddItemsCallWaitUntilTheyAreCreatedAgain) {
    Disconnect();
    ComPtr<IRyDataItem> a = Add(L"Sim.I4.W1");
    ComPtr<IRyDataItem> b = Add(L"Sim.I4.W2");
    Reconnect();
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCItemMgt::AddItems", E_FAIL, 1));
    // CreateItems answers S_OK although its AddItems call failed, so a caller can't tell from the
    // result that items are still waiting. The server's item count shows it.
    EXPECT_EQ(S_OK, items->CreateItems());
    EXPECT_EQ(0u, ItemsIn(L"200"));

    // Waiting items have no handle: nothing of theirs goes to the server.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, a->put_Active(ACTIVE_TRUE));
    ASSERT_EQ(S_OK, a->put_DataType(DT_REAL4));
    EXPECT_TRUE(Calls(L"IOPCItemMgt::").empty());

    ASSERT_EQ(S_OK, items->CreateItems());
    EXPECT_TRUE(Calls(L"IOPCItemMgt::RemoveItems").empty());
    // The changes made while waiting were stored and travel with the next add: vt=4 is VT_R4 for
    // the DT_REAL4 put above, and active=1 comes from put_Active. The second item was never
    // activated, hence one active item of two.
    EXPECT_TRUE(Contains(Calls(L"IOPCItemMgt::AddItems").at(0), L"count=2 [Sim.I4.W1 vt=4 blob=0 active=1"));
    EXPECT_EQ(2u, ItemsIn(L"200"));
    EXPECT_EQ(1u, ActiveItemsIn(L"200"));
}

TEST_P(CollectionServerTest, WithoutAnAnsweringControllerItemsLetGoUncalledAndAreBoundAgainOnReconnect) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.R1");
    ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
    dataSource->controllerAccessible = FALSE;
    ASSERT_EQ(S_OK, control->ClearCallLog());
    // With the controller not answering, DestroyItems drops the items' binding on this side and
    // makes no server call, so the server still holds the item afterwards.
    ASSERT_EQ(S_OK, items->DestroyItems());
    EXPECT_EQ(1, dataSource->accessibilityQuestions);
    EXPECT_TRUE(Calls(L"IOPCItemMgt::").empty());
    EXPECT_EQ(1u, ItemsIn(L"200")) << "the server was not asked";
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.R1", opcsim_test::I4(5), OPC_QUALITY_GOOD));
    // That nothing arrives can be shown only by giving a value time to come, so the messages are
    // pumped for a fixed while.
    PumpFor(600);
    EXPECT_FALSE(HasValue(item.get(), 5)) << "an unbound item hears nothing";

    // The next connection: a server object of its own.
    std::unique_ptr<opc::CRyOPCServer> next;
    ASSERT_EQ(S_OK, opc::CRyOPCServer::Create(window.Handle(), next));
    next->SetHost(&host);
    ComPtr<IUnknown> nextServer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServer, nullptr, GetParam(), IID_IUnknown, nextServer.put_void()));
    ASSERT_EQ(S_OK, next->SetServer(nextServer.get()));
    ASSERT_EQ(S_OK, next->Advise());
    // The data source holds a bare pointer to an object that belongs to this test. The items must
    // be unbound and the pointer replaced before next is destroyed at the end of the test.
    dataSource->server = next.get();
    dataSource->controllerAccessible = TRUE;
    ASSERT_EQ(S_OK, items->CreateItems());
    EXPECT_EQ(L"Sim.I4.R1", ItemIdOf(item.get()));
    // The value differs from the 5 set earlier, so seeing 6 proves that the item hears the new
    // connection.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.R1", opcsim_test::I4(6), OPC_QUALITY_GOOD));
    EXPECT_TRUE(PumpUntil([&] { return HasValue(item.get(), 6); }));

    // Out of that server before it goes.
    ASSERT_EQ(S_OK, items->DestroyItems());
    next->DetachCallback();
    Reconnect();
}

TEST_P(CollectionServerTest, ItemsGivenTheirItemIdInsideAnUpdateJoinTheServerTogetherAtItsEnd) {
    ComPtr<IRyDataItem> bound = Add(L"Sim.I4.Moved");  // bound before the update
    ASSERT_EQ(1u, ItemsIn(L"200"));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    // Updates nest: two BeginUpdate calls need two EndUpdate calls, and the binding waits for the
    // outer one.
    ASSERT_EQ(S_OK, items->BeginUpdate());
    ASSERT_EQ(S_OK, items->BeginUpdate());
    ComPtr<IRyDataItem> a1 = Add(L"Sim.I4.U1");
    ComPtr<IRyDataItem> a2 = Add(L"Sim.I4.U2");
    ComPtr<IRyDataItem> b1 = Add(L"Sim.R8.U3");
    ASSERT_EQ(S_OK, b1->put_UpdateRate(500));
    ComPtr<IRyDataItem> refused = Add(L"Bad.U4");  // the server refuses it at the end
    ASSERT_EQ(S_OK, refused->put_UpdateRate(500));
    ComPtr<IRyDataItem> internal = Add(L"");
    ComPtr<IRyDataItem> withdrawn = Add(L"Sim.I4.U5");
    ASSERT_EQ(S_OK, withdrawn->DestroyItem());  // out again before the end: stays out
    ComPtr<IRyDataItem> explicitOne = Add(L"Sim.I4.U6");
    ASSERT_EQ(S_OK, explicitOne->CreateItem());  // asked for at once: bound at once
    // A bound item leaves the server as soon as its ItemID changes, but joins again under the new
    // one only at the end of the update. Until then U6 is the one item in the group.
    ASSERT_EQ(S_OK, bound->put_ItemID(Bstr(L"Sim.I4.Moved2").get()));
    EXPECT_EQ(1u, Calls(L"IOPCItemMgt::AddItems").size()) << "only the explicit CreateItem";
    EXPECT_EQ(1u, ItemsIn(L"200")) << "the moved item left under its old ItemID";

    ASSERT_EQ(S_OK, items->EndUpdate());
    EXPECT_EQ(1u, Calls(L"IOPCItemMgt::AddItems").size()) << "an inner EndUpdate binds nothing";
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, items->EndUpdate());

    const auto adds = Calls(L"IOPCItemMgt::AddItems");
    // Rate 200 sends U1, U2 and Moved2, rate 500 sends U3 and the refused Bad.U4. U6 is bound
    // already and is not sent again, and the withdrawn U5 is left out.
    ASSERT_EQ(2u, adds.size());
    EXPECT_TRUE(AnyContains(adds, L"count=3 [Sim.I4.U1 "));
    EXPECT_TRUE(AnyContains(adds, L"[Sim.I4.Moved2 "));
    EXPECT_TRUE(AnyContains(adds, L"count=2 [Sim.R8.U3 "));
    EXPECT_EQ(4u, ItemsIn(L"200"));  // U1, U2, U6, Moved2
    EXPECT_EQ(1u, ItemsIn(L"500"));
    EXPECT_EQ(DT_REAL8, DataTypeOf(b1.get()));
    // The refused item keeps its ItemID and shows the refusal.
    EXPECT_EQ(L"Bad.U4", ItemIdOf(refused.get()));
    // 0x04 is the OPC quality for a configuration error. The internal variable, which no server
    // can refuse, stays at 0xC0, good.
    EXPECT_EQ(0x04, QualityOf(refused.get()));
    EXPECT_EQ(0xC0, QualityOf(internal.get()));

    // The items are bound as any other: values reach them, and an update without
    // changes sends nothing.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.U2", opcsim_test::I4(17), OPC_QUALITY_GOOD));
    ASSERT_EQ(S_OK, a2->put_Active(ACTIVE_TRUE));
    EXPECT_TRUE(PumpUntil([&] { return HasValue(a2.get(), 17); }));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    // Unlike CreateItems, which takes bound items out and adds them again, the end of an update
    // leaves items alone that did not change.
    ASSERT_EQ(S_OK, items->BeginUpdate());
    ASSERT_EQ(S_OK, items->EndUpdate());
    EXPECT_TRUE(Calls(L"IOPCItemMgt::").empty());
}

TEST_P(CollectionServerTest, AnUpdateOpenWhileDisconnectedLeavesTheItemsToTheNextConnection) {
    Disconnect();
    ASSERT_EQ(S_OK, items->BeginUpdate());
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.Later");
    Reconnect();
    // EndUpdate binds nothing here although the connection is back by now. An item added while
    // disconnected waits for the CreateItems that follows a new connection.
    ASSERT_EQ(S_OK, items->EndUpdate());
    EXPECT_TRUE(Calls(L"IOPCItemMgt::AddItems").empty());
    ASSERT_EQ(S_OK, items->CreateItems());
    EXPECT_EQ(1u, ItemsIn(L"200"));
}

// The test keeps its own references to the three items, so they leave the server because the
// collection lets go of them, not because they are destroyed.
TEST_P(CollectionServerTest, RemovedAndClearedItemsLeaveTheServer) {
    ComPtr<IRyDataItem> a = Add(L"Sim.I4.X1");
    ComPtr<IRyDataItem> b = Add(L"Sim.I4.X2");
    ComPtr<IRyDataItem> c = Add(L"Sim.I4.X3");
    ASSERT_EQ(3u, ItemsIn(L"200"));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, items->Remove(Variant(1L)));
    EXPECT_EQ(1u, Calls(L"IOPCItemMgt::RemoveItems").size());
    EXPECT_EQ(2u, ItemsIn(L"200"));
    ASSERT_EQ(S_OK, items->Clear());
    // The log was not cleared in between: one call from Remove and two from Clear.
    EXPECT_EQ(3u, Calls(L"IOPCItemMgt::RemoveItems").size());
    EXPECT_EQ(0u, ItemsIn(L"200"));
}

}  // namespace
}  // namespace itemserver_test
