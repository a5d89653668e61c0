// The data item as an object: its interfaces, defaults, simple properties, the
// modified mark of its data source and its answers to bad input.
#include <olectl.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataItemFixture.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace dataitems_test {
namespace {

using DataItemObject = DataItemFixture;

// Compares the type exactly before the value, so an I4 1 does not pass for an R4 1. The value is
// converted into a separate variant, which leaves the caller's one as it was.
void ExpectVariant(VARTYPE vt, double value, const VARIANT& actual) {
    ASSERT_EQ(vt, actual.vt);
    Variant asDouble;
    ASSERT_EQ(S_OK, VariantChangeType(&asDouble, const_cast<VARIANT*>(&actual), 0, VT_R8));
    EXPECT_DOUBLE_EQ(value, asDouble.dblVal);
}

// Gain and offset start as I4 and the limits as R8. The types matter because an accepted put can
// change them to R4, as the offset and limit tests show.
TEST_F(DataItemObject, NewItemHasTheDocumentedDefaults) {
    Variant v;
    ASSERT_EQ(S_OK, item->get_Gain(v.put()));
    ExpectVariant(VT_I4, 1, v);
    ASSERT_EQ(S_OK, item->get_Offset(v.put()));
    ExpectVariant(VT_I4, 0, v);
    ASSERT_EQ(S_OK, item->get_MaximumValue(v.put()));
    ExpectVariant(VT_R8, 32767, v);
    ASSERT_EQ(S_OK, item->get_MinimumValue(v.put()));
    ExpectVariant(VT_R8, 0, v);
    ExpectVariant(VT_I4, 0, Value());
    ExpectVariant(VT_I4, 0, Raw());

    // Each variable starts with something other than the expected default, so a getter that
    // returns S_OK without writing its result is noticed.
    SHORT decimals = 0, size = 0, quality = 0;
    LONG rate = 0, dispId = -1;
    RYACTIVETYPE active = ACTIVE_FALSE;
    RYDATATYPE type = DT_BIT;
    VARIANT_BOOL offline = VARIANT_TRUE;
    EXPECT_EQ(S_OK, item->get_Decimals(&decimals));
    EXPECT_EQ(S_OK, item->get_Size(&size));
    EXPECT_EQ(S_OK, item->get_Quality(&quality));
    EXPECT_EQ(S_OK, item->get_UpdateRate(&rate));
    EXPECT_EQ(S_OK, item->get_DispID(&dispId));
    EXPECT_EQ(S_OK, item->get_Active(&active));
    EXPECT_EQ(S_OK, item->get_DataType(&type));
    EXPECT_EQ(S_OK, item->get_Offline(&offline));
    EXPECT_EQ(-1, decimals);
    EXPECT_EQ(1, size);
    EXPECT_EQ(0xC0, quality);
    EXPECT_EQ(200, rate);
    EXPECT_EQ(0, dispId);
    EXPECT_EQ(ACTIVE_AUTO, active);
    EXPECT_EQ(DT_DEFAULT, type);
    EXPECT_EQ(VARIANT_FALSE, offline);

    Bstr name, itemId;
    EXPECT_EQ(S_OK, item->get_Name(name.put()));
    // The two unset texts differ: the name is a null BSTR, while the item ID is an allocated BSTR
    // of length zero.
    EXPECT_TRUE(name.is_null());
    EXPECT_EQ(S_OK, item->get_ItemID(itemId.put()));
    EXPECT_FALSE(itemId.is_null());
    EXPECT_TRUE(itemId.empty());

    ComPtr<IRyDataSource> parent;
    ComPtr<IDispatch> parentDispatch;
    // Having no data source is not an error: both getters succeed and hand out null.
    EXPECT_EQ(S_OK, item->get_RYDataSource(parent.put()));
    EXPECT_EQ(S_OK, item->get_Parent(parentDispatch.put()));
    EXPECT_FALSE(parent);
    EXPECT_FALSE(parentDispatch);
}

// Checks the COM identity rule, by which a query for IUnknown gives the same pointer whichever
// interface it starts from, and pins down which interfaces are refused.
TEST_F(DataItemObject, AnswersItsInterfaceAndTheConnectionPointContainerOnly) {
    ComPtr<IUnknown> unknown, again;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IUnknown, unknown.put_void()));
    EXPECT_EQ(static_cast<IUnknown*>(item.get()), unknown.get());
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    ASSERT_EQ(S_OK, container->QueryInterface(IID_IUnknown, again.put_void()));
    EXPECT_EQ(unknown.get(), again.get());

    // Even IDispatch is refused by QueryInterface, so a caller has to ask for IRyDataItem. The out
    // pointer must be null after a refusal.
    for (const IID* iid : {&IID_IDispatch, &IID_ISupportErrorInfo, &IID_IPersistPropertyBag, &IID_IOleObject,
                           &IID_IProvideClassInfo}) {
        ComPtr<IUnknown> other;
        EXPECT_EQ(E_NOINTERFACE, item->QueryInterface(*iid, other.put_void()));
        EXPECT_FALSE(other);
    }

    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, container->FindConnectionPoint(DIID__IRyDataItemEvents, point.put()));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(DIID_DRyDataSource, point.put()));
    // The item's events, then the renames its collection listens to.
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.put()));
    IConnectionPoint* found[3] = {};
    ULONG fetched = 0;
    // Asks for one more than there are: S_FALSE with two fetched proves that the enumeration ends
    // after the second connection point.
    EXPECT_EQ(S_FALSE, points->Next(3, found, &fetched));
    ASSERT_EQ(2u, fetched);
    // The order is part of the check, as the loop compares position by position.
    const IID* expected[] = {&DIID__IRyDataItemEvents, &IID_IPropertyNotifySink};
    for (ULONG i = 0; i < fetched; ++i) {
        IID iid{};
        found[i]->GetConnectionInterface(&iid);
        EXPECT_TRUE(IsEqualIID(*expected[i], iid)) << i;
        // Next hands out counted references in a plain array, so each one is released by hand.
        found[i]->Release();
    }
}

// An outer object that hands out the item's interface as its own.
class Outer : public IUnknown {
public:
    // Answers IUnknown itself, as the controlling object of an aggregate must, and passes other
    // requests to the inner object. Before the inner object exists there is nothing to pass them
    // to.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            // The pointer handed out carries a reference that the caller releases.
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Just counts and does not delete at zero, because the test keeps this object on the stack.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // The inner object's own IUnknown, obtained at creation. Holding it keeps the inner object
    // alive without raising the outer count.
    ComPtr<IUnknown> inner;
    // Starts at one for the test itself, so a count of one at the end means that nothing else
    // holds the object.
    ULONG refs = 1;
};

// Creates the item inside an outer object, reaches it through that object, and checks that
// identity and reference counts go to the outer one.
TEST_F(DataItemObject, CanBeAggregated) {
    Outer outer;
    // COM requires an aggregated object to be requested as IUnknown; this is the one pointer that
    // does not delegate to the outer object.
    ASSERT_EQ(S_OK, ItemClassFactory()->CreateInstance(&outer, IID_IUnknown, outer.inner.put_void()));
    ComPtr<IRyDataItem> aggregated;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IRyDataItem, aggregated.put_void()));
    ComPtr<IUnknown> identity;
    // Asked through the item's interface, yet the answer must be the outer object: the two have to
    // look like one object to a client.
    ASSERT_EQ(S_OK, aggregated->QueryInterface(IID_IUnknown, identity.put_void()));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.get());
    EXPECT_EQ(S_OK, aggregated->put_Value(Variant(5L)));
    platform::Variant raw;
    EXPECT_EQ(S_OK, aggregated->get_RawValue(raw.put()));
    EXPECT_EQ(5, raw.lVal);
    // The inner object goes last. The other two pointers lead through the aggregate, so they must
    // be released while it still exists.
    identity.reset();
    aggregated.reset();
    outer.inner.reset();
    // Back at the starting count: the references taken on the outer object through the item have
    // been given back.
    EXPECT_EQ(1u, outer.refs);
}

// One put of the gain, with the error description expected and the gain held afterwards.
struct GainCase {
    const char* name;
    Variant value;
    const wchar_t* error;  // null: accepted
    float stored;
};

// Puts each value through automation on an item whose gain is 3, so a refused put shows as 3 still
// being held.
TEST_F(DataItemObject, GainTakesDecimalCommaOrPointAndRefusesZeroAndNonNumbers) {
    // The text with the embedded null would read as 2 if parsing stopped at the null. Its literal
    // is split because \05 would be a single octal escape. The value 1e300 is a valid double but
    // exceeds the float range of about 3.4e38.
    const GainCase cases[] = {
        {"comma", Text(L"2,5"), nullptr, 2.5f},
        {"point", Text(L"2.5"), nullptr, 2.5f},
        {"integer", Variant(4L), nullptr, 4.0f},
        {"zero", Variant(0L), L" Gain = 0 ", 3.0f},
        {"zero as text", Text(L"0"), L" Gain = 0 ", 3.0f},
        {"zero with comma", Text(L"0,0"), L" Gain = 0 ", 3.0f},
        {"no number", Text(L"abc"), L"No support for the datatype", 3.0f},
        {"thousands and decimals", Text(L"1,000.5"), L"No support for the datatype", 3.0f},
        {"embedded null", Text(std::wstring(L"2\0" L"5", 3)), L"No support for the datatype", 3.0f},
        {"beyond a float", Variant(1e300), L"No support for the datatype", 3.0f},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IRyDataItem> fresh = NewItem();
        // Puts 3 instead of relying on the default of 1, so the held gain is already an R4 and
        // differs from the value a new item has.
        ASSERT_EQ(S_OK, fresh->put_Gain(Variant(3L)));
        Automation automation(fresh.get());
        HRESULT hr = automation.Put(L"Gain", c.value);
        if (!c.error) {
            EXPECT_EQ(S_OK, hr);
        } else {
            // Invoke reports a failing property as DISP_E_EXCEPTION; the item's own HRESULT,
            // source and description travel in the exception information.
            EXPECT_EQ(DISP_E_EXCEPTION, hr);
            EXPECT_EQ(E_INVALIDARG, automation.lastScode);
            EXPECT_EQ(std::wstring(L"Quarvix.RyDataItem.1"), automation.lastSource);
            EXPECT_EQ(std::wstring(c.error), automation.lastDescription);
        }
        Variant gain;
        ASSERT_EQ(S_OK, fresh->get_Gain(gain.put()));
        ASSERT_EQ(VT_R4, gain.vt);
        EXPECT_EQ(c.stored, gain.fltVal);
    }
    // Called directly, without automation, the same refusal comes back as the HRESULT itself.
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_Gain(Variant(0.0)), L" Gain = 0 ", IID_IRyDataItem);
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_Offset(Text(L"x")), L"No support for the datatype", IID_IRyDataItem);
}

// A put of the number already held replaces the I4 by an R4 but does not count as a change. Going
// from 0 to -1.5 is a change and marks the data source once.
TEST_F(DataItemObject, OffsetOfTheValueHeldBecomesAFloatWithoutMarkingTheDataSource) {
    ASSERT_EQ(S_OK, item->put_RYDataSource(source.get()));
    ASSERT_EQ(S_OK, item->put_Offset(Variant(0L)));
    Variant offset;
    ASSERT_EQ(S_OK, item->get_Offset(offset.put()));
    ExpectVariant(VT_R4, 0, offset);
    EXPECT_EQ(0, source->modifiedCount);
    ASSERT_EQ(S_OK, item->put_Offset(Text(L"-1,5")));
    ASSERT_EQ(S_OK, item->get_Offset(offset.put()));
    ExpectVariant(VT_R4, -1.5, offset);
    EXPECT_EQ(1, source->modifiedCount);
}

// Unlike the offset, a limit that is put with an equal number keeps its old variant: I4 32767 onto
// R8 32767 leaves the R8. A different number is stored as an R4 and marks the data source.
TEST_F(DataItemObject, LimitsKeepTheirVariantWhileTheirValueStays) {
    ASSERT_EQ(S_OK, item->put_RYDataSource(source.get()));
    Variant limit;
    ASSERT_EQ(S_OK, item->put_MaximumValue(Variant(32767L)));
    ASSERT_EQ(S_OK, item->get_MaximumValue(limit.put()));
    ExpectVariant(VT_R8, 32767, limit);
    EXPECT_EQ(0, source->modifiedCount);
    ASSERT_EQ(S_OK, item->put_MinimumValue(Text(L"-10.5")));
    ASSERT_EQ(S_OK, item->get_MinimumValue(limit.put()));
    ExpectVariant(VT_R4, -10.5, limit);
    EXPECT_EQ(1, source->modifiedCount);
    // Refused because the text is no number.
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_MaximumValue(Text(L"high")), L"No support for the datatype",
                      IID_IRyDataItem);
}

// Both ends of the range are accepted. The 7 accepted last must survive the refused values that
// follow.
TEST_F(DataItemObject, DecimalsFromMinusOneToSeven) {
    for (SHORT accepted : {-1, 0, 7}) EXPECT_EQ(S_OK, item->put_Decimals(accepted)) << accepted;
    for (SHORT refused : {-2, 8, 32767}) {
        EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_Decimals(refused), L"Decimals must be between -1 and 7", GUID_NULL);
    }
    SHORT decimals = 0;
    ASSERT_EQ(S_OK, item->get_Decimals(&decimals));
    EXPECT_EQ(7, decimals);
}

// The limits of 10 and 10000 are themselves valid, while 9 and 10001 are not. The repeated 10000
// checks that putting the rate already held succeeds.
TEST_F(DataItemObject, UpdateRateFrom10To10000Milliseconds) {
    for (LONG accepted : {10, 10000, 10000}) EXPECT_EQ(S_OK, item->put_UpdateRate(accepted)) << accepted;
    for (LONG refused : {9, 10001, -200}) {
        EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_UpdateRate(refused),
                          L"UpdateRate must be between 10ms and 10000ms.", GUID_NULL);
    }
    LONG rate = 0;
    ASSERT_EQ(S_OK, item->get_UpdateRate(&rate));
    EXPECT_EQ(10000, rate);
}

// Scripts pass True as -1, which is stored as ACTIVE_TRUE. Another number, such as 5, is neither
// refused nor adjusted and reads back as it was put.
TEST_F(DataItemObject, ActiveTakesVariantTrueAsActiveAndKeepsOtherNumbers) {
    RYACTIVETYPE active = ACTIVE_AUTO;
    ASSERT_EQ(S_OK, item->put_Active(static_cast<RYACTIVETYPE>(-1)));
    ASSERT_EQ(S_OK, item->get_Active(&active));
    EXPECT_EQ(ACTIVE_TRUE, active);
    ASSERT_EQ(S_OK, item->put_Active(static_cast<RYACTIVETYPE>(5)));
    ASSERT_EQ(S_OK, item->get_Active(&active));
    EXPECT_EQ(5, active);
}

// Sets a gain first, to show what a gain of zero does in SetProperties: it leaves the held 3 in
// place, whereas put_Gain refuses a zero.
TEST_F(DataItemObject, SetPropertiesStoresTheSettingsAndReturnsTheCookie) {
    ASSERT_EQ(S_OK, item->put_Gain(Variant(3L)));
    LONG cookie = 0;
    ASSERT_EQ(S_OK, item->SetProperties(source.get(), Bstr(L"PLC.Word7").get(), 4, 500, 2, DT_UINTEGER2, 0.0, 2.5,
                                        &cookie));
    EXPECT_EQ(Cookie(), cookie);
    EXPECT_NE(0, cookie);
    Variant gain, offset;
    ASSERT_EQ(S_OK, item->get_Gain(gain.put()));
    ASSERT_EQ(S_OK, item->get_Offset(offset.put()));
    ExpectVariant(VT_R4, 3, gain);
    ExpectVariant(VT_R4, 2.5, offset);
    Bstr itemId;
    LONG rate = 0;
    SHORT size = 0;
    RYDATATYPE type = DT_DEFAULT;
    ComPtr<IRyDataSource> parent;
    ASSERT_EQ(S_OK, item->get_ItemID(itemId.put()));
    ASSERT_EQ(S_OK, item->get_UpdateRate(&rate));
    ASSERT_EQ(S_OK, item->get_Size(&size));
    ASSERT_EQ(S_OK, item->get_DataType(&type));
    ASSERT_EQ(S_OK, item->get_RYDataSource(parent.put()));
    EXPECT_EQ(L"PLC.Word7", itemId.str());
    EXPECT_EQ(500, rate);
    EXPECT_EQ(2, size);
    EXPECT_EQ(DT_UINTEGER2, type);
    EXPECT_EQ(source.get(), parent.get());
    // Unlike the single property puts, setting everything at once does not mark the data source
    // modified.
    EXPECT_EQ(0, source->modifiedCount);

    // A null data source and a null item ID are accepted, and a gain other than zero does replace
    // the held one.
    ASSERT_EQ(S_OK, item->SetProperties(nullptr, nullptr, 0, 200, 1, DT_REAL8, 0.5, 0.0, &cookie));
    ASSERT_EQ(S_OK, item->get_Gain(gain.put()));
    ExpectVariant(VT_R4, 0.5, gain);
}

// One put on a new item and the number of modified marks it must leave on the data source.
struct MarkCase {
    const char* name;
    std::function<HRESULT(IRyDataItem*)> put;
    int marks;
};

// Size and decimals mark the data source even when the value stays the same, while gain, update
// rate, item ID and data type compare first. Name, dispatch ID and offline leave no mark.
TEST_F(DataItemObject, PersistedPutsMarkTheDataSourceModified) {
    // The refused gain turns the expected E_INVALIDARG into S_OK, so that the loop can demand S_OK
    // from each case. A null item ID counts as the empty one that a new item holds, hence no mark.
    const MarkCase cases[] = {
        {"size, even unchanged", [](IRyDataItem* i) { return i->put_Size(1); }, 1},
        {"name", [](IRyDataItem* i) { return i->put_Name(Bstr(L"Tank").get()); }, 0},
        {"dispatch id", [](IRyDataItem* i) { return i->put_DispID(7); }, 0},
        {"offline", [](IRyDataItem* i) { return i->put_Offline(VARIANT_TRUE); }, 0},
        {"new gain", [](IRyDataItem* i) { return i->put_Gain(Variant(2L)); }, 1},
        {"same gain", [](IRyDataItem* i) { return i->put_Gain(Variant(1L)); }, 0},
        {"decimals", [](IRyDataItem* i) { return i->put_Decimals(-1); }, 1},
        {"new update rate", [](IRyDataItem* i) { return i->put_UpdateRate(1000); }, 1},
        {"same update rate", [](IRyDataItem* i) { return i->put_UpdateRate(200); }, 0},
        {"new item id", [](IRyDataItem* i) { return i->put_ItemID(Bstr(L"A").get()); }, 1},
        {"empty item id for empty", [](IRyDataItem* i) { return i->put_ItemID(nullptr); }, 0},
        {"new active mode", [](IRyDataItem* i) { return i->put_Active(ACTIVE_TRUE); }, 1},
        {"new data type", [](IRyDataItem* i) { return i->put_DataType(DT_INTEGER2); }, 1},
        {"same data type", [](IRyDataItem* i) { return i->put_DataType(DT_DEFAULT); }, 0},
        {"refused gain", [](IRyDataItem* i) { return i->put_Gain(Variant(0L)) == E_INVALIDARG ? S_OK : E_FAIL; }, 0},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IRyDataItem> fresh = NewItem();
        // A data source of its own for each case keeps marks from adding up. The cases that expect
        // zero also show that connecting the item does not mark it.
        FakeDataSourceRef parent = FakeDataSource::Create(log);
        ASSERT_EQ(S_OK, fresh->put_RYDataSource(parent.get()));
        EXPECT_EQ(S_OK, c.put(fresh.get()));
        EXPECT_EQ(c.marks, parent->modifiedCount);
    }
}

// Compares by object identity, because the IDispatch pointer may differ from the interface pointer
// that was put. Detaching the data source makes the parent null again, still with S_OK.
TEST_F(DataItemObject, ParentIsTheDataSourceAsDispatch) {
    ASSERT_EQ(S_OK, item->put_RYDataSource(source.get()));
    ComPtr<IDispatch> parent;
    ASSERT_EQ(S_OK, item->get_Parent(parent.put()));
    EXPECT_TRUE(platform::SameObject(parent.get(), source.get()));
    ASSERT_EQ(S_OK, item->put_RYDataSource(nullptr));
    ASSERT_EQ(S_OK, item->get_Parent(parent.put()));
    EXPECT_FALSE(parent);
}

// A null out pointer must give E_POINTER with error information instead of a crash. SetProperties
// is in the table because its last argument is the out pointer for the cookie.
TEST_F(DataItemObject, NullOutPointersAreRefusedWithAReason) {
    const std::function<HRESULT(IRyDataItem*)> getters[] = {
        [](IRyDataItem* i) { return i->get_Name(nullptr); },
        [](IRyDataItem* i) { return i->get_Value(nullptr); },
        [](IRyDataItem* i) { return i->get_RYDataSource(nullptr); },
        [](IRyDataItem* i) { return i->get_UpdateRate(nullptr); },
        [](IRyDataItem* i) { return i->get_ItemID(nullptr); },
        [](IRyDataItem* i) { return i->get_Active(nullptr); },
        [](IRyDataItem* i) { return i->get_DataType(nullptr); },
        [](IRyDataItem* i) { return i->get_Size(nullptr); },
        [](IRyDataItem* i) { return i->get_DispID(nullptr); },
        [](IRyDataItem* i) { return i->get_Quality(nullptr); },
        [](IRyDataItem* i) { return i->get_RawValue(nullptr); },
        [](IRyDataItem* i) { return i->get_MaximumValue(nullptr); },
        [](IRyDataItem* i) { return i->get_MinimumValue(nullptr); },
        [](IRyDataItem* i) { return i->get_Offset(nullptr); },
        [](IRyDataItem* i) { return i->get_Gain(nullptr); },
        [](IRyDataItem* i) { return i->get_Parent(nullptr); },
        [](IRyDataItem* i) { return i->get_Decimals(nullptr); },
        [](IRyDataItem* i) { return i->get_Cookie(nullptr); },
        [](IRyDataItem* i) { return i->get_Offline(nullptr); },
        [](IRyDataItem* i) { return i->SetProperties(nullptr, nullptr, 0, 200, 1, DT_DEFAULT, 1, 0, nullptr); },
    };
    int index = 0;
    for (const auto& getter : getters) {
        // The lambdas have no names, so a failure is identified by its position in the table,
        // counted from zero.
        SCOPED_TRACE(index++);
        EXPECT_ITEM_ERROR(E_POINTER, getter(item.get()), L"Null pointer!", GUID_NULL);
    }
}

// Collects the refusals first and then reads the item once: the item ID, data type, data source
// and cookie must be as they were at the start.
TEST_F(DataItemObject, BadConfigurationIsRefusedAndChangesNothing) {
    LONG cookie = 0;
    // The explicit length of 9 keeps the part behind the null; without it the string would end at
    // "Tag" and be a valid item ID.
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_ItemID(Bstr(std::wstring(L"Tag\0Other", 9)).get()),
                      L"Failed to set ItemID", GUID_NULL);
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_DataType(static_cast<RYDATATYPE>(12345)),
                      L"DataItem does not support the datatype.", IID_IRyDataItem);
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_DataType(static_cast<RYDATATYPE>(VT_DISPATCH)),
                      L"DataItem does not support the datatype.", IID_IRyDataItem);
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_DataType(static_cast<RYDATATYPE>(-1)),
                      L"DataItem does not support the datatype.", IID_IRyDataItem);
    // The other arguments are valid here, so this shows that the gain is checked before the data
    // source, item ID or data type is stored.
    EXPECT_ITEM_ERROR(E_INVALIDARG,
                      item->SetProperties(source.get(), Bstr(L"A").get(), 0, 200, 1, DT_REAL8, 1e300, 0, &cookie),
                      L"No support for the datatype", IID_IRyDataItem);
    // The same all-or-nothing rule, this time with the data type as the bad argument.
    EXPECT_ITEM_ERROR(E_INVALIDARG,
                      item->SetProperties(source.get(), Bstr(L"A").get(), 0, 200, 1,
                                          static_cast<RYDATATYPE>(VT_UNKNOWN), 1, 0, &cookie),
                      L"DataItem does not support the datatype.", IID_IRyDataItem);

    Bstr itemId;
    // Starts as a type that is not expected, so the check below also proves that the getter wrote
    // its result.
    RYDATATYPE type = DT_BIT;
    ComPtr<IRyDataSource> parent;
    ASSERT_EQ(S_OK, item->get_ItemID(itemId.put()));
    ASSERT_EQ(S_OK, item->get_DataType(&type));
    ASSERT_EQ(S_OK, item->get_RYDataSource(parent.put()));
    EXPECT_TRUE(itemId.empty());
    EXPECT_EQ(DT_DEFAULT, type);
    EXPECT_FALSE(parent);
    EXPECT_EQ(0, cookie);
}

// Names differ from item IDs here: an embedded null is kept, not refused. The length of 6 counts
// the null and the letter behind it.
TEST_F(DataItemObject, NamesKeepEmbeddedNulls) {
    const std::wstring name(L"Tank\0A", 6);
    ASSERT_EQ(S_OK, item->put_Name(Bstr(name).get()));
    Bstr stored;
    ASSERT_EQ(S_OK, item->get_Name(stored.put()));
    EXPECT_EQ(name, stored.str());
}

}  // namespace
}  // namespace dataitems_test
