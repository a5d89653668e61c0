// The data-item collection as a host uses it through IRyDataItems (and IDispatch),
// with real data items and a fake data source as its owner.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "DataItemsTestTypes.h"
#include "collections/CollectionSink.h"
#include "dataitems/DataItemsFactory.h"
#include "designer/IRYObject.h"
#include "platform/Variant.h"

using collections_test::FakeItemsOwner;
using collections_test::ForeignDataItem;
using collections_test::MemberDataItem;
using collections_test::StubDataSource;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Source and description together, since the tests check both who reported an error and what the
// user reads.
struct ErrorText {
    std::wstring source;
    std::wstring description;
};

// The error object the last call left, or "<none>".
ErrorText TakeError() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {L"<none>", L"<none>"};
    Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    return {source.str(), description.str()};
}

std::wstring NameOf(IRyDataItem* item) {
    Bstr name;
    if (!item || FAILED(item->get_Name(name.put()))) return L"<none>";
    return name.str();
}

// Tests use items as a host would and impl for what the interface does not offer, such as the
// owner, the loading state and the modified mark.
class DataItems : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, dataitems::CreateRyDataItems(nullptr, IID_IRyDataItems, items.put_void()));
        // A plain pointer to the object that items keeps alive; it holds no reference of its own.
        impl = static_cast<dataitems::CRyDataItems*>(items.get());
        owner.dataSource = StubDataSource::Create();
        impl->SetOwner(&owner);
        // Error objects belong to the thread and outlast a test, so one left by an earlier test is
        // dropped here.
        SetErrorInfo(0, nullptr);
    }

    ComPtr<IRyDataItem> Add(const wchar_t* name, const wchar_t* itemId = L"", short index = 0) {
        Bstr n(name), id(itemId);
        ComPtr<IRyDataItem> item;
        // The check is not fatal, because the helper returns a value. After a failed add the
        // caller gets whatever the call left, normally an empty pointer.
        EXPECT_EQ(S_OK, items->Add(n.get(), id.get(), index, item.put())) << "adding " << (name ? "" : "unnamed");
        return item;
    }
    long Count() {
        long count = -1;
        items->get_Count(&count);
        return count;
    }
    // Checks the result code and returns the position, so a test can cover both in one line. A
    // returned -1 means that the call wrote nothing.
    long Position(const wchar_t* name, HRESULT expected) {
        Bstr n(name);
        long position = -1;
        EXPECT_EQ(expected, items->NameExists(n.get(), &position)) << "NameExists";
        return position;
    }
    // Drops the result code: a failed lookup shows up as an empty pointer.
    ComPtr<IRyDataItem> Item(const VARIANT& index) {
        ComPtr<IRyDataItem> item;
        items->get_Item(index, item.put());
        return item;
    }

    // Declared before items and so destroyed after it, because the collection is given only a
    // plain pointer to the owner.
    FakeItemsOwner owner;
    ComPtr<IRyDataItems> items;
    dataitems::CRyDataItems* impl = nullptr;
};

TEST_F(DataItems, AddNamesUnnamedItemsInTurnAndAllowsRepeatedExplicitNames) {
    // A null name and an empty one both count as unnamed, and each takes the next free generated
    // name.
    ComPtr<IRyDataItem> first = Add(nullptr);
    ComPtr<IRyDataItem> second = Add(L"");
    EXPECT_EQ(L"DataItem1", NameOf(first.get()));
    EXPECT_EQ(L"DataItem2", NameOf(second.get()));

    ComPtr<IRyDataItem> pump1 = Add(L"Pump");
    // Add accepts a name that is already taken, while Insert refuses it. The lookup by name then
    // finds the first Pump, at position 3, and the second can be reached only by position 4.
    ComPtr<IRyDataItem> pump2 = Add(L"Pump");
    EXPECT_EQ(4, Count());
    EXPECT_EQ(3, Position(L"PUMP", S_OK));
    EXPECT_EQ(pump1.get(), Item(Variant(L"pump")).get());
    EXPECT_EQ(pump2.get(), Item(Variant(4L)).get());
    EXPECT_GT(owner.modifiedCount, 0);
}

TEST_F(DataItems, AddBindsTheItemToTheDataSourceWithTheParsedAddress) {
    ComPtr<IRyDataItem> indexed = Add(L"A", L"D100", 3);
    // From here on the owner's parser answers S_FALSE. The item then keeps its ID as given, D200,
    // and the index 2 does not show in it.
    owner.parseResult = S_FALSE;
    ComPtr<IRyDataItem> unparsed = Add(L"B", L"D200", 2);
    ComPtr<IRyDataItem> plain = Add(L"C", L"D300", 0);
    // Three items but two parser calls: an index of 0 skips the parser, and D300 is used as it is.
    // With index 3, D100 was parsed and became D100[3].
    EXPECT_EQ((std::vector<std::wstring>{L"D100/3", L"D200/2"}), owner.parsed);

    const std::pair<IRyDataItem*, const wchar_t*> expected[] = {
        {indexed.get(), L"D100[3]"}, {unparsed.get(), L"D200"}, {plain.get(), L"D300"}};
    for (const auto& [item, itemId] : expected) {
        Bstr id;
        ASSERT_EQ(S_OK, item->get_ItemID(id.put()));
        EXPECT_STREQ(itemId, id.c_str());
        ComPtr<IRyDataSource> parent;
        ASSERT_EQ(S_OK, item->get_RYDataSource(parent.put()));
        // The item is bound to the data source in all three cases, whatever the parser answered.
        EXPECT_EQ(owner.dataSource.get(), parent.get());
    }
}

TEST_F(DataItems, AddThatTheItemRefusesLeavesNoItemBehind) {
    Add(L"Kept");
    const wchar_t withNull[] = {L'D', L'1', L'\0', L'X'};
    // The explicit length keeps all four characters, including the null in the middle. Built as an
    // ordinary string, the ID would end after D1 and would not be the one this test needs.
    Bstr badId(withNull, 4);
    Bstr name(L"Refused");
    ComPtr<IRyDataItem> item;
    EXPECT_TRUE(FAILED(items->Add(name.get(), badId.get(), 0, item.put())));
    EXPECT_FALSE(item);
    // The refused item must leave neither an entry nor a key, or its name would count as taken.
    EXPECT_EQ(1, Count());
    EXPECT_EQ(0, Position(L"Refused", S_FALSE));
}

TEST_F(DataItems, KeysAreTheNamesTheItemsGiveThroughTheirOwnInterface) {
    ComPtr<IRyDataItem> item = Add(L"Tank");
    Bstr name;
    ASSERT_EQ(S_OK, impl->GetObjectName(item.get(), name.put()));
    EXPECT_STREQ(L"Tank", name.c_str());

    // Entries made without a key take the item's name, also for items that do not
    // answer IDispatch, as property-bag loads make them.
    ComPtr<IRyDataItem> loaded = MemberDataItem::Create(L"Loaded");
    Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    // Leaving out both position and key appends the item and makes the collection ask it for its
    // name, which becomes the key.
    ASSERT_EQ(S_OK, impl->AddInternal(loaded.get(), missing, missing));
    EXPECT_EQ(2, Position(L"loaded", S_OK));
    EXPECT_EQ(loaded.get(), Item(Variant(L"LOADED")).get());
    ASSERT_EQ(S_OK, items->Remove(Variant(L"Loaded")));
    EXPECT_EQ(1, Count());
}

// The item reports a new name through its IPropertyNotifySink connection point.
bool ReportsRenames(IRyDataItem* item) {
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    // The operands run in order, so container is used only after the first query has succeeded.
    return SUCCEEDED(item->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
           SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put()));
}

TEST_F(DataItems, RenamedItemsAreFoundByTheirNewNameAndFreeTheirOldOne) {
    ComPtr<IRyDataItem> first = Add(nullptr);
    Add(nullptr);
    // Finding an item by its new name depends on its notifications. If the item offers none, the
    // test stops here and not at a lookup further down.
    ASSERT_TRUE(ReportsRenames(first.get()));
    Bstr pump(L"Pump");
    ASSERT_EQ(S_OK, first->put_Name(pump.get()));

    EXPECT_EQ(1, Position(L"pump", S_OK));
    EXPECT_EQ(0, Position(L"DataItem1", S_FALSE));
    EXPECT_EQ(first.get(), Item(Variant(L"Pump")).get());
    ComPtr<IRyDataItem> third = Add(nullptr);
    // DataItem2 is still taken by the second item, and the rename has freed DataItem1, so the
    // lowest free number is 1 again.
    EXPECT_EQ(L"DataItem1", NameOf(third.get()));
    ASSERT_EQ(S_OK, items->Remove(Variant(L"PUMP")));
    EXPECT_EQ(0, Position(L"Pump", S_FALSE));
}

TEST_F(DataItems, InsertRefusesWhatBreaksTheRulesWithItsText) {
    Add(L"ABC");
    // A name full of printf characters. The message expected below shows them unchanged, so the
    // name must never be used as a format string.
    Add(L"50%s%n");
    MemberDataItem* failing = nullptr;
    // Also gives a plain pointer to the same object, through which the test sets the result of its
    // creation and counts the calls. It is valid as long as cannotCreate holds the item.
    ComPtr<IRyDataItem> cannotCreate = MemberDataItem::Create(L"Fresh", L"", &failing);
    failing->createResult = E_FAIL;

    struct Case {
        const char* what;
        ComPtr<IRyDataItem> item;
        bool connectedAllowed, unconnectedAllowed;
        HRESULT hr;
        const wchar_t* text;
    };
    // In each case one rule is broken and the others are met. Io has an item ID and counts against
    // the connected limit; Var has none and counts against the unconnected one. The message for a
    // taken name shows it in upper case: abc is reported as ABC.
    const Case cases[] = {
        {"foreign item", ForeignDataItem::Create(L"Other"), true, true, E_INVALIDARG,
         L"Only data items of RyDataSource can be put into RyDataItems"},
        {"no name", MemberDataItem::Create(nullptr), true, true, E_INVALIDARG, L"Item must have name property set"},
        {"name taken in other case", MemberDataItem::Create(L"abc"), true, true, E_INVALIDARG,
         L"A item with name ABC already exists"},
        {"name with format characters", MemberDataItem::Create(L"50%S%N"), true, true, E_INVALIDARG,
         L"A item with name 50%S%N already exists"},
        {"connected limit", MemberDataItem::Create(L"Io", L"D1"), false, true, DISP_E_EXCEPTION,
         L"Failed to set ItemID! '\n' You have reached the max number of connected DataItems "},
        {"unconnected limit", MemberDataItem::Create(L"Var"), true, false, DISP_E_EXCEPTION,
         L"Failed to set ItemID! '\n' You have reached the max number of unconnected DataItems "},
        {"not created in the server", cannotCreate, true, true, E_FAIL, L"Couldn't create DataItem in OPC server"},
    };
    for (const Case& c : cases) {
        owner.connectedAllowed = c.connectedAllowed;
        owner.unconnectedAllowed = c.unconnectedAllowed;
        // Cleared for each case, so the text read below comes from this insert and not from the
        // one before.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(c.hr, items->Insert(c.item.get())) << c.what;
        const ErrorText error = TakeError();
        EXPECT_EQ(c.text, error.description) << c.what;
        EXPECT_EQ(L"Quarvix.RyDataitems.1", error.source) << c.what;
        // Only the two items added at the start remain, also after the last case, where the item
        // passed the checks and then could not be created.
        EXPECT_EQ(2, Count()) << c.what;
    }
    // Creation comes after the checks and is tried once; a failure is not repeated.
    EXPECT_EQ(1, failing->createCalls);
    EXPECT_EQ(E_POINTER, items->Insert(nullptr));
}

TEST_F(DataItems, InsertAddsAndCreatesTheItemOutsideAnUpdateOnly) {
    // These give access to the call counters of the two items, which a and b keep alive.
    MemberDataItem* outside = nullptr;
    MemberDataItem* inside = nullptr;
    ComPtr<IRyDataItem> a = MemberDataItem::Create(L"Outside", L"D1", &outside);
    ComPtr<IRyDataItem> b = MemberDataItem::Create(L"Inside", L"D2", &inside);
    const int modified = owner.modifiedCount;
    ASSERT_EQ(S_OK, items->Insert(a.get()));
    ASSERT_EQ(S_OK, items->BeginUpdate());
    ASSERT_EQ(S_OK, items->Insert(b.get()));
    ComPtr<IRyDataItem> unnamed = MemberDataItem::Create(nullptr);
    // An update puts off creation in the server, but not the checks: an item without a name is
    // still refused.
    EXPECT_EQ(E_INVALIDARG, items->Insert(unnamed.get()));
    ASSERT_EQ(S_OK, items->EndUpdate());

    EXPECT_EQ(1, outside->createCalls);
    // Still 0 after EndUpdate. The collection does not make up for the creation it skipped during
    // the update.
    EXPECT_EQ(0, inside->createCalls);
    EXPECT_EQ(2, Count());
    EXPECT_EQ(a.get(), Item(Variant(L"outside")).get());
    EXPECT_EQ(2, Position(L"INSIDE", S_OK));
    EXPECT_GT(owner.modifiedCount, modified);
    // An inserted item is not bound to the data source by the collection.
    ComPtr<IRyDataSource> parent;
    a->get_RYDataSource(parent.put());
    EXPECT_FALSE(parent);
}

TEST_F(DataItems, InsertSkipsTheLimitsWhileLoadingOrWithoutAnOwner) {
    owner.connectedAllowed = owner.unconnectedAllowed = false;
    // While loading, both limits are ignored. As soon as the state is switched off, the same kind
    // of item is refused.
    impl->SetLoading(true);
    EXPECT_EQ(S_OK, items->Insert(MemberDataItem::Create(L"Loaded", L"D1").get()));
    impl->SetLoading(false);
    EXPECT_EQ(DISP_E_EXCEPTION, items->Insert(MemberDataItem::Create(L"Refused", L"D2").get()));

    // The limits are asked of the owner, so without one there is nothing to ask and the insert
    // goes through.
    impl->SetOwner(nullptr);
    EXPECT_EQ(S_OK, items->Insert(MemberDataItem::Create(L"Ownerless", L"D3").get()));
    EXPECT_EQ(2, Count());
}

TEST_F(DataItems, InsertOfAnItemThatSkipsTheChecksAcceptsARepeatedName) {
    Add(L"Twin");
    MemberDataItem* state = nullptr;
    ComPtr<IRyDataItem> twin = MemberDataItem::Create(L"TWIN", L"D1", &state);
    // With this value FALSE the item passes two rules it would otherwise break: TWIN equals the
    // name Twin, and an item with an ID is not allowed at the moment.
    state->checkLimitsValue = FALSE;
    owner.connectedAllowed = false;
    EXPECT_EQ(S_OK, items->Insert(twin.get()));
    EXPECT_EQ(2, Count());
    // Both entries match the name, and the lookup gives the earlier one.
    EXPECT_EQ(1, Position(L"twin", S_OK));
}

TEST_F(DataItems, NameExistsGivesThePositionOrZero) {
    Add(L"A");
    Add(L"B");
    EXPECT_EQ(2, Position(L"b", S_OK));
    EXPECT_EQ(0, Position(L"C", S_FALSE));
    // A null name is treated as one that is not found, not as an error. Only a null position
    // pointer is.
    EXPECT_EQ(0, Position(nullptr, S_FALSE));
    Bstr a(L"A");
    EXPECT_EQ(E_POINTER, items->NameExists(a.get(), nullptr));
}

TEST_F(DataItems, RemoveTakesTheItemOutOfTheServerFirstAndAlwaysMarksModified) {
    MemberDataItem* first = nullptr;
    MemberDataItem* second = nullptr;
    ComPtr<IRyDataItem> a = MemberDataItem::Create(L"A", L"", &first);
    ComPtr<IRyDataItem> b = MemberDataItem::Create(L"B", L"", &second);
    ASSERT_EQ(S_OK, items->Insert(a.get()));
    ASSERT_EQ(S_OK, items->Insert(b.get()));

    int modified = owner.modifiedCount;
    // A remove that fails still tells the owner of a modification, so the owner's count goes up by
    // one for each attempt, whether the key or the position was wrong.
    EXPECT_EQ(E_FAIL, items->Remove(Variant(L"nothing")));
    EXPECT_EQ(modified + 1, owner.modifiedCount);
    EXPECT_EQ(E_INVALIDARG, items->Remove(Variant(0L)));
    EXPECT_EQ(modified + 2, owner.modifiedCount);
    EXPECT_TRUE(impl->IsModified());
    EXPECT_EQ(2, Count());

    ASSERT_EQ(S_OK, items->Remove(Variant(L"a")));
    // Outside an update, the collection has the item destroyed in the server once, as part of the
    // remove.
    EXPECT_EQ(1, first->destroyCalls);
    items->BeginUpdate();
    // B has moved up to position 1. Inside the update it leaves the collection without a destroy
    // call, just as Insert makes no create call there.
    ASSERT_EQ(S_OK, items->Remove(Variant(1L)));
    items->EndUpdate();
    EXPECT_EQ(0, second->destroyCalls);
    EXPECT_EQ(0, Count());
    EXPECT_FALSE(Item(Variant(L"A")));
}

TEST_F(DataItems, AnItemIsReleasedByTheCollectionWhenRemoved) {
    ComPtr<IRyDataItem> item = MemberDataItem::Create(L"A");
    ASSERT_EQ(S_OK, items->Insert(item.get()));
    item->AddRef();
    // Release returns the count that remains, so AddRef and Release together read it without
    // changing it. More than 1 means that someone besides this test holds the item.
    EXPECT_GT(item->Release(), 1u);
    ASSERT_EQ(S_OK, items->Remove(Variant(1L)));
    item->AddRef();
    // The test's own pointer is the only reference left, so the collection has given up all of its
    // own.
    EXPECT_EQ(1u, item->Release());
}

TEST_F(DataItems, TerminateEmptiesTheCollectionAndReleasesEveryItem) {
    ComPtr<IRyDataItem> inserted = MemberDataItem::Create(L"Inserted");
    ASSERT_EQ(S_OK, items->Insert(inserted.get()));
    ComPtr<IRyDataItem> added = Add(L"Added");
    ComPtr<IRYObject> lifecycle;
    ASSERT_EQ(S_OK, items->QueryInterface(IID_IRYObject, lifecycle.put_void()));

    // Stop leaves the items in place; Terminate is the step that removes and releases them.
    EXPECT_EQ(S_OK, lifecycle->Stop());
    EXPECT_EQ(2, Count());
    EXPECT_EQ(S_OK, lifecycle->Terminate());
    EXPECT_EQ(0, Count());
    for (IRyDataItem* item : {inserted.get(), added.get()}) {
        // The same reading of the reference count, for an item that came in through Insert and for
        // one that Add created.
        item->AddRef();
        EXPECT_EQ(1u, item->Release());
    }
    // Usable again.
    Add(nullptr);
    EXPECT_EQ(1, Count());
}

TEST_F(DataItems, AnswersItsInterfacesOnly) {
    const std::pair<const IID*, bool> interfaces[] = {
        {&IID_IUnknown, true},        {&IID_IRyDataItems, true},         {&IID_IDispatch, true},
        {&IID_IRYObject, true},       {&IID_ISupportErrorInfo, false},   {&IID_IConnectionPointContainer, false},
        {&IID_IPersistPropertyBag2, false},
    };
    for (const auto& [iid, answered] : interfaces) {
        ComPtr<IUnknown> face;
        // The table lists refused interfaces as well, so an interface the collection starts to
        // answer later will fail here until the table is changed.
        EXPECT_EQ(answered ? S_OK : E_NOINTERFACE, items->QueryInterface(*iid, face.put_void()));
    }
    ComPtr<IDispatch> dispatch;
    items->QueryInterface(IID_IDispatch, dispatch.put_void());
    // IDispatch is the same pointer as the collection's own interface, so a script and a typed
    // caller work on one object.
    EXPECT_EQ(static_cast<IDispatch*>(items.get()), dispatch.get());
    EXPECT_EQ(E_NOTIMPL, items->put_RYDataSource(owner.dataSource.get()));
}

// ---- as a script sees it -------------------------------------------------------------

HRESULT GetProperty(IDispatch* object, DISPID dispid, VARIANT* argument, Variant& result) {
    // Passes one argument or none; the count has to agree with the pointer, and no named arguments
    // are used.
    DISPPARAMS params = {argument, nullptr, argument ? 1u : 0u, 0};
    EXCEPINFO exception = {};
    // Both flags are set, as script hosts do when they cannot tell a property read from a method
    // call.
    HRESULT hr = object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                                &params, result.put(), &exception, nullptr);
    // The caller owns these strings after an exception. The structure starts zeroed and
    // SysFreeString accepts null, so they can be freed after every call.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

TEST_F(DataItems, ForEachThroughIDispatchYieldsCallableItems) {
    Add(L"Pump");
    Add(L"Valve");
    ComPtr<IDispatch> collection;
    ASSERT_EQ(S_OK, items->QueryInterface(IID_IDispatch, collection.put_void()));

    Variant enumerator;
    ASSERT_EQ(S_OK, GetProperty(collection.get(), DISPID_NEWENUM, nullptr, enumerator));
    // Either type will do: both pointers share the variant's storage and IDispatch derives from
    // IUnknown, so punkVal can be used below for both.
    ASSERT_TRUE(enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(S_OK, enumerator.punkVal->QueryInterface(IID_IEnumVARIANT, walk.put_void()));

    std::vector<std::wstring> names;
    Variant member;
    ULONG fetched = 0;
    // Asking for one element at a time, S_OK means that one was delivered. At the end the
    // enumerator returns S_FALSE and the loop stops.
    while (walk->Next(1, member.put(), &fetched) == S_OK) {
        // A script can read a name from a member only if the member arrives as IDispatch; a plain
        // IUnknown would end the test here.
        ASSERT_EQ(VT_DISPATCH, member.vt);
        Variant name;
        ASSERT_EQ(S_OK, GetProperty(member.pdispVal, DISPID_NAME, nullptr, name));
        ASSERT_EQ(VT_BSTR, name.vt);
        names.push_back(name.bstrVal);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Pump", L"Valve"}), names);

    // Item by key, as a script's DataItems("valve") does.
    Variant key(L"valve");
    Variant found;
    // DISPID_VALUE is the default member, which a script calls when it puts an argument right
    // after the object. The key is found here in other letters than it was stored.
    ASSERT_EQ(S_OK, GetProperty(collection.get(), DISPID_VALUE, &key, found));
    ASSERT_EQ(VT_DISPATCH, found.vt);
    Variant count;
    ASSERT_EQ(S_OK, GetProperty(collection.get(), 1, nullptr, count));
    EXPECT_EQ(VT_I4, count.vt);
    EXPECT_EQ(2, count.lVal);
}

}  // namespace
