// The data source as a host reaches it through COM, from the registered module:
// creation by ProgID and by the module's class ids, aggregation, the interfaces
// and connection points it answers, and the events its items raise.
#include <ocidl.h>
#include <olectl.h>

#include "DataSourceTestSupport.h"
#include "RegisteredModule.h"
#include "RyDataSource2.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"
#include "typeinfo/ProvideDynamicClassInfo.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

// {7433D1BF-4107-11D4-BAA4-0020AF53FF43}: the data source under the module's second class id.
const CLSID kSecondClsid = {0x7433d1bf, 0x4107, 0x11d4, {0xba, 0xa4, 0x00, 0x20, 0xaf, 0x53, 0xff, 0x43}};
// {C4EDD7E4-10D5-48d7-B98F-97E4928A3E64}: registered by the data-source script, served by no row.
const CLSID kUnservedClsid = {0xc4edd7e4, 0x10d5, 0x48d7, {0xb9, 0x8f, 0x97, 0xe4, 0x92, 0x8a, 0x3e, 0x64}};

// Adds nothing to RegisteredModule; it only gives the tests below a suite name of their own.
class DataSourceCom : public RegisteredModule {};

// Proves that a data source is usable, not merely created, by adding one item and finding it again
// by name. The data source must come in without items, since the count is expected to be exactly 1
// afterwards. The item stays in it, and the aggregation test reads it back by index. A failed
// ASSERT leaves only this helper, so the calling test runs on.
void ExpectWorkingItems(IRyDataSource* dataSource) {
    ComPtr<IRyDataItems> items;
    ASSERT_EQ(S_OK, dataSource->get_DataItems(items.put()));
    ASSERT_TRUE(items);
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Level").get(), Bstr(L"Tank.Level").get(), 0, item.put()));
    long count = 0;
    EXPECT_EQ(S_OK, items->get_Count(&count));
    EXPECT_EQ(1, count);
    ComPtr<IRyDataItem> found;
    ASSERT_EQ(S_OK, items->get_Item(Variant(L"Level"), found.put()));
    // Compares COM identity rather than pointer values, as two interface pointers to one object
    // may differ.
    EXPECT_TRUE(platform::SameObject(found.get(), item.get()));
    Bstr itemId;
    EXPECT_EQ(S_OK, found->get_ItemID(itemId.put()));
    EXPECT_EQ(L"Tank.Level", itemId.str());
}

TEST_F(DataSourceCom, BothProgIdsCreateDataSourcesWhoseItemsWork) {
    for (const wchar_t* progId : {L"Quarvix.RyDataSource.1", L"Quarvix.RyDataSource"}) {
        SCOPED_TRACE(std::wstring(progId) == L"Quarvix.RyDataSource" ? "version-independent ProgID" : "ProgID");
        CLSID clsid;
        ASSERT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        // Both names have to lead to the one class id, so a host that stored either of them gets
        // the same class.
        EXPECT_TRUE(IsEqualCLSID(CLSID_RYDataSource, clsid));
        ComPtr<IRyDataSource> dataSource;
        ASSERT_EQ(S_OK, CreateByProgId(progId, IID_IRyDataSource, dataSource.put_void()));
        ExpectWorkingItems(dataSource.get());
    }
}

TEST_F(DataSourceCom, TheSecondClassIdCreatesDataSourcesAndTheUnservedOneNothing) {
    ComPtr<IClassFactory> factory;
    // Asks the module's entry point directly, so creating from the second class id does not depend
    // on a registry lookup.
    ASSERT_EQ(S_OK, DllGetClassObject(kSecondClsid, IID_IClassFactory, factory.put_void()));
    ComPtr<IRyDataSource> dataSource;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IRyDataSource, dataSource.put_void()));
    ExpectWorkingItems(dataSource.get());

    // The script registers this id for the module, but no row of it serves it.
    ComPtr<IUnknown> nothing;
    // The exact code matters: an id missing from the registry would give REGDB_E_CLASSNOTREG,
    // while this one shows that the id was found and the class then refused.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              CoCreateInstance(kUnservedClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nothing.put_void()));
    EXPECT_FALSE(nothing);
}

TEST_F(DataSourceCom, DllCanUnloadNowFollowsTheDataSourceAndEverythingItMade) {
    // The baseline: with an object left over from elsewhere, the S_FALSE results below would prove
    // nothing about this data source.
    ASSERT_EQ(S_OK, DllCanUnloadNow());
    ComPtr<IRyDataSource> dataSource;
    ASSERT_EQ(S_OK, CreateByProgId(L"Quarvix.RyDataSource.1", IID_IRyDataSource, dataSource.put_void()));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    ComPtr<IRyDataItems> items;
    ASSERT_EQ(S_OK, dataSource->get_DataItems(items.put()));
    ASSERT_EQ(S_OK, AddItems(items.get(), L"Tag", 5, true));
    ComPtr<IRyDataItem> kept;
    ASSERT_EQ(S_OK, items->get_Item(Variant(2L), kept.put()));
    // The collection and the data source are both let go before the next check, which leaves
    // `kept` as the one reference of the test that can hold the module.
    items.reset();
    // Released without Terminate: only the item the host still holds is alive.
    dataSource.reset();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    kept.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// A host object that aggregates a data source, as a designer's extender does.
class Extender final : public IUnknown {
public:
    // Answers IUnknown with itself and passes every other interface on to the aggregated object.
    // Until `inner` is set there is nothing to ask, so only IUnknown succeeds.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // No AddRef here: the inner object counts the reference it hands out, and under
        // aggregation its interfaces other than its own IUnknown count on this object.
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // The last release drops the inner object and then deletes this one, so an Extender must be
    // created with new. Zero is returned as a literal because `refs` is gone after the delete.
    STDMETHOD_(ULONG, Release)() override {
        if (--refs == 0) {
            inner.reset();
            delete this;
            return 0;
        }
        return refs;
    }
    // Starts at 1 for the creator, whose reference the test gives back with an explicit Release.
    ULONG refs = 1;
    // The aggregated object's own IUnknown, which does not delegate to the outer object. Holding
    // it keeps the data source alive without a reference cycle.
    ComPtr<IUnknown> inner;
};

TEST_F(DataSourceCom, AHostCanAggregateTheDataSource) {
    auto* outer = new Extender;
    // COM lets an aggregating caller ask only for IUnknown at creation; the other interfaces are
    // fetched through the outer object afterwards.
    ASSERT_EQ(S_OK, CreateByProgId(L"Quarvix.RyDataSource.1", IID_IUnknown, outer->inner.put_void(), outer));
    {
        // These pointers live in a block of their own because their references count on the outer
        // object. Any still held at the final Release would keep `refs` above zero.
        ComPtr<IRyDataSource> dataSource;
        ASSERT_EQ(S_OK, outer->QueryInterface(IID_IRyDataSource, dataSource.put_void()));
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, dataSource->QueryInterface(IID_IUnknown, identity.put_void()));
        EXPECT_EQ(static_cast<IUnknown*>(outer), identity.get()) << "the outer object is the identity";
        ExpectWorkingItems(dataSource.get());
        ComPtr<IRyDataItems> items;
        ASSERT_EQ(S_OK, dataSource->get_DataItems(items.put()));
        ComPtr<IRyDataItem> item;
        // The item that ExpectWorkingItems left behind; numeric indexes start at 1.
        ASSERT_EQ(S_OK, items->get_Item(Variant(1L), item.put()));
        ComPtr<IDispatch> parent;
        ASSERT_EQ(S_OK, item->get_Parent(parent.put()));
        EXPECT_TRUE(platform::SameObject(parent.get(), outer)) << "an item's parent is the whole object";
    }
    // The block's pointers are gone, but the extender still holds the data source through `inner`.
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    outer->Release();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(DataSourceCom, ItAnswersItsTwentyInterfacesAndNotTheOnesItLeavesOut) {
    ComPtr<IUnknown> dataSource;
    ASSERT_EQ(S_OK, CreateByProgId(L"Quarvix.RyDataSource.1", IID_IUnknown, dataSource.put_void()));
    const IID* answered[] = {
        &IID_IRyDataSource,     &IID_IDispatch,          &IID_IViewObjectEx,
        &IID_IViewObject2,      &IID_IViewObject,        &IID_IOleInPlaceObjectWindowless,
        &IID_IOleInPlaceObject, &IID_IOleWindow,         &IID_IOleInPlaceActiveObject,
        &IID_IOleControl,       &IID_IOleObject,         &IID_IQuickActivate,
        &IID_IDataObject,       &IID_IConnectionPointContainer, &IID_IPersist,
        &IID_IPersistStreamInit, &IID_IPersistPropertyBag, &IID_IProvideDynamicClassInfo,
        &IID_IProvideClassInfo2, &IID_IRYObject,
    };
    int index = 0;
    for (const IID* iid : answered) {
        // The number is the zero-based place in the array, so "interface 3" in a failure means
        // IID_IViewObject2.
        SCOPED_TRACE(testing::Message() << "interface " << index++);
        // Each interface derives from IUnknown, so this one pointer type can hold any of them as
        // long as only IUnknown's methods are called.
        ComPtr<IUnknown> part;
        EXPECT_EQ(S_OK, dataSource->QueryInterface(*iid, part.put_void()));
        ComPtr<IUnknown> identity;
        ASSERT_TRUE(part);
        // COM's identity rule: asking any interface for IUnknown must give the same pointer as the
        // one from creation.
        part->QueryInterface(IID_IUnknown, identity.put_void());
        EXPECT_EQ(dataSource.get(), identity.get());
    }
    // Close relatives of answered interfaces are refused too: IProvideClassInfo although
    // IProvideClassInfo2, which derives from it, is answered, and IPersistStream although
    // IPersistStreamInit is.
    const IID* refused[] = {&IID_ISupportErrorInfo, &IID_ISpecifyPropertyPages, &IID_IProvideClassInfo,
                            &IID_IPersistStream};
    for (const IID* iid : refused) {
        ComPtr<IUnknown> part;
        EXPECT_EQ(E_NOINTERFACE, dataSource->QueryInterface(*iid, part.put_void()));
        EXPECT_FALSE(part);
    }
}

TEST_F(DataSourceCom, ItsConnectionPointsAreItsEventsThenPropertyNotifications) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(S_OK, CreateByProgId(L"Quarvix.RyDataSource.1", IID_IConnectionPointContainer, container.put_void()));
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.put()));
    std::vector<IID> order;
    // Fetches one point at a time until the enumerator has no more, so `order` keeps the sequence
    // in which the container lists them.
    for (;;) {
        ComPtr<IConnectionPoint> point;
        ULONG fetched = 0;
        if (points->Next(1, point.put(), &fetched) != S_OK || fetched != 1) break;
        IID iid;
        ASSERT_EQ(S_OK, point->GetConnectionInterface(&iid));
        order.push_back(iid);
    }
    ASSERT_EQ(2u, order.size());
    EXPECT_TRUE(IsEqualIID(DIID_DRyDataSource, order[0]));
    EXPECT_TRUE(IsEqualIID(IID_IPropertyNotifySink, order[1]));
}

TEST_F(DataSourceCom, AnItemsNewRawValueReachesValuesChangeWithTheThreeArrays) {
    ComPtr<IRyDataSource> dataSource;
    ASSERT_EQ(S_OK, CreateByProgId(L"Quarvix.RyDataSource.1", IID_IRyDataSource, dataSource.put_void()));
    ComPtr<IConnectionPointContainer> container = dataSource.query<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID_DRyDataSource, point.put()));
    RecordingSink::Ptr sink = RecordingSink::Create();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(sink.get()), &cookie));

    ComPtr<IRyDataItems> items;
    ASSERT_EQ(S_OK, dataSource->get_DataItems(items.put()));
    ComPtr<IRyDataItem> item;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Level").get(), Bstr(L"Tank.Level").get(), 0, item.put()));
    // The item's type is set first so that the conversion shows: the raw value goes in as a 4-byte
    // 5 and must arrive in the event as a VT_I2 5.
    ASSERT_EQ(S_OK, item->put_DataType(DT_INTEGER2));
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(5L)));
    LONG itemCookie = 0;
    ASSERT_EQ(S_OK, item->get_Cookie(&itemCookie));

    // Exactly one call: adding the item and setting its type must not raise events of their own.
    ASSERT_EQ(1u, sink->calls.size());
    const RecordingSink::Call& call = sink->calls[0];
    EXPECT_EQ(4, call.dispid);
    ASSERT_EQ(3u, call.args.size());
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, call.args[0].vt);
    EXPECT_EQ(VT_ARRAY | VT_I4, call.args[1].vt);
    EXPECT_EQ(VT_ARRAY | VT_I2, call.args[2].vt);
    for (const Variant& array : call.args) {
        // Starts at -1 so that a failed SafeArrayGetLBound cannot pass for a lower bound of 0.
        LONG lower = -1;
        SafeArrayGetLBound(array.parray, 1, &lower);
        EXPECT_EQ(0, lower);
    }
    std::vector<Variant> values = ArrayElements(call.args[0]);
    std::vector<Variant> cookies = ArrayElements(call.args[1]);
    std::vector<Variant> qualities = ArrayElements(call.args[2]);
    // The arrays run in parallel, entry 0 of each describing the same item, so all three sizes are
    // checked before any element is read.
    ASSERT_EQ(1u, values.size());
    ASSERT_EQ(1u, cookies.size());
    ASSERT_EQ(1u, qualities.size());
    EXPECT_EQ(VT_I2, values[0].vt);
    EXPECT_EQ(5, values[0].iVal);
    EXPECT_EQ(itemCookie, cookies[0].lVal);
    // 0xC0 is the good quality of OPC.
    EXPECT_EQ(0xC0, qualities[0].iVal);

    // Unadvised: the next value reaches no sink.
    ASSERT_EQ(S_OK, point->Unadvise(cookie));
    // A different value, 6 after 5, so the silence cannot come from the value being unchanged.
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(6L)));
    EXPECT_EQ(1u, sink->calls.size());
}

}  // namespace
}  // namespace datasourcetest
