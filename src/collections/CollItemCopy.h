// How a collection hands out the object of an entry: as an interface pointer for
// lookups, as a VARIANT for enumerations.
#pragma once
#include <oaidl.h>
#include <type_traits>

#include "CollItem.h"

namespace RYCollections {

// The entry's object with a reference for the caller; E_OUTOFMEMORY for an entry
// without one.
inline HRESULT CopyCollItemToUnknown(const CollItem& entry, IUnknown** out) noexcept {
    if (!out) return E_POINTER;
    *out = entry.Object();
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
}

// The entry's object as VT_DISPATCH whenever it can be called through IDispatch,
// so that a script's For Each can use what it gets: through the object's IDispatch,
// or else through its member interface ItemItf when that is a dual interface
// (members that answer only their dual interface are dispatchable through it).
// Anything else comes out as VT_UNKNOWN. out is overwritten, not cleared.
template <class ItemItf>
HRESULT CopyCollItemToVARIANT(const CollItem& entry, VARIANT* out) noexcept {
    if (!out) return E_POINTER;
    VariantInit(out);
    IUnknown* object = entry.Object();
    if (!object) return E_OUTOFMEMORY;
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
        out->vt = VT_DISPATCH;
        out->pdispVal = dispatch;
        return S_OK;
    }
    if constexpr (std::is_base_of_v<IDispatch, ItemItf>) {
        ItemItf* member = nullptr;
        if (SUCCEEDED(object->QueryInterface(__uuidof(ItemItf), reinterpret_cast<void**>(&member))) && member) {
            out->vt = VT_DISPATCH;
            out->pdispVal = static_cast<IDispatch*>(member);
            return S_OK;
        }
    }
    object->AddRef();
    out->vt = VT_UNKNOWN;
    out->punkVal = object;
    return S_OK;
}

}  // namespace RYCollections
