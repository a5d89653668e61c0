// The designer base as a host drives it: construction and its hooks, property-bag
// persistence of the property map and "NextDispId", the requires-save flag and
// dispatch through static and run-time type information.
#include <gtest/gtest.h>

#include "FakeDesignerHost.h"
#include "FakePropertyBag.h"
#include "TestDesignerControl.h"
#include "platform/Variant.h"

using designertest::TestDesignerControl;
using platform::ComPtr;
using platform::Variant;
using testfakes::FakeDesignerHost;
using testfakes::FakePropertyBag;

namespace {

// Googletest builds a new fixture object for each test, so the member initializers give every test
// its own control and an empty bag. The helpers go through QueryInterface and IDispatch, as a host
// would, and not through the C++ class.
class DesignerBaseTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control);
        // Construction has already logged its five hooks; clearing them lets a test compare the
        // log with just what its own calls add.
        control->hookLog.clear();
    }
    // Returns a value, so it cannot use ASSERT_EQ, which needs a void function: a failed query is
    // recorded and an empty pointer comes back.
    template <class Itf>
    ComPtr<Itf> As() {
        ComPtr<Itf> itf;
        EXPECT_EQ(S_OK, control->QueryInterface(__uuidof(Itf), itf.put_void()));
        return itf;
    }
    // A property put passes its new value as an argument named DISPID_PROPERTYPUT, the one named
    // argument among one in all. The value is taken by copy because DISPPARAMS points to a VARIANT
    // that is not const.
    HRESULT PutProperty(DISPID dispid, Variant value) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        return As<IDispatch>()->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                                       nullptr);
    }
    HRESULT GetProperty(DISPID dispid, Variant& out) {
        DISPPARAMS none{};
        return As<IDispatch>()->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, out.put(), nullptr,
                                       nullptr);
    }

    TestDesignerControl::Ptr control = TestDesignerControl::Create();
    FakePropertyBag::Ptr bag = FakePropertyBag::Create();
};

// Stands outside the fixture because DesignerBaseTest::SetUp clears the log that this test
// compares first. Of the five construct hooks' counterparts, Initialize runs two, the first and
// the fifth.
TEST(DesignerConstructionTest, RunsTheConstructHooksInOrderAndInitializeRunsTheInitializeHooks) {
    TestDesignerControl::Ptr control = TestDesignerControl::Create();
    ASSERT_TRUE(control);
    EXPECT_EQ((std::vector<std::string>{"construct1", "construct2", "construct3", "construct4", "construct5"}),
              control->hookLog);
    EXPECT_EQ(0, control->NextDispId());
    EXPECT_EQ(TRUE, control->LayoutEnabled());
    EXPECT_EQ(FALSE, control->GetDirty());

    control->hookLog.clear();
    ComPtr<IRYObject> lifecycle;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IRYObject, lifecycle.put_void()));
    EXPECT_EQ(S_OK, lifecycle->Initialize());
    EXPECT_EQ((std::vector<std::string>{"initialize1", "initialize5"}), control->hookLog);
}

// The log entries carry the layout state at the time of each load hook, so "layout off" in both
// and LayoutEnabled afterwards show that Load suspends the layout around the hooks and restores it
// before it returns.
TEST_F(DesignerBaseTest, LoadRunsTheLoadHooksWithLayoutSuspendedAndSaveRunsTheSaveHooksWithTheBag) {
    ASSERT_EQ(S_OK, As<IPersistPropertyBag>()->Load(bag.get(), bag.get()));
    EXPECT_EQ((std::vector<std::string>{"load1 layout off", "load5 layout off"}), control->hookLog);
    EXPECT_EQ(TRUE, control->LayoutEnabled());

    control->hookLog.clear();
    ASSERT_EQ(S_OK, As<IPersistPropertyBag>()->Save(bag.get(), TRUE, TRUE));
    EXPECT_EQ((std::vector<std::string>{"save1", "save5"}), control->hookLog);
    // The cast picks the IPropertyBag base of the fake, so that two pointers of the same interface
    // are compared.
    EXPECT_EQ(static_cast<IPropertyBag*>(bag.get()), control->lastSaveBag);
}

// Dispid 1 is Caption and dispid 2 is Level. The comparison of bag->writes fixes the order as well
// as the keys: the map's rows first, then "NextDispId", which is stored as a VT_I4 number.
TEST_F(DesignerBaseTest, SaveWritesThePropertyMapRowsThatAnswerThenNextDispId) {
    ASSERT_EQ(S_OK, PutProperty(1, Variant(L"Pump")));
    ASSERT_EQ(S_OK, PutProperty(2, Variant(7L)));
    control->SetNextDispId(3004);

    ASSERT_EQ(S_OK, As<IPersistPropertyBag>()->Save(bag.get(), TRUE, FALSE));
    // "Name" (DISPID_NAME) has nobody to answer it without an extender: not written.
    EXPECT_EQ((std::vector<std::wstring>{L"Caption", L"Level", L"NextDispId"}), bag->writes);
    EXPECT_STREQ(L"Pump", bag->Get(L"Caption").bstrVal);
    EXPECT_EQ(VT_I4, bag->Get(L"Level").vt);
    EXPECT_EQ(7, bag->Get(L"Level").lVal);
    Variant next = bag->Get(L"NextDispId");
    EXPECT_EQ(VT_I4, next.vt);
    EXPECT_EQ(3004, next.lVal);
}

// The bag holds Level but no Caption. Load therefore turns the text "12" into the VT_I4 number 12
// and leaves Caption at "Old", as a missing key is no error and does not reset the property.
TEST_F(DesignerBaseTest, LoadConvertsStoredTextsToThePropertyTypesAndKeepsWhatTheBagLacks) {
    ASSERT_EQ(S_OK, PutProperty(1, Variant(L"Old")));
    bag->Put(L"Level", Variant(L"12"));  // a project file holds text

    ASSERT_EQ(S_OK, As<IPersistPropertyBag>()->Load(bag.get(), bag.get()));
    Variant caption, level;
    ASSERT_EQ(S_OK, GetProperty(1, caption));
    ASSERT_EQ(S_OK, GetProperty(2, level));
    EXPECT_STREQ(L"Old", caption.bstrVal);
    EXPECT_EQ(VT_I4, level.vt);
    EXPECT_EQ(12, level.lVal);
    // The puts of the load left nothing to save.
    EXPECT_EQ(FALSE, control->GetDirty());
}

TEST_F(DesignerBaseTest, AControlStoredAsAnObjectValueLoadsInPlace) {
    // The way a designer keeps a child collection: the host's bag persists the
    // object through its own IPersistPropertyBag and loads it back into the object
    // the reader already holds.
    ASSERT_EQ(S_OK, PutProperty(1, Variant(L"Nested")));
    // The variant gets a reference of its own through AddRef, beside the one that control holds.
    // The cast through ITestDesigner says which IDispatch of the object is meant.
    Variant object;
    object.vt = VT_DISPATCH;
    object.pdispVal = static_cast<ITestDesigner*>(control.get());
    object.pdispVal->AddRef();
    ASSERT_EQ(S_OK, bag->Write(L"##Child", &object));
    ASSERT_NE(nullptr, bag->Child(L"##Child"));
    EXPECT_STREQ(L"Nested", bag->Child(L"##Child")->Get(L"Caption").bstrVal);

    TestDesignerControl::Ptr target = TestDesignerControl::Create();
    // The holder goes into Read with the target already in it, which is what asks for loading in
    // place. The same pointer afterwards shows that no other object was put there, and the caption
    // shows that the target took the stored state.
    Variant holder;
    holder.vt = VT_DISPATCH;
    holder.pdispVal = static_cast<ITestDesigner*>(target.get());
    holder.pdispVal->AddRef();
    ASSERT_EQ(S_OK, bag->Read(L"##Child", &holder, bag.get()));
    EXPECT_EQ(static_cast<IDispatch*>(static_cast<ITestDesigner*>(target.get())), holder.pdispVal);
    BSTR caption = nullptr;
    ASSERT_EQ(S_OK, target->get_Caption(&caption));
    EXPECT_STREQ(L"Nested", caption);
    SysFreeString(caption);

    // A value the reader's type cannot take is reported to the error log.
    bag->Put(L"Level", Variant(L"high"));
    // The type set before the call tells Read what the reader wants: "high" does not convert to
    // VT_I4, so Read fails and logs one error under the key's name.
    Variant level;
    level.vt = VT_I4;
    level.lVal = 0;
    EXPECT_TRUE(FAILED(bag->Read(L"Level", &level, bag.get())));
    ASSERT_EQ(1u, bag->errors.size());
    EXPECT_EQ(L"Level", bag->errors[0].first);
}

// Each case starts from 5, so an expected 5 means that the load took nothing over: the missing key
// and "seven" leave it, while the number 9 and the text "7" replace it.
TEST_F(DesignerBaseTest, NextDispIdLoadsAsANumberOrKeepsItsValue) {
    struct Case {
        const char* what;
        bool stored;
        Variant value;
        LONG expected;
    };
    const Case cases[] = {
        {"missing key", false, Variant(), 5},
        {"number", true, Variant(9L), 9},
        {"text 7", true, Variant(L"7"), 7},
        {"text that is no number", true, Variant(L"seven"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new control and a new bag for each case keep a value loaded by one case out of the
        // next.
        TestDesignerControl::Ptr fresh = TestDesignerControl::Create();
        FakePropertyBag::Ptr stored = FakePropertyBag::Create();
        if (c.stored) stored->Put(L"NextDispId", c.value);
        fresh->SetNextDispId(5);
        ComPtr<IPersistPropertyBag> persist;
        ASSERT_EQ(S_OK, fresh->QueryInterface(IID_IPersistPropertyBag, persist.put_void()));
        // The property map's result, whatever happened to "NextDispId".
        EXPECT_EQ(S_OK, persist->Load(stored.get(), stored.get()));
        EXPECT_EQ(c.expected, fresh->NextDispId());
    }
}

// IsDirty answers S_OK for a changed control and S_FALSE for an unchanged one; both are success
// codes, so the tests compare the exact value and SUCCEEDED would not tell them apart.
TEST_F(DesignerBaseTest, TheRequiresSaveFlagFollowsChangesAndSaves) {
    ComPtr<IPersistPropertyBag> persist = As<IPersistPropertyBag>();
    ComPtr<IPersistStreamInit> stream = As<IPersistStreamInit>();
    EXPECT_EQ(S_FALSE, stream->IsDirty());

    ASSERT_EQ(S_OK, PutProperty(2, Variant(3L)));
    EXPECT_EQ(S_OK, stream->IsDirty());
    // The second argument says whether the save clears the flag. With FALSE, as for saving a copy,
    // the control stays dirty; the same save with TRUE makes it clean.
    ASSERT_EQ(S_OK, persist->Save(bag.get(), FALSE, FALSE));
    EXPECT_EQ(S_OK, stream->IsDirty());
    ASSERT_EQ(S_OK, persist->Save(bag.get(), TRUE, FALSE));
    EXPECT_EQ(S_FALSE, stream->IsDirty());

    EXPECT_EQ(S_OK, control->SetModified());
    EXPECT_EQ(S_OK, stream->IsDirty());
    // A load also clears the flag, here one that SetModified had set: the control now matches what
    // the bag holds.
    ASSERT_EQ(S_OK, persist->Load(bag.get(), bag.get()));
    EXPECT_EQ(S_FALSE, stream->IsDirty());
}

TEST_F(DesignerBaseTest, AFailedSaveReportsTheFailureAndLeavesTheControlDirty) {
    struct Case {
        const char* what;
        const wchar_t* refusedKey;
        HRESULT childResult;
    };
    // The two cases fail at different places: in the first the bag refuses the key "Level" of the
    // property map, in the second the bag refuses nothing and the failure comes from the control's
    // own saveChildResult.
    const Case cases[] = {
        {"a property of the map", L"Level", S_OK},
        {"the children in the first save hook", nullptr, STG_E_MEDIUMFULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDesignerControl::Ptr fresh = TestDesignerControl::Create();
        FakePropertyBag::Ptr target = FakePropertyBag::Create();
        if (c.refusedKey) target->refusedWrites.push_back(c.refusedKey);
        fresh->saveChildResult = c.childResult;
        ComPtr<IPersistPropertyBag> persist;
        ASSERT_EQ(S_OK, fresh->QueryInterface(IID_IPersistPropertyBag, persist.put_void()));
        // A new control is clean, so it is made dirty first; otherwise the flag could not show
        // whether the failed save cleared it. The save asks for clearing with TRUE, and the flag
        // must survive that.
        fresh->SetModified();
        EXPECT_TRUE(FAILED(persist->Save(target.get(), TRUE, TRUE)));
        EXPECT_EQ(TRUE, fresh->GetDirty());
    }
}

TEST_F(DesignerBaseTest, TheStreamFormCarriesThePropertyMap) {
    ASSERT_EQ(S_OK, PutProperty(1, Variant(L"Tank")));
    ASSERT_EQ(S_OK, PutProperty(2, Variant(-4L)));
    ComPtr<IStream> stream;
    // With TRUE the stream frees its memory block at its last release, so the test has no handle
    // to free.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    ASSERT_EQ(S_OK, As<IPersistStreamInit>()->Save(stream.get(), TRUE));
    EXPECT_EQ(S_FALSE, As<IPersistStreamInit>()->IsDirty());

    LARGE_INTEGER start{};
    // Saving leaves the stream's position behind the written data; without the seek to the start
    // the copy would read from the end.
    ASSERT_EQ(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
    TestDesignerControl::Ptr copy = TestDesignerControl::Create();
    ComPtr<IPersistStreamInit> copyStream;
    ASSERT_EQ(S_OK, copy->QueryInterface(IID_IPersistStreamInit, copyStream.put_void()));
    ASSERT_EQ(S_OK, copyStream->Load(stream.get()));
    BSTR caption = nullptr;
    long level = 0;
    ASSERT_EQ(S_OK, copy->get_Caption(&caption));
    ASSERT_EQ(S_OK, copy->get_Level(&level));
    EXPECT_STREQ(L"Tank", caption);
    EXPECT_EQ(-4, level);
    SysFreeString(caption);
}

// Goes through the places where Invoke can find a member: dispid 3000 has nothing published and
// fails, 3001 answers with the published child, and dispid 2 still reaches the Level property of
// the static interface.
TEST_F(DesignerBaseTest, InvokeAnswersPublishedObjectsAndFallsThroughToTheStaticInterface) {
    Variant result;
    DISPPARAMS none{};
    ComPtr<IDispatch> dispatch = As<IDispatch>();
    // 3000 is a dynamic dispid, but nothing is published under it.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              dispatch->Invoke(3000, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr));

    TestDesignerControl::Ptr child = TestDesignerControl::Create();
    control->Publish(3001, static_cast<ITestDesigner*>(child.get()));
    ASSERT_EQ(S_OK,
              dispatch->Invoke(3001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr));
    ASSERT_EQ(VT_DISPATCH, result.vt);
    EXPECT_TRUE(platform::SameObject(result.pdispVal, static_cast<ITestDesigner*>(child.get())));
    // A call that needs a result but has no place for it.
    EXPECT_EQ(E_FAIL, dispatch->Invoke(3001, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));

    // The static members still answer.
    ASSERT_EQ(S_OK, PutProperty(2, Variant(11L)));
    ASSERT_EQ(S_OK, GetProperty(2, result));
    EXPECT_EQ(11, result.lVal);
}

// The same name is looked up in three states: before the run-time interface exists, after it is
// made, and after Level is removed from it. The last lookup fails, which shows that an existing
// run-time interface replaces the static one for names and does not fall back to it.
TEST_F(DesignerBaseTest, NamesResolveStaticallyUntilTheRunTimeInterfaceExists) {
    ComPtr<IDispatch> dispatch = As<IDispatch>();
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Level")};
    DISPID id = 0;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(2, id);

    ComPtr<ITypeInfo> dynamic;
    DWORD_PTR cookie = 0;
    // This request makes the run-time interface; from here on GetIDsOfNames answers from it. Level
    // keeps its dispid 2 there.
    ASSERT_EQ(S_OK, As<IProvideDynamicClassInfo>()->GetDynamicClassInfo(dynamic.put(), &cookie));
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(2, id);
    // Without its get and put in the run-time interface, the name is unknown there,
    // although the static interface still has it.
    ASSERT_EQ(S_OK, control->RemoveDynamicMember(2));
    // Each call takes out one function, and get and put share dispid 2, so it takes two calls
    // before the name is gone.
    ASSERT_EQ(S_OK, control->RemoveDynamicMember(2));
    EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
}

TEST_F(DesignerBaseTest, ControlFactsComeFromTheRegistrationTableAndTheTypeLibrary) {
    DWORD status = 0;
    ASSERT_EQ(S_OK, As<IOleObject>()->GetMiscStatus(DVASPECT_CONTENT, &status));
    // Compares the whole status word, so a flag too many fails the test just as a missing one
    // does.
    EXPECT_EQ(static_cast<DWORD>(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME), status);

    GUID events = GUID_NULL;
    ASSERT_EQ(S_OK, As<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
    EXPECT_TRUE(IsEqualGUID(DIID_DTestDesignerEvents, events));
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, As<IProvideClassInfo2>()->GetClassInfo(coclass.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(CLSID_TestDesigner, attr->guid));
    // The attributes belong to the type info that handed them out and go back to it, after the
    // last read of attr->guid.
    coclass->ReleaseTypeAttr(attr);

    EXPECT_EQ(E_INVALIDARG, control->ShowHostEditor(nullptr, TRUE, nullptr));
}

TEST_F(DesignerBaseTest, ThePictureIsAMetafileOfTheControlsExtent) {
    // OLE extents are in units of 0.01 mm, so this is 10 mm by 5 mm. The metafile picture uses the
    // same unit, which is why 1000 and 500 come back unconverted.
    SIZEL extent{1000, 500};
    ASSERT_EQ(S_OK, As<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent));
    FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    STGMEDIUM medium{};
    ASSERT_EQ(S_OK, As<IDataObject>()->GetData(&format, &medium));
    ASSERT_EQ(static_cast<DWORD>(TYMED_MFPICT), medium.tymed);
    // The medium holds a global memory handle to a METAFILEPICT and not the metafile itself, so it
    // is locked to read the extents and unlocked before the release.
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(medium.hMetaFilePict));
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(1000, picture->xExt);
    EXPECT_EQ(500, picture->yExt);
    GlobalUnlock(medium.hMetaFilePict);
    // Frees the metafile together with the memory block around it, as the caller of GetData owns
    // the medium. The structure can then serve for the next call.
    ReleaseStgMedium(&medium);

    // Everything else in the request stays valid, so the refusal with DV_E_FORMATETC is due to the
    // clipboard format alone.
    format.cfFormat = CF_TEXT;
    EXPECT_EQ(DV_E_FORMATETC, As<IDataObject>()->GetData(&format, &medium));
}

}  // namespace
