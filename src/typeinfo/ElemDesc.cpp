/*
 * Keeps one type description in an ELEMDESC and edits its chain of pointer nodes in place. The
 * base type sits at the end of the chain, where put_TypeInfo and put_ArrayDesc look for it, so
 * put_VarType has to come before them. The flags m_borrowed and m_placed decide what Clear frees,
 * and m_desc is replaced only in an element that is empty or has just been cleared. FillElemDesc
 * copies the chain into a slot of another descriptor and then moves the element onto that slot.
 */
#include "ElemDesc.h"

#include <new>

#include "DescriptorMemory.h"
#include "platform/HResult.h"

using typeinfo::AllocZeroed;
using typeinfo::FreeBlock;

namespace {

// Types whose union word travels with a copy: shared, never duplicated.
bool CarriesUnionWord(VARTYPE vt) noexcept {
    // For other types the copy gets a null union word. For VT_USERDEFINED the word holds the
    // hreftype, which the copy needs as it is.
    return vt == VT_CARRAY || vt == VT_USERDEFINED || vt == VT_ARRAY || vt == VT_SAFEARRAY;
}

// VT_PTR to VT_PTR to VT_I4 gives 2 and a plain VT_I4 gives 0. A VT_PTR with a null lptdesc counts
// as the end of the chain.
int PointerDepth(const TYPEDESC* top) noexcept {
    int depth = 0;
    for (const TYPEDESC* t = top; t->vt == VT_PTR && t->lptdesc; t = t->lptdesc) ++depth;
    return depth;
}

}  // namespace

CElemDesc::~CElemDesc() { Clear(false); }

// Returns top itself for a type that is no pointer. A VT_SAFEARRAY or VT_CARRAY ends the walk, so
// its element type is not looked into.
TYPEDESC* CElemDesc::Terminal(TYPEDESC* top) noexcept {
    TYPEDESC* t = top;
    while (t->vt == VT_PTR && t->lptdesc) t = t->lptdesc;
    return t;
}

void CElemDesc::FreePointerNodes(TYPEDESC* top) noexcept {
    if (top->vt != VT_PTR) return;
    TYPEDESC* node = top->lptdesc;
    top->lptdesc = nullptr;
    while (node) {
        // The link is read before its node is freed, and only from a VT_PTR: in other types the
        // same union word can be a handle or an array description.
        TYPEDESC* next = node->vt == VT_PTR ? node->lptdesc : nullptr;
        FreeBlock(node);
        node = next;
    }
}

// Callers that move the element to another slot pass true, since the name and the referenced type
// go with it. The description is gone in either case; m_next is untouched.
void CElemDesc::Clear(bool keepNameAndType) noexcept {
    if (!keepNameAndType) {
        m_referencedType.reset();
        m_name.reset();
    }
    if (m_desc) {
        if (!m_borrowed) {
            FreePointerNodes(&m_desc->tdesc);
            FreeBlock(m_desc);
        } else if (m_placed) {
            // The slot stays with its descriptor; it must not point at freed nodes.
            FreePointerNodes(&m_desc->tdesc);
            m_desc->tdesc.lptdesc = nullptr;
            m_desc->tdesc.vt = VT_EMPTY;
        }
    }
    m_desc = nullptr;
    m_borrowed = 0;
    m_placed = 0;
}

// An existing description is kept whatever its state, so a setter on a borrowed element writes
// into the source's descriptor.
HRESULT CElemDesc::MakeDescription() noexcept {
    if (m_desc) return S_OK;
    m_desc = AllocZeroed<ELEMDESC>();
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_desc);
    m_borrowed = 0;
    m_placed = 0;
    return S_OK;
}

HRESULT CElemDesc::InitFromTypeDesc(ELEMDESC* source, ITypeInfo* sourceInfo) {
    RETURN_HR_IF_NULL(E_POINTER, source);
    if (m_desc) Clear(false);
    // Borrowed from the start, so that a failure below never frees the source.
    m_desc = source;
    m_borrowed = 1;
    TYPEDESC* terminal = Terminal(&m_desc->tdesc);
    if (terminal->vt == VT_USERDEFINED) {
        // Stands when sourceInfo is null: an hreftype has a meaning only for the type information
        // that issued it.
        HRESULT hr = E_FAIL;
        if (sourceInfo) hr = sourceInfo->GetRefTypeInfo(terminal->hreftype, m_referencedType.put());
        if (FAILED(hr)) {
            Clear(false);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CElemDesc::FillElemDesc(ELEMDESC* destination) {
    RETURN_HR_IF_NULL(E_POINTER, destination);
    if (destination == m_desc) return m_desc ? S_OK : E_FAIL;
    // Copied before Clear, which may free the very nodes being copied. If the copy fails, the
    // element keeps its old description; an empty element fails here with E_FAIL.
    RETURN_IF_FAILED(CopyTypeDesc(destination, m_desc));
    Clear(true);
    m_desc = destination;
    m_borrowed = 1;
    m_placed = 1;
    return S_OK;
}

// Unlike FillElemDesc this copies nothing: the slot is taken with the content it has. A null slot
// leaves the element without a description but with its name and type.
void CElemDesc::PlaceInSlot(ELEMDESC* slot) noexcept {
    Clear(true);
    if (!slot) return;
    m_desc = slot;
    m_borrowed = 1;
    m_placed = 1;
}

HRESULT CElemDesc::put_Name(const wchar_t* name) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    return platform::ComBoundary([&] {
        m_name = platform::Bstr(name);
        return S_OK;
    }) == S_OK ? S_OK : E_FAIL;
}

HRESULT CElemDesc::get_Name(BSTR* name) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    return m_name.copy_to(name);
}

// For VT_I4 and depth 2 the top entry and the first new node become VT_PTR and the second node
// VT_I4. For depth 0 the type goes into the top entry itself.
HRESULT CElemDesc::put_VarType(VARTYPE vt, int pointerDepth) {
    RETURN_HR_IF(E_INVALIDARG, pointerDepth < 0);
    RETURN_IF_FAILED(MakeDescription());
    if (pointerDepth == 0) {
        if (OwnsPointerNodes()) FreePointerNodes(&m_desc->tdesc);
        m_desc->tdesc.vt = vt;
        return S_OK;
    }
    // New nodes under another party's descriptor would be neither freed nor theirs.
    RETURN_HR_IF(E_FAIL, !OwnsPointerNodes());
    FreePointerNodes(&m_desc->tdesc);
    TYPEDESC* last = nullptr;
    RETURN_IF_FAILED(AllocPtrChain(&m_desc->tdesc, pointerDepth, &last));
    last->vt = vt;
    return S_OK;
}

HRESULT CElemDesc::put_TypeInfo(ITypeInfo* info) {
    RETURN_HR_IF_NULL(E_POINTER, info);
    RETURN_IF_FAILED(MakeDescription());
    // With another base type info is not kept, and S_FALSE says so.
    if (Terminal(&m_desc->tdesc)->vt != VT_USERDEFINED) return S_FALSE;
    SetReferencedType(info);
    return S_OK;
}

HRESULT CElemDesc::put_ArrayDesc(ARRAYDESC* array) {
    RETURN_HR_IF_NULL(E_POINTER, array);
    RETURN_IF_FAILED(MakeDescription());
    TYPEDESC* terminal = Terminal(&m_desc->tdesc);
    if (terminal->vt != VT_ARRAY) return S_FALSE;
    // The pointer is stored as passed and Clear does not free it, so the array description must
    // live as long as it is used here.
    terminal->lpadesc = array;
    return S_OK;
}

HRESULT CElemDesc::get_VarType(VARTYPE* vt) {
    RETURN_HR_IF_NULL(E_POINTER, vt);
    RETURN_HR_IF_NULL(E_FAIL, m_desc);
    *vt = Terminal(&m_desc->tdesc)->vt;
    return S_OK;
}

HRESULT CElemDesc::get_TypeInfo(ITypeInfo** info) {
    RETURN_HR_IF_NULL(E_POINTER, info);
    *info = nullptr;
    RETURN_HR_IF_NULL(E_FAIL, m_desc);
    if (Terminal(&m_desc->tdesc)->vt != VT_USERDEFINED) return S_FALSE;
    // put_VarType can set VT_USERDEFINED before any type information is there; that is a failure,
    // while a different base type is S_FALSE.
    RETURN_HR_IF(E_FAIL, !m_referencedType);
    return m_referencedType.copy_to(info);
}

HRESULT CElemDesc::get_ArrayDesc(ARRAYDESC** array) {
    RETURN_HR_IF_NULL(E_POINTER, array);
    *array = nullptr;
    RETURN_HR_IF_NULL(E_FAIL, m_desc);
    TYPEDESC* terminal = Terminal(&m_desc->tdesc);
    if (terminal->vt != VT_ARRAY) return S_FALSE;
    *array = terminal->lpadesc;
    return S_OK;
}

HRESULT CElemDesc::put_ParamDesc(PARAMDESCEX* paramDescEx, USHORT paramFlags) {
    RETURN_IF_FAILED(MakeDescription());
    m_desc->paramdesc.pparamdescex = paramDescEx;
    m_desc->paramdesc.wParamFlags = paramFlags;
    return S_OK;
}

HRESULT CElemDesc::get_ParamDesc(PARAMDESC* paramDesc) {
    RETURN_HR_IF_NULL(E_POINTER, paramDesc);
    RETURN_HR_IF_NULL(E_FAIL, m_desc);
    *paramDesc = m_desc->paramdesc;
    return S_OK;
}

// The first argument is ignored; pparamdescex keeps its value.
HRESULT CElemDesc::put_ParamFlags(PARAMDESCEX*, USHORT paramFlags) {
    RETURN_IF_FAILED(MakeDescription());
    m_desc->paramdesc.wParamFlags = paramFlags;
    return S_OK;
}

HRESULT CElemDesc::get_ParamFlags(PARAMDESC* paramDesc) { return get_ParamDesc(paramDesc); }

HRESULT CElemDesc::ResolveUserType(ICreateTypeInfo* destination) {
    RETURN_HR_IF_NULL(E_POINTER, destination);
    RETURN_IF_FAILED(MakeDescription());
    TYPEDESC* terminal = Terminal(&m_desc->tdesc);
    if (terminal->vt != VT_USERDEFINED) return S_OK;
    RETURN_HR_IF(E_FAIL, !m_referencedType);
    HREFTYPE handle = 0;
    RETURN_IF_FAILED(destination->AddRefTypeInfo(m_referencedType.get(), &handle));
    // In place, also in a borrowed descriptor: it then refers to the destination's handles.
    terminal->hreftype = handle;
    return S_OK;
}

HRESULT CElemDesc::CopyTypeDesc(ELEMDESC* destination, const ELEMDESC* source) {
    RETURN_HR_IF_NULL(E_FAIL, source);
    RETURN_HR_IF_NULL(E_POINTER, destination);
    *destination = *source;
    return FillTypeDesc(&destination->tdesc, &source->tdesc);
}

HRESULT CElemDesc::FillTypeDesc(TYPEDESC* destination, const TYPEDESC* source) {
    RETURN_HR_IF_NULL(E_POINTER, destination);
    RETURN_HR_IF_NULL(E_POINTER, source);
    const int depth = PointerDepth(source);
    const TYPEDESC* sourceTerminal = source;
    while (sourceTerminal->vt == VT_PTR && sourceTerminal->lptdesc) sourceTerminal = sourceTerminal->lptdesc;
    const TYPEDESC terminalCopy = *sourceTerminal;

    TYPEDESC* terminal = destination;
    if (depth > 0) RETURN_IF_FAILED(AllocPtrChain(destination, depth, &terminal));
    terminal->vt = terminalCopy.vt;
    terminal->lptdesc = CarriesUnionWord(terminalCopy.vt) ? terminalCopy.lptdesc : nullptr;
    return S_OK;
}

HRESULT CElemDesc::AllocPtrChain(TYPEDESC* head, int depth, TYPEDESC** last) {
    RETURN_HR_IF_NULL(E_POINTER, head);
    RETURN_HR_IF_NULL(E_POINTER, last);
    *last = nullptr;
    RETURN_HR_IF(E_INVALIDARG, depth <= 0);
    const VARTYPE headType = head->vt;
    TYPEDESC* current = head;
    for (int i = 0; i < depth; ++i) {
        auto* node = AllocZeroed<TYPEDESC>();
        if (!node) {
            // Ends the partial chain so that FreePointerNodes can walk it. If the third allocation
            // fails, the two nodes made before are freed; if the first fails, current is head and
            // there is nothing to free.
            current->lptdesc = nullptr;
            current->vt = VT_EMPTY;
            FreePointerNodes(head);
            head->vt = headType;
            return E_OUTOFMEMORY;
        }
        current->vt = VT_PTR;
        current->lptdesc = node;
        current = node;
    }
    *last = current;
    return S_OK;
}

// A null is ignored and does not cut an existing link, so whoever walks a list has to know its
// last element.
CElemDesc* CElemDesc::SetNext(CElemDesc* next) noexcept {
    if (next) m_next = next;
    return next;
}

CElemDesc* CElemDesc::CopyFrom(const CElemDesc& other) noexcept {
    if (&other == this) return this;
    Clear(false);
    if (FAILED(platform::ComBoundary([&] {
            m_name = other.m_name;
            return S_OK;
        })))
        return this;
    m_referencedType = other.m_referencedType;
    // The other's next link is not taken: it names a list this copy is not in.
    m_desc = AllocZeroed<ELEMDESC>();
    // An empty other fails in CopyTypeDesc, and the name copied above is then dropped too.
    if (!m_desc || FAILED(CopyTypeDesc(m_desc, other.m_desc))) Clear(false);
    return this;
}

// A shallow copy: its pointers still lead to this element's nodes and are good only while the
// description stands.
ELEMDESC CElemDesc::GetElemDescCopy() const noexcept {
    ELEMDESC copy{};
    if (m_desc) copy = *m_desc;
    return copy;
}

ELEMDESC* CElemDesc::Detach() noexcept {
    // Read before Clear, which sets m_desc to null but frees nothing that is merely borrowed.
    ELEMDESC* desc = (m_borrowed && !m_placed) ? m_desc : nullptr;
    Clear(false);
    return desc;
}
