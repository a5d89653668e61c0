// The collection templates in a host's property bag: the count and the numbered
// members, the load hooks, the dirty flag, and stored bags that cannot be loaded
// as they are.
#include <ocidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMember.h"
#include "FakePropertyBag.h"
#include "StoredItems.h"
#include "TestCollectionTypes.h"
#include "platform/Variant.h"

using collections_test::FakeMember;
using collections_test::TestCollection;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::FakePropertyBag;

namespace {

// Fills the value by hand, taking the reference that the Variant later releases. With VT_DISPATCH
// the pointer must belong to an interface derived from IDispatch, because punkVal and pdispVal are
// the same storage.
Variant ObjectValue(IUnknown* object, VARTYPE vt = VT_UNKNOWN) {
    Variant value;
    value.vt = vt;
    value.punkVal = object;
    object->AddRef();
    return value;
}

class CollectionPersistence : public testing::Test {
protected:
    // The tests put live objects into the bag and compare them by identity afterwards. Every
    // further bag a test saves to needs the same setting.
    void SetUp() override { bag->keepObjects = true; }

    // Members keyed by their names, and the collection clean, as after a load.
    void Fill(std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* name : names) {
            ComPtr<ITestMember> member = FakeMember::Create(name);
            ASSERT_EQ(S_OK, c.impl->AddObject(Variant(name), member.get()));
            members.push_back(member);
        }
        ComPtr<IPersistPropertyBag> persist = Persist();
        FakePropertyBag::Ptr scratch = FakePropertyBag::Create();
        scratch->keepObjects = true;
        // Adding marked the collection as modified; a complete save with the clear flag set makes
        // it clean again. It goes to a scratch bag so that the fixture's own bag records no
        // writes.
        ASSERT_EQ(S_OK, persist->Save(scratch.get(), TRUE, FALSE));
    }
    // A stored collection of members named as given, as Object1, Object2, ...
    void Store(std::initializer_list<const wchar_t*> names) {
        bag->Put(L"NoOfObjects", Variant(static_cast<long>(names.size())));
        long position = 0;
        for (const wchar_t* name : names) {
            ComPtr<ITestMember> member = FakeMember::Create(name);
            stored.push_back(member);
            // Incremented before use, so numbering starts at 1: Store({A, B}) gives NoOfObjects =
            // 2, Object1 = A and Object2 = B.
            bag->Put(L"Object" + std::to_wstring(++position), ObjectValue(member.get()));
        }
    }
    ComPtr<IPersistPropertyBag> Persist() {
        ComPtr<IPersistPropertyBag> persist;
        EXPECT_EQ(S_OK, c.itf->QueryInterface(IID_IPersistPropertyBag, persist.put_void()));
        return persist;
    }
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        long count = 0;
        c.itf->get_Count(&count);
        for (long position = 1; position <= count; ++position) {
            ComPtr<ITestMember> member;
            Bstr name;
            // A lookup that fails adds an empty name instead of shortening the list, so the result
            // has as many entries as get_Count reported.
            if (SUCCEEDED(c.itf->get_Item(Variant(position), member.put()))) member->get_Name(name.put());
            names.push_back(name.str());
        }
        return names;
    }
    long IndexOf(const wchar_t* key) {
        // Positions start at 1, so a result of 0 means that the key was not found.
        long position = 0;
        c.itf->IndexFromKey(Bstr(key).get(), &position);
        return position;
    }

    TestCollection c;
    FakePropertyBag::Ptr bag = FakePropertyBag::Create();
    std::vector<ComPtr<ITestMember>> members;
    std::vector<ComPtr<ITestMember>> stored;
};

TEST_F(CollectionPersistence, SaveWritesTheCountThenEveryMemberInOrder) {
    ComPtr<IPersistPropertyBag> persist = Persist();
    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    // An empty collection still writes its count, because a bag without one cannot be loaded.
    EXPECT_EQ((std::vector<std::wstring>{L"NoOfObjects"}), bag->writes);
    EXPECT_EQ(0, bag->Get(L"NoOfObjects").lVal);

    Fill({L"A", L"B", L"C"});
    // A fresh bag, so that its list of writes starts empty; persist still refers to the same
    // collection.
    bag = FakePropertyBag::Create();
    bag->keepObjects = true;
    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    EXPECT_EQ((std::vector<std::wstring>{L"NoOfObjects", L"Object1", L"Object2", L"Object3"}), bag->writes);
    EXPECT_EQ(VT_I4, bag->Get(L"NoOfObjects").vt);
    EXPECT_EQ(3, bag->Get(L"NoOfObjects").lVal);
    for (size_t i = 0; i < members.size(); ++i) {
        // Index 0 in members is stored as Object1.
        Variant member = bag->Get(L"Object" + std::to_wstring(i + 1));
        ASSERT_EQ(VT_UNKNOWN, member.vt);
        EXPECT_TRUE(platform::SameObject(member.punkVal, members[i].get()));
    }
}

TEST_F(CollectionPersistence, OnlyACompleteSaveAskedToClearItLeavesTheCollectionClean) {
    Fill({L"A", L"B", L"C"});
    // IsDirty belongs to IPersistPropertyBag2 and IPersistPropertyBag has no such method, so the
    // flag is read through this interface even when saving through the other.
    IPersistPropertyBag2* dirtyFlag = static_cast<IPersistPropertyBag2*>(c.impl);
    ComPtr<IPersistPropertyBag> persist = Persist();

    // Fill left the collection clean, so it has to be marked before the flag can tell anything.
    c.impl->SetModified();
    ASSERT_EQ(S_OK, dirtyFlag->IsDirty());
    ASSERT_EQ(S_OK, persist->Save(bag.get(), FALSE, FALSE));
    EXPECT_EQ(S_OK, dirtyFlag->IsDirty()) << "not asked to clear";

    FakePropertyBag::Ptr full = FakePropertyBag::Create();
    full->keepObjects = true;
    // The refused write is still recorded as attempted. The list therefore ends with Object2, and
    // Object3 is never tried.
    full->refusedWrites = {L"Object2"};
    EXPECT_EQ(E_FAIL, persist->Save(full.get(), TRUE, FALSE));
    EXPECT_EQ((std::vector<std::wstring>{L"NoOfObjects", L"Object1", L"Object2"}), full->writes)
        << "the first failed write ends the save";
    EXPECT_EQ(S_OK, dirtyFlag->IsDirty()) << "what was not written still needs saving";

    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    // S_FALSE means clean; it is a success code, so SUCCEEDED could not tell the two answers
    // apart.
    EXPECT_EQ(S_FALSE, dirtyFlag->IsDirty());
}

TEST_F(CollectionPersistence, LoadReplacesTheMembersKeyedByNameAndRunsTheHooks) {
    Fill({L"Old1", L"Old2"});
    // Marked as modified so that the clean state checked after the load must come from the load
    // itself.
    c.impl->SetModified();
    Store({L"A", L"B", L"C"});
    // Fill has already moved both counters, so the checks below compare with these values.
    const int changesBefore = c.impl->changes, addsBefore = c.impl->beforeAdds;
    ASSERT_EQ(S_OK, Persist()->Load(bag.get(), bag.get()));
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B", L"C"}), Names());
    // The stored name is "B": keys taken from names are found regardless of case.
    EXPECT_EQ(2, IndexOf(L"b"));
    // The object hook runs once per member, here three times, between one call before and one
    // after.
    EXPECT_EQ((std::vector<std::wstring>{L"before", L"object", L"object", L"object", L"after"}), c.impl->loadHooks);
    EXPECT_FALSE(c.impl->IsModified());
    EXPECT_EQ(addsBefore, c.impl->beforeAdds) << "loading adds without the add hooks";
    EXPECT_EQ(changesBefore + 1, c.impl->changes) << "only the emptying is a change";
}

TEST_F(CollectionPersistence, BothBagInterfacesAndInitNew) {
    Store({L"A", L"B"});
    IPersistPropertyBag2* persist2 = static_cast<IPersistPropertyBag2*>(c.impl);
    ComPtr<IPropertyBag2> bag2;
    ASSERT_EQ(S_OK, bag->QueryInterface(IID_IPropertyBag2, bag2.put_void()));
    // Loading works without an error log, so the log pointer may be null.
    ASSERT_EQ(S_OK, persist2->Load(bag2.get(), nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), Names());

    FakePropertyBag::Ptr target = FakePropertyBag::Create();
    target->keepObjects = true;
    ComPtr<IPropertyBag2> target2;
    ASSERT_EQ(S_OK, target->QueryInterface(IID_IPropertyBag2, target2.put_void()));
    // Marked so that the S_FALSE after the save shows the flag being cleared through this
    // interface too.
    c.impl->SetModified();
    ASSERT_EQ(S_OK, persist2->Save(target2.get(), TRUE, FALSE));
    EXPECT_EQ((std::vector<std::wstring>{L"NoOfObjects", L"Object1", L"Object2"}), target->writes);
    EXPECT_EQ(S_FALSE, persist2->IsDirty());
    EXPECT_EQ(E_POINTER, persist2->Load(static_cast<IPropertyBag2*>(nullptr), nullptr));

    CLSID clsid = CLSID_NULL;
    ASSERT_EQ(S_OK, persist2->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(collections_test::CLSID_TestObjects, clsid));

    // InitNew must reset both parts of the state, the members and the flag, so the collection is
    // made dirty while it still holds A and B.
    c.impl->SetModified();
    ASSERT_EQ(S_OK, persist2->InitNew());
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(S_FALSE, persist2->IsDirty());
}

// A stored collection that cannot be loaded as it stands: what is loaded, what the
// load answers, and whether the members that were there before are still there.
struct MalformedCase {
    const char* what;
    // Run after Store and before Load. It is a plain function pointer, so the lambdas in the table
    // cannot capture and receive the refused member as an argument.
    void (*damage)(FakePropertyBag& bag, IUnknown* foreign);
    HRESULT result;
    std::vector<std::wstring> names;  // the members afterwards
    // Tells apart who noticed the problem: a refusal by the bag and one by the collection can end
    // in the same result code but differ here.
    bool logged;                      // the error log heard of it
    bool storedTypes = false;         // the bag hands values back as stored
};

// A bad count stops the load before the old members are touched, so Old1 and Old2 remain: 101 is
// over the limit and 1e12 does not fit a long. A negative count loads as an empty collection. A
// bad member costs only itself: with Object2 spoiled, A and C are loaded, and the load then
// answers that member's error, except that a plain number handed back as stored is logged and
// skipped with S_OK.
const MalformedCase kMalformed[] = {
    {"no count", [](FakePropertyBag& bag, IUnknown*) { bag.Remove(L"NoOfObjects"); }, E_INVALIDARG,
     {L"Old1", L"Old2"}, false},
    {"negative count", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"NoOfObjects", Variant(-5L)); }, S_OK, {},
     false},
    {"count above the limit", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"NoOfObjects", Variant(101L)); },
     E_INVALIDARG, {L"Old1", L"Old2"}, true},
    {"huge count the bag cannot convert",
     [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"NoOfObjects", Variant(1e12)); }, DISP_E_OVERFLOW,
     {L"Old1", L"Old2"}, false},
    {"huge count as stored", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"NoOfObjects", Variant(1e12)); },
     DISP_E_OVERFLOW, {L"Old1", L"Old2"}, true, true},
    {"count as digits", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"NoOfObjects", Variant(L"2")); }, S_OK,
     {L"A", L"B"}, false, true},
    {"count as words", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"NoOfObjects", Variant(L"three")); },
     DISP_E_TYPEMISMATCH, {L"Old1", L"Old2"}, true, true},
    {"second member missing", [](FakePropertyBag& bag, IUnknown*) { bag.Remove(L"Object2"); }, E_INVALIDARG,
     {L"A", L"C"}, false},
    {"member the bag cannot convert", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"Object2", Variant(7L)); },
     DISP_E_TYPEMISMATCH, {L"A", L"C"}, true},
    {"member as a number as stored", [](FakePropertyBag& bag, IUnknown*) { bag.Put(L"Object2", Variant(7L)); },
     S_OK, {L"A", L"C"}, true, true},
    {"member as IDispatch",
     [](FakePropertyBag& bag, IUnknown*) {
         // The local reference ends with the lambda; the value put in the bag carries its own,
         // which keeps D alive for the load.
         ComPtr<ITestMember> member = FakeMember::Create(L"D");
         bag.Put(L"Object2", ObjectValue(member.get(), VT_DISPATCH));
     },
     S_OK, {L"A", L"D", L"C"}, false, true},
    {"member the collection refuses",
     [](FakePropertyBag& bag, IUnknown* foreign) { bag.Put(L"Object2", ObjectValue(foreign)); }, E_NOINTERFACE,
     {L"A", L"C"}, true},
};

// Makes each table row a test of its own with a new collection and bag, so no damage carries over.
class MalformedCollectionBag : public CollectionPersistence, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedCollectionBag, LoadsOrFailsWithoutLosingWhatWasThere) {
    const MalformedCase& test = GetParam();
    Fill({L"Old1", L"Old2"});
    Store({L"A", L"B", L"C"});
    ComPtr<ITestMember> foreign = FakeMember::Create(L"Foreign");
    // Set for every row, but it matters only in the last one, where the foreign member is actually
    // in the bag.
    c.impl->refusedOnLoad = foreign.get();
    test.damage(*bag.get(), foreign.get());
    // When true, the bag returns values unconverted and the collection has to convert them, as
    // with the count stored as the text "2".
    bag->storedTypes = test.storedTypes;

    EXPECT_EQ(test.result, Persist()->Load(bag.get(), bag.get()));
    EXPECT_EQ(test.names, Names());
    // Fill left the collection clean, and it stays so after a failed load too, even where the
    // members were replaced.
    EXPECT_FALSE(c.impl->IsModified());
    EXPECT_EQ(test.logged, !bag->errors.empty());
    const bool loadedAll = SUCCEEDED(test.result);
    // The test for an empty list comes first because back() on an empty vector is undefined. The
    // "after" hook must be last exactly when the result is a success.
    EXPECT_EQ(loadedAll, !c.impl->loadHooks.empty() && c.impl->loadHooks.back() == L"after")
        << "OnAfterLoad runs only after a successful load";
}

INSTANTIATE_TEST_SUITE_P(Bags, MalformedCollectionBag, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             // Googletest allows only letters, digits and underscores in a
                             // parameterized test's name, so the descriptive text cannot be used
                             // directly.
                             return testfakes::CaseName(info.param.what);
                         });

TEST_F(CollectionPersistence, ABagWithoutTheCountLeavesADirtyCollectionDirty) {
    Fill({L"Old1"});
    c.impl->SetModified();
    // Nothing was stored in this bag, so reading the count is what fails.
    EXPECT_EQ(E_INVALIDARG, Persist()->Load(bag.get(), nullptr));
    EXPECT_TRUE(c.impl->IsModified()) << "nothing was loaded, so the change is still unsaved";
    // The first hook runs before the count is read, so it is seen even for a load that changes
    // nothing; code in that hook cannot assume that a load follows.
    EXPECT_EQ((std::vector<std::wstring>{L"before"}), c.impl->loadHooks);
}

}  // namespace
