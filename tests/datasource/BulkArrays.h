// SAFEARRAYs as hosts pass them to AddDataItems and BatchActivate: one-dimensional
// with a chosen lower bound and element type, or of several dimensions.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/Variant.h"

namespace datasourcetest {

// A VARIANT holding a one-dimensional array of vt from lower on, each element
// converted from values (kept as they are for VT_VARIANT).
inline platform::Variant ArrayOf(VARTYPE vt, const std::vector<platform::Variant>& values, LONG lower = 0) {
    platform::Variant result;
    SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), lower};
    SAFEARRAY* psa = SafeArrayCreate(vt, 1, &bound);
    EXPECT_TRUE(psa);
    if (!psa) return result;
    for (size_t i = 0; i < values.size(); ++i) {
        LONG index = lower + static_cast<LONG>(i);
        platform::Variant element(values[i]);
        if (vt != VT_VARIANT) {
            EXPECT_EQ(S_OK, VariantChangeType(&element, &element, 0, vt));
        }
        void* data = vt == VT_VARIANT ? static_cast<void*>(&element)
                     : vt == VT_BSTR  ? static_cast<void*>(element.bstrVal)
                                      : static_cast<void*>(&element.lVal);
        EXPECT_EQ(S_OK, SafeArrayPutElement(psa, &index, data));
    }
    result.vt = VT_ARRAY | vt;
    result.parray = psa;
    return result;
}

// A two-dimensional array of vt, rows by columns, of zeros.
inline platform::Variant TwoDimensional(VARTYPE vt, ULONG rows, ULONG columns) {
    platform::Variant result;
    SAFEARRAYBOUND bounds[2] = {{rows, 0}, {columns, 0}};
    result.parray = SafeArrayCreate(vt, 2, bounds);
    EXPECT_TRUE(result.parray);
    result.vt = VT_ARRAY | vt;
    return result;
}

// The elements of a one-dimensional array of VT_I4, in order.
inline std::vector<LONG> LongsOf(const VARIANT& array) {
    std::vector<LONG> longs;
    if (!(array.vt & VT_ARRAY) || !array.parray) return longs;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array.parray, 1, &lower);
    SafeArrayGetUBound(array.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        platform::Variant element;
        if ((array.vt & VT_TYPEMASK) == VT_VARIANT) {
            SafeArrayGetElement(array.parray, &i, element.put());
        } else {
            element.vt = VT_I4;
            SafeArrayGetElement(array.parray, &i, &element.lVal);
        }
        platform::Variant number;
        longs.push_back(SUCCEEDED(VariantChangeType(&number, &element, 0, VT_I4)) ? number.lVal : -1);
    }
    return longs;
}

}  // namespace datasourcetest
