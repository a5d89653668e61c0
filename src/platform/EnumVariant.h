// IEnumVARIANT over a snapshot of values, as a collection's _NewEnum hands out.
// The snapshot holds its own references, so members removed from the collection
// while a host walks it stay valid until the enumerator is released.
#pragma once
#include <oleauto.h>
#include <vector>

#include "SnapshotEnum.h"
#include "Variant.h"

namespace platform {

struct VariantEnumTraits {
    using Stored = Variant;
    static HRESULT copy(VARIANT* to, const Variant& from) noexcept { return from.copy_to(to); }
    static void destroy(VARIANT* element) noexcept { VariantClear(element); }
};

using EnumVariant = SnapshotEnum<IEnumVARIANT, VARIANT, VariantEnumTraits>;

// A new enumerator over values (in that order) for an out-parameter.
inline HRESULT CreateEnumVariant(std::vector<Variant> values, IEnumVARIANT** out) noexcept {
    return EnumVariant::Create(std::move(values), out);
}

// The same for get__NewEnum, whose out-parameter is an IUnknown.
inline HRESULT CreateEnumVariant(std::vector<Variant> values, IUnknown** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    IEnumVARIANT* result = nullptr;
    HRESULT hr = EnumVariant::Create(std::move(values), &result);
    *out = result;
    return hr;
}

}  // namespace platform
