// The lifecycle interface: its default answers, handing calls on to children, and
// a collection that hands every call on to its members.
#include <oleidl.h>

#include <gtest/gtest.h>

#include "FakeMember.h"
#include "TestCollectionTypes.h"
#include "designer/IRYObject.h"
#include "platform/ComObject.h"
#include "platform/Variant.h"

using collections_test::CreatePlainObject;
using collections_test::FakeMember;
using collections_test::MemberTraits;
using collections_test::TestCollection;
using platform::ComPtr;
using platform::Variant;

namespace {

// A designer object with a client site, answering IOleObject beside IRYObject.
class SitedObject : public IOleObject, public IRYObjectImpl<SitedObject>, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(SitedObject)
    INTERFACE_ENTRY(IOleObject)
    INTERFACE_ENTRY(IRYObject)
    END_INTERFACE_TABLE()

    std::vector<bool> siteCalls;  // true: a site was given

    STDMETHOD(SetClientSite)(IOleClientSite* site) override {
        // Records only whether a site was given, so dropping the site appears as false.
        siteCalls.push_back(site != nullptr);
        return S_OK;
    }
    // From here on the methods exist because IOleObject demands them. Terminate is expected to
    // succeed with nothing but SetClientSite working.
    STDMETHOD(GetClientSite)(IOleClientSite**) override { return E_NOTIMPL; }
    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHOD(Close)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetClipboardData)(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHOD(DoVerb)(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
    STDMETHOD(EnumVerbs)(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHOD(Update)() override { return E_NOTIMPL; }
    STDMETHOD(IsUpToDate)() override { return E_NOTIMPL; }
    STDMETHOD(GetUserClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(GetUserType)(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetExtent)(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHOD(GetExtent)(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHOD(Advise)(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(Unadvise)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHOD(GetMiscStatus)(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }
};

ComPtr<IRYObject> Lifecycle(ITestObjects* collection) {
    ComPtr<IRYObject> lifecycle;
    // Asks through QueryInterface as a host would, which also checks that the collection lists the
    // interface.
    EXPECT_EQ(S_OK, collection->QueryInterface(IID_IRYObject, lifecycle.put_void()));
    return lifecycle;
}

TEST(LifecycleDefaults, TerminateDropsTheClientSiteEveryTimeAndTheRestDoNothing) {
    platform::ComObject<SitedObject>* object = nullptr;
    ASSERT_EQ(S_OK, platform::ComObject<SitedObject>::CreateInstance(&object));
    // The raw pointer is used below to read siteCalls, which is valid as long as this reference
    // lives.
    ComPtr<IRYObject> lifecycle(static_cast<IRYObject*>(object));
    EXPECT_EQ(S_OK, lifecycle->Terminate());
    // The object does not remember that it was terminated: the second call drops the site again,
    // giving two false entries.
    EXPECT_EQ(S_OK, lifecycle->Terminate());
    EXPECT_EQ((std::vector<bool>{false, false}), object->siteCalls);
    EXPECT_EQ(S_OK, lifecycle->Initialize());
    EXPECT_EQ(S_OK, lifecycle->Start());
    EXPECT_EQ(S_OK, lifecycle->Stop());
    // Still two, so Initialize, Start and Stop did not touch the site.
    EXPECT_EQ(2u, object->siteCalls.size());
}

TEST(LifecycleDefaults, ChildHelpersPassOverChildrenThatCannotTakeTheCall) {
    // Declared before the child, which writes to it through a plain pointer and so must be
    // destroyed first.
    std::vector<std::wstring> log;
    MemberTraits failing;
    failing.lifecycle = true;
    failing.terminateResult = E_FAIL;
    ComPtr<ITestMember> child = FakeMember::Create(L"Child", failing, &log);
    ComPtr<IUnknown> plain = CreatePlainObject();

    using Helpers = IRYObjectImpl<SitedObject>;
    // The child answers E_FAIL, yet the helper reports S_OK. The log below proves that the child
    // was really called.
    EXPECT_EQ(S_OK, Helpers::TerminateChild(child.get()));
    EXPECT_EQ(S_OK, Helpers::InitializeChild(child.get()));
    // An object without the lifecycle interface and a null child both count as success and leave
    // no log entry.
    EXPECT_EQ(S_OK, Helpers::TerminateChild(plain.get()));
    EXPECT_EQ(S_OK, Helpers::InitializeChild(nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"Child:Terminate", L"Child:Initialize"}), log);
}

class CollectionLifecycle : public testing::Test {
protected:
    void SetUp() override {
        // Three kinds of member in a fixed order: A takes every call, Plain has no lifecycle
        // interface, and B takes every call but fails Terminate. The expected logs rely on this
        // order.
        MemberTraits withLifecycle;
        withLifecycle.lifecycle = true;
        MemberTraits failingTerminate = withLifecycle;
        failingTerminate.terminateResult = E_FAIL;
        Add(L"A", withLifecycle);
        Add(L"Plain", MemberTraits{});
        Add(L"B", failingTerminate);
        lifecycle = Lifecycle(c.itf.get());
        ASSERT_TRUE(lifecycle);
    }
    void Add(const wchar_t* name, MemberTraits traits) {
        ASSERT_EQ(S_OK, c.impl->AddObject(Variant(name), FakeMember::Create(name, traits, &log).get()));
    }
    long Count() {
        // Starts at -1, so a get_Count that fails without writing cannot pass for an empty
        // collection.
        long count = -1;
        c.itf->get_Count(&count);
        return count;
    }

    // Must stay above the collection: members fields are destroyed in reverse order, and the fake
    // members hold this log's address.
    std::vector<std::wstring> log;
    TestCollection c;
    ComPtr<IRYObject> lifecycle;
};

TEST_F(CollectionLifecycle, InitializeAndStartReachEveryMemberInOrderAndKeepThem) {
    EXPECT_EQ(S_OK, lifecycle->Initialize());
    EXPECT_EQ(S_OK, lifecycle->Start());
    // One call reaches all members before the next call begins. Plain is passed over without an
    // error and stays in the collection, hence the count of 3.
    EXPECT_EQ((std::vector<std::wstring>{L"A:Initialize", L"B:Initialize", L"A:Start", L"B:Start"}), log);
    EXPECT_EQ(3, Count());
}

TEST_F(CollectionLifecycle, StopReachesNoMember) {
    // Unlike the other three calls, Stop succeeds without being handed on, so even A and B log
    // nothing.
    EXPECT_EQ(S_OK, lifecycle->Stop());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(3, Count());
}

TEST_F(CollectionLifecycle, TerminateReachesEveryMemberThenEmptiesTheCollection) {
    // Taken after SetUp, so it already includes the three members.
    const int before = FakeMember::LiveCount();
    EXPECT_EQ(S_OK, lifecycle->Terminate());
    // B's E_FAIL comes last and still does not reach the caller, who got S_OK, nor does it keep B
    // in the collection.
    EXPECT_EQ((std::vector<std::wstring>{L"A:Terminate", L"B:Terminate"}), log);
    EXPECT_EQ(0, Count());
    // All three are released, Plain too, although it never received a Terminate.
    EXPECT_EQ(before - 3, FakeMember::LiveCount());

    // Still usable afterwards.
    Add(L"Again", MemberTraits{});
    // Terminate empties the collection but does not close it: a later add works and counts from
    // zero.
    EXPECT_EQ(1, Count());
}

}  // namespace
