// The cookie interface and the adds with item properties of a data source, against
// the simulation OPC server: every cookie method with a live cookie, 0 and
// forged cookies; AddDataItems with good arrays, arrays it refuses and an
// unconnected data source; the collection's AddDataItem, AddDataItemEx and
// AddDataItemToCollection.
#include <functional>
#include <string>

#include "BulkArrays.h"
#include "ConnectionFixture.h"
#include "ErrorObject.h"
#include "SimTestFixture.h"
#include "platform/AllocationFault.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::ErrorObject;
using testfakes::TakeErrorObject;

namespace datasourcetest {
namespace {

// Both texts are compared word for word with the error object a refused cookie leaves behind, so a
// change of either in the data source has to be repeated here.
constexpr const wchar_t* kSource = L"Quarvix.RyDataSource.1";
constexpr const wchar_t* kUnknownCookie = L"The cookie names no data item of this data source";

// An [in, out] text the callee may replace.
struct InOutText {
    // SysAllocString makes a copy the struct owns. A callee handed ptr() may free that copy and
    // store another in b, so the destructor frees whatever b holds at the end, and a null b is
    // harmless there.
    explicit InOutText(const wchar_t* text) : b(SysAllocString(text)) {}
    ~InOutText() { SysFreeString(b); }
    BSTR* ptr() { return &b; }
    // The length comes from the BSTR itself, so embedded null characters survive, and a null b
    // reads as an empty text.
    std::wstring str() const { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
    BSTR b;
};

// Fixture for the tests that address items by cookie instead of by interface pointer. Each TEST_P
// runs once per server context. Tests whose outcome does not depend on the kind of server skip
// every context but the in-process one.
class DataSourceCookies : public SimConnectionTest {
protected:
    // A failed get_ItemID is recorded as a test failure but does not stop the test. The callers
    // then compare the text that came back.
    static std::wstring ItemIdOf(IRyDataItem* item) {
        Bstr id;
        EXPECT_EQ(S_OK, item->get_ItemID(id.put()));
        return id.str();
    }
    // Positions count from 1 in the order of adding, so ItemAt(1) is the oldest item still in the
    // collection.
    ComPtr<IRyDataItem> ItemAt(long position) {
        ComPtr<IRyDataItem> item;
        EXPECT_EQ(S_OK, items->get_Item(Variant(position), item.put()));
        return item;
    }

    // The arguments of AddDataItems, each a column of VARIANTs that tests may replace.
    struct Columns {
        // Element i of every column describes the same item. The column types travels as the
        // argument the data source calls dataTypes in its error texts.
        Variant names, itemIds, indexes, rates, sizes, types, gains, offsets, cookies;
    };
    // Builds nine columns of equal length, one element per id, all starting at the index lower.
    // For two ids this gives the names Bulk0 and Bulk1 at the rates 100 and 250, so that calls
    // with more than one id cover two update rates.
    static Columns ColumnsOf(const std::vector<std::wstring>& ids, LONG lower = 0) {
        std::vector<Variant> names, itemIds, indexes, rates, sizes, types, gains, offsets, cookies;
        for (size_t i = 0; i < ids.size(); ++i) {
            names.emplace_back((L"Bulk" + std::to_wstring(i)).c_str());
            itemIds.emplace_back(ids[i].c_str());
            indexes.emplace_back(0L);
            rates.emplace_back(i % 2 ? 250L : 100L);
            sizes.emplace_back(1L);
            types.emplace_back(static_cast<LONG>(DT_INTEGER4));
            // With gain 2 and offset 1 a raw 10 reads as 10 * 2 + 1 = 21. Neither value is
            // neutral, so a column that is dropped or swapped shows up in the results.
            gains.emplace_back(2.0);
            offsets.emplace_back(1.0);
            // A placeholder that is neither 0 nor a cookie the tests expect. It tells a position
            // the call left alone (-7) from one it refused (0).
            cookies.emplace_back(-7L);
        }
        return Columns{ArrayOf(VT_BSTR, names, lower),   ArrayOf(VT_BSTR, itemIds, lower),
                       ArrayOf(VT_I4, indexes, lower),   ArrayOf(VT_I4, rates, lower),
                       ArrayOf(VT_I4, sizes, lower),     ArrayOf(VT_I4, types, lower),
                       ArrayOf(VT_R8, gains, lower),     ArrayOf(VT_R8, offsets, lower),
                       ArrayOf(VT_I4, cookies, lower)};
    }
    // The cookies go in by address because the call writes its results into that column. After a
    // successful call the caller reads them from c.cookies.
    HRESULT AddDataItems(Columns& c) {
        return dataSource->AddDataItems(c.names, c.itemIds, c.indexes, c.rates, c.sizes, c.types, c.gains, c.offsets,
                                        &c.cookies);
    }
};
// Instantiates every TEST_P of the fixture for each context that BothContexts lists, with
// ContextName supplying the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Simulation, DataSourceCookies, opcsim_test::BothContexts(), opcsim_test::ContextName);

// ---- the cookie methods ------------------------------------------------------------------

TEST_P(DataSourceCookies, ALiveCookieReachesItsItemWithEveryMethod) {
    ComPtr<IRyDataItem> item = AddItem(L"Level", L"Sim.I4.Level");
    ConnectToSimulation();
    const LONG cookie = CookieOf(item.get());

    // Each setter is followed by the getter for the same cookie. Gain and offset are set before
    // any value is read because the figures further down depend on them.
    ASSERT_EQ(S_OK, dataSource->SetDataType(cookie, DT_INTEGER4));
    RYDATATYPE type = DT_DEFAULT;
    EXPECT_EQ(S_OK, dataSource->GetDataType(cookie, &type));
    EXPECT_EQ(DT_INTEGER4, type);
    ASSERT_EQ(S_OK, dataSource->SetGain(cookie, Variant(2.0)));
    ASSERT_EQ(S_OK, dataSource->SetOffset(cookie, Variant(10.0)));
    Variant gain, offset;
    EXPECT_EQ(S_OK, dataSource->GetGain(cookie, gain.put()));
    EXPECT_EQ(S_OK, dataSource->GetOffset(cookie, offset.put()));
    EXPECT_EQ(2, LongOf(gain));
    EXPECT_EQ(10, LongOf(offset));

    // The server holds the raw 4, and the item reports 4 * 2 + 10 = 18. The explicit Read fetches
    // the new value, so GetValue does not have to wait for a data change from the server.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Level", Variant(4L), 0xC0));
    ASSERT_EQ(S_OK, dataSource->Read(cookie));
    Variant value;
    EXPECT_EQ(S_OK, dataSource->GetValue(cookie, value.put()));
    EXPECT_EQ(18, LongOf(value));
    SHORT quality = 0;
    EXPECT_EQ(S_OK, dataSource->GetQuality(cookie, &quality));
    // 0xC0 is the OPC quality "good". The mask keeps the two major quality bits and ignores
    // substatus and limit bits.
    EXPECT_EQ(0xC0, quality & 0xC0);

    // Write sends the raw value; a value set goes through the item's scaling.
    ASSERT_EQ(S_OK, dataSource->Write(cookie, Variant(30L)));
    // The write can reach the server after the call has returned, so messages are pumped until the
    // value shows up or the wait gives up.
    ASSERT_TRUE(PumpUntil([&] { return ServerLong(L"Sim.I4.Level") == 30; }));
    // SetValue undoes the scaling before it writes: (50 - 10) / 2 = 20. Had it sent the value raw
    // like Write, the server would hold 50.
    ASSERT_EQ(S_OK, dataSource->SetValue(cookie, Variant(50L)));
    ASSERT_TRUE(PumpUntil([&] { return ServerLong(L"Sim.I4.Level") == 20; }));
    ASSERT_EQ(S_OK, dataSource->SetUpdateRate(cookie, 250));
    LONG rate = 0;
    EXPECT_EQ(S_OK, dataSource->GetUpdateRate(cookie, &rate));
    EXPECT_EQ(250, rate);
    ASSERT_EQ(S_OK, dataSource->SetActive(cookie, ACTIVE_FALSE));
    RYACTIVETYPE active = ACTIVE_AUTO;
    EXPECT_EQ(S_OK, dataSource->GetActive(cookie, &active));
    EXPECT_EQ(ACTIVE_FALSE, active);

    ASSERT_EQ(S_OK, dataSource->BatchStart());
    // BatchWrite scales as SetValue does, so 70 arrives as (70 - 10) / 2 = 30. The server's value
    // is checked right after BatchCommit without pumping, so the commit has to finish the write
    // before it returns.
    EXPECT_EQ(S_OK, dataSource->BatchWrite(cookie, Variant(70L)));
    EXPECT_EQ(S_OK, dataSource->BatchRead(cookie));
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    EXPECT_EQ(30, ServerLong(L"Sim.I4.Level"));

    ASSERT_EQ(S_OK, dataSource->SetOffline(cookie, VARIANT_TRUE));
    VARIANT_BOOL offline = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dataSource->GetOffline(cookie, &offline));
    EXPECT_EQ(VARIANT_TRUE, offline);
    // The same state is read through the item's own interface, which shows that the cookie reached
    // this very item.
    EXPECT_EQ(S_OK, item->get_Offline(&offline));
    EXPECT_EQ(VARIANT_TRUE, offline);

    // The item's own refusal comes back unchanged, with its text.
    SetErrorInfo(0, nullptr);
    // The rate 5 lies below the minimum of 10 named in the text. The error info was cleared just
    // before, so the text has to come from this call.
    EXPECT_EQ(E_INVALIDARG, dataSource->SetUpdateRate(cookie, 5));
    EXPECT_EQ(L"UpdateRate must be between 10ms and 10000ms.", TakeErrorObject().description);
}

TEST_P(DataSourceCookies, ZeroAndForgedCookiesReachNoItem) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "no server involved";
    ComPtr<IRyDataItem> item = AddItem(L"Level", L"Sim.I4.Level");
    ComPtr<IRyDataItem> removed = AddItem(L"Gone", L"Sim.I4.Gone");
    // The cookie is read while the item still exists. Removing the item afterwards turns it into a
    // stale value that was once valid.
    const LONG removedCookie = CookieOf(removed.get());
    ASSERT_EQ(S_OK, dataSource->Remove(removedCookie));
    ComPtr<IRyDataSource> other = NewDataSource();
    ComPtr<IRyDataItem> foreign;
    // This item lives in a second data source, so its cookie is live but belongs elsewhere.
    ASSERT_EQ(S_OK, ItemsOf(other.get())->Add(Bstr(L"F").get(), Bstr(L"").get(), 0, foreign.put()));

    IRyDataSource* ds = dataSource.get();
    // Every method is wrapped to take just a cookie and return its HRESULT, so one loop can put
    // them all through the same checks. SetActive and SetOffline are given values that differ from
    // the state read at the end, so a call that slipped through to an item would be seen.
    const std::pair<const char*, std::function<HRESULT(LONG)>> methods[] = {
        {"GetDataType", [&](LONG c) { RYDATATYPE t; return ds->GetDataType(c, &t); }},
        {"SetDataType", [&](LONG c) { return ds->SetDataType(c, DT_REAL8); }},
        {"GetValue", [&](LONG c) { Variant v; return ds->GetValue(c, v.put()); }},
        {"SetValue", [&](LONG c) { return ds->SetValue(c, Variant(1L)); }},
        {"GetGain", [&](LONG c) { Variant v; return ds->GetGain(c, v.put()); }},
        {"SetGain", [&](LONG c) { return ds->SetGain(c, Variant(3.0)); }},
        {"GetOffset", [&](LONG c) { Variant v; return ds->GetOffset(c, v.put()); }},
        {"SetOffset", [&](LONG c) { return ds->SetOffset(c, Variant(3.0)); }},
        {"GetUpdateRate", [&](LONG c) { LONG r; return ds->GetUpdateRate(c, &r); }},
        {"SetUpdateRate", [&](LONG c) { return ds->SetUpdateRate(c, 500); }},
        {"GetActive", [&](LONG c) { RYACTIVETYPE a; return ds->GetActive(c, &a); }},
        {"SetActive", [&](LONG c) { return ds->SetActive(c, ACTIVE_FALSE); }},
        {"GetQuality", [&](LONG c) { SHORT q; return ds->GetQuality(c, &q); }},
        {"Read", [&](LONG c) { return ds->Read(c); }},
        {"BatchRead", [&](LONG c) { return ds->BatchRead(c); }},
        {"BatchWrite", [&](LONG c) { return ds->BatchWrite(c, Variant(1L)); }},
        {"GetOffline", [&](LONG c) { VARIANT_BOOL o; return ds->GetOffline(c, &o); }},
        {"SetOffline", [&](LONG c) { return ds->SetOffline(c, VARIANT_TRUE); }},
        {"Write", [&](LONG c) { return ds->Write(c, Variant(1L)); }},
        {"Remove", [&](LONG c) { return ds->Remove(c); }},
    };
    // Five ways to be wrong: a value close to a live cookie, an arbitrary number, a negative one,
    // the cookie of a removed item, and one that is live in the other data source. The last would
    // reach an item if the lookup were not confined to this data source.
    const LONG forged[] = {CookieOf(item.get()) + 4, 0x00001000, -1, removedCookie, CookieOf(foreign.get())};
    for (const auto& method : methods) {
        SCOPED_TRACE(method.first);
        // The name is a plain character pointer, so it is made a string to compare the text and
        // not the address.
        const bool isRemove = std::string(method.first) == "Remove";
        // Cookie 0 means "no item" and is answered differently from a forged one: Remove has
        // nothing to do and succeeds, while the other methods return E_FAIL.
        EXPECT_EQ(isRemove ? S_OK : E_FAIL, method.second(0));
        for (LONG cookie : forged) {
            SCOPED_TRACE(cookie);
            // Without this reset, the text left by the previous method would satisfy the checks
            // below even if this one set none.
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(E_INVALIDARG, method.second(cookie));
            const ErrorObject error = TakeErrorObject();
            EXPECT_EQ(kSource, error.source);
            EXPECT_EQ(kUnknownCookie, error.description);
        }
    }
    // Nothing reached the items.
    RYACTIVETYPE active = ACTIVE_AUTO;
    EXPECT_EQ(S_OK, item->get_Active(&active));
    EXPECT_EQ(ACTIVE_TRUE, active);
    VARIANT_BOOL offline = VARIANT_TRUE;
    EXPECT_EQ(S_OK, foreign->get_Offline(&offline));
    EXPECT_EQ(VARIANT_FALSE, offline);
    // Gone was removed at the start, so one item means that the forged cookies given to Remove did
    // not take Level out.
    EXPECT_EQ(1, Count());
    // A live cookie removes its item, which ends the cookie.
    const LONG cookie = CookieOf(item.get());
    EXPECT_EQ(S_OK, dataSource->Remove(cookie));
    EXPECT_EQ(0, Count());
    EXPECT_EQ(E_INVALIDARG, dataSource->GetActive(cookie, &active));
}

// ---- AddDataItems ------------------------------------------------------------------------

TEST_P(DataSourceCookies, AddDataItemsAddsEachRateInOneCallAndReturnsTheCookies) {
    // Added before connecting, so the server already knows this item when the bulk add runs. It
    // must not be sent a second time.
    ComPtr<IRyDataItem> earlier = AddItem(L"Earlier", L"Sim.I4.Earlier");
    ConnectToSimulation();
    // Drops the calls made while connecting, so the counts below cover the bulk add alone.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    // Any lower bound; the ids of odd positions at rate 250, the unknown one refused by the server.
    Columns c = ColumnsOf({L"Sim.I4.A", L"Sim.I4.B", L"Sim.I4.C", L"Other.Unknown", L"Sim.I4.E"}, 3);
    // A position the server refuses does not fail the call. It is reported through its cookie
    // alone.
    ASSERT_EQ(S_OK, AddDataItems(c));

    const std::vector<LONG> cookies = LongsOf(c.cookies);
    ASSERT_EQ(5u, cookies.size());
    EXPECT_EQ(0, cookies[3]) << "refused by the server";
    EXPECT_EQ(5, Count()) << "the earlier item and four of five";
    const std::vector<std::wstring> adds = Log(L"IOPCItemMgt::AddItems");
    ASSERT_EQ(2u, adds.size()) << "one call per rate, only for the items of the call";
    // Positions 0, 2 and 4 have the rate 100 and positions 1 and 3 the rate 250, hence 3 and 2.
    // The refused item is still counted because the server has to see it to refuse it.
    EXPECT_EQ((std::vector<DWORD>{3, 2}), NumbersOf(adds, L"count="));
    for (const std::wstring& line : adds) EXPECT_EQ(std::wstring::npos, line.find(L"Earlier"));

    const wchar_t* ids[] = {L"Sim.I4.A", L"Sim.I4.B", L"Sim.I4.C", nullptr, L"Sim.I4.E"};
    for (size_t i = 0; i < 5; ++i) {
        if (!ids[i]) continue;
        SCOPED_TRACE(i);
        // Earlier takes position 1, so elements 0 to 2 sit at 2 to 4. Element 3 was refused and
        // leaves no gap, which puts element 4 at position 5.
        ComPtr<IRyDataItem> item = ItemAt(static_cast<long>(i < 3 ? i + 2 : i + 1));
        EXPECT_EQ(CookieOf(item.get()), cookies[i]);
        EXPECT_EQ(ids[i], ItemIdOf(item.get()));
        LONG rate = 0;
        EXPECT_EQ(S_OK, dataSource->GetUpdateRate(cookies[i], &rate));
        EXPECT_EQ(i % 2 ? 250 : 100, rate);
        Variant gain;
        EXPECT_EQ(S_OK, dataSource->GetGain(cookies[i], gain.put()));
        EXPECT_EQ(2, LongOf(gain));
    }
    // The cookies reach their items: a value written through one arrives scaled back.
    ASSERT_EQ(S_OK, dataSource->SetValue(cookies[4], Variant(21L)));
    ASSERT_TRUE(PumpUntil([&] { return ServerLong(L"Sim.I4.E") == 10; }));
}

TEST_P(DataSourceCookies, AddDataItemsTakesVariantArraysByReference) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "as a script passes them";
    ConnectToSimulation();
    Columns c = ColumnsOf({L"Sim.I4.A", L"Sim.I4.B"});
    // The three VARIANT arrays start at -2, 0 and 1, so elements have to be matched by their place
    // from the lower bound and not by their index. The text "100" and the double 300.0 must also
    // convert to integers.
    Variant names = ArrayOf(VT_VARIANT, {Variant(L"V1"), Variant(L"V2")}, -2);
    Variant rates = ArrayOf(VT_VARIANT, {Variant(L"100"), Variant(300.0)});
    Variant cookies = ArrayOf(VT_VARIANT, {Variant(), Variant()}, 1);
    VARIANT namesRef;
    // The reference only points at names and owns nothing, so it needs no clearing, but names has
    // to outlive the call. The same holds for cookiesRef below.
    namesRef.vt = VT_BYREF | VT_VARIANT;
    namesRef.pvarVal = &names;
    VARIANT cookiesRef;
    cookiesRef.vt = VT_BYREF | VT_VARIANT;
    cookiesRef.pvarVal = &cookies;
    ASSERT_EQ(S_OK, dataSource->AddDataItems(namesRef, c.itemIds, c.indexes, rates, c.sizes, c.types, c.gains,
                                             c.offsets, &cookiesRef));
    // The cookies are read from the array behind the reference, which shows that the call wrote
    // through it.
    const std::vector<LONG> out = LongsOf(cookies);
    ASSERT_EQ(2u, out.size());
    LONG rate = 0;
    EXPECT_EQ(S_OK, dataSource->GetUpdateRate(out[1], &rate));
    EXPECT_EQ(300, rate);
    Bstr name;
    EXPECT_EQ(S_OK, ItemAt(1)->get_Name(name.put()));
    EXPECT_EQ(L"V1", name.str());
}

TEST_P(DataSourceCookies, AddDataItemsRefusesWhatItCannotReadAndAddsNothing) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "refused before the server";
    ConnectToSimulation();
    // Each case spoils one column of an otherwise good pair of items, so the expected text can
    // only stem from that column.
    struct Case {
        const char* what;
        std::function<void(Columns&)> spoil;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"names of integers", [](Columns& c) { c.names = ArrayOf(VT_I4, {Variant(1L), Variant(2L)}); },
         L"The argument names of AddDataItems is no one-dimensional array of strings"},
        {"indexes of doubles", [](Columns& c) { c.indexes = ArrayOf(VT_R8, {Variant(1.0), Variant(2.0)}); },
         L"The argument indexes of AddDataItems is no one-dimensional array of 32-bit integers"},
        {"indexes of 16-bit integers", [](Columns& c) { c.indexes = ArrayOf(VT_I2, {Variant(1L), Variant(2L)}); },
         L"The argument indexes of AddDataItems is no one-dimensional array of 32-bit integers"},
        {"gains of texts", [](Columns& c) { c.gains = ArrayOf(VT_BSTR, {Variant(L"a"), Variant(L"b")}); },
         L"The argument gains of AddDataItems is no one-dimensional array of doubles"},
        {"a variant that does not convert", [](Columns& c) { c.offsets = ArrayOf(VT_VARIANT, {Variant(L"x"), Variant(1.0)}); },
         L"The argument offsets of AddDataItems is no one-dimensional array of doubles"},
        {"two dimensions", [](Columns& c) { c.sizes = TwoDimensional(VT_I4, 2, 1); },
         L"The argument sizes of AddDataItems is no one-dimensional array of 32-bit integers"},
        {"no array", [](Columns& c) { c.types = Variant(3L); },
         L"The argument dataTypes of AddDataItems is no one-dimensional array of 32-bit integers"},
        {"cookies of texts", [](Columns& c) { c.cookies = ArrayOf(VT_BSTR, {Variant(L"a"), Variant(L"b")}); },
         L"The argument cookies of AddDataItems is no one-dimensional array of 32-bit integers that can be written"},
        {"item ids shorter", [](Columns& c) { c.itemIds = ArrayOf(VT_BSTR, {Variant(L"Sim.I4.A")}); },
         L"The arrays of AddDataItems differ in length"},
        {"cookies longer", [](Columns& c) { c.cookies = ArrayOf(VT_I4, {Variant(1L), Variant(2L), Variant(3L)}); },
         L"The arrays of AddDataItems differ in length"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Columns c = ColumnsOf({L"Sim.I4.A", L"Sim.I4.B"});
        test.spoil(c);
        // Taken after the column was spoiled, so the comparison below is with what the call
        // received. In the case "cookies longer" that is 1, 2, 3.
        const Variant before(c.cookies);
        ASSERT_EQ(S_OK, control->ClearCallLog());
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(E_INVALIDARG, AddDataItems(c));
        const ErrorObject error = TakeErrorObject();
        EXPECT_EQ(kSource, error.source);
        EXPECT_EQ(test.text, error.description);
        EXPECT_EQ(0, Count());
        // Not a single item management call may reach the server, so the arguments have to be
        // checked before any item is bound.
        EXPECT_TRUE(Log(L"IOPCItemMgt::").empty());
        // The case with cookies of texts holds no integers to compare and is left out here.
        if (c.cookies.vt == (VT_ARRAY | VT_I4)) {
            EXPECT_EQ(LongsOf(before), LongsOf(c.cookies)) << "the cookies are not written";
        }
    }
    Columns c = ColumnsOf({L"Sim.I4.A"});
    // Without a place for the cookies the answer is E_POINTER and not the E_INVALIDARG of a badly
    // formed array.
    EXPECT_EQ(E_POINTER, dataSource->AddDataItems(c.names, c.itemIds, c.indexes, c.rates, c.sizes, c.types, c.gains,
                                                  c.offsets, nullptr));
}

TEST_P(DataSourceCookies, PositionsThatCannotBeBoundGetCookieZero) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "the same in both";
    ConnectToSimulation();
    Columns c = ColumnsOf({L"Sim.I4.A", L"Sim.I4.B", L"Sim.I4.C", L"Sim.I4.D", L"Sim.I4.E"});
    // An index no driver applies; an index and a size beyond 16 bits; an internal
    // variable, which names nothing in the server.
    c.indexes = ArrayOf(VT_I4, {Variant(0L), Variant(3L), Variant(65536L + 1), Variant(0L), Variant(-1L)});
    c.sizes = ArrayOf(VT_I4, {Variant(1L), Variant(1L), Variant(1L), Variant(1L + 65536L), Variant(1L)});
    c.itemIds = ArrayOf(VT_BSTR, {Variant(L"Sim.I4.A"), Variant(L"Sim.I4.B"), Variant(L"Sim.I4.C"),
                                  Variant(L"Sim.I4.D"), Variant(L"")});
    ASSERT_EQ(S_OK, AddDataItems(c));
    const std::vector<LONG> cookies = LongsOf(c.cookies);
    ASSERT_EQ(5u, cookies.size());
    EXPECT_NE(0, cookies[0]);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(0, cookies[i]) << i;
    EXPECT_EQ(1, Count());
    // Only position 0 is left to bind, so the server gets one call with one item. Both positions
    // at rate 250 were turned down beforehand, and no empty call is made for that rate.
    EXPECT_EQ((std::vector<DWORD>{1}), NumbersOf(Log(L"IOPCItemMgt::AddItems"), L"count="));
}

TEST_P(DataSourceCookies, AnUnconnectedDataSourceKeepsNoneOfTheItems) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "no server involved";
    Columns c = ColumnsOf({L"Sim.I4.A", L"Sim.I4.B", L"Sim.I4.C"});
    // The call succeeds although nothing could be bound. The caller learns of it from the cookies,
    // which change from -7 to 0.
    EXPECT_EQ(S_OK, AddDataItems(c));
    EXPECT_EQ((std::vector<LONG>{0, 0, 0}), LongsOf(c.cookies));
    EXPECT_EQ(0, Count());
    EXPECT_EQ(0, Totals().connected + Totals().internal);
}

// Memory runs out at each allocation point of the call in turn (each column's
// copy, each position before it and in the collection's add, each rate's call to
// the server): the call answers so and leaves the collection, the server and the
// cookies as it found them. Past the last point it succeeds.
TEST_P(DataSourceCookies, AddDataItemsOutOfMemoryPartWayLeavesEverythingAsItWas) {
    ComPtr<IRyDataItem> earlier = AddItem(L"Earlier", L"Sim.I4.Earlier");
    ConnectToSimulation();
    // Kept as the reference for every failed attempt: the item counts have to return to these
    // numbers and not to 0, because Earlier is already counted.
    const datasource::ItemCounts totals = Totals();
    const auto serverItems = [&](const wchar_t* group) {
        OPCSIMGROUPINFO info{};
        // A group the server does not know counts as empty, so the check on "250" holds whether or
        // not a failed attempt left that group behind.
        return SUCCEEDED(control->GetGroupInfo(group, &info)) ? info.dwItemCount : 0;
    };
    // Rates 100, 250 and 100: the server is called twice.
    Columns c = ColumnsOf({L"Sim.I4.A", L"Sim.I4.B", L"Sim.I4.C"});
    long failures = 0;
    bool afterTheServerTookItems = false;
    HRESULT hr = E_OUTOFMEMORY;
    // Each round fails one allocation later than the one before and ends at the first other
    // result. The limit of 100 stops the loop if the call keeps running out of memory, and the
    // check after the loop then fails.
    for (long point = 1; hr == E_OUTOFMEMORY && point < 100; ++point) {
        SCOPED_TRACE(point);
        ASSERT_EQ(S_OK, control->ClearCallLog());
        platform::FailAllocationPoint(point);
        hr = AddDataItems(c);
        // Switched off before anything is checked, because the checks allocate memory too and
        // would otherwise meet the failure themselves.
        platform::FailAllocationPoint(0);
        if (hr != E_OUTOFMEMORY) break;
        ++failures;
        ASSERT_EQ(1, Count());
        EXPECT_TRUE(platform::SameObject(earlier.get(), ItemAt(1).get()));
        EXPECT_EQ(totals.connected, Totals().connected);
        EXPECT_EQ(totals.internal, Totals().internal);
        EXPECT_EQ((std::vector<LONG>{-7, -7, -7}), LongsOf(c.cookies)) << "no cookie written";
        // The one item is Earlier. A higher count would mean that items of the failed call stayed
        // in the server.
        EXPECT_EQ(1u, serverItems(L"100"));
        EXPECT_EQ(0u, serverItems(L"250"));
        // The log was cleared for this round, so an entry means that the server had been called
        // before the memory ran out. Those attempts exercise the undoing on the server's side.
        if (!Log(L"IOPCItemMgt::AddItems").empty()) afterTheServerTookItems = true;
    }
    ASSERT_EQ(S_OK, hr);
    // Eight input columns, two points for each of the three positions and one for each of the two
    // rates make 16 failures, so attempt 17 succeeds. An allocation point added to or taken from
    // the call changes this sum.
    EXPECT_EQ(8 + 3 * 2 + 2, failures);
    EXPECT_TRUE(afterTheServerTookItems) << "a failure once the first rate's items were in the server";

    const std::vector<LONG> cookies = LongsOf(c.cookies);
    ASSERT_EQ(3u, cookies.size());
    for (LONG cookie : cookies) EXPECT_NE(0, cookie);
    EXPECT_EQ(4, Count());
    // Earlier, A and C share the rate 100, and B alone has the rate 250.
    EXPECT_EQ(3u, serverItems(L"100"));
    EXPECT_EQ(1u, serverItems(L"250"));
}

// ---- the collection's adds ----------------------------------------------------------------

TEST_P(DataSourceCookies, TheCollectionsAddsConfigureTheItemAndBindAsTheySay) {
    ConnectToSimulation();
    ASSERT_EQ(S_OK, control->ClearCallLog());
    InOutText itemId(L"Sim.I4.One");
    ComPtr<IRyDataItem> one;
    ASSERT_EQ(S_OK, items->AddDataItem(Bstr(L"One").get(), itemId.ptr(), 0, 250, 1, DT_INTEGER4, Variant(2.0),
                                       Variant(1.0), one.put()));
    ASSERT_TRUE(one);
    EXPECT_EQ(L"Sim.I4.One", itemId.str()) << "no driver normalises it";
    // The log is not cleared again in this test, so the counts add up: one call here, two after
    // the next add, and still two after the add that does not bind.
    EXPECT_EQ(1u, Log(L"IOPCItemMgt::AddItems").size()) << "bound at once";

    LONG cookie = 0;
    InOutText twoId(L"Sim.I4.Two");
    // The data source's AddDataItem hands back a cookie where the collection's returns the item
    // itself.
    ASSERT_EQ(S_OK, dataSource->AddDataItem(Bstr(L"Two").get(), twoId.ptr(), 0, 100, 1, DT_INTEGER4, Variant(1.0),
                                            Variant(0.0), &cookie));
    EXPECT_EQ(CookieOf(ItemAt(2).get()), cookie);
    EXPECT_EQ(2u, Log(L"IOPCItemMgt::AddItems").size());

    // Left unbound for a bulk add.
    LONG third = 0;
    ASSERT_EQ(S_OK, items->AddDataItemToCollection(Bstr(L"Three").get(), Bstr(L"Sim.I4.Three").get(), 0, 100, 1,
                                                   DT_INTEGER4, 1.0, 0.0, &third));
    EXPECT_EQ(CookieOf(ItemAt(3).get()), third);
    EXPECT_EQ(2u, Log(L"IOPCItemMgt::AddItems").size());
    EXPECT_EQ(L"Sim.I4.Three", ItemIdOf(ItemAt(3).get()));

    // A refused setting: the item stays, configured up to there, and no reference is handed out.
    ComPtr<IRyDataItem> refused;
    InOutText badId(L"Sim.I4.Bad");
    // The rate 5 is refused before the ItemID is set, which is why the item found at position 4
    // has an empty one.
    EXPECT_EQ(E_INVALIDARG, items->AddDataItem(Bstr(L"Bad").get(), badId.ptr(), 0, 5, 1, DT_INTEGER4,
                                               Variant(1.0), Variant(0.0), refused.put()));
    EXPECT_FALSE(refused);
    EXPECT_EQ(4, Count());
    EXPECT_EQ(L"", ItemIdOf(ItemAt(4).get()));
    // An ItemID the server refuses: the failure, the cookie of the item left with an empty ItemID.
    LONG refusedCookie = 0;
    InOutText unknown(L"Other.Unknown");
    EXPECT_TRUE(FAILED(items->AddDataItemEx(Bstr(L"Unknown").get(), unknown.ptr(), 0, 100, 1, DT_INTEGER4,
                                            Variant(1.0), Variant(0.0), &refusedCookie)));
    // The cookie is filled in although the call failed, so the caller can still reach the leftover
    // item, to correct or remove it.
    EXPECT_EQ(CookieOf(ItemAt(5).get()), refusedCookie);
    EXPECT_EQ(L"", ItemIdOf(ItemAt(5).get()));
    // AddDataItemToCollection with a setting the item refuses takes the item out again.
    LONG badType = -1;
    // 99 is no valid data type. In contrast to the two failures above, the cookie is set from -1
    // to 0 and the count stays at 5.
    EXPECT_EQ(E_INVALIDARG, items->AddDataItemToCollection(Bstr(L"T").get(), Bstr(L"Sim.I4.T").get(), 0, 100, 1,
                                                           static_cast<RYDATATYPE>(99), 1.0, 0.0, &badType));
    EXPECT_EQ(0, badType);
    EXPECT_EQ(5, Count());
}

TEST_P(DataSourceCookies, AddDataItemToCollectionCountsAgainstTheItemLimit) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "no server involved";
    ComPtr<IRYObject> lifecycle = LifecycleOf(dataSource.get());
    // The limit is tried on an initialized data source with the host in user mode. Both are undone
    // in reverse order at the end.
    ASSERT_EQ(S_OK, lifecycle->Initialize());
    host->userMode = true;
    const LONG limit = 2048;
    for (LONG i = 0; i < limit; ++i) {
        LONG cookie = 0;
        // These items count as connected because they have an ItemID, even though no server is
        // connected and nothing is bound.
        ASSERT_EQ(S_OK, items->AddDataItemToCollection(Bstr(L"").get(), Bstr(L"Sim.I4.X" + std::to_wstring(i)).get(),
                                                       0, 100, 1, DT_INTEGER4, 1.0, 0.0, &cookie)) << i;
    }
    LONG cookie = -1;
    SetErrorInfo(0, nullptr);
    EXPECT_TRUE(FAILED(items->AddDataItemToCollection(Bstr(L"").get(), Bstr(L"Sim.I4.Over").get(), 0, 100, 1,
                                                      DT_INTEGER4, 1.0, 0.0, &cookie)));
    EXPECT_EQ(0, cookie);
    EXPECT_NE(std::wstring::npos, TakeErrorObject().description.find(L"max number of connected DataItems"));
    // The refused item was not left in the collection, so the count stands exactly at the limit.
    EXPECT_EQ(limit, Count());
    // An internal variable is of the other kind, still below its limit.
    EXPECT_EQ(S_OK, items->AddDataItemToCollection(Bstr(L"").get(), Bstr(L"").get(), 0, 100, 1, DT_INTEGER4, 1.0,
                                                   0.0, &cookie));
    host->userMode = false;
    ASSERT_EQ(S_OK, lifecycle->Terminate());
}

}  // namespace
}  // namespace datasourcetest
