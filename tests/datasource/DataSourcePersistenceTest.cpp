// The data source in the test host's property bag, against the simulation OPC
// server: what a save writes and in which order, a data source loaded from it that
// connects and receives values with its items as they were, the older item layout,
// the dirty rules, and stored bags that cannot be loaded as they stand.
#include <ocidl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "StoredItems.h"

namespace datasourcetest {
namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::FakePropertyBag;
using testfakes::ItemAt;
using testfakes::ItemCount;
using testfakes::ItemSettings;

// Takes the getter as a member pointer, so one helper reads each text property. The check is an
// EXPECT because an ASSERT can only stand in a function that returns void; after a failure the
// text read so far is still returned.
std::wstring Text(HRESULT (STDMETHODCALLTYPE IRyDataSource::*get)(BSTR*), IRyDataSource* dataSource) {
    Bstr text;
    EXPECT_EQ(S_OK, (dataSource->*get)(text.put()));
    return text.str();
}

// A stored item of the host's: a nested bag of the item's properties.
FakePropertyBag::Ptr StoredItem(const wchar_t* name, const wchar_t* itemId, long rate = 100) {
    // Gain, Offset and the limits are left out on purpose of the tests that load it: an item from
    // this bag reports the server's raw value.
    FakePropertyBag::Ptr item = FakePropertyBag::Create();
    item->Put(L"Name", Variant(name));
    item->Put(L"ItemID", Variant(itemId));
    item->Put(L"UpdateRate", Variant(rate));
    item->Put(L"Active", Variant(static_cast<long>(ACTIVE_TRUE)));
    return item;
}

// Base is the connection fixture that the tests of the data source run on.
template <class Base>
class DataSourcePersistence : public Base {
protected:
    using Base::Accessible;
    using Base::CookieOf;
    using Base::Count;
    using Base::ItemsOf;
    using Base::NewDataSource;
    using Base::ProgId;
    using Base::Reported;
    using Base::SetSite;
    using Base::control;
    using Base::dataSource;
    using Base::host;
    using Base::items;

    void SetUp() override {
        Base::SetUp();
        // The hook is set on the class and not on one bag, so it outlives the test unless TearDown
        // takes it away again.
        FakePropertyBag::SetObjectCreator(&testfakes::CreateLinkedItemClass);
        // After the fixture counted the live objects: the bag is one of them.
        bag = FakePropertyBag::Create();
    }
    void TearDown() override {
        // Everything made after Base::SetUp is released before Base::TearDown, the reverse of the
        // order in SetUp, and the object creator goes last.
        original.reset();
        originalItems.reset();
        bag.reset();
        Base::TearDown();
        FakePropertyBag::SetObjectCreator(nullptr);
    }

    static ComPtr<IPersistPropertyBag> Persist(IRyDataSource* dataSource) {
        ComPtr<IPersistPropertyBag> persist;
        EXPECT_EQ(S_OK, dataSource->QueryInterface(IID_IPersistPropertyBag, persist.put_void()));
        return persist;
    }
    // Answers S_OK for dirty and S_FALSE for clean, as the interface does. Without the interface
    // it answers E_FAIL, which matches neither, so a test that expects either state fails. Compare
    // with the exact code: SUCCEEDED would hold for both states.
    static HRESULT IsDirty(IRyDataSource* dataSource) {
        ComPtr<IPersistStreamInit> stream;
        EXPECT_EQ(S_OK, dataSource->QueryInterface(IID_IPersistStreamInit, stream.put_void()));
        return stream ? stream->IsDirty() : E_FAIL;
    }
    // A failed Add is recorded and gives back a null pointer, so a caller that goes on to use the
    // item has to check it first, as SaveOriginal does.
    ComPtr<IRyDataItem> AddTo(IRyDataItems* to, const wchar_t* name, const wchar_t* itemId) {
        ComPtr<IRyDataItem> item;
        EXPECT_EQ(S_OK, to->Add(Bstr(name).get(), Bstr(itemId).get(), 0, item.put()));
        return item;
    }

    // A data source of every kind of item, connected through the prefix "Sim.",
    // inactive when it is saved; saved into bag.
    void SaveOriginal() {
        // An ASSERT that fails in here ends this helper only; the test that called it runs on with
        // whatever was reached.
        original = NewDataSource();
        ASSERT_TRUE(original);
        SetSite(original.get(), host->Site());
        originalItems = ItemsOf(original.get());
        ASSERT_EQ(S_OK, original->put_Configuration(Bstr(L"Port=COM2;Baud=19200").get()));
        ASSERT_EQ(S_OK, original->put_ItemIdPrefix(Bstr(L"Sim.").get()));
        ASSERT_EQ(S_OK, original->put_ServerName(Bstr(ProgId()).get()));
        // The item ids are stored without the prefix: "Sim." and "R8.Level" together name the
        // server's item "Sim.R8.Level", which ExpectValuesArrive sets. Level and Count must stay
        // the first two items, as that helper finds them by position.
        ComPtr<IRyDataItem> level = AddTo(originalItems.get(), L"Level", L"R8.Level");
        ComPtr<IRyDataItem> count = AddTo(originalItems.get(), L"Count", L"I4.Count");
        ComPtr<IRyDataItem> pump = AddTo(originalItems.get(), L"Pump", L"Bool.Pump");
        ComPtr<IRyDataItem> idle = AddTo(originalItems.get(), L"Idle", L"R8.Level");
        // An empty item id keeps this item off the server, so the bag also holds one that must
        // load without being connected.
        ComPtr<IRyDataItem> setpoint = AddTo(originalItems.get(), L"Setpoint", L"");
        ASSERT_TRUE(level && count && pump && idle && setpoint);
        // Gain and offset decide the value expected after loading: a raw 42 becomes 42 * 0.5 + 10
        // = 31, well inside the limits of -50 and 500 set below.
        ASSERT_EQ(S_OK, level->put_Gain(Variant(0.5)));
        ASSERT_EQ(S_OK, level->put_Offset(Variant(10L)));
        ASSERT_EQ(S_OK, level->put_Decimals(1));
        ASSERT_EQ(S_OK, level->put_MaximumValue(Variant(500.0)));
        ASSERT_EQ(S_OK, level->put_MinimumValue(Variant(-50.0)));
        ASSERT_EQ(S_OK, level->put_Active(ACTIVE_TRUE));
        ASSERT_EQ(S_OK, count->put_UpdateRate(250));
        ASSERT_EQ(S_OK, count->put_DataType(DT_INTEGER4));
        ASSERT_EQ(S_OK, count->put_Active(ACTIVE_TRUE));
        ASSERT_EQ(S_OK, pump->put_DataType(DT_BIT));
        ASSERT_EQ(S_OK, pump->put_Active(ACTIVE_TRUE));
        // Idle names the same server item as Level but has a rate of its own and is inactive, so
        // the two can only be told apart after a load by their saved settings.
        ASSERT_EQ(S_OK, idle->put_UpdateRate(1000));
        ASSERT_EQ(S_OK, idle->put_Active(ACTIVE_FALSE));
        ASSERT_EQ(S_OK, setpoint->put_DataType(DT_REAL8));
        ASSERT_EQ(S_OK, setpoint->put_Size(4));
        // Saved as inactive so that the check in ExpectLoadedAsSaved means something: the loaded
        // data source is active although the one that was saved was not.
        ASSERT_EQ(S_OK, original->put_Active(VARIANT_FALSE));
        // The settings are taken before the save, while the original is still alive; the tests
        // release it before they compare.
        for (long position = 1; position <= ItemCount(originalItems.get()); ++position)
            settings.push_back(ItemSettings(ItemAt(originalItems.get(), position).get()));
        configuration = Text(&IRyDataSource::get_Configuration, original.get());
        // TRUE asks the save to clear the dirty flag, which the next line relies on; FALSE is the
        // argument for saving all properties.
        ASSERT_EQ(S_OK, Persist(original.get())->Save(bag.get(), TRUE, FALSE));
        EXPECT_EQ(S_FALSE, IsDirty(original.get()));
    }

    // The loaded data source has every item as it was, its server and its prefix.
    void ExpectLoadedAsSaved() {
        // An ASSERT, because the loop below indexes settings by position and would run past its
        // end if more items had loaded than were saved.
        ASSERT_EQ(static_cast<long>(settings.size()), Count());
        for (long position = 1; position <= Count(); ++position)
            EXPECT_EQ(settings[static_cast<size_t>(position - 1)], ItemSettings(ItemAt(items.get(), position).get()));
        EXPECT_EQ(ProgId(), Text(&IRyDataSource::get_ServerName, dataSource.get()));
        EXPECT_EQ(L"", Text(&IRyDataSource::get_ServerNode, dataSource.get()));
        EXPECT_EQ(L"Sim.", Text(&IRyDataSource::get_ItemIdPrefix, dataSource.get()));
        EXPECT_EQ(configuration, Text(&IRyDataSource::get_Configuration, dataSource.get()));
        // Starts as the opposite of what is expected, so a getter that answers S_OK without
        // writing the value is noticed.
        VARIANT_BOOL active = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dataSource->get_Active(&active));
        EXPECT_EQ(VARIANT_TRUE, active) << "a loaded data source is active whatever it was";
        EXPECT_TRUE(Accessible());
        EXPECT_EQ(S_FALSE, IsDirty(dataSource.get()));
    }

    // The first two items (Level and Count) receive the server's values; Level's
    // raw 42 as scaled.
    void ExpectValuesArrive(double level = 31.0) {
        // The cookies are looked up on the loaded items, since the sink's reports name an item by
        // its cookie and not by its name.
        const LONG levelCookie = CookieOf(ItemAt(items.get(), 1).get()), countCookie = CookieOf(ItemAt(items.get(), 2).get());
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(42.0), OPC_QUALITY_GOOD));
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Count", Variant(7L), OPC_QUALITY_GOOD));
        // Waits for both reports in one condition, as they may come in either order or in separate
        // notifications.
        EXPECT_TRUE(PumpUntil([&] { return Reported(levelCookie, level) && Reported(countCookie, 7.0); }));
    }
    // Saves the original and lets it go; the simulation's log starts afresh.
    void SaveAndReleaseOriginal() {
        SaveOriginal();
        // Let go before the log is cleared: calls that the original makes while it disconnects are
        // then cleared too, and the AddItems calls counted later are those of the loaded data
        // source.
        original.reset();
        originalItems.reset();
        ASSERT_EQ(S_OK, control->ClearCallLog());
    }

    ComPtr<IRyDataSource> original;
    ComPtr<IRyDataItems> originalItems;
    // One text per item in collection order; the item at position p, counted from 1, is at index p
    // - 1.
    std::vector<std::wstring> settings;
    std::wstring configuration;
    FakePropertyBag::Ptr bag;
};

// In-process and out of process (the parameter).
using DataSourceRoundTrip = DataSourcePersistence<SimConnectionTest>;

TEST_P(DataSourceRoundTrip, ALoadedDataSourceConnectsWithItsItemsAsSavedAndReceivesValues) {
    SaveOriginal();
    // The comparison covers order and repeats: NextDispId is expected twice, before and after
    // ItemIdPrefix, and the collection comes last.
    EXPECT_EQ((std::vector<std::wstring>{L"Configuration", L"ServerNode", L"ServerName", L"NextDispId",
                                         L"ItemIdPrefix", L"NextDispId", L"##CollectionName"}),
              bag->writes);
    FakePropertyBag* collection = bag->Child(L"##CollectionName");
    ASSERT_NE(nullptr, collection);
    EXPECT_TRUE(IsEqualCLSID(CLSID_RyDataItems, bag->ChildClass(L"##CollectionName")));
    // All five items are stored, the inactive Idle and the unconnected Setpoint included.
    EXPECT_EQ(5, collection->Get(L"NoOfDataItems").lVal);
    EXPECT_FALSE(bag->Has(L"Count")) << "the older layout is only read";
    original.reset();
    originalItems.reset();
    ASSERT_EQ(S_OK, control->ClearCallLog());

    // The bag is passed twice because it also serves as the error log; what is reported during the
    // load ends up in bag->errors.
    ASSERT_EQ(S_OK, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    ExpectLoadedAsSaved();
    EXPECT_TRUE(bag->errors.empty());
    // One bulk add per update rate, for the connected items.
    EXPECT_EQ(3u, Log(L"IOPCItemMgt::AddItems").size());
    ExpectValuesArrive();
}

INSTANTIATE_TEST_SUITE_P(Server, DataSourceRoundTrip,
                         testing::Values(static_cast<DWORD>(CLSCTX_INPROC_SERVER),
                                         static_cast<DWORD>(CLSCTX_LOCAL_SERVER)),
                         [](const testing::TestParamInfo<DWORD>& info) {
                             // Without this naming function the two runs would be listed by their
                             // index, 0 and 1.
                             return info.param == CLSCTX_INPROC_SERVER ? "InProcess" : "OutOfProcess";
                         });

class DataSourceBags : public DataSourcePersistence<ConnectionFixture> {
protected:
    void SetUp() override {
        DataSourcePersistence::SetUp();
        // Runs after the fixture's own SetUp. These tests are about the bag's contents, so they
        // connect in-process only and take no parameter.
        SetUpConnection(CLSCTX_INPROC_SERVER);
    }
};

TEST_F(DataSourceBags, InRunModeTheLoadedItemsJoinTheServerAtInitialize) {
    SaveAndReleaseOriginal();
    // Switched on only after the original was saved and released, so that run mode applies to the
    // load alone.
    host->userMode = true;
    ASSERT_EQ(S_OK, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    ExpectLoadedAsSaved();
    EXPECT_TRUE(Log(L"IOPCItemMgt::AddItems").empty()) << "not before the limits are checked";
    ComPtr<IRYObject> lifecycle = LifecycleOf(dataSource.get());
    ASSERT_EQ(S_OK, lifecycle->Initialize());
    // Three rates make three calls: Level and Pump share the rate they were created with, Count
    // has 250 and Idle 1000. Setpoint has no item id and belongs to none.
    EXPECT_EQ(3u, Log(L"IOPCItemMgt::AddItems").size());
    ExpectValuesArrive();
    EXPECT_EQ(S_OK, lifecycle->Terminate());
}

TEST_F(DataSourceBags, AnOlderBagLoadsItsItemsAndLeavesTheDataSourceToBeSavedAgain) {
    bag->Put(L"ServerName", Variant(ProgId()));
    bag->Put(L"ItemIdPrefix", Variant(L"Sim."));
    bag->Put(L"NextDispId", Variant(3001L));
    bag->Put(L"Count", Variant(2L));
    // The older layout counts its items from DataItem0 and keeps them directly in the data
    // source's bag; the current one counts from DataItem1 inside the nested collection.
    bag->PutChild(L"DataItem0", CLSID_RyDataItem, StoredItem(L"Level", L"R8.Level"));
    bag->PutChild(L"DataItem1", CLSID_RyDataItem, StoredItem(L"Count", L"I4.Count", 250));
    ASSERT_EQ(S_OK, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    ASSERT_EQ(2, Count());
    Bstr name;
    ItemAt(items.get(), 2)->get_Name(name.put());
    EXPECT_EQ(L"Count", name.str());
    EXPECT_EQ(S_OK, IsDirty(dataSource.get())) << "to be saved in the current layout";
    EXPECT_TRUE(Accessible());
    // The stored items carry no gain or offset, so Level reports the raw 42 and not the default
    // 31.
    ExpectValuesArrive(42.0);

    // Saved again, it is a bag of the current layout.
    FakePropertyBag::Ptr current = FakePropertyBag::Create();
    // Saved into a fresh bag: in the old one the Count key put there above would still be found.
    ASSERT_EQ(S_OK, Persist(dataSource.get())->Save(current.get(), TRUE, FALSE));
    EXPECT_FALSE(current->Has(L"Count"));
    ASSERT_NE(nullptr, current->Child(L"##CollectionName"));
    EXPECT_EQ(2, current->Child(L"##CollectionName")->Get(L"NoOfDataItems").lVal);
    // The number is carried over as it was loaded, although two items were created from the bag in
    // between.
    EXPECT_EQ(3001, current->Get(L"NextDispId").lVal);
}

TEST_F(DataSourceBags, ABagThatAnswersAKeyItLacksWithAnotherFailureLoadsAsAnyOther) {
    SaveAndReleaseOriginal();
    // Set after the save, so only the load meets it. The load therefore cannot recognise an absent
    // key by E_INVALIDARG, the bag's usual answer, alone.
    bag->missingKey = E_FAIL;
    ASSERT_EQ(S_OK, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    ExpectLoadedAsSaved();
    EXPECT_TRUE(bag->errors.empty());
    ExpectValuesArrive();
}

TEST_F(DataSourceBags, AnOlderBagWithoutItemsIsClean) {
    bag->Put(L"Count", Variant(0L));
    // Present because its absence alone makes the load fail and leaves the data source dirty,
    // which would hide what is tested here.
    bag->Put(L"NextDispId", Variant(0L));
    ASSERT_EQ(S_OK, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    EXPECT_EQ(0, Count());
    EXPECT_EQ(S_FALSE, IsDirty(dataSource.get()));
}

TEST_F(DataSourceBags, WithoutNextDispIdTheLoadAnswersTheBagsFailureAndStaysDirty) {
    bag->Put(L"ItemIdPrefix", Variant(L"Plant."));
    EXPECT_EQ(E_INVALIDARG, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    EXPECT_EQ(L"Plant.", Text(&IRyDataSource::get_ItemIdPrefix, dataSource.get())) << "the rest loaded";
    EXPECT_EQ(S_OK, IsDirty(dataSource.get()));
}

TEST_F(DataSourceBags, TheItemIdPrefixIsSavedWholeAndNoneAsAnEmptyText) {
    ComPtr<IPersistPropertyBag> persist = Persist(dataSource.get());
    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    const Variant none = bag->Get(L"ItemIdPrefix");
    ASSERT_EQ(VT_BSTR, none.vt);
    // The length check below cannot tell a null BSTR from an empty one, as SysStringLen answers 0
    // for both; this line does.
    EXPECT_NE(nullptr, none.bstrVal);
    EXPECT_EQ(0u, SysStringLen(none.bstrVal));

    // The length is given explicitly: five letters, the NUL, "B" and "." make 8, while a count up
    // to the first NUL would give 5.
    const Bstr prefix(L"Plant\0B.", 8);
    ASSERT_EQ(S_OK, dataSource->put_ItemIdPrefix(prefix.get()));
    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    const Variant saved = bag->Get(L"ItemIdPrefix");
    ASSERT_EQ(VT_BSTR, saved.vt);
    EXPECT_EQ(prefix.str(), Bstr::copy_of(saved.bstrVal).str()) << "what follows the NUL is kept";
}

// A stored item collection or older item list that cannot be loaded as it stands,
// loaded into a data source that already has items: what the load answers and
// which items it has afterwards.
struct MalformedCase {
    const char* what;
    // Called once both bags are complete, with the data source's bag first and its nested
    // collection second. A plain function pointer is enough because the lambdas in the table
    // capture nothing.
    void (*damage)(FakePropertyBag& bag, FakePropertyBag& collection);
    HRESULT result;  // of the data source's load
    // The exact names in collection order, so an entry also says whether loaded items replace the
    // earlier ones or follow them.
    std::vector<std::wstring> names;
    bool logged;
};

void SetCount(FakePropertyBag& collection, const VARIANT& count) { collection.Put(L"NoOfDataItems", count); }

// Each entry starts from a collection of A and B and a data source holding Before1 and Before2. A
// collection whose count is unusable leaves the earlier items alone; once the count is accepted
// they are replaced, even by nothing for -1. Items of an older list are appended instead.
const MalformedCase kMalformed[] = {
    {"no count", [](FakePropertyBag&, FakePropertyBag& c) { c.Remove(L"NoOfDataItems"); }, S_OK,
     {L"Before1", L"Before2"}, false},
    {"negative count", [](FakePropertyBag&, FakePropertyBag& c) { SetCount(c, Variant(-1L)); }, S_OK, {}, false},
    {"huge count", [](FakePropertyBag&, FakePropertyBag& c) { SetCount(c, Variant(0x7FFFFFFFL)); }, S_OK,
     {L"Before1", L"Before2"}, true},
    {"count of the wrong type", [](FakePropertyBag&, FakePropertyBag& c) { SetCount(c, Variant(L"many")); },
     S_OK, {L"Before1", L"Before2"}, false},
    {"member missing", [](FakePropertyBag&, FakePropertyBag& c) { c.Remove(L"DataItem1"); }, S_OK,
     {L"B"}, false},
    {"member of the wrong type", [](FakePropertyBag&, FakePropertyBag& c) { c.Put(L"DataItem2", Variant(L"B")); },
     S_OK, {L"A"}, true},
    {"member of another class",
     [](FakePropertyBag&, FakePropertyBag& c) {
         // The nested bag is a well-formed empty collection, so the class is the only thing wrong
         // with this member.
         FakePropertyBag::Ptr nested = FakePropertyBag::Create();
         nested->Put(L"NoOfDataItems", Variant(0L));
         c.PutChild(L"DataItem1", CLSID_RyDataItems, nested);
     },
     S_OK, {L"B"}, true},
    {"older list with a huge count",
     [](FakePropertyBag& bag, FakePropertyBag&) {
         // With the collection gone the load turns to the older list, which the Count key
         // announces.
         bag.Remove(L"##CollectionName");
         bag.Put(L"Count", Variant(100000L));
         bag.PutChild(L"DataItem0", CLSID_RyDataItem, StoredItem(L"Old", L""));
     },
     E_INVALIDARG, {L"Before1", L"Before2"}, true},
    {"older list whose count the bag cannot read",
     [](FakePropertyBag& bag, FakePropertyBag&) {
         bag.Remove(L"##CollectionName");
         bag.Put(L"Count", Variant(L"two"));
     },
     S_OK, {L"Before1", L"Before2"}, true},
    {"older list with a count of the wrong type",
     [](FakePropertyBag& bag, FakePropertyBag&) {
         bag.Remove(L"##CollectionName");
         bag.Put(L"Count", Variant(L"two"));
         // The sole difference from the entry before: the bag now hands out values in the type
         // they were stored in, and the load's answer changes from S_OK to DISP_E_TYPEMISMATCH.
         bag.storedTypes = true;
     },
     DISP_E_TYPEMISMATCH, {L"Before1", L"Before2"}, true},
    {"older list with a member missing",
     [](FakePropertyBag& bag, FakePropertyBag&) {
         bag.Remove(L"##CollectionName");
         // A count of 2 covers DataItem0 and DataItem1. Only the second exists, and it is still
         // loaded and appended after the gap is logged.
         bag.Put(L"Count", Variant(2L));
         bag.PutChild(L"DataItem1", CLSID_RyDataItem, StoredItem(L"Old", L""));
     },
     S_OK, {L"Before1", L"Before2", L"Old"}, true},
};

class MalformedDataSourceBag : public DataSourceBags, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedDataSourceBag, LoadsOrFailsWithoutLosingWhatWasThere) {
    const MalformedCase& test = GetParam();
    // Empty item ids keep these items, like the stored ones, independent of any server item.
    AddItem(L"Before1", L"");
    AddItem(L"Before2", L"");
    FakePropertyBag::Ptr collection = FakePropertyBag::Create();
    collection->Put(L"NoOfDataItems", Variant(2L));
    collection->PutChild(L"DataItem1", CLSID_RyDataItem, StoredItem(L"A", L""));
    collection->PutChild(L"DataItem2", CLSID_RyDataItem, StoredItem(L"B", L""));
    bag->PutChild(L"##CollectionName", CLSID_RyDataItems, collection);
    // Needed for the cases that expect S_OK: without this key the load would answer the bag's
    // failure whatever the collection holds.
    bag->Put(L"NextDispId", Variant(0L));
    test.damage(*bag.get(), *collection.get());

    // The data source answers for its own keys and the older list; what the host's
    // bag does with the collection reaches the host through the error log.
    EXPECT_EQ(test.result, Persist(dataSource.get())->Load(bag.get(), bag.get()));
    std::vector<std::wstring> names;
    for (long position = 1; position <= Count(); ++position) {
        Bstr name;
        ItemAt(items.get(), position)->get_Name(name.put());
        names.push_back(name.str());
    }
    EXPECT_EQ(test.names, names);
    EXPECT_EQ(test.logged, !bag->errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Bags, MalformedDataSourceBag, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return testfakes::CaseName(info.param.what);
                         });

TEST_F(DataSourceBags, SaveLeavesTheDataSourceDirtyUnlessEverythingWasWrittenAndItWasAskedToClear) {
    AddItem(L"Level", L"Sim.R8.Level");
    ASSERT_EQ(S_OK, IsDirty(dataSource.get()));
    ComPtr<IPersistPropertyBag> persist = Persist(dataSource.get());
    EXPECT_EQ(E_POINTER, persist->Save(nullptr, TRUE, FALSE));
    EXPECT_EQ(E_POINTER, persist->Load(nullptr, nullptr));

    ASSERT_EQ(S_OK, persist->Save(bag.get(), FALSE, FALSE));
    EXPECT_EQ(S_OK, IsDirty(dataSource.get())) << "not asked to clear";

    // Each key is refused in turn, in a new bag each time, so a failure early, in the middle or at
    // the very end of the save must equally reach the caller and leave the flag set.
    for (const wchar_t* refused : {L"ItemIdPrefix", L"##CollectionName", L"ServerName"}) {
        FakePropertyBag::Ptr full = FakePropertyBag::Create();
        full->refusedWrites = {refused};
        EXPECT_TRUE(FAILED(persist->Save(full.get(), TRUE, FALSE))) << "refused " << std::string(refused, refused + wcslen(refused));
        EXPECT_EQ(S_OK, IsDirty(dataSource.get()));
    }

    ComPtr<IPersistStreamInit> stream;
    ASSERT_EQ(S_OK, dataSource->QueryInterface(IID_IPersistStreamInit, stream.put_void()));
    ComPtr<IStream> memory;
    // With a null handle the stream allocates its own memory, and TRUE makes it free that memory
    // on its last release.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, memory.put()));
    ASSERT_EQ(S_OK, stream->Save(memory.get(), TRUE));
    EXPECT_EQ(S_OK, stream->IsDirty()) << "the stream form holds nothing";
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
    ASSERT_EQ(S_OK, memory->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(0u, stat.cbSize.QuadPart);

    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    EXPECT_EQ(S_FALSE, IsDirty(dataSource.get()));
}

}  // namespace
}  // namespace datasourcetest
