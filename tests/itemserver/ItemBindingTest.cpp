// One data item in the server: its group by update rate, its OPC item id, the
// ItemID, DataType and Active puts, and the values the worker brings it.
#include "ItemServerFixture.h"

namespace itemserver_test {
namespace {

// The tests compare the whole description, so the line break between the two apostrophes and the
// trailing blank belong to the expected text.
constexpr wchar_t kConnectedLimit[] =
    L"Failed to set ItemID! '\n' You have reached the max number of connected DataItems ";
constexpr wchar_t kUnconnectedLimit[] =
    L"Failed to set ItemID! '\n' You have reached the max number of unconnected DataItems ";

INSTANTIATE_TEST_SUITE_P(Simulation, ItemServerTest, opc_test::BothContexts(), opc_test::ContextName);

// Follows one item through three rates. A group is named after its update rate in decimal, so the
// group name shows which rate the item was bound with.
TEST_P(ItemServerTest, AnItemLivesInTheGroupOfItsUpdateRateAndMovesWithIt) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.Pump");
    ASSERT_EQ(1u, Calls(L"IOPCServer::AddGroup").size());
    EXPECT_TRUE(Contains(Calls(L"IOPCServer::AddGroup")[0], L"name=\"200\" active=1 rate=200"));
    ASSERT_EQ(1u, Calls(L"IOPCItemMgt::AddItems").size());
    // ACTIVE_AUTO counts as inactive; the default type asks for the canonical one.
    EXPECT_TRUE(Contains(Calls(L"IOPCItemMgt::AddItems")[0], L"count=1 [Sim.I4.Pump vt=0 blob=0 active=0"));
    EXPECT_EQ(1u, ItemsIn(L"200"));
    EXPECT_EQ(DT_INTEGER4, DataTypeOf(item.get()));

    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, item->put_UpdateRate(1000));
    // A rate change while connected is a move: the item is removed from the old group and added to
    // the one for the new rate, which is created on demand.
    EXPECT_EQ(1u, Calls(L"IOPCItemMgt::RemoveItems").size());
    EXPECT_TRUE(Contains(Calls(L"IOPCServer::AddGroup").at(0), L"name=\"1000\""));
    EXPECT_EQ(0u, ItemsIn(L"200"));
    EXPECT_EQ(1u, ItemsIn(L"1000"));

    // Not connected, the rate is only stored; the next creation uses it.
    Disconnect();
    // Cleared after Disconnect, so that calls made by disconnecting are not taken for calls of
    // put_UpdateRate.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, item->put_UpdateRate(500));
    EXPECT_TRUE(Log(L"").empty());
    Reconnect();
    ASSERT_EQ(S_OK, item->CreateItem());
    EXPECT_EQ(0u, ItemsIn(L"1000"));
    EXPECT_EQ(1u, ItemsIn(L"500"));
}

TEST_P(ItemServerTest, TheItemIdGetsThePrefixUnlessItBeginsWithIt) {
    dataSource->prefix = L"Sim.I4.";
    struct Case {
        const wchar_t* itemId;
        const wchar_t* sent;
    };
    const Case cases[] = {
        {L"Speed", L"Sim.I4.Speed"},
        {L"Sim.I4.Flow", L"Sim.I4.Flow"},
        {L"sim.I4.Flow", L"Sim.I4.sim.I4.Flow"},  // compared with the letter case
        {L"Sim", L"Sim.I4.Sim"},                  // shorter than the prefix
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the single AddItems call found below is the one made by
        // this case's Add.
        ASSERT_EQ(S_OK, control->ClearCallLog());
        ComPtr<IRyDataItem> item = Add(c.itemId);
        const auto adds = Calls(L"IOPCItemMgt::AddItems");
        ASSERT_EQ(1u, adds.size()) << c.itemId;
        EXPECT_TRUE(Contains(adds[0], std::wstring(L"[") + c.sent + L" vt=")) << adds[0];
        // The prefix is put on for the server alone. The item still reports the ItemID as it was
        // given.
        EXPECT_EQ(c.itemId, ItemIdOf(item.get()));
    }
    // The items of the earlier rounds are still bound although the test's pointers to them are
    // gone, because the collection keeps them.
    EXPECT_EQ(4u, ItemsIn(L"200"));
}

// put_ItemID has to undo its work on a refusal: the old item has left the server by the time the
// new ItemID is tried, so it must be added again.
TEST_P(ItemServerTest, AnItemIdTheServerRefusesIsReportedAndTheItemStaysWithItsOldOne) {
    ComPtr<IRyDataItem> item = Add(L"Sim.R4.Level");
    ASSERT_EQ(DT_REAL4, DataTypeOf(item.get()));
    struct Case {
        const wchar_t* itemId;
        HRESULT result;
    };
    const Case cases[] = {{L"Bad.Unknown", OPC_E_UNKNOWNITEMID}, {L"Sim..Broken", OPC_E_INVALIDITEMID}};
    for (const Case& c : cases) {
        // Noted before each put, because the count also includes the changes made while setting
        // up. A refused put must not mark the data source as modified.
        const int modified = dataSource->modifiedCount;
        ASSERT_EQ(S_OK, control->ClearCallLog());
        // The server's own code for the item is passed on, so a caller can tell an unknown ItemID
        // from a malformed one.
        EXPECT_EQ(c.result, item->put_ItemID(Bstr(c.itemId).get())) << c.itemId;
        const ErrorText error = TakeError();
        EXPECT_EQ(L"Failed to set ItemID", error.description);
        EXPECT_EQ(L"Quarvix.RyDataItem.1", error.source);
        EXPECT_EQ(L"Sim.R4.Level", ItemIdOf(item.get()));
        EXPECT_EQ(DT_REAL4, DataTypeOf(item.get()));
        EXPECT_EQ(modified, dataSource->modifiedCount);
        // The refused id, then the old one again.
        const auto adds = Calls(L"IOPCItemMgt::AddItems");
        ASSERT_EQ(2u, adds.size());
        EXPECT_TRUE(Contains(adds[0], std::wstring(L"[") + c.itemId + L" "));
        // vt=4 is VT_R4. The restored item asks for the DT_REAL4 it had settled on, not for the
        // default type of its first add.
        EXPECT_TRUE(Contains(adds[1], L"[Sim.R4.Level vt=4 "));
        EXPECT_EQ(1u, ItemsIn(L"200"));
    }
}

// The limits concern a change between an internal variable, which has an empty ItemID, and a
// connected item. They are checked before anything else happens, so a refused change needs no
// undoing.
TEST_P(ItemServerTest, TheItemLimitsRefuseAChangeOfKindAndLeaveTheItemAsItWas) {
    struct Case {
        const char* what;
        const wchar_t* before;
        const wchar_t* after;
        bool connectedAllowed;
        bool unconnectedAllowed;
        const wchar_t* text;
        DWORD itemsInServer;
    };
    const Case cases[] = {
        {"to a connected item", L"", L"Sim.I4.New", false, true, kConnectedLimit, 0},
        {"to an internal variable", L"Sim.I4.Old", L"", true, false, kUnconnectedLimit, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IRyDataItem> item = Add(c.before);
        // Set after Add, since giving the second case's item its first ItemID is itself a change
        // to a connected item.
        dataSource->connectedAllowed = c.connectedAllowed;
        dataSource->unconnectedAllowed = c.unconnectedAllowed;
        ASSERT_EQ(S_OK, control->ClearCallLog());
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(DISP_E_EXCEPTION, item->put_ItemID(Bstr(c.after).get()));
        const ErrorText error = TakeError();
        EXPECT_EQ(c.text, error.description);
        EXPECT_EQ(GUID_NULL, error.iid);
        EXPECT_EQ(c.before, ItemIdOf(item.get()));
        // No call at all, not even a removal: in the second case the old item is still in the
        // server, which is why one item is expected there.
        EXPECT_TRUE(Calls(L"IOPCItemMgt::").empty());
        EXPECT_EQ(c.itemsInServer, ItemsIn(L"200"));
        // A change within the kind is no concern of the limits.
        const std::wstring other = c.before[0] ? L"Sim.I4.Other" : L"";
        // Only the second case goes on. Its item has an ItemID and can take another one, while for
        // the first item any ItemID would be the very change that was refused.
        if (!other.empty()) {
            EXPECT_EQ(S_OK, item->put_ItemID(Bstr(other).get()));
        }
        // Both limits are lifted so that the next case can add its item, and this item leaves the
        // server so that the next count for the group starts from zero.
        dataSource->connectedAllowed = dataSource->unconnectedAllowed = TRUE;
        item->DestroyItem();
    }
}

TEST_P(ItemServerTest, ANewDataTypeChangesTheServerItemInPlace) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I2.Valve");
    ASSERT_EQ(S_OK, control->ClearCallLog());
    struct Case {
        RYDATATYPE type;
        const wchar_t* sent;
    };
    // The numbers are the VARIANT types sent: 5 is VT_R8, 11 is VT_BOOL and 2 is VT_I2. A bit item
    // is therefore requested as a boolean.
    const Case cases[] = {{DT_REAL8, L"types=5"}, {DT_BIT, L"types=11"}, {DT_INTEGER2, L"types=2"}};
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, control->ClearCallLog());
        ASSERT_EQ(S_OK, item->put_DataType(c.type));
        const auto calls = Calls(L"IOPCItemMgt::SetDatatypes");
        ASSERT_EQ(1u, calls.size());
        EXPECT_TRUE(Contains(calls[0], c.sent)) << calls[0];
        EXPECT_EQ(c.type, DataTypeOf(item.get()));
    }
    EXPECT_TRUE(Calls(L"IOPCItemMgt::RemoveItems").empty());
    EXPECT_TRUE(Calls(L"IOPCItemMgt::AddItems").empty());

    // A type the server item refuses: its own reason, and the type stays.
    SetErrorInfo(0, nullptr);
    // An array type has no place among the named data types, hence the cast. The stored type
    // changes only once the server has agreed, so DT_INTEGER2 from the last case is still there.
    EXPECT_EQ(OPC_E_BADTYPE, item->put_DataType(static_cast<RYDATATYPE>(VT_ARRAY | VT_I2)));
    const ErrorText error = TakeError();
    EXPECT_EQ(L"DataItem does not support the datatype.", error.description);
    EXPECT_EQ(IID_IRyDataItem, error.iid);
    EXPECT_EQ(DT_INTEGER2, DataTypeOf(item.get()));

    // An item that is not in the server changes its type alone.
    ComPtr<IRyDataItem> internal = Add(L"");
    ASSERT_EQ(S_OK, control->ClearCallLog());
    EXPECT_EQ(S_OK, internal->put_DataType(DT_REAL4));
    EXPECT_EQ(DT_REAL4, DataTypeOf(internal.get()));
    EXPECT_TRUE(Log(L"").empty());
}

TEST_P(ItemServerTest, AnActiveChangeGoesToTheServerItemAtOnceOutsideBatchActivation) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.Motor");
    struct Case {
        RYACTIVETYPE put;
        RYACTIVETYPE stored;
        const wchar_t* sent;  // null: nothing sent
        DWORD activeInServer;
    };
    // The cases build on each other and must keep their order. What is sent depends on whether the
    // item counts as active, not on the stored value: 5 is stored as it is but counts as inactive,
    // and -1 is stored as ACTIVE_TRUE. Going from ACTIVE_AUTO to ACTIVE_FALSE changes the stored
    // value, but the item was inactive before and after, so nothing is sent.
    const Case cases[] = {
        {ACTIVE_TRUE, ACTIVE_TRUE, L"count=1 active=1 handles=", 1},
        {static_cast<RYACTIVETYPE>(5), static_cast<RYACTIVETYPE>(5), L"count=1 active=0 handles=", 0},
        {static_cast<RYACTIVETYPE>(-1), ACTIVE_TRUE, L"count=1 active=1 handles=", 1},
        {ACTIVE_AUTO, ACTIVE_AUTO, L"count=1 active=0 handles=", 0},
        {ACTIVE_AUTO, ACTIVE_AUTO, nullptr, 0},  // unchanged
        {ACTIVE_FALSE, ACTIVE_FALSE, nullptr, 0},  // still inactive
    };
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, control->ClearCallLog());
        ASSERT_EQ(S_OK, item->put_Active(c.put));
        RYACTIVETYPE stored = ACTIVE_AUTO;
        ASSERT_EQ(S_OK, item->get_Active(&stored));
        EXPECT_EQ(c.stored, stored);
        const auto calls = Calls(L"IOPCItemMgt::SetActiveState");
        if (c.sent) {
            ASSERT_EQ(1u, calls.size()) << c.put;
            EXPECT_TRUE(Contains(calls[0], c.sent)) << calls[0];
        } else {
            EXPECT_TRUE(calls.empty()) << c.put;
        }
        EXPECT_EQ(c.activeInServer, ActiveItemsIn(L"200"));
    }

    // Collected for the activation commit: nothing goes to the server now.
    dataSource->inBatchActivation = TRUE;
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
    EXPECT_TRUE(Calls(L"IOPCItemMgt::SetActiveState").empty());
    // The item is now stored as active while the server still has it inactive. The two differ
    // until the activation is committed.
    EXPECT_EQ(0u, ActiveItemsIn(L"200"));
}

TEST_P(ItemServerTest, ActivatingAGoodItemMakesItUncertainUnlessItsDataSourceNamesNoServer) {
    // Not connected, so that no value from the server makes it good again.
    Disconnect();
    ComPtr<IRyDataItem> named = Add(L"Sim.I4.Named");
    ASSERT_EQ(0xC0, QualityOf(named.get()));
    // Activating a good item sets it to 0x40, uncertain, since what it holds has not yet been
    // confirmed by the server.
    ASSERT_EQ(S_OK, named->put_Active(ACTIVE_TRUE));
    EXPECT_EQ(0x40, QualityOf(named.get()));

    dataSource->serverName = L"";
    ComPtr<IRyDataItem> unnamed = Add(L"Sim.I4.Unnamed");
    // This item is as unconnected as the first and differs from it in the server name alone, so it
    // is the name, not the connection, that decides whether the quality drops.
    ASSERT_EQ(S_OK, unnamed->put_Active(ACTIVE_TRUE));
    EXPECT_EQ(0xC0, QualityOf(unnamed.get()));
}

TEST_P(ItemServerTest, ValuesAndQualitiesReachTheItemThroughTheWorker) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.Flow");
    ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
    LONG cookie = 0;
    ASSERT_EQ(S_OK, item->get_Cookie(&cookie));

    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Flow", opcsim_test::I4(7), OPC_QUALITY_GOOD));
    // ValuesChange names the item by its cookie, on the worker, after the store.
    const auto reported = [&] {
        // Searches all events so far, because the expected one need not come first and one event
        // can carry several items. Values and cookies are parallel, so the same index is used for
        // both.
        for (const opc_test::ValuesChangeEvent& e : host.ValuesChanges())
            for (size_t i = 0; i < e.cookies.size(); ++i)
                if (e.cookies[i] == cookie && e.values[i].vt == VT_I4 && e.values[i].lVal == 7) return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(reported));
    // Needs no further pumping: the event is sent after the value is stored, so once it has been
    // seen the item must hold the 7.
    EXPECT_TRUE(HasValue(item.get(), 7));
    EXPECT_EQ(0xC0, QualityOf(item.get()));
    for (const opc_test::ValuesChangeEvent& e : host.ValuesChanges())
        EXPECT_EQ(wrapper->Callback()->WorkerThreadId(), e.threadId);

    struct Step {
        long value;
        WORD quality;
        long shown;  // the value the item holds afterwards
        SHORT itemQuality;
    };
    // Each step starts from what the one before left. The 7 stays through 8 and 9, because only a
    // good value replaces it, while the quality follows every time.
    const Step steps[] = {
        {8, OPC_QUALITY_UNCERTAIN, 7, 0x40},  // an uncertain value is no value
        {9, OPC_QUALITY_BAD, 7, 0x00},
        {10, OPC_QUALITY_GOOD, 10, 0xC0},
    };
    for (const Step& s : steps) {
        // Quality and value arrive at different moments, so both are awaited together. In the last
        // step the quality can already be good while the item still holds 7.
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Flow", opcsim_test::I4(s.value), s.quality));
        // The callback notes the quality at once, the worker stores the value after it.
        EXPECT_TRUE(PumpUntil([&] { return QualityOf(item.get()) == s.itemQuality && HasValue(item.get(), s.shown); }))
            << s.value;
    }

    // Out of the server, the item hears nothing more.
    ASSERT_EQ(S_OK, item->DestroyItem());
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Flow", opcsim_test::I4(11), OPC_QUALITY_GOOD));
    PumpFor(500);
    // The 10 from the last step is still there, so the 11 never reached the unbound item.
    EXPECT_TRUE(HasValue(item.get(), 10));
}

}  // namespace
}  // namespace itemserver_test
