// CElemDesc: one ELEMDESC (a parameter, a return value or a variable's type)
// with its chain of TYPEDESC pointer nodes, its name and the type information
// that a terminal VT_USERDEFINED stands for.
//
// The description is in one of four states:
//   empty     nothing
//   owned     an ELEMDESC this element allocated; it frees the pointer nodes and the ELEMDESC
//   borrowed  a descriptor of another party (a source's FUNCDESC/VARDESC); nothing is freed
//   placed    a slot of a descriptor the element filled (FillElemDesc) or was given to
//             fill; it frees the pointer nodes below the slot, never the slot
//
// Not a COM object: created on the heap, used by one thread, deleted through its own type.
#pragma once
#include <oaidl.h>

#include "platform/Bstr.h"
#include "platform/ComPtr.h"

class CElemDesc final {
public:
    CElemDesc() noexcept = default;
    ~CElemDesc();
    CElemDesc(const CElemDesc&) = delete;
    CElemDesc& operator=(const CElemDesc&) = delete;

    virtual HRESULT InitFromTypeDesc(ELEMDESC* source, ITypeInfo* sourceInfo);
    virtual HRESULT FillElemDesc(ELEMDESC* destination);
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
    virtual HRESULT ResolveUserType(ICreateTypeInfo* destination);
    virtual HRESULT CopyTypeDesc(ELEMDESC* destination, const ELEMDESC* source);
    virtual HRESULT FillTypeDesc(TYPEDESC* destination, const TYPEDESC* source);
    virtual HRESULT AllocPtrChain(TYPEDESC* head, int depth, TYPEDESC** last);

    void SetReferencedType(ITypeInfo* info) noexcept { m_referencedType = info; }
    void Clear(bool keepNameAndType) noexcept;
    CElemDesc* SetNext(CElemDesc* next) noexcept;
    CElemDesc* GetNext() const noexcept { return m_next; }
    // Makes this element an owned duplicate of other (empty on any failure).
    CElemDesc* CopyFrom(const CElemDesc& other) noexcept;
    ELEMDESC GetElemDescCopy() const noexcept;
    // The borrowed description, and the element emptied. An owned or placed
    // description is freed by the emptying, so null is returned for it.
    ELEMDESC* Detach() noexcept;

    // Takes a slot of a descriptor its owner allocated (a hand-made VARDESC) as
    // placed: the element then owns the pointer nodes it builds below the slot.
    void PlaceInSlot(ELEMDESC* slot) noexcept;

    bool IsEmpty() const noexcept { return m_desc == nullptr; }

private:
    HRESULT MakeDescription() noexcept;
    bool OwnsPointerNodes() const noexcept { return m_desc && (!m_borrowed || m_placed); }
    static TYPEDESC* Terminal(TYPEDESC* top) noexcept;
    static void FreePointerNodes(TYPEDESC* top) noexcept;

    platform::Bstr m_name;
    platform::ComPtr<ITypeInfo> m_referencedType;
    ELEMDESC* m_desc = nullptr;
    CElemDesc* m_next = nullptr;
    DWORD m_borrowed = 0;
    DWORD m_placed = 0;
};
