// The collection templates through the collection interface and the hooks a
// concrete class builds on: positions, keys, names, item data, updates.
#include <olectl.h>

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

// Builds the VARIANT that OLE Automation uses for an omitted optional argument: VT_ERROR carrying
// DISP_E_PARAMNOTFOUND. It is not the same as a default Variant(): as a key, AddInternal takes
// Missing() to mean "use the object's name" and Variant() to mean "no key".
Variant Missing() {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// Each test runs on a fresh fixture, so a test starts with an empty collection. Tests drive it
// through c.itf, reach the hooks and counters through c.impl, and read from c.owner what the
// collection told its owner.
class CollectionTemplates : public testing::Test {
protected:
    // Adds members keyed by their names, in order.
    void AddNamed(std::initializer_list<const wchar_t*> names, MemberTraits traits = {}) {
        // A fatal ASSERT returns only from this helper, not from the test that called it, so a
        // failed add leaves the rest of the names out and the test goes on.
        for (const wchar_t* name : names) {
            ComPtr<ITestMember> member = FakeMember::Create(name, traits);
            ASSERT_EQ(S_OK, c.impl->AddObject(Variant(name), member.get()));
            // While a test adds only through this helper and removes nothing, members[i] is the
            // object at position i + 1. The reference also keeps an object usable after the
            // collection has let it go.
            members.push_back(member);
        }
    }
    // Gives the position counted from 1, or 0 for a key that is not there. The result code is
    // dropped, and a returned -1 would mean that the call never wrote the position.
    long IndexOf(const wchar_t* key) {
        long position = -1;
        Bstr k(key);
        c.itf->IndexFromKey(k.get(), &position);
        return position;
    }
    std::wstring NameAt(long position) {
        ComPtr<ITestMember> member;
        if (FAILED(c.itf->get_Item(Variant(position), member.put()))) return L"<none>";
        Bstr name;
        member->get_Name(name.put());
        return name.str();
    }
    // Without a base the name is built from m_bstrItemPrefix. The check is EXPECT because a
    // function that returns a value cannot use the ASSERT macros.
    std::wstring UniqueName(const wchar_t* base = nullptr) {
        Bstr name;
        EXPECT_EQ(S_OK, c.impl->MakeUniqueName(name.put(), base));
        return name.str();
    }
    long Count() {
        long count = -1;
        c.itf->get_Count(&count);
        return count;
    }

    TestCollection c;
    // Declared after c and so destroyed before it: the test's own references go first, then the
    // collection's.
    std::vector<ComPtr<ITestMember>> members;
};

TEST_F(CollectionTemplates, ItemTakesNumbersAsPositionsFromOneAndTextAsKeys) {
    // The member at position 2 has the key "3", so the number 3 and the text "3" lead to different
    // members, C and "3". A lookup that converted one kind into the other would return the wrong
    // one.
    AddNamed({L"A", L"3", L"C", L"D"});
    Variant text3(L"3");
    Variant byRef;
    byRef.vt = VT_BYREF | VT_VARIANT;
    // The reference points at text3 itself, so text3 has to stay alive and unchanged while the
    // cases run.
    byRef.pvarVal = &text3;
    Variant real3(3.0);

    struct Case {
        const char* what;
        const VARIANT* index;
        HRESULT hr;
        const wchar_t* name;
    };
    // With four members, 5 is the first position past the end. The two bad positions fail
    // differently: 0 gives E_INVALIDARG and 5 gives E_FAIL, the same code as an absent key.
    Variant one(1L), three(3L), zero(0L), five(5L), nokey(L"nokey"), lower(L"c");
    const Case cases[] = {
        {"position 1", &one, S_OK, L"A"},
        {"number 3 is position 3", &three, S_OK, L"C"},
        {"3.0 is position 3", &real3, S_OK, L"C"},
        {"text 3 is the key 3", &text3, S_OK, L"3"},
        {"a reference to text 3 is the key 3", &byRef, S_OK, L"3"},
        {"keys ignore case", &lower, S_OK, L"C"},
        {"position 0", &zero, E_INVALIDARG, nullptr},
        {"count + 1", &five, E_FAIL, nullptr},
        {"absent key", &nokey, E_FAIL, nullptr},
    };
    for (const Case& k : cases) {
        ComPtr<ITestMember> member;
        EXPECT_EQ(k.hr, c.itf->get_Item(*k.index, member.put())) << k.what;
        // The pointer is new for each case, so finding it still empty shows that a failed lookup
        // handed nothing out.
        if (!k.name) {
            EXPECT_FALSE(member) << k.what;
            continue;
        }
        ASSERT_TRUE(member) << k.what;
        Bstr name;
        member->get_Name(name.put());
        EXPECT_STREQ(k.name, name.c_str()) << k.what;
    }
    // Position 1 is valid, so the null out pointer alone accounts for E_POINTER.
    EXPECT_EQ(E_POINTER, c.itf->get_Item(Variant(1L), nullptr));
}

TEST_F(CollectionTemplates, KeysCompareWithoutCaseForAsciiLettersOnly) {
    AddNamed({L"DataItem1", L"Stra\u00dfe", L"\u00c4pfel"});
    EXPECT_EQ(1, IndexOf(L"dataitem1"));
    EXPECT_EQ(1, IndexOf(L"DATAITEM1"));
    // Only the ASCII letters differ from the stored key here; the sharp s is the same character in
    // both. In the next lookup the first letter differs by a non-ASCII case pair, so the key is
    // not found.
    EXPECT_EQ(2, IndexOf(L"STRA\u00dfE"));
    EXPECT_EQ(0, IndexOf(L"\u00e4pfel"));

    // Starts at -1 so that the 0 below must have been written by the failing call. Callers can
    // rely on 0 for "not found" even without reading the result code.
    long position = -1;
    EXPECT_EQ(E_FAIL, c.itf->IndexFromKey(nullptr, &position));
    EXPECT_EQ(0, position);
    Bstr absent(L"nothing");
    EXPECT_EQ(E_FAIL, c.itf->IndexFromKey(absent.get(), &position));
    EXPECT_EQ(0, position);
}

TEST_F(CollectionTemplates, GeneratedNamesTakeTheFirstFreeNumber) {
    c.impl->m_bstrItemPrefix = Bstr(L"DataItem");
    AddNamed({L"DataItem1", L"DataItem3"});
    // DataItem1 and DataItem3 are taken, so the first gap is 2. Once DATAITEM2 fills it, in other
    // letters but as the same key, the next free number is 4.
    EXPECT_EQ(L"DataItem2", UniqueName());
    AddNamed({L"DATAITEM2"});
    EXPECT_EQ(L"DataItem4", UniqueName());
    // A given base replaces the prefix, and its numbering starts at 1 because no key begins with
    // Tag.
    EXPECT_EQ(L"Tag1", UniqueName(L"Tag"));

    // A removed key is free again, whatever came after it.
    Variant second(2L);
    // The number 2 is a position. The entries are DataItem1, DataItem3, DATAITEM2 in order of
    // adding, so this removes DataItem3 and leaves 1 and 2 taken.
    ASSERT_EQ(S_OK, c.impl->RemoveObject(second));  // DataItem3
    EXPECT_EQ(L"DataItem3", UniqueName());
    Variant first(L"dataitem1");
    ASSERT_EQ(S_OK, c.impl->RemoveObject(first));
    // Only DATAITEM2 is left, so the search finds 1 free and does not continue from the highest
    // number used.
    EXPECT_EQ(L"DataItem1", UniqueName());
}

TEST_F(CollectionTemplates, GeneratedNamesFollowRenamesThatReKeyEntries) {
    c.impl->m_bstrItemPrefix = Bstr(L"DataItem");
    MemberTraits notifying;
    // The collection learns of a rename through the member's change notification, so the members
    // must be of the notifying kind for their keys to follow.
    notifying.notifying = true;
    AddNamed({L"DataItem1", L"DataItem2"}, notifying);
    Bstr pump(L"Pump");
    ASSERT_EQ(S_OK, members[0]->put_Name(pump.get()));

    EXPECT_EQ(1, IndexOf(L"pump"));
    EXPECT_EQ(0, IndexOf(L"DataItem1"));
    // Position 1 is now keyed Pump and DataItem2 is still taken, so the old key DataItem1 is the
    // lowest free name again.
    EXPECT_EQ(L"DataItem1", UniqueName());
}

TEST_F(CollectionTemplates, AnEmptyKeyMeansNoKeyAndAMissingOneMeansTheName) {
    ComPtr<ITestMember> unkeyed = FakeMember::Create(L"Hidden");
    ComPtr<ITestMember> named = FakeMember::Create(L"Shown");
    // The arguments are object, position and key. A missing position appends, and the empty key
    // leaves this entry reachable by position but not by name.
    ASSERT_EQ(S_OK, c.impl->AddInternal(unkeyed.get(), Missing(), Variant()));
    ASSERT_EQ(S_OK, c.impl->AddInternal(named.get(), Missing(), Missing()));
    EXPECT_EQ(0, IndexOf(L"Hidden"));
    EXPECT_EQ(2, IndexOf(L"Shown"));

    Bstr key;
    // An entry without a key is no error: GetKey succeeds and hands back a null string.
    ASSERT_EQ(S_OK, c.impl->GetKey(1, key.put()));
    EXPECT_TRUE(key.is_null());
    ASSERT_EQ(S_OK, c.impl->GetKey(2, key.put()));
    EXPECT_STREQ(L"Shown", key.c_str());
    // Position 3 is one past the end. GetKey answers E_INVALIDARG here, where get_Item answers
    // E_FAIL for the same mistake.
    EXPECT_EQ(E_INVALIDARG, c.impl->GetKey(3, key.put()));
    EXPECT_EQ(E_POINTER, c.impl->GetKey(1, nullptr));

    // Text that is empty also keys by name.
    ComPtr<ITestMember> third = FakeMember::Create(L"Third");
    // In spite of the method's name the entry does get a key, the object's own name, and is found
    // under it at position 3.
    ASSERT_EQ(S_OK, c.impl->AddWithoutKey(third.get()));
    EXPECT_EQ(3, IndexOf(L"third"));
}

TEST_F(CollectionTemplates, UniqueKeysRefuseADuplicateInAnyCase) {
    AddNamed({L"a"});
    ComPtr<ITestMember> other = FakeMember::Create(L"A");
    // The keys "a" and "A" are equal without regard to case, so the add is refused and the count
    // stays at 1.
    EXPECT_EQ(E_FAIL, c.impl->AddObject(Variant(L"A"), other.get()));
    EXPECT_EQ(1, Count());

    c.impl->m_bUniqueKeys = 0;
    EXPECT_EQ(S_OK, c.impl->AddObject(Variant(L"A"), other.get()));
    EXPECT_EQ(2, Count());
    // With m_bUniqueKeys off, both entries match the key, and the lookup gives the first one in
    // order.
    EXPECT_EQ(1, IndexOf(L"A"));
}

TEST_F(CollectionTemplates, InsertsAtAPositionAndMovesTheRestUp) {
    AddNamed({L"A", L"B"});
    ComPtr<ITestMember> front = FakeMember::Create(L"Front");
    ComPtr<ITestMember> middle = FakeMember::Create(L"Middle");
    ComPtr<ITestMember> tail = FakeMember::Create(L"Tail");
    // Each position refers to the list as it is at that call: A, B becomes Front, A, B; inserting
    // at 3 gives Front, A, Middle, B; 99 lies past the end and appends Tail.
    ASSERT_EQ(S_OK, c.impl->AddInternal(front.get(), Variant(1L), Missing()));
    ASSERT_EQ(S_OK, c.impl->AddInternal(middle.get(), Variant(3L), Missing()));
    ASSERT_EQ(S_OK, c.impl->AddInternal(tail.get(), Variant(99L), Missing()));
    const wchar_t* expected[] = {L"Front", L"A", L"Middle", L"B", L"Tail"};
    for (long i = 1; i <= 5; ++i) EXPECT_EQ(expected[i - 1], NameAt(i));
    // Keys move along with their entries: B was at position 2 and is now found at 4.
    EXPECT_EQ(3, IndexOf(L"middle"));
    EXPECT_EQ(4, IndexOf(L"b"));
    EXPECT_EQ(E_POINTER, c.impl->AddInternal(nullptr, Missing(), Missing()));
}

TEST_F(CollectionTemplates, ItemDataByPositionKeyAndObject) {
    AddNamed({L"A", L"B"});
    EXPECT_EQ(S_OK, c.impl->SetItemData(1, 11));
    Bstr b(L"b");
    EXPECT_EQ(S_OK, c.impl->SetItemDataByKey(b.get(), 22));
    DWORD value = 0;
    // Position, key and object reach the same stored value: 11 went in by position 1 and comes out
    // by object, 22 went in by the key "b" and comes out by position 2.
    EXPECT_EQ(S_OK, c.impl->GetItemDataByObject(members[0].get(), &value));
    EXPECT_EQ(11u, value);
    EXPECT_EQ(S_OK, c.impl->GetItemData(2, &value));
    EXPECT_EQ(22u, value);

    ComPtr<ITestMember> stranger = FakeMember::Create(L"Stranger");
    Bstr absent(L"absent");
    // Positions run from 1 to 2 here, and both 3 and 0 give E_FAIL. GetKey and RemoveAt report a
    // bad position as E_INVALIDARG instead.
    EXPECT_EQ(E_FAIL, c.impl->GetItemData(3, &value));
    EXPECT_EQ(E_FAIL, c.impl->SetItemData(0, 1));
    EXPECT_EQ(E_FAIL, c.impl->GetItemDataByKey(absent.get(), &value));
    EXPECT_EQ(E_FAIL, c.impl->SetItemDataByObject(stranger.get(), 1));
    EXPECT_EQ(E_POINTER, c.impl->GetItemData(1, nullptr));
}

TEST_F(CollectionTemplates, AddingWithDataWithoutAKeyPutsTheObjectFirst) {
    AddNamed({L"A"});
    ComPtr<ITestMember> first = FakeMember::Create(L"First");
    ComPtr<ITestMember> keyed = FakeMember::Create(L"Keyed");
    ComPtr<ITestMember> named = FakeMember::Create(L"Named");
    // Starting from A, the empty key puts First in front of it, the explicit key appends Keyed,
    // and AddWithDataEx appends Named under its own name. The order becomes First, A, Keyed,
    // Named.
    ASSERT_EQ(S_OK, c.impl->AddWithData(Variant(), first.get(), 7));
    ASSERT_EQ(S_OK, c.impl->AddWithData(Variant(L"Key"), keyed.get(), 8));
    ASSERT_EQ(S_OK, c.impl->AddWithDataEx(named.get(), 9));
    EXPECT_EQ(L"First", NameAt(1));
    EXPECT_EQ(0, IndexOf(L"First"));
    // A was added without data and reads as 0; the others keep the value given with them.
    const DWORD expected[] = {7, 0, 8, 9};
    for (long i = 1; i <= 4; ++i) {
        // A preset of 99 shows that the 0 read for A was written by the call.
        DWORD value = 99;
        EXPECT_EQ(S_OK, c.impl->GetItemData(i, &value));
        EXPECT_EQ(expected[i - 1], value) << "position " << i;
    }
    EXPECT_EQ(4, IndexOf(L"named"));
    // One call from AddNamed and one from each of the three adds with data: these paths run the
    // hook too.
    EXPECT_EQ(4, c.impl->beforeAdds);
    EXPECT_EQ(E_NOTIMPL, c.impl->AddWithKey(Variant(L"x")));
}

TEST_F(CollectionTemplates, BeforeAddMayReplaceTheObjectThatIsAdded) {
    ComPtr<ITestMember> replacement = FakeMember::Create(L"Replacement");
    c.impl->replacement = replacement.get();
    AddNamed({L"Original"});
    ComPtr<ITestMember> first;
    ASSERT_EQ(S_OK, c.itf->get_Item(Variant(1L), first.put()));
    // Compares pointers, since the point is which object was stored, not what it is called.
    EXPECT_EQ(replacement.get(), first.get());
}

TEST_F(CollectionTemplates, IdentityLookupsSeeThroughOtherInterfaces) {
    MemberTraits lifecycle;
    lifecycle.lifecycle = true;
    AddNamed({L"A", L"B"}, lifecycle);
    // The same object seen through another interface may have another pointer value. COM identity
    // is defined by the IUnknown pointer, so the lookups must not compare the raw pointers they
    // are given.
    ComPtr<IRYObject> otherFace = members[1].query<IRYObject>();
    ASSERT_TRUE(otherFace);
    long position = 0;
    EXPECT_EQ(S_OK, c.itf->IndexOfObject(otherFace.get(), &position));
    EXPECT_EQ(2, position);
    // The second argument is a yes-or-no value here, not a position: it reads 1 although the
    // object is at position 2.
    EXPECT_EQ(S_OK, c.itf->ObjectExists(otherFace.get(), &position));
    EXPECT_EQ(1, position);

    ComPtr<ITestMember> stranger = FakeMember::Create(L"Stranger");
    EXPECT_EQ(S_FALSE, c.itf->IndexOfObject(stranger.get(), &position));
    EXPECT_EQ(0, position);
    // For an object that is not a member, ObjectExists still returns S_OK, while IndexOfObject
    // returns S_FALSE. Callers of ObjectExists have to read the value.
    EXPECT_EQ(S_OK, c.itf->ObjectExists(stranger.get(), &position));
    EXPECT_EQ(0, position);
    EXPECT_EQ(S_FALSE, c.itf->IndexOfObject(nullptr, &position));
}

TEST_F(CollectionTemplates, RemovingByPositionAndKey) {
    AddNamed({L"A", L"B", L"C"});
    // With three members, 0 and 4 are the nearest positions outside the range on either side.
    EXPECT_EQ(E_INVALIDARG, c.impl->RemoveAt(0));
    EXPECT_EQ(E_INVALIDARG, c.impl->RemoveAt(4));
    EXPECT_EQ(E_FAIL, c.impl->RemoveByIndexOrKey(Variant(L"nokey")));
    EXPECT_EQ(3, Count());

    EXPECT_EQ(S_OK, c.impl->RemoveByIndexOrKey(Variant(L"b")));
    // Removing B left A, C, so position 1 is now A. Afterwards C has moved from 3 to 1, and its
    // key follows.
    EXPECT_EQ(S_OK, c.impl->RemoveByIndexOrKey(Variant(1L)));
    EXPECT_EQ(1, Count());
    EXPECT_EQ(L"C", NameAt(1));
    EXPECT_EQ(1, IndexOf(L"C"));
    EXPECT_EQ(0, IndexOf(L"A"));
}

TEST_F(CollectionTemplates, RemovesAndAddsOutsideAnUpdateRunTheirHooksAndNotify) {
    AddNamed({L"A", L"B"});
    EXPECT_EQ(2, c.impl->beforeAdds);
    // Each single add reports one change at once; the remove below brings the count to 3.
    EXPECT_EQ(2, c.impl->changes);
    ASSERT_EQ(S_OK, c.impl->RemoveObject(Variant(1L)));
    EXPECT_EQ(1, c.impl->beforeRemoves);
    EXPECT_EQ(3, c.impl->changes);
    // A failed remove notifies nothing.
    EXPECT_EQ(E_FAIL, c.impl->RemoveObject(Variant(L"nokey")));
    EXPECT_EQ(3, c.impl->changes);
}

TEST_F(CollectionTemplates, NestedUpdatesReportDeferredChangesOnceAtTheEnd) {
    // Updates nest by count. Two calls to BeginUpdate need two to EndUpdate, and only the one that
    // brings the count back to 0 reports.
    ASSERT_EQ(S_OK, c.itf->BeginUpdate());
    ASSERT_EQ(S_OK, c.itf->BeginUpdate());
    AddNamed({L"A"});
    ASSERT_EQ(S_OK, c.impl->RemoveObject(Variant(L"A")));
    // Inside an update neither the add nor the remove runs its hook, and neither reports a change.
    EXPECT_EQ(0, c.impl->beforeAdds);
    EXPECT_EQ(0, c.impl->beforeRemoves);
    EXPECT_EQ(0, c.impl->changes);

    ASSERT_EQ(S_OK, c.itf->EndUpdate());
    EXPECT_EQ(0, c.impl->pendingReports);
    // Every EndUpdate turns the owner's layout back on, also an inner one.
    EXPECT_EQ((std::vector<bool>{false, false, true}), c.owner.layoutCalls);

    ASSERT_EQ(S_OK, c.itf->EndUpdate());
    // An add and a remove make one report, although together they leave the collection as empty as
    // before.
    EXPECT_EQ(1, c.impl->pendingReports);
    EXPECT_EQ(0, c.impl->LockCount());

    // Nothing is left to report.
    c.itf->BeginUpdate();
    c.itf->EndUpdate();
    // The report used up the pending mark, so an update in which nothing changes adds no second
    // one.
    EXPECT_EQ(1, c.impl->pendingReports);
}

TEST_F(CollectionTemplates, EndUpdateWithoutBeginUpdateChangesNothing) {
    EXPECT_EQ(S_OK, c.itf->EndUpdate());
    // An unmatched EndUpdate must not take the count below 0, because the next BeginUpdate would
    // then only bring it back to 0 and its update would not count as one.
    EXPECT_EQ(0, c.impl->LockCount());
    EXPECT_EQ(0, c.impl->pendingReports);
    BOOL updating = TRUE;
    EXPECT_EQ(S_OK, c.impl->IsUpdating(&updating));
    EXPECT_FALSE(updating);
}

TEST_F(CollectionTemplates, ClearReportsAtOnceOutsideAnUpdateAndLaterInsideOne) {
    // Clearing a collection that is already empty still reports a change.
    ASSERT_EQ(S_OK, c.itf->Clear());
    EXPECT_EQ(1, c.impl->changes);
    EXPECT_FALSE(c.impl->HasPendingChanges());

    AddNamed({L"A", L"B"});
    // The two adds above have reported changes of their own, so Clear is measured from here.
    const int changes = c.impl->changes;
    ASSERT_EQ(S_OK, c.itf->Clear());
    EXPECT_EQ(0, Count());
    EXPECT_EQ(changes + 1, c.impl->changes);
    // Clear does not run the hook that RemoveObject runs for an entry, so work placed in that hook
    // is not done for cleared members.
    EXPECT_EQ(0, c.impl->beforeRemoves);
    // Reported already: a later update has nothing to report.
    c.itf->BeginUpdate();
    c.itf->EndUpdate();
    EXPECT_EQ(0, c.impl->pendingReports);

    AddNamed({L"C"});
    c.itf->BeginUpdate();
    ASSERT_EQ(S_OK, c.itf->Clear());
    EXPECT_TRUE(c.impl->HasPendingChanges());
    c.itf->EndUpdate();
    EXPECT_EQ(1, c.impl->pendingReports);
    // Adding and clearing leave the modified mark alone; a change inside a member sets it.
    EXPECT_FALSE(c.impl->IsModified());
}

TEST_F(CollectionTemplates, MemberChangesMarkTheCollectionAndTellTheOwner) {
    MemberTraits notifying;
    notifying.notifying = true;
    AddNamed({L"Pump", L"Valve"}, notifying);
    EXPECT_FALSE(c.impl->IsModified());

    // The notification runs from the member through the collection's sink, which marks the
    // collection and passes the id and the member on to the owner.
    FakeMember::From(members[1].get())->FireChanged(12);
    EXPECT_TRUE(c.impl->IsModified());
    EXPECT_EQ(1, c.owner.modifiedCount);
    EXPECT_EQ(std::vector<DISPID>{12}, c.owner.childChanges);
    EXPECT_TRUE(platform::SameObject(members[1].get(), c.owner.lastChangedChild));
    EXPECT_EQ(2, IndexOf(L"Valve"));

    // Only a name change moves the key.
    FakeMember::From(members[1].get())->RenameSilently(L"Tap");
    FakeMember::From(members[1].get())->FireChanged(12);
    EXPECT_EQ(2, IndexOf(L"Valve"));
    // The member is already called Tap, but its key stays Valve until a notification with
    // DISPID_NAME makes the collection read the name again.
    FakeMember::From(members[1].get())->FireChanged(DISPID_NAME);
    EXPECT_EQ(0, IndexOf(L"Valve"));
    EXPECT_EQ(2, IndexOf(L"TAP"));
}

TEST_F(CollectionTemplates, RefreshKeysReKeysEveryEntryByItsName) {
    AddNamed({L"A", L"B"});
    FakeMember::From(members[0].get())->RenameSilently(L"Alpha");
    // The rename sent no notification, so the old key stays in force until RefreshKeys reads the
    // names.
    EXPECT_EQ(1, IndexOf(L"A"));
    ASSERT_EQ(S_OK, c.impl->RefreshKeys());
    EXPECT_EQ(0, IndexOf(L"A"));
    EXPECT_EQ(1, IndexOf(L"alpha"));
    EXPECT_EQ(2, IndexOf(L"b"));
}

TEST_F(CollectionTemplates, WithoutNotificationsEntriesAreNotAdvised) {
    // Has to be cleared before the add, because members are connected as they are added.
    c.impl->m_bNotify = 0;
    MemberTraits notifying;
    notifying.notifying = true;
    AddNamed({L"A"}, notifying);
    EXPECT_EQ(0u, FakeMember::From(members[0].get())->SinkCount());
    // With notifications off, AdviseAll succeeds without connecting anything.
    ASSERT_EQ(S_OK, c.impl->AdviseAll());
    EXPECT_EQ(0u, FakeMember::From(members[0].get())->SinkCount());
}

TEST_F(CollectionTemplates, UnadviseAllAndAdviseAll) {
    MemberTraits notifying;
    notifying.notifying = true;
    AddNamed({L"A", L"B"}, notifying);
    // Adding has already connected both members. After disconnecting and connecting again, each
    // has exactly one sink.
    ASSERT_EQ(S_OK, c.impl->UnadviseAll());
    EXPECT_EQ(0u, FakeMember::From(members[0].get())->SinkCount());
    EXPECT_EQ(0u, FakeMember::From(members[1].get())->SinkCount());
    ASSERT_EQ(S_OK, c.impl->AdviseAll());
    EXPECT_EQ(1u, FakeMember::From(members[0].get())->SinkCount());
    EXPECT_EQ(1u, FakeMember::From(members[1].get())->SinkCount());
}

TEST_F(CollectionTemplates, TheCollectionReleasesItsMembersWhenItGoes) {
    // Other objects may be alive at this point, so the test compares with this count and not with
    // 0.
    const int before = FakeMember::LiveCount();
    {
        TestCollection other;
        MemberTraits notifying;
        notifying.notifying = true;
        ComPtr<ITestMember> member = FakeMember::Create(L"A", notifying);
        ASSERT_EQ(S_OK, other.impl->AddObject(Variant(L"A"), member.get()));
        // The temporary reference ends with the statement, so the collection alone keeps B alive.
        // A is notifying and B is not, which covers release both with and without a connection.
        ASSERT_EQ(S_OK, other.impl->AddObject(Variant(L"B"), FakeMember::Create(L"B").get()));
        member.reset();
    }
    EXPECT_EQ(before, FakeMember::LiveCount());
}

TEST_F(CollectionTemplates, PlainObjectsAreMembersTooButNotAsTheMemberInterface) {
    ComPtr<IUnknown> plain = CreatePlainObject();
    ASSERT_EQ(S_OK, c.impl->AddObject(Variant(L"Plain"), plain.get()));
    ComPtr<IUnknown> byPosition;
    // The inner get_Item hands out a plain IUnknown, so any object works. The typed one has to ask
    // for ITestMember, which this object does not answer, so the entry exists and still cannot be
    // fetched that way.
    EXPECT_EQ(S_OK, c.impl->get_Item(1L, byPosition.put()));
    EXPECT_EQ(plain.get(), byPosition.get());
    ComPtr<ITestMember> asMember;
    EXPECT_EQ(E_NOINTERFACE, c.itf->get_Item(Variant(1L), asMember.put()));
}

}  // namespace
