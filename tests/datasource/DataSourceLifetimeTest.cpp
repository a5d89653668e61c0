// A data source's life as hosts drive it: its hidden window and timer, and what
// is left when a host lets go of it, with or without Terminate.
#include <thread>

#include "DataSourceFixture.h"
#include "dataitems/DataItemFactory.h"
#include "datasource/CRyDataSource.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {

// The downcast checks nothing at run time, so the pointer must be the IRyDataSource of a real
// CRyDataSource, as the ones from NewDataSource are. A proxy or another implementation of the
// interface passed here would be undefined behaviour.
HWND DataSourceFixture::WindowOf(IRyDataSource* dataSource) {
    return static_cast<datasource::CRyDataSource*>(dataSource)->MessageWindow();
}

namespace {

class DataSourceLifetime : public DataSourceFixture {};

TEST_F(DataSourceLifetime, ConstructionMakesOneHiddenPopUpWithTheRefreshTimer) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    HWND window = WindowOf(dataSource.get());
    ASSERT_TRUE(IsWindow(window));
    // The count covers the whole thread, so it is 1 only if no earlier test left a window of its
    // own behind.
    EXPECT_EQ(1u, MessageWindowsOfThisThread().size()) << "one window, on the creating thread";
    EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(window, nullptr));
    // The mask keeps three style bits, and equality then asks for WS_POPUP set with WS_CHILD and
    // WS_VISIBLE both clear. Other style bits are ignored.
    EXPECT_EQ(static_cast<LONG>(WS_POPUP), GetWindowLongW(window, GWL_STYLE) & (WS_POPUP | WS_CHILD | WS_VISIBLE));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(100, rect.right - rect.left);
    EXPECT_EQ(100, rect.bottom - rect.top);
    // The refresh timer runs on it with id 1 (killing it proves it was there).
    EXPECT_TRUE(KillTimer(window, 1));
    // This is the only reference, and it is dropped on the thread that made the window, so the
    // window must be gone as soon as reset returns, with no messages pumped.
    dataSource.reset();
    EXPECT_FALSE(IsWindow(window));
    ExpectNothingLeft();
}

TEST_F(DataSourceLifetime, ClosingTheWindowLeavesItAlive) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    HWND window = WindowOf(dataSource.get());
    // SendMessageW returns only after the window procedure has dealt with the message. The default
    // handling of WM_CLOSE destroys the window, so the window lives on only if its own procedure
    // keeps the message from getting there.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    dataSource.reset();
    ExpectNothingLeft();
}

// A host's sink for an item's events that keeps what the item hands out as its
// data source, as a handler that later calls the data source would.
class ParentKeepingSink : public RecordingSink {
public:
    // Filled by the test from the item itself and not cleared by it. Once the item also holds this
    // sink through Advise, these two fields close a ring from item to sink and back towards the
    // data source.
    ComPtr<IDispatch> parent;
    ComPtr<IRyDataSource> dataSource;
};

// Every way a host may use a data source before letting it go without Terminate.
struct Usage {
    // Shown as the trace of a failure, so that it tells which usage of the table was running.
    const char* name;
    // A plain function pointer: the lambdas in the table capture nothing and get all they need as
    // arguments. It returns void because the ASSERT macros need that, and a failed ASSERT leaves
    // only the lambda, so the test still goes on to release the data source.
    void (*use)(DataSourceFixture& fixture, IRyDataSource* dataSource, testfakes::FakeDesignerHost* host);
};

// Leaves six items, three from each call, in a collection that was empty.
// AHostKeepingTheCollectionKeepsOnlyTheCollection relies on that number.
void AddSomeItems(IRyDataSource* dataSource) {
    ComPtr<IRyDataItems> items;
    ASSERT_EQ(S_OK, dataSource->get_DataItems(items.put()));
    ASSERT_EQ(S_OK, AddItems(items.get(), L"Connected", 3, true));
    ASSERT_EQ(S_OK, AddItems(items.get(), L"Internal", 3, false));
}

const Usage kUsages[] = {
    {"items, no site", [](DataSourceFixture&, IRyDataSource* ds, testfakes::FakeDesignerHost*) { AddSomeItems(ds); }},
    {"site, InitNew, items, Initialize in run mode",
     [](DataSourceFixture&, IRyDataSource* ds, testfakes::FakeDesignerHost* host) {
         // Set before the site is handed over, so the data source can find nothing but run mode
         // when it asks.
         host->userMode = true;
         ComPtr<IOleObject> ole;
         ASSERT_EQ(S_OK, ds->QueryInterface(IID_IOleObject, ole.put_void()));
         ASSERT_EQ(S_OK, ole->SetClientSite(host->Site()));
         ComPtr<IPersistPropertyBag> persist;
         ASSERT_EQ(S_OK, ds->QueryInterface(IID_IPersistPropertyBag, persist.put_void()));
         ASSERT_EQ(S_OK, persist->InitNew());
         AddSomeItems(ds);
         ComPtr<IRYObject> lifecycle;
         ASSERT_EQ(S_OK, ds->QueryInterface(IID_IRYObject, lifecycle.put_void()));
         // The results are not checked here: the case is about what remains after a started data
         // source is let go without Terminate, whatever these two calls answer.
         lifecycle->Initialize();
         lifecycle->Start();
     }},
    {"an item the host made and gave the data source itself",
     [](DataSourceFixture&, IRyDataSource* ds, testfakes::FakeDesignerHost*) {
         ComPtr<IRyDataItem> item;
         ASSERT_EQ(S_OK, dataitems::CreateRyDataItem(nullptr, IID_IRyDataItem, item.put_void()));
         ASSERT_EQ(S_OK, item->put_Name(Bstr(L"HostMade").get()));
         // The item now refers to the data source, and Insert puts the same item into that data
         // source's collection. The two must not keep each other alive once the host's references
         // are gone.
         ASSERT_EQ(S_OK, item->put_RYDataSource(ds));
         ComPtr<IRyDataItems> items;
         ASSERT_EQ(S_OK, ds->get_DataItems(items.put()));
         ASSERT_EQ(S_OK, items->Insert(item.get()));
     }},
    {"an event sink that holds the items",
     [](DataSourceFixture&, IRyDataSource* ds, testfakes::FakeDesignerHost*) {
         AddSomeItems(ds);
         ComPtr<IConnectionPointContainer> points;
         ASSERT_EQ(S_OK, ds->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
         ComPtr<IConnectionPoint> point;
         ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_DRyDataSource, point.put()));
         RecordingSink::Ptr sink = RecordingSink::Create();
         DWORD cookie = 0;
         // The cookie is dropped and Unadvise is never called, so the connection point still holds
         // the sink when the data source is released. Letting go of it is left to the data source.
         ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(sink.get()), &cookie));
         ComPtr<IRyDataItems> items;
         ASSERT_EQ(S_OK, ds->get_DataItems(items.put()));
         ComPtr<IRyDataItem> item;
         ASSERT_EQ(S_OK, items->get_Item(Variant(1L), item.put()));
         ASSERT_EQ(S_OK, item->SetRawValue(Variant(7L)));
         // Proves that an event did reach the sink. Without one, the sink would hold nothing of
         // the items and the case would pass without testing anything.
         ASSERT_FALSE(sink->calls.empty());
     }},
    {"an item's event sink that keeps the item's parent",
     [](DataSourceFixture&, IRyDataSource* ds, testfakes::FakeDesignerHost*) {
         AddSomeItems(ds);
         ComPtr<IRyDataItems> items;
         ASSERT_EQ(S_OK, ds->get_DataItems(items.put()));
         ComPtr<IRyDataItem> item;
         ASSERT_EQ(S_OK, items->get_Item(Variant(1L), item.put()));
         platform::ComObject<ParentKeepingSink>* sink = nullptr;
         ASSERT_EQ(S_OK, platform::ComObject<ParentKeepingSink>::CreateInstance(&sink));
         // Owns a reference while the lambda runs. The raw pointer stays in use because the test
         // fills the sink's own fields through it.
         ComPtr<platform::ComObject<ParentKeepingSink>> held(sink);
         ASSERT_EQ(S_OK, item->get_Parent(sink->parent.put()));
         ASSERT_EQ(S_OK, item->get_RYDataSource(sink->dataSource.put()));
         ASSERT_TRUE(sink->parent && sink->dataSource);
         ComPtr<IConnectionPointContainer> points;
         ASSERT_EQ(S_OK, item->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
         ComPtr<IConnectionPoint> point;
         ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID__IRyDataItemEvents, point.put()));
         DWORD cookie = 0;
         // From here the item holds the sink and the sink holds what the item gave out as its data
         // source. Were those plain counted references to the data source, the ring data source,
         // collection, item, sink, data source would never be freed.
         ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(sink), &cookie));
         ASSERT_EQ(S_OK, item->SetRawValue(Variant(7L)));
         ASSERT_FALSE(sink->calls.empty());
     }},
};

TEST_F(DataSourceLifetime, ReleasedWithoutTerminateItLeavesNothingBehind) {
    for (const Usage& usage : kUsages) {
        SCOPED_TRACE(usage.name);
        // A new host for each usage, so that a mode set by one, such as userMode, does not reach
        // the next.
        testfakes::FakeDesignerHost::Ptr siteHost = testfakes::FakeDesignerHost::Create();
        ComPtr<IRyDataSource> dataSource = NewDataSource();
        usage.use(*this, dataSource.get(), siteHost.get());
        // What a host that closes without Terminate does: it lets go of its reference.
        ComPtr<IOleObject> ole;
        dataSource->QueryInterface(IID_IOleObject, ole.put_void());
        if (ole) ole->SetClientSite(nullptr);
        // This is a reference to the data source as well. It has to go first, or the reset below
        // would not be the last release.
        ole.reset();
        dataSource.reset();
        siteHost.reset();
        // Compares with the counts taken in SetUp, inside the loop, so a leak first shows under
        // the usage that caused it.
        ExpectNothingLeft();
    }
}

TEST_F(DataSourceLifetime, AnItemTheHostKeepsOutlivesItsDataSourceButReachesItNoMore) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Kept").get(), Bstr(L"").get(), 0, item.put()));
    ComPtr<IRyDataSource> parent;
    ASSERT_EQ(S_OK, item->get_RYDataSource(parent.put()));
    // The collection and the parent are let go too, which leaves the item as the only thing the
    // host still holds.
    items.reset();
    parent.reset();
    dataSource.reset();
    EXPECT_TRUE(MessageWindowsOfThisThread().empty());

    // The item still answers with an object and not with null, but a call on that object fails
    // with RPC_E_DISCONNECTED. Code that holds such a reference must therefore check the result of
    // each call, as a null check tells it nothing.
    ASSERT_EQ(S_OK, item->get_RYDataSource(parent.put()));
    ASSERT_TRUE(parent);
    Bstr name;
    EXPECT_EQ(RPC_E_DISCONNECTED, parent->get_ServerName(name.put()));
    // The item itself goes on working, without its data source's events.
    EXPECT_EQ(S_OK, item->SetRawValue(Variant(3L)));
    parent.reset();
    item.reset();
    ExpectNothingLeft();
}

TEST_F(DataSourceLifetime, AnItemsParentIsTheDataSourceItself) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Level").get(), Bstr(L"Tank.Level").get(), 0, item.put()));
    ComPtr<IDispatch> parent;
    ASSERT_EQ(S_OK, item->get_Parent(parent.put()));
    // Holds although the parent does not keep the data source alive, as the test above shows:
    // while the data source lives, what the item hands out must pass for the same COM object.
    EXPECT_TRUE(platform::SameObject(parent.get(), dataSource.get()));
    // Installed nowhere: the name is kept all the same.
    ASSERT_EQ(CO_E_CLASSSTRING, dataSource->put_ServerName(Bstr(L"Sim.Server.1").get()));
    ComPtr<IRyDataSource> viaItem;
    ASSERT_EQ(S_OK, item->get_RYDataSource(viaItem.put()));
    Bstr name;
    ASSERT_EQ(S_OK, viaItem->get_ServerName(name.put()));
    EXPECT_EQ(L"Sim.Server.1", name.str());
    ComPtr<IRyDataItems> itemsViaItem;
    ASSERT_EQ(S_OK, viaItem->get_DataItems(itemsViaItem.put()));
    EXPECT_TRUE(platform::SameObject(itemsViaItem.get(), items.get()));
    // Scripts reach the data source's members through the parent's IDispatch.
    DISPID dispid = 0;
    // GetIDsOfNames takes an array of non-const strings, hence the cast; the name is input only.
    LPOLESTR member = const_cast<LPOLESTR>(L"ServerName");
    ASSERT_EQ(S_OK, parent->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &dispid));
    DISPPARAMS none{};
    Variant result;
    ASSERT_EQ(S_OK, parent->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result.put(),
                                   nullptr, nullptr));
    EXPECT_EQ(L"Sim.Server.1", std::wstring(result.bstrVal));
}

TEST_F(DataSourceLifetime, ReleasedOnAnotherThreadItsWindowGoesWithItsThreadsNextMessages) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    AddSomeItems(dataSource.get());
    HWND window = WindowOf(dataSource.get());
    // The last reference goes on the second thread, but Windows lets only the thread that created
    // a window destroy it. The release therefore has to hand that work over to this thread.
    std::thread releaser([&] { dataSource.reset(); });
    // Waiting here handles no messages, so a release that waited for this thread to answer would
    // hang the test. After the join the request is already queued, and PumpMessages can carry it
    // out.
    releaser.join();
    PumpMessages();
    EXPECT_FALSE(IsWindow(window));
    ExpectNothingLeft();
}

TEST_F(DataSourceLifetime, TerminateEmptiesTheCollectionAndLeavesTheList) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    AddSomeItems(dataSource.get());
    ComPtr<IRYObject> lifecycle = LifecycleOf(dataSource.get());
    EXPECT_EQ(S_OK, lifecycle->Initialize());
    EXPECT_TRUE(datasource::g_DataSources.Contains(static_cast<datasource::CRyDataSource*>(dataSource.get())));
    EXPECT_EQ(S_OK, lifecycle->Terminate());
    EXPECT_FALSE(datasource::g_DataSources.Contains(static_cast<datasource::CRyDataSource*>(dataSource.get())));
    // Asked for only after Terminate, which shows that the data source still hands out its
    // collection then, though emptied.
    ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
    ASSERT_TRUE(items) << "the collection stays until the end";
    // Starts at a value no count can have, so the 0 expected below must have been written by
    // get_Count.
    long count = -1;
    EXPECT_EQ(S_OK, items->get_Count(&count));
    EXPECT_EQ(0, count);
    // Between Terminate and the last release the window lives on.
    EXPECT_EQ(1u, MessageWindowsOfThisThread().size());
    items.reset();
    lifecycle.reset();
    dataSource.reset();
    ExpectNothingLeft();
}

TEST_F(DataSourceLifetime, AHostKeepingTheCollectionKeepsOnlyTheCollection) {
    ComPtr<IRyDataSource> dataSource = NewDataSource();
    AddSomeItems(dataSource.get());
    ComPtr<IRyDataItems> items = ItemsOf(dataSource.get());
    // No Terminate came before this, so the collection is not emptied: its items stay with the
    // host's reference.
    dataSource.reset();
    EXPECT_TRUE(MessageWindowsOfThisThread().empty());
    // Still a working collection, with no data source to tell.
    ComPtr<IRyDataItem> item;
    EXPECT_EQ(S_OK, items->Add(Bstr(L"Later").get(), Bstr(L"Later.Id").get(), 0, item.put()));
    long count = 0;
    EXPECT_EQ(S_OK, items->get_Count(&count));
    // The six of AddSomeItems and the one added after the data source was gone.
    EXPECT_EQ(7, count);
    // The item and the collection are objects of the module too, so both must be released before
    // the counts can match those of SetUp.
    item.reset();
    items.reset();
    ExpectNothingLeft();
}

}  // namespace
}  // namespace datasourcetest
