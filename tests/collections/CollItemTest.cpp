// Collection entries: their connection to the member's property changes and the
// name a member is known by.
#include <olectl.h>

#include <gtest/gtest.h>

#include "FakeMember.h"
#include "collections/CollItem.h"
#include "collections/NameOfObject.h"

using collections_test::FakeMember;
using collections_test::MemberTraits;
using platform::Bstr;
using platform::ComPtr;

namespace {

// Records what entries forward.
struct RecordingSink : RYCollections::ICollectionPropertyNotifySink {
    // Keeps the object as a plain pointer without a reference, so lastObject may only be used
    // while the test still holds the member.
    HRESULT OnChanged(DISPID dispid, IUnknown* object) override {
        changes.push_back(dispid);
        lastObject = object;
        return changeResult;
    }
    // Returns a settable result, so a test can tell the sink's own answer from a fixed S_OK.
    HRESULT OnRequestEdit(DISPID dispid, IUnknown* object) override {
        editRequests.push_back(dispid);
        return editResult;
    }
    std::vector<DISPID> changes;
    std::vector<DISPID> editRequests;
    IUnknown* lastObject = nullptr;
    HRESULT changeResult = S_OK;
    HRESULT editResult = S_OK;
};

MemberTraits Notifying() {
    MemberTraits traits;
    traits.notifying = true;
    return traits;
}

TEST(CollItem, WithASinkListensToAMemberThatNotifiesUntilDeleted) {
    RecordingSink sink;
    ComPtr<ITestMember> member = FakeMember::Create(L"Pump", Notifying());
    auto entry = std::make_unique<RYCollections::CollItem>(member.get(), Bstr(L"Pump"), &sink);
    EXPECT_TRUE(entry->IsAdvised());
    // Construction alone made the connection; the test never calls Advise.
    EXPECT_EQ(1u, FakeMember::From(member.get())->SinkCount());

    FakeMember::From(member.get())->FireChanged(DISPID_NAME);
    // 12 stands for any property other than the name: the entry forwards every id it is fired with
    // here, not just DISPID_NAME.
    FakeMember::From(member.get())->FireChanged(12);
    EXPECT_EQ((std::vector<DISPID>{DISPID_NAME, 12}), sink.changes);
    // Compared by COM identity, because the sink receives an IUnknown pointer that need not equal
    // the ITestMember pointer.
    EXPECT_TRUE(platform::SameObject(member.get(), sink.lastObject));
    // Re-keying is the collection's business: the entry keeps its key.
    EXPECT_STREQ(L"Pump", entry->Key().c_str());

    // Deleting the entry must disconnect exactly once. A sink left behind would be called after
    // the entry is gone.
    entry.reset();
    EXPECT_EQ(1, FakeMember::From(member.get())->UnadviseCalls());
    EXPECT_EQ(0u, FakeMember::From(member.get())->SinkCount());
}

TEST(CollItem, WithoutASinkIsNeverAdvised) {
    ComPtr<ITestMember> member = FakeMember::Create(L"Pump", Notifying());
    RYCollections::CollItem entry(member.get(), Bstr(L"Pump"), nullptr);
    // An explicit call must change nothing either. The zero AdviseCalls below shows the member is
    // not even asked.
    entry.Advise();
    EXPECT_FALSE(entry.IsAdvised());
    EXPECT_EQ(0, FakeMember::From(member.get())->AdviseCalls());
}

TEST(CollItem, WithoutAPropertyNotifyPointStaysUnadvised) {
    // Here the entry does have a sink, so staying unadvised is due to the member alone.
    RecordingSink sink;
    MemberTraits traits;
    traits.containerOnly = true;
    ComPtr<ITestMember> member = FakeMember::Create(L"Pump", traits);
    RYCollections::CollItem entry(member.get(), Bstr(L"Pump"), &sink);
    EXPECT_FALSE(entry.IsAdvised());
}

TEST(CollItem, UnadviseAndAdviseAgain) {
    // Declared before the entry, which is given only its address, so that it is destroyed after
    // the entry.
    RecordingSink sink;
    ComPtr<ITestMember> member = FakeMember::Create(L"Pump", Notifying());
    RYCollections::CollItem entry(member.get(), Bstr(L"Pump"), &sink);
    entry.Unadvise();
    EXPECT_FALSE(entry.IsAdvised());
    // This change is lost, not queued: id 3 is fired twice in this test and recorded once.
    FakeMember::From(member.get())->FireChanged(3);
    EXPECT_TRUE(sink.changes.empty());
    entry.Advise();
    FakeMember::From(member.get())->FireChanged(3);
    EXPECT_EQ(std::vector<DISPID>{3}, sink.changes);
}

TEST(CollItem, SinkFaceFollowsCOMRulesAndForwardsEditRequests) {
    RecordingSink sink;
    // S_FALSE differs from the sink's default S_OK, so getting it back from the face proves that
    // the sink's answer is passed through.
    sink.editResult = S_FALSE;
    ComPtr<ITestMember> member = FakeMember::Create(L"Pump", Notifying());
    RYCollections::CollItem entry(member.get(), Bstr(L"Pump"), &sink);
    IPropertyNotifySink* face = entry.NotifySinkFace();

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, face->QueryInterface(IID_IUnknown, unknown.put_void()));
    ComPtr<IPropertyNotifySink> again;
    EXPECT_EQ(S_OK, face->QueryInterface(IID_IPropertyNotifySink, again.put_void()));
    EXPECT_EQ(face, again.get());
    ComPtr<IDispatch> dispatch;
    // A failed QueryInterface must also leave the out pointer null, which the next check reads.
    EXPECT_EQ(E_NOINTERFACE, face->QueryInterface(IID_IDispatch, dispatch.put_void()));
    EXPECT_FALSE(dispatch);

    EXPECT_EQ(S_FALSE, face->OnRequestEdit(5));
    EXPECT_EQ(std::vector<DISPID>{5}, sink.editRequests);
}

TEST(CollItem, SinkFaceKeptByTheMemberAfterTheEntryIsGoneIsInert) {
    RecordingSink sink;
    ComPtr<ITestMember> member = FakeMember::Create(L"Pump", Notifying());
    auto entry = std::make_unique<RYCollections::CollItem>(member.get(), Bstr(L"Pump"), &sink);
    // A reference that outlives the entry, as a member might keep one. The face therefore needs a
    // lifetime of its own and must stop forwarding once the entry is deleted, while still
    // answering S_OK.
    ComPtr<IPropertyNotifySink> kept(entry->NotifySinkFace());
    entry.reset();
    EXPECT_EQ(S_OK, kept->OnChanged(DISPID_NAME));
    EXPECT_EQ(S_OK, kept->OnRequestEdit(1));
    EXPECT_TRUE(sink.changes.empty());
    EXPECT_TRUE(sink.editRequests.empty());
}

TEST(CollItem, HoldsItsMemberWhileItLives) {
    // The live count is shared by all fake members, so the test compares with a starting value
    // instead of zero.
    const int before = FakeMember::LiveCount();
    {
        ComPtr<ITestMember> member = FakeMember::Create(L"Pump");
        auto entry = std::make_unique<RYCollections::CollItem>(member.get(), Bstr(), nullptr);
        // A null key stays null and is not turned into an empty string.
        EXPECT_TRUE(entry->Key().is_null());
        // Drops the test's own reference, so only the entry's keeps the member alive until the
        // block ends.
        member.reset();
        EXPECT_EQ(before + 1, FakeMember::LiveCount());
    }
    EXPECT_EQ(before, FakeMember::LiveCount());
}

struct NameCase {
    const char* what;
    MemberTraits traits;
    const wchar_t* expected;
};

// The arguments are in the order NameOfObject tries them, after the IDispatch switch: Traits(true,
// false, true, false) is a member whose name can be read by the extender id alone.
MemberTraits Traits(bool dispatchable, bool byName, bool byExtender, bool byLookup) {
    MemberTraits t;
    t.dispatchable = dispatchable;
    t.nameByDispIdName = byName;
    t.nameByExtenderId = byExtender;
    t.nameByLookup = byLookup;
    return t;
}

// Each row leaves one way to the name open, or none. The last row opens all three but takes
// IDispatch away, and the result is empty because every read goes through IDispatch.
TEST(NameOfObject, ReadsTheNameThroughTheFirstDispatchIdThatAnswers) {
    const NameCase cases[] = {
        {"DISPID_NAME", Traits(true, true, false, false), L"Valve"},
        {"extender id when DISPID_NAME fails", Traits(true, false, true, false), L"Valve"},
        {"looked-up id when both fail", Traits(true, false, false, true), L"Valve"},
        {"no read succeeds", Traits(true, false, false, false), L""},
        {"no IDispatch", Traits(false, true, true, true), L""},
    };
    for (const NameCase& c : cases) {
        ComPtr<ITestMember> member = FakeMember::Create(L"Valve", c.traits);
        Bstr name = RYCollections::NameOfObject(member.get());
        // Failure is reported as an empty string, never as a null one, so callers need no null
        // check.
        EXPECT_FALSE(name.is_null()) << c.what;
        EXPECT_STREQ(c.expected, name.c_str()) << c.what;
    }
    EXPECT_STREQ(L"", RYCollections::NameOfObject(nullptr).c_str());
}

}  // namespace
