// The data-item collection in the test host's property bag, with real data items:
// the host keeps each item by its properties, and a loaded item joins the
// collection's data source; members that are not this component's items stay out.
#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include "DataItemsTestTypes.h"
#include "StoredItems.h"
#include "platform/Variant.h"

using collections_test::FakeItemsOwner;
using collections_test::ForeignDataItem;
using collections_test::StubDataSource;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::FakePropertyBag;
using testfakes::ItemAt;
using testfakes::ItemCount;
using testfakes::ItemSettings;

namespace {

// Tests save from one collection and load into another through a shared bag. Each collection has
// its own owner and its own stub data source, so a loaded item's parent shows which collection
// bound it.
class DataItemsPersistence : public testing::Test {
protected:
    void SetUp() override {
        // The creator is a static setting of the bag class and outlives the fixture, so TearDown
        // takes it back before another test runs.
        FakePropertyBag::SetObjectCreator(&testfakes::CreateLinkedItemClass);
        source = NewCollection(sourceOwner);
        target = NewCollection(targetOwner);
    }
    void TearDown() override { FakePropertyBag::SetObjectCreator(nullptr); }

    ComPtr<IRyDataItems> NewCollection(FakeItemsOwner& owner) {
        ComPtr<IRyDataItems> items;
        EXPECT_EQ(S_OK, dataitems::CreateRyDataItems(nullptr, IID_IRyDataItems, items.put_void()));
        owner.dataSource = StubDataSource::Create();
        // The cast relies on the factory returning a CRyDataItems, and is needed because SetOwner
        // is called on the class and not through the interface.
        static_cast<dataitems::CRyDataItems*>(items.get())->SetOwner(&owner);
        return items;
    }
    static ComPtr<IPersistPropertyBag> Persist(IRyDataItems* items) {
        ComPtr<IPersistPropertyBag> persist;
        EXPECT_EQ(S_OK, items->QueryInterface(IID_IPersistPropertyBag, persist.put_void()));
        return persist;
    }
    ComPtr<IRyDataItem> Add(IRyDataItems* items, const wchar_t* name, const wchar_t* itemId) {
        ComPtr<IRyDataItem> item;
        // The temporary strings live until the end of the full expression, which covers the call.
        EXPECT_EQ(S_OK, items->Add(Bstr(name).get(), Bstr(itemId).get(), 0, item.put()));
        return item;
    }
    // Three items of different kinds and settings, saved into bag.
    void SaveThree() {
        ComPtr<IRyDataItem> level = Add(source.get(), L"Level", L"Sim.R8.Level");
        ASSERT_EQ(S_OK, level->put_Gain(Variant(0.5)));
        ASSERT_EQ(S_OK, level->put_Offset(Variant(10L)));
        ASSERT_EQ(S_OK, level->put_Decimals(2));
        ASSERT_EQ(S_OK, level->put_MaximumValue(Variant(150.0)));
        ASSERT_EQ(S_OK, level->put_MinimumValue(Variant(-5.0)));
        ComPtr<IRyDataItem> pump = Add(source.get(), L"Pump", L"Sim.Bool.Pump");
        ASSERT_EQ(S_OK, pump->put_DataType(DT_BIT));
        ASSERT_EQ(S_OK, pump->put_UpdateRate(500));
        ASSERT_EQ(S_OK, pump->put_Active(ACTIVE_TRUE));
        // No item ID, inactive and offline: settings that differ from the two items before, so a
        // value carried over from a neighbour would show.
        ComPtr<IRyDataItem> setpoint = Add(source.get(), L"Setpoint", L"");
        ASSERT_EQ(S_OK, setpoint->put_DataType(DT_REAL4));
        ASSERT_EQ(S_OK, setpoint->put_Active(ACTIVE_FALSE));
        ASSERT_EQ(S_OK, setpoint->put_Offline(VARIANT_TRUE));
        // TRUE asks the collection to clear its dirty mark after saving; FALSE does not ask for
        // properties that still have their default value.
        ASSERT_EQ(S_OK, Persist(source.get())->Save(bag.get(), TRUE, FALSE));
    }

    // Declared before the collections and so destroyed after them, because the collections were
    // given plain pointers to these owners.
    FakeItemsOwner sourceOwner, targetOwner;
    ComPtr<IRyDataItems> source, target;
    FakePropertyBag::Ptr bag = FakePropertyBag::Create();
};

TEST_F(DataItemsPersistence, ItemsComeBackWithEverySettingBoundToTheDataSourceAndByName) {
    SaveThree();
    // The count is written first, then one entry for each item, numbered from 1 in collection
    // order.
    EXPECT_EQ((std::vector<std::wstring>{L"NoOfDataItems", L"DataItem1", L"DataItem2", L"DataItem3"}), bag->writes);
    EXPECT_TRUE(IsEqualCLSID(CLSID_RyDataItem, bag->ChildClass(L"DataItem2")));

    ASSERT_EQ(S_OK, Persist(target.get())->Load(bag.get(), bag.get()));
    ASSERT_EQ(3, ItemCount(target.get()));
    for (long position = 1; position <= 3; ++position) {
        ComPtr<IRyDataItem> original = ItemAt(source.get(), position), loaded = ItemAt(target.get(), position);
        ASSERT_TRUE(loaded);
        // Equal settings mean something only if the loaded item is a new object and not the
        // original handed back.
        EXPECT_FALSE(platform::SameObject(original.get(), loaded.get()));
        EXPECT_EQ(ItemSettings(original.get()), ItemSettings(loaded.get()));
        ComPtr<IRyDataSource> parent;
        ASSERT_EQ(S_OK, loaded->get_RYDataSource(parent.put()));
        // The parent is the target's data source, not the one the item had when it was saved.
        EXPECT_TRUE(platform::SameObject(targetOwner.dataSource.get(), parent.get()));
    }
    long position = 0;
    EXPECT_EQ(S_OK, target->NameExists(Bstr(L"PUMP").get(), &position));
    // Keys are made from the loaded names, so the lookup works at once and in any case.
    EXPECT_EQ(2, position);
    EXPECT_TRUE(bag->errors.empty());
    EXPECT_EQ(0, targetOwner.modifiedCount) << "what was just loaded needs no save";
}

TEST_F(DataItemsPersistence, MembersThatAreNotItemsOfThisComponentStayOut) {
    SaveThree();
    // Load replaces what the collection holds: this item is gone afterwards, when Pump is the only
    // member.
    Add(target.get(), L"Before", L"");
    // A stored collection where an item should be, and someone else's item.
    FakePropertyBag::Ptr nested = FakePropertyBag::Create();
    nested->Put(L"NoOfDataItems", Variant(0L));
    // Overwrites the first of the three saved entries; the third is overwritten below, which
    // leaves only DataItem2, Pump, as a valid item.
    bag->PutChild(L"DataItem1", CLSID_RyDataItems, nested);
    ComPtr<IRyDataItem> foreign = ForeignDataItem::Create(L"Stranger");
    Variant stranger;
    stranger.vt = VT_UNKNOWN;
    stranger.punkVal = foreign.get();
    // The pointer was put into the variant directly, without a reference. This supplies the one
    // the variant gives up when it is cleared.
    foreign->AddRef();
    bag->Put(L"DataItem3", stranger);

    // A refused entry does not stop the load. The good item still joins, the bag's error log names
    // each refused entry, and the failure is returned at the end.
    EXPECT_EQ(E_INVALIDARG, Persist(target.get())->Load(bag.get(), bag.get()));
    ASSERT_EQ(1, ItemCount(target.get()));
    Bstr name;
    ItemAt(target.get(), 1)->get_Name(name.put());
    EXPECT_EQ(L"Pump", name.str());
    ASSERT_EQ(2u, bag->errors.size());
    EXPECT_EQ(L"DataItem1", bag->errors[0].first);
    EXPECT_EQ(L"DataItem3", bag->errors[1].first);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, info.put()));
    // This local string hides the fixture's collection of the same name until the end of the test.
    Bstr source;
    info->GetSource(source.put());
    EXPECT_EQ(L"Quarvix.RyDataitems.1", source.str());
}

TEST_F(DataItemsPersistence, AnItemHandedBackAsIDispatchIsAMember) {
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, dataitems::CreateRyDataItem(nullptr, IID_IRyDataItem, item.put_void()));
    ASSERT_EQ(S_OK, item->put_Name(Bstr(L"Handed").get()));
    Variant value;
    value.vt = VT_DISPATCH;
    value.pdispVal = item.get();
    // The variant releases this reference when it is cleared; item keeps its own.
    item->AddRef();
    bag->Put(L"NoOfDataItems", Variant(1L));
    bag->Put(L"DataItem1", value);
    bag->storedTypes = true;
    // Load is called without an error log, which the interface allows.
    ASSERT_EQ(S_OK, Persist(target.get())->Load(bag.get(), nullptr));
    ASSERT_EQ(1, ItemCount(target.get()));
    // The collection keeps the very object it was handed and makes no copy of it.
    EXPECT_TRUE(platform::SameObject(item.get(), ItemAt(target.get(), 1).get()));
}

TEST_F(DataItemsPersistence, TheCollectionAnswersItsClassAndOnlyTheFirstBagInterface) {
    CLSID clsid = CLSID_NULL;
    ASSERT_EQ(S_OK, Persist(target.get())->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_RyDataItems, clsid));
    ComPtr<IPersistPropertyBag2> second;
    // A host that asks for IPersistPropertyBag2 is turned down and has to use IPersistPropertyBag.
    EXPECT_EQ(E_NOINTERFACE, target->QueryInterface(IID_IPersistPropertyBag2, second.put_void()));
}

}  // namespace
