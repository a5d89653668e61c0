// Walking a collection the way automation hosts do: _NewEnum and IEnumVARIANT.
#include <gtest/gtest.h>

#include "FakeMember.h"
#include "TestCollectionTypes.h"
#include "platform/Variant.h"

using collections_test::CreatePlainObject;
using collections_test::FakeMember;
using collections_test::MemberTraits;
using collections_test::TestCollection;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

ComPtr<IEnumVARIANT> NewEnum(ITestObjects* collection) {
    ComPtr<IUnknown> unknown;
    // EXPECT rather than ASSERT, since googletest's fatal checks only compile in functions
    // returning void. Callers must check the result themselves where null matters.
    EXPECT_EQ(S_OK, collection->get__NewEnum(unknown.put()));
    return unknown.query<IEnumVARIANT>();
}

// The names of what the enumerator still yields, read through each value's
// IDispatch the way a script's For Each would call it.
std::vector<std::wstring> Walk(IEnumVARIANT* e) {
    std::vector<std::wstring> names;
    for (;;) {
        // Declared inside the loop, so each turn starts with an empty value and gives up the
        // reference it fetched.
        Variant value;
        ULONG fetched = 0;
        if (e->Next(1, value.put(), &fetched) != S_OK || fetched != 1) break;
        if (value.vt != VT_DISPATCH) {
            // A placeholder keeps the object's position visible in the result, where skipping it
            // would hide that it was yielded.
            names.push_back(L"<not dispatchable>");
            continue;
        }
        ComPtr<ITestMember> member;
        value.pdispVal->QueryInterface(__uuidof(ITestMember), member.put_void());
        Bstr name;
        if (member) member->get_Name(name.put());
        names.push_back(name.str());
    }
    return names;
}

class CollectionEnumeration : public testing::Test {
protected:
    void Add(const wchar_t* name, MemberTraits traits = {}) {
        // The created member is a temporary, so after this statement only the collection holds it;
        // the live counts below depend on that.
        ASSERT_EQ(S_OK, c.impl->AddObject(Variant(name), FakeMember::Create(name, traits).get()));
    }
    TestCollection c;
};

TEST_F(CollectionEnumeration, AnEmptyCollectionEndsAtOnce) {
    ComPtr<IEnumVARIANT> e = NewEnum(c.itf.get());
    ASSERT_TRUE(e);
    VARIANT values[2];
    // Starts at 7 so that the zero checked below must have been written by Next.
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, e->Next(2, values, &fetched));
    EXPECT_EQ(0u, fetched);
}

TEST_F(CollectionEnumeration, YieldsDispatchableMembersInCollectionOrder) {
    MemberTraits onlyDual;
    onlyDual.dispatchable = false;  // reachable through its dual interface alone
    Add(L"A");
    Add(L"B", onlyDual);
    ASSERT_EQ(S_OK, c.impl->AddObject(Variant(L"Plain"), CreatePlainObject().get()));
    ComPtr<IEnumVARIANT> e = NewEnum(c.itf.get());
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B", L"<not dispatchable>"}), Walk(e.get()));
}

TEST_F(CollectionEnumeration, IsASnapshotThatResetAndCloneWalkAgain) {
    Add(L"A");
    Add(L"B");
    ComPtr<IEnumVARIANT> e = NewEnum(c.itf.get());
    // Added after the enumerator was made, so C must not show up in any walk below, not even after
    // Reset.
    Add(L"C");
    Variant first;
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, e->Next(1, first.put(), &fetched));
    ComPtr<IEnumVARIANT> clone;
    // Cloned after A was fetched. The clone copies the position, so both walks give just B, and
    // walking the first to its end does not move the second.
    ASSERT_EQ(S_OK, e->Clone(clone.put()));
    EXPECT_EQ(std::vector<std::wstring>{L"B"}, Walk(e.get()));
    EXPECT_EQ(std::vector<std::wstring>{L"B"}, Walk(clone.get()));
    ASSERT_EQ(S_OK, e->Reset());
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), Walk(e.get()));
    ASSERT_EQ(S_OK, e->Reset());
    // Of the two members, Skip(1) passes A. Skip(5) then finds only B left and answers S_FALSE.
    EXPECT_EQ(S_OK, e->Skip(1));
    EXPECT_EQ(S_FALSE, e->Skip(5));
}

TEST_F(CollectionEnumeration, StaysValidWhenMembersAreRemovedDuringTheWalk) {
    const int before = FakeMember::LiveCount();
    Add(L"A");
    Add(L"B");
    Add(L"C");
    ComPtr<IEnumVARIANT> e = NewEnum(c.itf.get());
    Variant first;
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, e->Next(1, first.put(), &fetched));
    // A host removing members as it goes, then emptying the collection.
    ASSERT_EQ(S_OK, c.impl->RemoveObject(Variant(L"B")));
    ASSERT_EQ(S_OK, c.itf->Clear());
    // A was fetched earlier; B and C are still yielded although the collection has let go of both.
    EXPECT_EQ((std::vector<std::wstring>{L"B", L"C"}), Walk(e.get()));
    // This value still holds A and the enumerator holds the snapshot, so both must go before the
    // live count can return to its start.
    first.clear();
    e.reset();
    EXPECT_EQ(before, FakeMember::LiveCount());
}

TEST_F(CollectionEnumeration, PositionLookupIsOneBased) {
    Add(L"A");
    ComPtr<IUnknown> member;
    // Position 0 is a bad argument, while 2 in a collection of one is merely past the end; the two
    // are answered with different codes.
    EXPECT_EQ(E_INVALIDARG, c.impl->get_Item(0L, member.put()));
    EXPECT_EQ(E_FAIL, c.impl->get_Item(2L, member.put()));
    EXPECT_EQ(S_OK, c.impl->get_Item(1L, member.put()));
    EXPECT_TRUE(member);
    EXPECT_EQ(E_POINTER, c.impl->get_Item(1L, nullptr));
    EXPECT_EQ(E_POINTER, c.itf->get__NewEnum(nullptr));
}

}  // namespace
