// A collection built on the templates the way the component's own collection is,
// over a small dual member interface of the tests' own, with a fake owner.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "collections/CRyDesignerCollection.h"
#include "collections/CollectionOwner.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

// {3E6A2B41-7C1D-4F6B-9C0E-2A4D5B6C7D01}
MIDL_INTERFACE("3E6A2B41-7C1D-4F6B-9C0E-2A4D5B6C7D01")
ITestMember : public IDispatch {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR * name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
};
// Gives __uuidof(ITestMember) its value under MinGW. The numbers must stay equal to the GUID
// string in MIDL_INTERFACE above.
__CRT_UUID_DECL(ITestMember, 0x3e6a2b41, 0x7c1d, 0x4f6b, 0x9c, 0x0e, 0x2a, 0x4d, 0x5b, 0x6c, 0x7d, 0x01)

// {3E6A2B41-7C1D-4F6B-9C0E-2A4D5B6C7D02}
MIDL_INTERFACE("3E6A2B41-7C1D-4F6B-9C0E-2A4D5B6C7D02")
ITestObjects : public IDispatch {
public:
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown * *out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, ITestMember * *out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(long* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginUpdate() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndUpdate() = 0;
    virtual HRESULT STDMETHODCALLTYPE ObjectExists(IUnknown * object, long* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOfObject(IUnknown * object, long* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexFromKey(BSTR key, long* out) = 0;
};
// Same GUID as the string above and as IID_ITestObjects below; the three must change together.
__CRT_UUID_DECL(ITestObjects, 0x3e6a2b41, 0x7c1d, 0x4f6b, 0x9c, 0x0e, 0x2a, 0x4d, 0x5b, 0x6c, 0x7d, 0x02)

namespace collections_test {

// The collection template takes this IID by address, so it has to be an object with linkage;
// inline gives all translation units the same one.
inline constexpr IID IID_ITestObjects = {0x3e6a2b41, 0x7c1d, 0x4f6b, {0x9c, 0x0e, 0x2a, 0x4d, 0x5b, 0x6c, 0x7d, 0x02}};
// Differs from the interface's GUID in the last byte, 03 instead of 02.
inline constexpr CLSID CLSID_TestObjects = {0x3e6a2b41, 0x7c1d, 0x4f6b, {0x9c, 0x0e, 0x2a, 0x4d, 0x5b, 0x6c, 0x7d, 0x03}};

// Records what the collection asks of its owner.
class FakeOwner : public RYCollections::ICollectionOwner {
public:
    // Keeps the order and the arguments of the calls, so a test can check that a true is later
    // matched by a false.
    void EnableTypeInfoLayout(bool enable) override { layoutCalls.push_back(enable); }
    void SetModified() override { ++modifiedCount; }
    // The object is stored as a plain pointer without a reference. It serves for comparing
    // identities and may outlive what it points to.
    HRESULT OnChildPropertyChanged(DISPID dispid, IUnknown* object) override {
        childChanges.push_back(dispid);
        lastChangedChild = object;
        return S_OK;
    }

    std::vector<bool> layoutCalls;
    int modifiedCount = 0;
    std::vector<DISPID> childChanges;
    IUnknown* lastChangedChild = nullptr;
};

// Declared ahead because the base template takes the derived class as an argument before that
// class is defined.
class CTestObjects;
using TestCollectionBase = RYCollections::CRyDesignerCollection<RYCollections::ICollectionOwner, CTestObjects,
                                                                ITestObjects, &IID_ITestObjects, ITestMember,
                                                                &CLSID_TestObjects>;

// Counts the hooks it is called through; OnBeforeAdd can swap the object.
class CTestObjects : public TestCollectionBase {
public:
    // IDispatch has no entry of its own type: it is answered through ITestObjects, which derives
    // from it.
    BEGIN_INTERFACE_TABLE(CTestObjects)
    INTERFACE_ENTRY(ITestObjects)
    INTERFACE_ENTRY2(IDispatch, ITestObjects)
    INTERFACE_ENTRY(IRYObject)
    INTERFACE_ENTRY(IPersistPropertyBag)
    END_INTERFACE_TABLE()

    HRESULT OnBeforeAdd(const VARIANT& key, platform::ComPtr<IUnknown>& object) override {
        ++beforeAdds;
        // object is a reference to the caller's pointer, so assigning here changes what the caller
        // goes on with. An empty replacement leaves the object as it was.
        if (replacement) object = replacement;
        return S_OK;
    }
    HRESULT OnBeforeRemove(const VARIANT& index) override {
        ++beforeRemoves;
        return S_OK;
    }
    HRESULT OnChange() override {
        ++changes;
        return S_OK;
    }
    // Counted apart from OnChange, so a test can tell a change reported at once from one reported
    // as pending.
    HRESULT OnPendingChanges() override {
        ++pendingReports;
        return S_OK;
    }
    HRESULT OnBeforeLoad() override {
        loadHooks.push_back(L"before");
        return S_OK;
    }
    HRESULT OnObjectLoaded(IUnknown* object) override {
        // Noted before the decision below, so a refused object still leaves its entry. A load of
        // two objects that calls the hooks in turn reads before, object, object, after.
        loadHooks.push_back(L"object");
        // Compares raw pointers: refusedOnLoad must be the same IUnknown pointer that the
        // collection passes in, not another interface of the object.
        return object == refusedOnLoad ? E_NOINTERFACE : S_OK;
    }
    HRESULT OnAfterLoad() override {
        loadHooks.push_back(L"after");
        return S_OK;
    }
    // Read from a field at each call, so a test can lower the limit on a live collection instead
    // of building a load of more than 100 objects.
    LONG LoadCountLimit() override { return loadCountLimit; }

    using TestCollectionBase::m_bstrItemPrefix;
    using TestCollectionBase::m_bUniqueKeys;
    using TestCollectionBase::m_bNotify;

    int beforeAdds = 0;
    int beforeRemoves = 0;
    int changes = 0;
    int pendingReports = 0;
    platform::ComPtr<IUnknown> replacement;
    std::vector<std::wstring> loadHooks;
    IUnknown* refusedOnLoad = nullptr;  // OnObjectLoaded refuses this object
    LONG loadCountLimit = 100;
};

// A new collection with its owner set; impl is the object behind the interface.
struct TestCollection {
    // If creation fails, impl and itf both stay null and no owner is set, so a test should check
    // itf before using it.
    TestCollection() {
        platform::ComObject<CTestObjects>* object = nullptr;
        if (SUCCEEDED(platform::ComObject<CTestObjects>::CreateInstance(&object))) {
            // impl is a plain pointer beside the smart pointer in itf. It must not be used once
            // itf and any other references have been let go.
            impl = object;
            itf = static_cast<ITestObjects*>(object);
            impl->SetOwner(&owner);
        }
    }
    // Declared before itf because members are destroyed in reverse order: itf gives up its
    // reference while the owner still exists. The collection is given this member's address, so a
    // copied TestCollection would still refer to the first one's owner.
    FakeOwner owner;
    CTestObjects* impl = nullptr;
    platform::ComPtr<ITestObjects> itf;
};

}  // namespace collections_test
