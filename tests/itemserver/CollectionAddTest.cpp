// The collection's adds with item properties and a driver that has its say in the
// ItemID: AddDataItem shows the caller the driver's form and gives the item the
// index applied; AddDataItemToCollection takes the ItemID as it is.
#include "ItemServerFixture.h"

namespace itemserver_test {

class CollectionAddTest : public ItemServerTest {
protected:
    std::wstring ItemIdOf(IRyDataItem* item) {
        Bstr id;
        EXPECT_EQ(S_OK, item->get_ItemID(id.put()));
        return id.str();
    }
};
INSTANTIATE_TEST_SUITE_P(Simulation, CollectionAddTest, testing::Values(DWORD(CLSCTX_INPROC_SERVER)),
                         opc_test::ContextName);

TEST_P(CollectionAddTest, TheDriverNormalisesTheCallersItemIdAndAppliesTheIndexToTheItems) {
    // Not connected: the ItemIDs are stored, nothing goes to the server.
    Disconnect();
    dataSource->capitalisesItemIds = true;
    owner->parsesIndexes = true;
    BSTR itemId = SysAllocString(L"sim.i4.level");
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, items->AddDataItem(Bstr(L"Level").get(), &itemId, 3, 250, 1, DT_INTEGER4, Variant(1.0),
                                       Variant(0.0), item.put()));
    EXPECT_EQ(L"SIM.I4.LEVEL", std::wstring(itemId));
    SysFreeString(itemId);
    EXPECT_EQ(L"SIM.I4.LEVEL[3]", ItemIdOf(item.get()));

    // No index: the driver's form only.
    BSTR plain = SysAllocString(L"sim.i4.plain");
    LONG cookie = 0;
    ASSERT_EQ(S_OK, items->AddDataItemEx(Bstr(L"Plain").get(), &plain, 0, 250, 1, DT_INTEGER4, Variant(1.0),
                                         Variant(0.0), &cookie));
    SysFreeString(plain);
    ComPtr<IRyDataItem> second;
    ASSERT_EQ(S_OK, items->get_Item(Variant(2L), second.put()));
    EXPECT_EQ(L"SIM.I4.PLAIN", ItemIdOf(second.get()));
    LONG secondCookie = 0;
    ASSERT_EQ(S_OK, second->get_Cookie(&secondCookie));
    EXPECT_EQ(secondCookie, cookie);

    // Configured for a bulk add: neither validated nor indexed.
    ASSERT_EQ(S_OK, items->AddDataItemToCollection(Bstr(L"Raw").get(), Bstr(L"sim.i4.raw").get(), 3, 250, 1,
                                                   DT_INTEGER4, 1.0, 0.0, &cookie));
    ComPtr<IRyDataItem> third;
    ASSERT_EQ(S_OK, items->get_Item(Variant(3L), third.put()));
    EXPECT_EQ(L"sim.i4.raw", ItemIdOf(third.get()));
    EXPECT_TRUE(Calls(L"IOPCItemMgt::").empty());
}

TEST_P(CollectionAddTest, WithoutADriverTheItemIdStaysAsGiven) {
    Disconnect();
    BSTR itemId = SysAllocString(L"Sim.I4.Level");
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, items->AddDataItem(nullptr, &itemId, 3, 250, 1, DT_INTEGER4, Variant(1.0), Variant(0.0),
                                       item.put()));
    EXPECT_EQ(L"Sim.I4.Level", std::wstring(itemId));
    SysFreeString(itemId);
    EXPECT_EQ(L"Sim.I4.Level", ItemIdOf(item.get())) << "an index no driver applies";
    Bstr name;
    ASSERT_EQ(S_OK, item->get_Name(name.put()));
    EXPECT_FALSE(name.empty()) << "a generated name";
    EXPECT_EQ(E_POINTER, items->AddDataItem(nullptr, nullptr, 0, 250, 1, DT_INTEGER4, Variant(1.0), Variant(0.0),
                                            item.put()));
}

}  // namespace itemserver_test
