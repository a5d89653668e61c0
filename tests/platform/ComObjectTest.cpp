// Object roots, aggregation, class factories and the module's lock count.
#include <ole2.h>
#include <oleidl.h>

#include <gtest/gtest.h>

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ErrorInfo.h"
#include "platform/Module.h"

using platform::ComPtr;

namespace {

// {6F1D0B63-52B8-4C39-9C57-6B6A3C1E0A01}
const CLSID CLSID_TestObject = {0x6f1d0b63, 0x52b8, 0x4c39, {0x9c, 0x57, 0x6b, 0x6a, 0x3c, 0x1e, 0x0a, 0x01}};

// Constructors add and destructors subtract, so a value other than 0 after the last release means
// a leaked or twice destroyed object.
int g_liveObjects = 0;
int g_finalReleases = 0;

class TestObject : public IPersist, public IOleWindow, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(TestObject)
    INTERFACE_ENTRY(IPersist)
    INTERFACE_ENTRY(IOleWindow)
    END_INTERFACE_TABLE()

    TestObject() { ++g_liveObjects; }
    ~TestObject() override { --g_liveObjects; }
    // Runs after the constructor and can still refuse the object; its failure code becomes the
    // result of CreateComInstance.
    HRESULT FinalConstruct() { return failConstruct ? E_UNEXPECTED : S_OK; }
    void FinalRelease() {
        ++g_finalReleases;
        // Reaching the object from FinalRelease must not destroy it twice.
        ComPtr<IPersist> self(static_cast<IPersist*>(this));
    }

    STDMETHOD(GetClassID)(CLSID* out) override {
        *out = CLSID_TestObject;
        return S_OK;
    }
    STDMETHOD(GetWindow)(HWND* out) override {
        *out = nullptr;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

    // Static because the object is created inside CreateComInstance: a test has no instance to
    // configure before FinalConstruct runs.
    static bool failConstruct;
};
bool TestObject::failConstruct = false;

// An outer object that aggregates a TestObject and answers IPersist through it.
class Outer : public IUnknown {
public:
    Outer() {
        // An aggregated object must be asked for IUnknown. The pointer that comes back is the
        // inner object's own unknown, which does not delegate to the outer one, so holding it in
        // m_inner creates no reference cycle.
        EXPECT_EQ(S_OK, platform::CreateComInstance<TestObject>(this, IID_IUnknown, m_inner.put_void()));
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        // The query goes to the inner object's own unknown; an interface obtained this way then
        // counts its references on this outer object.
        return m_inner->QueryInterface(iid, out);
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    // Does not delete, since an Outer lives on the stack. The inner object goes when m_inner is
    // destroyed with it.
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    ULONG refs() const { return m_refs; }
    ComPtr<IUnknown> m_inner;

private:
    ULONG m_refs = 1;
};

// The lookup table given to the module; the row of nulls marks its end.
platform::ObjectMapEntry g_map[] = {
    {&CLSID_TestObject, &platform::CreateComInstance<TestObject>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

class ComObjectTest : public testing::Test {
protected:
    void SetUp() override {
        g_liveObjects = 0;
        g_finalReleases = 0;
        TestObject::failConstruct = false;
        // Each test initialises the module anew, and TearDown ends it before checking that no lock
        // is left. A test's local pointers are already gone by then.
        platform::GetModule().Init(g_map, nullptr, nullptr);
    }
    void TearDown() override {
        platform::GetModule().Term();
        EXPECT_EQ(0, platform::GetModule().LockCount());
    }
};

TEST_F(ComObjectTest, InterfaceTableAnswersListedInterfacesWithOneIdentity) {
    ComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, platform::CreateComInstance<TestObject>(nullptr, IID_IPersist, persist.put_void()));
    ComPtr<IOleWindow> window = persist.query<IOleWindow>();
    ASSERT_TRUE(window);
    ComPtr<IUnknown> fromPersist = persist.query<IUnknown>(), fromWindow = window.query<IUnknown>();
    // COM defines object identity by the IUnknown pointer, so both interfaces must lead to the
    // same one although they are different base classes of the object.
    EXPECT_EQ(fromPersist.get(), fromWindow.get());
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(E_NOINTERFACE, persist.try_query(dispatch));
    EXPECT_FALSE(dispatch);
    EXPECT_EQ(E_POINTER, persist->QueryInterface(IID_IPersist, nullptr));
    // The object locks the module once, however many interface pointers are held on it: four are
    // held here.
    EXPECT_EQ(1, platform::GetModule().LockCount());
}

TEST_F(ComObjectTest, LastReleaseRunsFinalReleaseOnceAndUnlocksTheModule) {
    // A raw pointer instead of a ComPtr, because the test checks the counts that AddRef and
    // Release return.
    IPersist* raw = nullptr;
    ASSERT_EQ(S_OK, platform::CreateComInstance<TestObject>(nullptr, IID_IPersist, reinterpret_cast<void**>(&raw)));
    EXPECT_EQ(2u, raw->AddRef());
    EXPECT_EQ(1u, raw->Release());
    EXPECT_EQ(1, g_liveObjects);
    // The release that reaches 0 runs FinalRelease, which takes and drops a reference of its own.
    // A root that did not guard against this would reach 0 a second time, and g_finalReleases
    // would exceed 1.
    EXPECT_EQ(0u, raw->Release());
    EXPECT_EQ(0, g_liveObjects);
    EXPECT_EQ(1, g_finalReleases);
    EXPECT_EQ(0, platform::GetModule().LockCount());
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObject) {
    TestObject::failConstruct = true;
    ComPtr<IPersist> persist;
    EXPECT_EQ(E_UNEXPECTED, platform::CreateComInstance<TestObject>(nullptr, IID_IPersist, persist.put_void()));
    EXPECT_FALSE(persist);
    // The object was constructed before it failed, so 0 shows that the creating function destroyed
    // it again.
    EXPECT_EQ(0, g_liveObjects);
}

TEST_F(ComObjectTest, AggregatedObjectDelegatesToItsOuterUnknown) {
    {
        Outer outer;
        ASSERT_TRUE(outer.m_inner);
        ComPtr<IPersist> persist;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_IPersist, persist.put_void()));
        // The inner object's interfaces count on the outer object...
        EXPECT_EQ(2u, outer.refs());
        // ...and report the outer object's identity.
        ComPtr<IUnknown> identity = persist.query<IUnknown>();
        // A query for IUnknown through the inner interface has to end at the outer object, or a
        // client could tell the two apart.
        EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.get());
        identity.reset();
        persist.reset();
        // Both client references were counted on the outer object, so they leave it at 1. The
        // inner object is still alive because m_inner holds it until the scope ends.
        EXPECT_EQ(1u, outer.refs());
        EXPECT_EQ(1, g_liveObjects);
    }
    EXPECT_EQ(0, g_liveObjects);
}

// The constructor of Outer aggregates correctly with IID_IUnknown; the second attempt names
// another interface. Granting it would leave the outer object without the inner unknown it needs
// to control the lifetime.
TEST_F(ComObjectTest, AggregationMustAskForIUnknown) {
    Outer outer;
    ComPtr<IPersist> persist;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, platform::CreateComInstance<TestObject>(&outer, IID_IPersist, persist.put_void()));
    EXPECT_FALSE(persist);
}

TEST_F(ComObjectTest, ClassFactoryIsCachedAndLocksTheModuleOnlyWhileAClientHoldsIt) {
    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(S_OK, platform::GetModule().GetClassObject(CLSID_TestObject, IID_IClassFactory, first.put_void()));
    ASSERT_EQ(S_OK, platform::GetModule().GetClassObject(CLSID_TestObject, IID_IClassFactory, second.put_void()));
    // Both requests return one factory, and the two references together count as one module lock.
    // The lock goes with the last of them, even though the module may keep the factory cached.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(1, platform::GetModule().LockCount());
    second.reset();
    EXPECT_EQ(1, platform::GetModule().LockCount());
    first.reset();
    EXPECT_EQ(0, platform::GetModule().LockCount());

    ASSERT_EQ(S_OK, platform::GetModule().GetClassObject(CLSID_TestObject, IID_IClassFactory, first.put_void()));
    // An explicit lock outlives the factory pointer: after the reset below the count is still 1.
    // The factory is then fetched again to undo it, since TearDown expects 0.
    EXPECT_EQ(S_OK, first->LockServer(TRUE));
    first.reset();
    EXPECT_EQ(1, platform::GetModule().LockCount());
    ASSERT_EQ(S_OK, platform::GetModule().GetClassObject(CLSID_TestObject, IID_IClassFactory, first.put_void()));
    EXPECT_EQ(S_OK, first->LockServer(FALSE));
    ComPtr<IPersist> persist;
    EXPECT_EQ(S_OK, first->CreateInstance(nullptr, IID_IPersist, persist.put_void()));
    CLSID clsid{};
    persist->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(CLSID_TestObject, clsid));
}

TEST_F(ComObjectTest, UnknownClassIsNotAvailable) {
    ComPtr<IClassFactory> factory;
    // Any GUID missing from the map will do as an unknown class; an interface id serves here.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, platform::GetModule().GetClassObject(IID_IPersist, IID_IClassFactory, factory.put_void()));
}

// A code given to ReportError and the one expected back. Failures pass through unchanged, while
// S_OK becomes DISP_E_EXCEPTION, so that reporting an error cannot return success.
struct ReportedError {
    HRESULT passed;
    HRESULT returned;
};

class ErrorInfoTest : public testing::TestWithParam<ReportedError> {};

TEST_P(ErrorInfoTest, ErrorObjectCarriesSourceTextAndInterface) {
    EXPECT_EQ(GetParam().returned, platform::ReportError(L"Quarvix.Test.1", L"Wrong datatype", IID_IPersist, GetParam().passed));
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the current thread and hands over its reference, so
    // a second call would not find it.
    ASSERT_EQ(S_OK, GetErrorInfo(0, info.put()));
    BSTR source = nullptr, text = nullptr;
    GUID iid{};
    info->GetSource(&source);
    info->GetDescription(&text);
    info->GetGUID(&iid);
    EXPECT_STREQ(L"Quarvix.Test.1", source);
    EXPECT_STREQ(L"Wrong datatype", text);
    EXPECT_TRUE(IsEqualIID(IID_IPersist, iid));
    SysFreeString(source);
    SysFreeString(text);
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorInfoTest,
                         testing::Values(ReportedError{E_INVALIDARG, E_INVALIDARG}, ReportedError{E_FAIL, E_FAIL},
                                         ReportedError{S_OK, DISP_E_EXCEPTION}));

TEST(ErrorInfoFormat, OutsideTextIsAnArgumentNotTheFormat) {
    // The text is full of format specifiers. Used as the format, it would read arguments that were
    // not passed; as an argument to %ls it must come out character for character.
    platform::ReportErrorFormat(L"src", GUID_NULL, E_INVALIDARG, L"Item \"%ls\" not found", L"%s%n%x");
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, info.put()));
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_STREQ(L"Item \"%s%n%x\" not found", text);
    SysFreeString(text);
}

}  // namespace
