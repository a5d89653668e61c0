/*
 * Gives the tests type information to work on and ways to compare it. StaticLibrary is the source
 * for lookups by GUID, and ScratchDispInterface makes an empty target. The Describe functions turn
 * descriptors into text, so that an original and its copy can be compared as strings.
 * NoLeakedDescriptors and CountingTypeInfo watch the two sides of descriptor ownership: blocks the
 * builders allocate, and descriptors borrowed from a source.
 */
#include "TypeInfoTestSupport.h"

#include <gtest/gtest.h>

#include "RyDataSource2.h"
#include "platform/Bstr.h"
#include "platform/Module.h"
#include "typeinfo/DescriptorMemory.h"

using platform::Bstr;
using platform::ComPtr;

namespace typeinfo_test {

ComPtr<ITypeLib> StaticLibrary() {
    // The static runs the registration on the first call only, but keeps its result, so each later
    // caller also reports a failure.
    static const HRESULT registered = platform::GetModule().RegisterTypeLib();
    EXPECT_EQ(S_OK, registered);
    ComPtr<ITypeLib> library;
    EXPECT_EQ(S_OK, LoadRegTypeLib(LIBID_RyDataSource2, 1, 0, 0, library.put()));
    return library;
}

ComPtr<ITypeInfo> TypeInfoOfGuid(REFGUID guid) {
    ComPtr<ITypeInfo> info;
    ComPtr<ITypeLib> library = StaticLibrary();
    if (library) {
        EXPECT_EQ(S_OK, library->GetTypeInfoOfGuid(guid, info.put()));
    }
    return info;
}

ComPtr<ITypeInfo> ImplementedType(ITypeInfo* coClass, UINT index) {
    ComPtr<ITypeInfo> info;
    HREFTYPE handle = 0;
    // An index first gives a reference handle, which has meaning only to the type information that
    // issued it, so the same coclass must resolve it. Any failure leaves the result null.
    if (coClass && SUCCEEDED(coClass->GetRefTypeOfImplType(index, &handle)))
        coClass->GetRefTypeInfo(handle, info.put());
    return info;
}

ComPtr<ITypeInfo> AsTypeInfo(IUnknown* p) {
    ComPtr<ITypeInfo> info;
    if (p) p->QueryInterface(IID_ITypeInfo, info.put_void());
    return info;
}

ComPtr<ICreateTypeInfo2> ScratchDispInterface(const wchar_t* name) {
    ComPtr<ICreateTypeLib2> library;
    // The file name is only a label here: nothing is written to disk without SaveAllChanges.
    EXPECT_EQ(S_OK, CreateTypeLib2(SYS_WIN32, L"scratch.tlb", library.put()));
    GUID libGuid = {0x5c0ffee0, 0x1, 0x2, {0x80, 0, 0, 0, 0, 0, 0, 1}};
    library->SetGuid(libGuid);
    ComPtr<ICreateTypeInfo> created;
    EXPECT_EQ(S_OK, library->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_DISPATCH, created.put()));
    ComPtr<ICreateTypeInfo2> info;
    if (created) created.try_query(info);
    GUID guid = libGuid;
    // The type needs an id different from its library's, so one field is changed.
    guid.Data2 = 0x77;
    if (info) info->SetGuid(guid);
    return info;
}

std::wstring FunctionName(ITypeInfo* info, MEMBERID id) {
    Bstr name;
    UINT got = 0;
    if (!info || FAILED(info->GetNames(id, name.put(), 1, &got)) || got == 0) return std::wstring();
    return name.str();
}

std::wstring MemberNames(ITypeInfo* info, MEMBERID id) {
    BSTR names[32] = {};
    UINT got = 0;
    if (!info || FAILED(info->GetNames(id, names, 32, &got))) return L"<none>";
    std::wstring joined;
    for (UINT i = 0; i < got; ++i) {
        if (i) joined += L",";
        joined += names[i] ? names[i] : L"<null>";
        SysFreeString(names[i]);
    }
    return joined;
}

// Pointers and arrays recurse into their element type with the same owner, since a nested handle
// also belongs to it. A pointer to a VT_I4 gives "PTR(vt3)". Failures become text too, so they
// show in a comparison.
std::wstring DescribeType(ITypeInfo* owner, const TYPEDESC& type) {
    switch (type.vt) {
    case VT_PTR:
        return L"PTR(" + (type.lptdesc ? DescribeType(owner, *type.lptdesc) : std::wstring(L"null")) + L")";
    case VT_SAFEARRAY:
        return L"SAFEARRAY(" + (type.lptdesc ? DescribeType(owner, *type.lptdesc) : std::wstring(L"null")) + L")";
    case VT_USERDEFINED: {
        ComPtr<ITypeInfo> referenced;
        if (FAILED(owner->GetRefTypeInfo(type.hreftype, referenced.put()))) return L"USERDEFINED(unresolved)";
        TYPEATTR* attr = nullptr;
        if (FAILED(referenced->GetTypeAttr(&attr))) return L"USERDEFINED(noattr)";
        wchar_t guid[40] = {};
        StringFromGUID2(attr->guid, guid, 40);
        // The attributes belong to the referenced type, so the GUID is turned into text before
        // they are given back.
        referenced->ReleaseTypeAttr(attr);
        return std::wstring(L"USERDEFINED") + guid;
    }
    default:
        return L"vt" + std::to_wstring(type.vt);
    }
}

// The owner must be the type information that desc came from, or its type handles would resolve
// wrongly.
std::wstring DescribeFunction(ITypeInfo* owner, const FUNCDESC& desc) {
    std::wstring text = L"memid=" + std::to_wstring(desc.memid) + L" funckind=" + std::to_wstring(desc.funckind) +
                        L" invkind=" + std::to_wstring(desc.invkind) + L" callconv=" + std::to_wstring(desc.callconv) +
                        L" params=" + std::to_wstring(desc.cParams) + L" opt=" + std::to_wstring(desc.cParamsOpt) +
                        L" flags=" + std::to_wstring(desc.wFuncFlags) + L" returns " +
                        DescribeType(owner, desc.elemdescFunc.tdesc);
    for (SHORT i = 0; i < desc.cParams; ++i) {
        const ELEMDESC& param = desc.lprgelemdescParam[i];
        text += L" (" + DescribeType(owner, param.tdesc) + L" pflags=" +
                std::to_wstring(param.paramdesc.wParamFlags) + L")";
    }
    return text;
}

// Declare this before the objects under test: locals are destroyed in reverse order, so theirs are
// gone when the count is taken again.
NoLeakedDescriptors::NoLeakedDescriptors() : m_before(typeinfo::LiveDescriptorBlocks()) {}
NoLeakedDescriptors::~NoLeakedDescriptors() {
    EXPECT_EQ(m_before, typeinfo::LiveDescriptorBlocks()) << "descriptor blocks left behind";
}

// A property's get and put share one member id, so kind picks between them. Each descriptor is
// released before the result is returned, which keeps a CountingTypeInfo balanced. A failed call
// also gives -1.
int FindFunction(ITypeInfo* info, MEMBERID id, INVOKEKIND kind) {
    TYPEATTR* attr = nullptr;
    if (!info || FAILED(info->GetTypeAttr(&attr))) return -1;
    const UINT count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc))) return -1;
        const bool match = desc->memid == id && (kind == 0 || desc->invkind == kind);
        info->ReleaseFuncDesc(desc);
        if (match) return static_cast<int>(i);
    }
    return -1;
}

// Only the two interfaces implemented here are granted. A request for ITypeInfo2 is refused rather
// than passed to the inner object, where calls would escape the counting.
STDMETHODIMP CountingTypeInfo::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITypeInfo)) {
        *out = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CountingTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
    HRESULT hr = m_inner->GetFuncDesc(index, desc);
    // A failed call lends nothing, so counting it would leave a loan that nobody can return.
    if (SUCCEEDED(hr)) ++m_funcDescsOut;
    return hr;
}

STDMETHODIMP CountingTypeInfo::GetVarDesc(UINT index, VARDESC** desc) {
    HRESULT hr = m_inner->GetVarDesc(index, desc);
    if (SUCCEEDED(hr)) ++m_varDescsOut;
    return hr;
}

STDMETHODIMP_(void) CountingTypeInfo::ReleaseFuncDesc(FUNCDESC* desc) {
    // The count may go below zero: two gets and one release leave 1, one get and two releases
    // leave -1. Only 0 means balanced.
    --m_funcDescsOut;
    m_inner->ReleaseFuncDesc(desc);
}

STDMETHODIMP_(void) CountingTypeInfo::ReleaseVarDesc(VARDESC* desc) {
    --m_varDescsOut;
    m_inner->ReleaseVarDesc(desc);
}

}  // namespace typeinfo_test
