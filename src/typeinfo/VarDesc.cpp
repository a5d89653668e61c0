/*
 * Wraps one VARDESC and hands work on its name, type and parameter data to a CElemDesc placed in
 * elemdescVar. The object is either filled by InitFromTypeInfo or grows on the first accepted put
 * call through EnsureElemDesc, while getters pass ReadyForGet and never create anything. Whether
 * m_source is set decides who owns the VARDESC, so Free gives it back through ReleaseVarDesc or
 * frees the block itself. A constant stored by put_Value is tracked in m_ownedValue as well as in
 * the descriptor, because lpvarValue and oInst share one union.
 */
#include "VarDesc.h"

#include <new>

#include "DescriptorMemory.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"

using typeinfo::AllocZeroed;
using typeinfo::FreeBlock;

// Forgets the raw pointers without freeing them, so on a filled object it may only run after Free
// has released both. The constructor uses it to give them their first values.
void CVarDesc::Reset() noexcept {
    m_varDesc = nullptr;
    m_element = nullptr;
    m_source.reset();
    m_ownedValue.reset();
}

void CVarDesc::FreeOwnedValue() noexcept {
    if (!m_ownedValue) return;
    // The union is cleared only while it still points at our block; any other content is left as
    // it is.
    if (m_varDesc && m_varDesc->lpvarValue == m_ownedValue.get()) m_varDesc->lpvarValue = nullptr;
    m_ownedValue.reset();
}

void CVarDesc::Free() noexcept {
    // The element first: for a hand-made description it frees the nodes below elemdescVar.
    delete m_element;
    m_element = nullptr;
    // Must come before the descriptor is released, because it looks into m_varDesc.
    FreeOwnedValue();
    if (m_varDesc) {
        if (m_source)
            m_source->ReleaseVarDesc(m_varDesc);
        else
            FreeBlock(m_varDesc);
    }
    // m_source is dropped only here, since ReleaseVarDesc above is called through it.
    Reset();
}

void CVarDesc::CopyVarDescTo(VARDESC* destination) const noexcept {
    if (!destination) return;
    // A shallow copy: pointers inside it still belong to this object or its source and must not be
    // used after Free.
    if (m_varDesc)
        *destination = *m_varDesc;
    else
        *destination = VARDESC{};
}

HRESULT CVarDesc::InitFromTypeInfo(int index, ITypeInfo* source) {
    // Runs before the argument checks, so a rejected call also leaves the object empty.
    Free();
    RETURN_HR_IF_NULL(E_POINTER, source);
    RETURN_HR_IF(E_INVALIDARG, index < 0);
    RETURN_IF_FAILED(source->GetVarDesc(static_cast<UINT>(index), &m_varDesc));
    // Set as soon as the descriptor arrives, so that a failure further down makes Free return it
    // to the source instead of passing it to FreeBlock.
    m_source = source;
    platform::Bstr name;
    HRESULT hr = S_OK;
    m_element = new (std::nothrow) CElemDesc;
    if (!m_element) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = m_element->InitFromTypeDesc(&m_varDesc->elemdescVar, source);
    if (SUCCEEDED(hr)) {
        UINT got = 0;
        hr = source->GetNames(m_varDesc->memid, name.put(), 1, &got);
    }
    // A variable without a name fails here with E_POINTER.
    if (SUCCEEDED(hr)) hr = m_element->put_Name(name.get());
    if (FAILED(hr)) Free();
    return hr;
}

HRESULT CVarDesc::EnsureElemDesc() {
    // Descriptor and element exist together or not at all; later puts find both and change nothing
    // here.
    if (m_varDesc) return m_element ? S_OK : E_FAIL;
    m_varDesc = AllocZeroed<VARDESC>();
    m_element = new (std::nothrow) CElemDesc;
    if (!m_varDesc || !m_element) {
        Free();
        return E_OUTOFMEMORY;
    }
    // Its own descriptor: the element may build pointer nodes below it and frees them.
    m_element->PlaceInSlot(&m_varDesc->elemdescVar);
    return S_OK;
}

HRESULT CVarDesc::ReadyForGet(const void* out) const noexcept {
    // Checked first, so a null out pointer gives E_POINTER even on an empty object, which
    // otherwise gives E_FAIL.
    RETURN_HR_IF_NULL(E_POINTER, out);
    RETURN_HR_IF(E_FAIL, !m_varDesc || !m_element);
    return S_OK;
}

HRESULT CVarDesc::put_Name(const wchar_t* name) {
    // Checked before EnsureElemDesc, so a null name does not leave an empty description behind.
    RETURN_HR_IF_NULL(E_POINTER, name);
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->put_Name(name);
}

HRESULT CVarDesc::get_Name(BSTR* name) {
    RETURN_IF_FAILED(ReadyForGet(name));
    return m_element->get_Name(name);
}

HRESULT CVarDesc::put_VarType(VARTYPE vt, int pointerDepth) {
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->put_VarType(vt, pointerDepth);
}

HRESULT CVarDesc::put_TypeInfo(ITypeInfo* info) {
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->put_TypeInfo(info);
}

HRESULT CVarDesc::put_ArrayDesc(ARRAYDESC* array) {
    RETURN_HR_IF_NULL(E_POINTER, array);
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->put_ArrayDesc(array);
}

HRESULT CVarDesc::get_VarType(VARTYPE* vt) {
    RETURN_IF_FAILED(ReadyForGet(vt));
    return m_element->get_VarType(vt);
}

HRESULT CVarDesc::get_TypeInfo(ITypeInfo** info) {
    RETURN_IF_FAILED(ReadyForGet(info));
    return m_element->get_TypeInfo(info);
}

HRESULT CVarDesc::get_ArrayDesc(ARRAYDESC** array) {
    RETURN_IF_FAILED(ReadyForGet(array));
    return m_element->get_ArrayDesc(array);
}

HRESULT CVarDesc::put_ParamDesc(PARAMDESCEX* paramDescEx, USHORT paramFlags) {
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->put_ParamDesc(paramDescEx, paramFlags);
}

HRESULT CVarDesc::get_ParamDesc(PARAMDESC* paramDesc) {
    RETURN_IF_FAILED(ReadyForGet(paramDesc));
    return m_element->get_ParamDesc(paramDesc);
}

HRESULT CVarDesc::put_ParamFlags(PARAMDESCEX* unused, USHORT paramFlags) {
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->put_ParamFlags(unused, paramFlags);
}

HRESULT CVarDesc::get_ParamFlags(PARAMDESC* paramDesc) {
    RETURN_IF_FAILED(ReadyForGet(paramDesc));
    return m_element->get_ParamFlags(paramDesc);
}

// Defines a put/get pair for a plain VARDESC field. The put creates the description on demand; the
// get answers E_FAIL until there is one.
#define VARDESC_FIELD(Name, Type, field)                                                           \
    HRESULT CVarDesc::put_##Name(Type value) {                                                     \
        RETURN_IF_FAILED(EnsureElemDesc());                                                        \
        m_varDesc->field = value;                                                                  \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT CVarDesc::get_##Name(Type* value) {                                                    \
        RETURN_IF_FAILED(ReadyForGet(value));                                                      \
        *value = m_varDesc->field;                                                                 \
        return S_OK;                                                                               \
    }

VARDESC_FIELD(MemberId, MEMBERID, memid)
VARDESC_FIELD(VarFlags, WORD, wVarFlags)
VARDESC_FIELD(VarKind, VARKIND, varkind)
#undef VARDESC_FIELD

HRESULT CVarDesc::put_Offset(ULONG offset) {
    RETURN_IF_FAILED(EnsureElemDesc());
    // The offset shares its word with the constant's pointer.
    if (!m_source) FreeOwnedValue();
    // oInst is 32 bits wide and the pointer may be 64, so it matters that FreeOwnedValue has
    // nulled the whole pointer first: after a constant, put_Offset(16) leaves 16 and no stale
    // upper half.
    m_varDesc->oInst = offset;
    return S_OK;
}

HRESULT CVarDesc::get_Offset(ULONG* offset) {
    RETURN_IF_FAILED(ReadyForGet(offset));
    *offset = m_varDesc->oInst;
    return S_OK;
}

HRESULT CVarDesc::put_Value(VARIANT* value) {
    RETURN_HR_IF_NULL(E_POINTER, value);
    RETURN_IF_FAILED(EnsureElemDesc());
    // A source's constant belongs to the source.
    RETURN_HR_IF(E_FAIL, m_source);
    return platform::ComBoundary([&] {
        // Copied before the old constant goes. If the allocation throws, the old one stays in
        // place, and a caller may pass the very VARIANT that get_Value returned.
        auto copy = std::make_unique<platform::Variant>(*value);
        FreeOwnedValue();
        m_ownedValue = std::move(copy);
        m_varDesc->lpvarValue = m_ownedValue.get();
        return S_OK;
    });
}

HRESULT CVarDesc::get_Value(VARIANT** value) {
    // Hands out the stored pointer, not a copy. The caller must not free it, and for a hand-made
    // description it dies with the next put_Value, put_Offset or Free.
    RETURN_IF_FAILED(ReadyForGet(value));
    *value = m_varDesc->lpvarValue;
    return S_OK;
}

HRESULT CVarDesc::ResolveUserType(ICreateTypeInfo* destination) {
    RETURN_HR_IF_NULL(E_POINTER, destination);
    RETURN_IF_FAILED(EnsureElemDesc());
    return m_element->ResolveUserType(destination);
}
