// The process-wide list of initialised data sources and the item limits per kind
// over all of them: how the counts follow the items, what Initialize does in run
// and design mode, and what the collection refuses once a kind is full.
#include "DataSourceFixture.h"
#include "dataitems/CRyDataItem.h"
#include "datasource/CRyDataSource.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

// The box must show these texts to the letter, spelling and line feed included. The error info
// carries just the part before the line feed.
constexpr const wchar_t* kTooManyInternal = L"Too many Internal variables !\n Closing program";
constexpr const wchar_t* kTooManyConnected = L"Too many DatatItems !\n Closing program";

// A data item of this component that counts how often it is created in the server.
class CountingDataItem : public dataitems::CRyDataItem {
public:
    // Counts before calling the base class, so a creation that fails is counted as well. Otherwise
    // the item behaves like any other.
    STDMETHOD(CreateItem)() override {
        ++s_created;
        return CRyDataItem::CreateItem();
    }
    // Shared by all items of the class, so it has to go back to 0 before each count: ItemLimits
    // does that in SetUp, and the loop over the limit cases on each turn.
    static inline int s_created = 0;
};

ComPtr<IRyDataItem> NewCountingItem(const std::wstring& name, const std::wstring& itemId) {
    platform::ComObject<CountingDataItem>* object = nullptr;
    EXPECT_EQ(S_OK, platform::ComObject<CountingDataItem>::CreateInstance(&object));
    ComPtr<IRyDataItem> item(static_cast<IRyDataItem*>(object));
    // Name and ItemID are set before the item is handed out, so its kind is settled when it is
    // inserted: an empty ItemID makes an internal variable, a filled one a connected item.
    EXPECT_EQ(S_OK, item->put_Name(Bstr(name).get()));
    EXPECT_EQ(S_OK, item->put_ItemID(Bstr(itemId).get()));
    return item;
}

// Inside one update, so that nothing is created in the server while inserting.
void InsertCountingItems(IRyDataItems* items, int internal, int connected) {
    ASSERT_EQ(S_OK, items->BeginUpdate());
    // The two kinds have their own prefixes and are numbered from 1, so names within one call do
    // not clash. The third connected item is Tag3 with the ItemID Dev.Tag3.
    for (int i = 1; i <= internal; ++i)
        ASSERT_EQ(S_OK, items->Insert(NewCountingItem(L"Var" + std::to_wstring(i), L"").get()));
    for (int i = 1; i <= connected; ++i) {
        const std::wstring name = L"Tag" + std::to_wstring(i);
        ASSERT_EQ(S_OK, items->Insert(NewCountingItem(name, L"Dev." + name).get()));
    }
    ASSERT_EQ(S_OK, items->EndUpdate());
}

std::wstring ErrorText() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so a second call does not
    // see the same error. The marker text differs from the expected messages, and a missing error
    // shows up as a mismatch.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return L"(no error info)";
    Bstr text;
    info->GetDescription(text.put());
    return text.str();
}

datasource::CRyDataSource* Object(IRyDataSource* dataSource) {
    return static_cast<datasource::CRyDataSource*>(dataSource);
}

class DataSourceListTest : public DataSourceFixture {};

TEST_F(DataSourceListTest, InitializeListsADataSourceOnceAndTerminateOrReleaseTakesItOut) {
    ComPtr<IRyDataSource> first = NewDataSource();
    ComPtr<IRyDataSource> second = NewDataSource();
    // The list belongs to the whole process, so the sizes below are measured against what it held
    // at this point and not against fixed numbers.
    const size_t before = datasource::g_DataSources.Size();
    EXPECT_FALSE(datasource::g_DataSources.Contains(Object(first.get()))) << "not before Initialize";
    EXPECT_EQ(S_OK, LifecycleOf(first.get())->Initialize());
    EXPECT_EQ(S_OK, LifecycleOf(first.get())->Initialize());
    EXPECT_EQ(S_OK, LifecycleOf(second.get())->Initialize());
    // Three calls of Initialize, two of them on the same data source, add 2 entries and not 3.
    EXPECT_EQ(before + 2, datasource::g_DataSources.Size());
    EXPECT_EQ(S_OK, LifecycleOf(first.get())->Terminate());
    EXPECT_FALSE(datasource::g_DataSources.Contains(Object(first.get())));
    EXPECT_EQ(before + 1, datasource::g_DataSources.Size());
    // Released without Terminate: out all the same.
    second.reset();
    EXPECT_EQ(before, datasource::g_DataSources.Size());
    // Stop changes nothing.
    EXPECT_EQ(S_OK, LifecycleOf(first.get())->Stop());
    first.reset();
    ExpectNothingLeft();
}

TEST_F(DataSourceListTest, TheCountsFollowItemsAsTheyComeGoAndChangeKind) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
    const datasource::ItemCounts base = Totals();
    // The numbers are differences from base, connected items first and internal variables second:
    // (2, 1) means two more connected items and one more internal variable than at the start.
    auto expectCounts = [&](long connected, long internal, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(base.connected + connected, Totals().connected);
        EXPECT_EQ(base.internal + internal, Totals().internal);
    };
    ComPtr<IRyDataItem> a, b;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"A").get(), Bstr(L"Dev.A").get(), 0, a.put()));
    ASSERT_EQ(S_OK, items->Add(Bstr(L"B").get(), Bstr(L"").get(), 0, b.put()));
    expectCounts(0, 0, "a data source that is not initialised counts for nothing");
    ASSERT_EQ(S_OK, LifecycleOf(dataSource.get())->Initialize());
    expectCounts(1, 1, "initialised: its items join");

    ASSERT_EQ(S_OK, b->put_ItemID(Bstr(L"Dev.B").get()));
    expectCounts(2, 0, "an internal variable given an ItemID");
    ASSERT_EQ(S_OK, a->put_ItemID(Bstr(L"").get()));
    expectCounts(1, 1, "a connected item whose ItemID is taken away");

    // An add that the collection takes back (an ItemID the item refuses).
    ComPtr<IRyDataItem> refused;
    // The length of 5 keeps the null character inside the ItemID: D, e, v, null, C. Without it the
    // text would end at Dev, and nothing would be left to refuse.
    EXPECT_TRUE(FAILED(items->Add(Bstr(L"C").get(), Bstr(L"Dev\0C", 5).get(), 0, refused.put())));
    expectCounts(1, 1, "an add that failed");

    // A host-made item inserted with the data source as its parent.
    ComPtr<IRyDataItem> hostMade = NewCountingItem(L"D", L"");
    ASSERT_EQ(S_OK, hostMade->put_RYDataSource(dataSource.get()));
    ASSERT_EQ(S_OK, items->Insert(hostMade.get()));
    expectCounts(1, 2, "inserted");
    ASSERT_EQ(S_OK, hostMade->put_ItemID(Bstr(L"Dev.D").get()));
    expectCounts(2, 1, "the inserted item given an ItemID");

    // By now A is the only internal variable, since its ItemID was taken away and D has been given
    // one. Removing it takes the counts from (2, 1) to (2, 0); B and D stay.
    ASSERT_EQ(S_OK, items->Remove(Variant(L"A")));
    expectCounts(2, 0, "removed");
    ASSERT_EQ(S_OK, a->put_ItemID(Bstr(L"Dev.A").get()));
    expectCounts(2, 0, "an item no longer in the collection counts for nothing");

    ASSERT_EQ(S_OK, items->Clear());
    expectCounts(0, 0, "cleared");
    // Clear must leave the collection tied to the counts, so four new connected items have to show
    // up as (4, 0).
    ASSERT_EQ(S_OK, AddItems(items.get(), L"New", 4, true));
    expectCounts(4, 0, "added after clearing");
    ASSERT_EQ(S_OK, LifecycleOf(dataSource.get())->Terminate());
    expectCounts(0, 0, "terminated");
}

class ItemLimits : public DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        CountingDataItem::s_created = 0;
    }
};

TEST_F(ItemLimits, EveryDataSourceStartsWithTheLimitOf2048) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    EXPECT_EQ(2048, Object(dataSource.get())->MaxDataItems());
}

TEST_F(ItemLimits, DesignModeAndAHostWithoutSiteSkipTheLimits) {
    for (bool withSite : {false, true}) {
        SCOPED_TRACE(withSite ? "design mode" : "no client site");
        ComPtr<IRyDataSource> dataSource = NewDataSource();
        if (withSite) SetSite(dataSource.get(), host->Site());
        ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
        // One more than the limit of 2048 in both kinds, so a check made in either of these modes
        // would show up as a box or a failure.
        InsertCountingItems(items.get(), 2049, 2049);
        EXPECT_EQ(S_OK, LifecycleOf(dataSource.get())->Initialize());
        EXPECT_TRUE(s_boxes.empty());
        EXPECT_EQ(0, CountingDataItem::s_created) << "nothing is created in design mode";
        EXPECT_TRUE(Object(dataSource.get())->CanAddConnectedItem());
        EXPECT_TRUE(Object(dataSource.get())->CanAddUnconnectedItem());
        if (withSite) SetSite(dataSource.get(), nullptr);
    }
}

struct LimitCase {
    const char* name;
    int internal;
    int connected;
    // Whether the host offers its IDE service. With it the box has an owner and the program can be
    // closed; without it Initialize has to answer E_FAIL.
    bool ide;
    const wchar_t* text;  // the box shown, or none
    HRESULT result;
    int closeProgramCalls;
    int itemsCreatedOneByOne;
};

// The limit is inclusive: 2048 of a kind pass and 2049 do not. With both kinds over, the one box
// names the internal variables. With 2049 internal variables and no host to close, not even the 5
// connected items are created; with 2049 connected ones, 2048 are created and the last is left
// out.
const LimitCase kLimitCases[] = {
    {"both kinds exactly at the limit", 2048, 2048, true, nullptr, S_OK, 0, 0},
    {"both kinds over, host closes the program", 2049, 2049, true, kTooManyInternal, S_OK, 1, 0},
    {"connected items over, host closes the program", 0, 2049, true, kTooManyConnected, S_OK, 1, 0},
    // Nobody closes the program: what does not fit is not created, and Initialize fails.
    {"internal variables over, no host to close", 2049, 5, false, kTooManyInternal, E_FAIL, 0, 0},
    {"connected items over, no host to close", 3, 2049, false, kTooManyConnected, E_FAIL, 0, 2048},
};

TEST_F(ItemLimits, InitializeInRunModeHoldsEachKindToTheLimit) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        s_boxes.clear();
        CountingDataItem::s_created = 0;
        testfakes::FakeDesignerHost::Ptr runHost = testfakes::FakeDesignerHost::Create();
        // The handle need not belong to a real window, as the test only compares it with the owner
        // recorded for the box.
        runHost->ide->mainWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x5151));
        // A pointer of the test's own, because the next line may take the service away from the
        // host while closeProgramCalls is still read at the end of the turn.
        testfakes::FakeIDEService::Ptr ide = runHost->ide;
        if (!c.ide) runHost->ide.reset();
        ComPtr<IRyDataSource> dataSource = NewDataSource();
        SetSite(dataSource.get(), runHost->Site());
        InsertCountingItems(ItemsOf(dataSource.get()).get(), c.internal, c.connected);
        // Run mode starts after the filling, so it is Initialize that meets the surplus and not
        // the inserts.
        runHost->userMode = true;

        // Drops an error left on the thread by an earlier turn, so that ErrorText below can only
        // report what Initialize has set.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(c.result, LifecycleOf(dataSource.get())->Initialize());
        if (!c.text) {
            EXPECT_TRUE(s_boxes.empty());
        } else {
            ASSERT_EQ(1u, s_boxes.size());
            EXPECT_EQ(c.text, s_boxes[0].text);
            EXPECT_EQ(L"Error", s_boxes[0].caption);
            EXPECT_EQ(static_cast<UINT>(MB_OK), s_boxes[0].type);
            EXPECT_EQ(c.ide ? ide->mainWindow : nullptr, s_boxes[0].owner) << "owned by the IDE's main window";
        }
        if (FAILED(c.result)) {
            // Cuts the expected text before its line feed: "Too many DatatItems !" stays, and the
            // words about closing the program go, as in these cases nobody closes it.
            EXPECT_EQ(std::wstring(c.text).substr(0, std::wstring(c.text).find(L'\n')), ErrorText());
        }
        EXPECT_EQ(c.closeProgramCalls, ide->closeProgramCalls);
        EXPECT_EQ(c.itemsCreatedOneByOne, CountingDataItem::s_created);
        // Takes this case's items out of the process-wide counts; left in, they would put the next
        // case over the limit.
        LifecycleOf(dataSource.get())->Terminate();
        SetSite(dataSource.get(), nullptr);
    }
    ExpectNothingLeft();
}

TEST_F(ItemLimits, AFullKindRefusesOneMoreItemOfThatKindOnly) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    SetSite(dataSource.get(), host->Site());
    ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
    ASSERT_EQ(S_OK, AddItems(items.get(), L"Tag", 2048, true));
    ASSERT_EQ(S_OK, LifecycleOf(dataSource.get())->Initialize());
    // Initialize has run in design mode with exactly 2048 connected items. From here the limit
    // applies to whatever is added.
    host->userMode = true;
    EXPECT_FALSE(Object(dataSource.get())->CanAddConnectedItem());
    EXPECT_TRUE(Object(dataSource.get())->CanAddUnconnectedItem());

    // The item's own ItemID decides which limit it meets. This one is connected and would be
    // number 2049; the next has no ItemID, and the internal variables still have room.
    EXPECT_EQ(DISP_E_EXCEPTION, items->Insert(NewCountingItem(L"OneMore", L"Dev.OneMore").get()));
    EXPECT_EQ(L"Failed to set ItemID! '\n' You have reached the max number of connected DataItems ", ErrorText());
    EXPECT_EQ(S_OK, items->Insert(NewCountingItem(L"Variable", L"").get()));
    LifecycleOf(dataSource.get())->Terminate();
    SetSite(dataSource.get(), nullptr);
}

TEST_F(ItemLimits, TheLimitsCountTheItemsOfEveryInitialisedDataSource) {
    ComPtr<IRyDataSource> first = NewDataSource();
    ComPtr<IRyDataSource> second = NewDataSource();
    ComPtr<IRyDataSource> notInitialised = NewDataSource();
    // 2000 and 49 connected items are each far below 2048, but together they make 2049, one too
    // many. Only a count over both data sources can find that.
    ASSERT_EQ(S_OK, AddItems(ItemsOf(first.get()).get(), L"First", 2000, true));
    ASSERT_EQ(S_OK, AddItems(ItemsOf(second.get()).get(), L"Second", 49, true));
    ASSERT_EQ(S_OK, AddItems(ItemsOf(notInitialised.get()).get(), L"Other", 100, true));
    ASSERT_EQ(S_OK, LifecycleOf(first.get())->Initialize());
    // Only the second data source gets a site. The first has none, so its Initialize is not held
    // to the limits.
    SetSite(second.get(), host->Site());
    host->userMode = true;

    ASSERT_EQ(S_OK, LifecycleOf(second.get())->Initialize());
    ASSERT_EQ(1u, s_boxes.size()) << "2000 + 49 connected items";
    EXPECT_EQ(kTooManyConnected, s_boxes[0].text);
    EXPECT_EQ(1, host->ide->closeProgramCalls);

    // Once the first has terminated, its items count no more.
    s_boxes.clear();
    ASSERT_EQ(S_OK, LifecycleOf(first.get())->Terminate());
    // Initialize checks again on a repeated call. With the first data source's 2000 items gone, 49
    // connected items count, and no box appears.
    ASSERT_EQ(S_OK, LifecycleOf(second.get())->Initialize());
    EXPECT_TRUE(s_boxes.empty());
    LifecycleOf(second.get())->Terminate();
    SetSite(second.get(), nullptr);
}

}  // namespace
}  // namespace datasourcetest
