/*
 * Shared helpers for data items: error reports under one ProgID, an error-valued VARIANT and the
 * check of a requested data type.
 */
#include "DataItemSupport.h"

#include "RyDataSource2.h"
#include "platform/ErrorInfo.h"

namespace dataitems {

namespace {

constexpr wchar_t kProgId[] = L"Quarvix.RyDataItem.1";

bool IsValueType(VARTYPE type) noexcept {
    switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL: return true;
    default: return false;
    }
}

}  // namespace

HRESULT ReportItemError(HRESULT hr, const wchar_t* text, REFIID iid) noexcept {
    return platform::ReportError(kProgId, text, iid, hr);
}

// VT_ERROR owns no memory, so the marker needs no VariantClear.
VARIANT ErrorMarker() noexcept {
    VARIANT marker;
    VariantInit(&marker);
    marker.vt = VT_ERROR;
    marker.scode = static_cast<SCODE>(0xFFFFFFFF);
    return marker;
}

bool IsValidDataType(LONG type) noexcept {
    // Checked before the cast, which would cut 0x10003 down to 3 and pass it as VT_I4.
    if (type < 0 || type > 0xFFFF) return false;
    const VARTYPE vt = static_cast<VARTYPE>(type);
    if (vt == DT_DEFAULT || vt == DT_BIT) return true;
    if (vt & VT_ARRAY) {
        // Only the array bit is masked off: 0x2003 leaves VT_I4, while a VT_BYREF bit stays and is
        // refused.
        const VARTYPE element = vt & ~VT_ARRAY;
        return element == VT_VARIANT || IsValueType(element);
    }
    return IsValueType(vt);
}

}  // namespace dataitems
