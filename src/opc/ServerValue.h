// How a value from the server reaches an item: by its quality. A good value is
// taken as it is; an uncertain one (and the undefined pattern 0x80) becomes the
// empty marker, a bad one the error marker, and the item stores turn the markers
// into their qualities. An entry whose item error is a failure counts as bad,
// whatever quality the server sent with it.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "platform/Variant.h"

namespace opc {

constexpr WORD kQualityMask = 0xC0;
constexpr WORD kQualityGood = 0xC0;
constexpr WORD kQualityBad = 0x00;

// The full quality word to keep for an entry with that item error.
inline WORD EffectiveQuality(WORD quality, HRESULT itemError) noexcept {
    if (FAILED(itemError) && (quality & kQualityMask) != kQualityBad) return kQualityBad;
    return quality;
}

// What stands for the value of an entry that is not good: the empty marker for
// uncertain (and 0x80), the error marker for bad.
inline const VARIANT& MarkerOf(WORD quality) noexcept {
    static const VARIANT empty = [] {
        VARIANT v{};
        v.vt = VT_EMPTY;
        return v;
    }();
    static const VARIANT error = [] {
        VARIANT v{};
        v.vt = VT_ERROR;
        v.scode = -1;
        return v;
    }();
    return (quality & kQualityMask) == kQualityBad ? error : empty;
}

// The value to store for an entry of that (effective) quality. May throw
// std::bad_alloc while copying a good value.
inline void ValueByQuality(const VARIANT& serverValue, WORD quality, platform::Variant& value) {
    value = (quality & kQualityMask) == kQualityGood ? serverValue : MarkerOf(quality);
}

}  // namespace opc
