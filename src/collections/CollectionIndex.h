// How a collection reads a VARIANT index: a position, or a key.
#pragma once
#include <oaidl.h>

#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace RYCollections {

struct CollectionIndex {
    bool isPosition = false;
    long position = 0;    // 1-based, when isPosition
    platform::Bstr key;   // when not isPosition
};

// Anything but text that converts to a 32-bit integer is a position (3 and 3.0 are
// position 3); text, also text holding digits, is a key. References are looked
// through first, so a script variable holding "3" is the key 3 as well.
inline HRESULT ReadCollectionIndex(const VARIANT& index, CollectionIndex& out) {
    platform::Variant direct;
    RETURN_IF_FAILED(VariantCopyInd(direct.put(), const_cast<VARIANT*>(&index)));
    if (direct.vt != VT_BSTR) {
        platform::Variant number;
        if (SUCCEEDED(direct.change_type_to(number, VT_I4))) {
            out.isPosition = true;
            out.position = number.lVal;
            return S_OK;
        }
    }
    platform::Variant text;
    RETURN_IF_FAILED(direct.change_type_to(text, VT_BSTR));
    out.isPosition = false;
    out.key = platform::Bstr::copy_of(text.bstrVal);
    return S_OK;
}

// A key argument as text (VariantToKey): fails when the value does not convert.
inline HRESULT VariantToKey(const VARIANT& value, platform::Bstr& key) {
    platform::Variant text;
    RETURN_IF_FAILED(VariantChangeType(text.put(), const_cast<VARIANT*>(&value), 0, VT_BSTR));
    key = platform::Bstr::copy_of(text.bstrVal);
    return S_OK;
}

}  // namespace RYCollections
