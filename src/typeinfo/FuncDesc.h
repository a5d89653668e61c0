// CFuncDesc: one FUNCDESC with a CElemDesc for the return value and one per
// parameter, and the function's name.
//
// Copied from a source: the FUNCDESC and all it points to are the source's and
// go back to it through ReleaseFuncDesc. Made by hand: the builder allocates
// the FUNCDESC, a parameter array of 16 slots and the SCODE list, and frees them.
// The elements are always the builder's. Not a COM object.
#pragma once
#include <oaidl.h>

#include "ElemDesc.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"

class CFuncDesc final {
public:
    static constexpr int kHandMadeParamSlots = 16;

    CFuncDesc() noexcept { Reset(); }
    ~CFuncDesc();
    CFuncDesc(const CFuncDesc&) = delete;
    CFuncDesc& operator=(const CFuncDesc&) = delete;

    virtual HRESULT InitFromTypeInfo(int index, ITypeInfo* source);
    virtual HRESULT get_TypeInfo(ITypeInfo** source);
    virtual HRESULT AddParam(CElemDesc* element, BOOL optional);
    virtual HRESULT get_Param(CElemDesc** element, int index);
    virtual HRESULT put_ReturnType(CElemDesc* element);
    virtual HRESULT get_ReturnType(CElemDesc** element);
    virtual HRESULT GetNames(SAFEARRAY** names);
    virtual HRESULT put_Name(const wchar_t* name);
    virtual HRESULT get_Name(BSTR* name);
    virtual HRESULT put_Scodes(const SCODE* codes, int count);
    // The copy is allocated with CoTaskMemAlloc; the caller frees it.
    virtual HRESULT get_Scodes(SCODE** codes);
    virtual HRESULT put_MemberId(MEMBERID memberId);
    virtual HRESULT get_MemberId(MEMBERID* memberId);
    virtual HRESULT put_InvokeKind(INVOKEKIND invokeKind);
    virtual HRESULT get_InvokeKind(INVOKEKIND* invokeKind);
    virtual HRESULT put_FuncKind(FUNCKIND funcKind);
    virtual HRESULT get_FuncKind(FUNCKIND* funcKind);
    virtual HRESULT put_CallConv(CALLCONV callConv);
    virtual HRESULT get_CallConv(CALLCONV* callConv);
    virtual HRESULT put_FuncFlags(WORD flags);
    virtual HRESULT get_FuncFlags(WORD* flags);
    virtual HRESULT get_ParamCount(LONG* count);
    virtual HRESULT get_ScodeCount(LONG* count);
    virtual HRESULT GrowParams(ELEMDESC** params, int count, int* capacity);
    virtual HRESULT BuildFromFuncDesc();

    void Reset() noexcept;
    void FreeElements(int count) noexcept;  // -1: all of them
    void FreeDesc() noexcept;
    void CopyFuncDescTo(FUNCDESC* destination) const noexcept;

private:
    HRESULT MakeFuncDesc() noexcept;
    bool HasOwnName() const noexcept;
    void ReleaseAll() noexcept;

    FUNCDESC* m_funcDesc;
    platform::Bstr m_name;
    CElemDesc* m_firstParam;
    CElemDesc* m_lastParam;
    CElemDesc* m_returnElem;
    int m_paramCapacity;
    platform::ComPtr<ITypeInfo> m_source;
};
