// Shared helpers of the run-time type information tests: the registered
// RyDataSource2 library, a scratch run-time library to copy into, and an
// ITypeInfo wrapper that counts what its users borrow and give back.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "platform/ComPtr.h"

namespace typeinfo_test {

// Registers the library embedded in the test program (once) and loads it by id.
platform::ComPtr<ITypeLib> StaticLibrary();
platform::ComPtr<ITypeInfo> TypeInfoOfGuid(REFGUID guid);
// The type information of implemented type index of a coclass (for a dual
// interface: its dispatch view).
platform::ComPtr<ITypeInfo> ImplementedType(ITypeInfo* coClass, UINT index);
platform::ComPtr<ITypeInfo> AsTypeInfo(IUnknown* p);

// A dispinterface in a new in-memory library, based on nothing, to copy into.
platform::ComPtr<ICreateTypeInfo2> ScratchDispInterface(const wchar_t* name = L"Scratch");

std::wstring FunctionName(ITypeInfo* info, MEMBERID id);
// All names GetNames gives for a member, joined with commas.
std::wstring MemberNames(ITypeInfo* info, MEMBERID id);
// A type as text ("PTR(PTR(USERDEFINED{guid}))"), user-defined types named by
// the GUID they resolve to through owner, so types of two libraries compare.
std::wstring DescribeType(ITypeInfo* owner, const TYPEDESC& type);
// Everything of a FUNCDESC that a copy must keep, as text.
std::wstring DescribeFunction(ITypeInfo* owner, const FUNCDESC& desc);

// Counts the builders' own descriptor blocks around a test: none may stay behind.
class NoLeakedDescriptors {
public:
    NoLeakedDescriptors();
    ~NoLeakedDescriptors();

private:
    LONG m_before;
};

// Index of the first function with this member id and invoke kind (0 for any), or -1.
int FindFunction(ITypeInfo* info, MEMBERID id, INVOKEKIND kind = INVOKEKIND(0));

// Forwards to a real ITypeInfo and counts references and borrowed descriptors.
class CountingTypeInfo final : public ITypeInfo {
public:
    explicit CountingTypeInfo(ITypeInfo* inner) : m_inner(inner) {}
    LONG refs() const { return m_refs; }
    LONG funcDescsOut() const { return m_funcDescsOut; }
    LONG varDescsOut() const { return m_varDescsOut; }

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    // Lives on the test's stack: the count only records.
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(InterlockedDecrement(&m_refs)); }
    STDMETHOD(GetTypeAttr)(TYPEATTR** attr) override { return m_inner->GetTypeAttr(attr); }
    STDMETHOD(GetTypeComp)(ITypeComp** comp) override { return m_inner->GetTypeComp(comp); }
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** desc) override;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** desc) override;
    STDMETHOD(GetNames)(MEMBERID id, BSTR* names, UINT max, UINT* got) override {
        return m_inner->GetNames(id, names, max, got);
    }
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* ref) override {
        return m_inner->GetRefTypeOfImplType(index, ref);
    }
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* flags) override { return m_inner->GetImplTypeFlags(index, flags); }
    STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return m_inner->GetIDsOfNames(names, count, ids);
    }
    STDMETHOD(Invoke)(PVOID self, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                      UINT* argErr) override {
        return m_inner->Invoke(self, id, flags, params, result, excep, argErr);
    }
    STDMETHOD(GetDocumentation)(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
        return m_inner->GetDocumentation(id, name, doc, context, file);
    }
    STDMETHOD(GetDllEntry)(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) override {
        return m_inner->GetDllEntry(id, kind, dll, name, ordinal);
    }
    STDMETHOD(GetRefTypeInfo)(HREFTYPE ref, ITypeInfo** info) override { return m_inner->GetRefTypeInfo(ref, info); }
    STDMETHOD(AddressOfMember)(MEMBERID id, INVOKEKIND kind, PVOID* address) override {
        return m_inner->AddressOfMember(id, kind, address);
    }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, PVOID* out) override {
        return m_inner->CreateInstance(outer, iid, out);
    }
    STDMETHOD(GetMops)(MEMBERID id, BSTR* mops) override { return m_inner->GetMops(id, mops); }
    STDMETHOD(GetContainingTypeLib)(ITypeLib** lib, UINT* index) override {
        return m_inner->GetContainingTypeLib(lib, index);
    }
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attr) override { m_inner->ReleaseTypeAttr(attr); }
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* desc) override;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* desc) override;

private:
    platform::ComPtr<ITypeInfo> m_inner;
    LONG m_refs = 1;
    LONG m_funcDescsOut = 0;
    LONG m_varDescsOut = 0;
};

}  // namespace typeinfo_test
