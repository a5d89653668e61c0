// CVarDesc: one VARDESC with a CElemDesc for its type, name and referenced type.
//
// Copied from a source: the VARDESC goes back to it through ReleaseVarDesc.
// Made by hand: the builder allocates the VARDESC and frees it, together with
// the pointer nodes below its type and the constant value that put_Value copied.
// Not a COM object.
#pragma once
#include <oaidl.h>

#include <memory>

#include "ElemDesc.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

class CVarDesc final {
public:
    CVarDesc() noexcept { Reset(); }
    ~CVarDesc() { Free(); }
    CVarDesc(const CVarDesc&) = delete;
    CVarDesc& operator=(const CVarDesc&) = delete;

    virtual HRESULT InitFromTypeInfo(int index, ITypeInfo* source);
    virtual HRESULT put_Name(const wchar_t* name);
    virtual HRESULT get_Name(BSTR* name);
    virtual HRESULT put_VarType(VARTYPE vt, int pointerDepth);
    virtual HRESULT put_TypeInfo(ITypeInfo* info);
    virtual HRESULT put_ArrayDesc(ARRAYDESC* array);
    virtual HRESULT get_VarType(VARTYPE* vt);
    virtual HRESULT get_TypeInfo(ITypeInfo** info);
    virtual HRESULT get_ArrayDesc(ARRAYDESC** array);
    virtual HRESULT put_ParamDesc(PARAMDESCEX* paramDescEx, USHORT paramFlags);
    virtual HRESULT get_ParamDesc(PARAMDESC* paramDesc);
    virtual HRESULT put_ParamFlags(PARAMDESCEX* unused, USHORT paramFlags);
    virtual HRESULT get_ParamFlags(PARAMDESC* paramDesc);
    virtual HRESULT put_MemberId(MEMBERID memberId);
    virtual HRESULT get_MemberId(MEMBERID* memberId);
    virtual HRESULT put_VarFlags(WORD flags);
    virtual HRESULT get_VarFlags(WORD* flags);
    virtual HRESULT put_VarKind(VARKIND kind);
    virtual HRESULT get_VarKind(VARKIND* kind);
    virtual HRESULT put_Offset(ULONG offset);
    virtual HRESULT get_Offset(ULONG* offset);
    // Stores a copy of value as the constant of a hand-made description.
    virtual HRESULT put_Value(VARIANT* value);
    virtual HRESULT get_Value(VARIANT** value);
    virtual HRESULT ResolveUserType(ICreateTypeInfo* destination);
    virtual HRESULT EnsureElemDesc();

    void Reset() noexcept;
    void Free() noexcept;
    void CopyVarDescTo(VARDESC* destination) const noexcept;

private:
    HRESULT ReadyForGet(const void* out) const noexcept;
    void FreeOwnedValue() noexcept;

    VARDESC* m_varDesc;
    CElemDesc* m_element;
    platform::ComPtr<ITypeInfo> m_source;
    // The constant block put_Value made; tracked apart from the union word,
    // which put_Offset may overwrite.
    std::unique_ptr<platform::Variant> m_ownedValue;
};
