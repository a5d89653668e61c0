#include "BulkAddArguments.h"

#include "platform/AllocationFault.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::Bstr;
using platform::Variant;

namespace {

// A VARIANT by reference, as scripts pass their variables, stands for the one it names.
const VARIANT& Dereferenced(const VARIANT& arg) noexcept {
    if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) return *arg.pvarVal;
    return arg;
}

// The one-dimensional array arg holds with its element type, or null.
SAFEARRAY* ArrayOf(const VARIANT& arg, VARTYPE& elementType, LONG& lower, ULONG& count) noexcept {
    if (!(arg.vt & VT_ARRAY)) return nullptr;
    SAFEARRAY* psa = (arg.vt & VT_BYREF) ? (arg.pparray ? *arg.pparray : nullptr) : arg.parray;
    if (!psa || SafeArrayGetDim(psa) != 1) return nullptr;
    // The mask drops the array and by-reference flags: VT_ARRAY | VT_I4 leaves VT_I4.
    elementType = arg.vt & VT_TYPEMASK;
    // The array's own description must agree with what the VARIANT claims.
    VARTYPE declared = VT_EMPTY;
    // An array that cannot tell its type passes here; the callers still compare its element size.
    if (SUCCEEDED(SafeArrayGetVartype(psa, &declared)) && declared != elementType) return nullptr;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper))) return nullptr;
    // Bounds -1 to 3 give 5 elements, and an upper bound below the lower gives 0. The subtraction
    // is done in 64 bits because the bounds may lie too far apart for a LONG.
    count = upper >= lower ? static_cast<ULONG>(static_cast<LONGLONG>(upper) - lower + 1) : 0;
    return psa;
}

// Reads the column: elements of type E from an array of vt, through take(E), or
// each element of an array of VARIANTs converted to vt, through take(the VARIANT).
template <class E, class T, class Take>
HRESULT ReadColumn(const VARIANT& arg, VARTYPE vt, std::vector<T>& out, Take&& take) {
    out.clear();
    VARTYPE elementType = VT_EMPTY;
    LONG lower = 0;
    ULONG count = 0;
    SAFEARRAY* psa = ArrayOf(Dereferenced(arg), elementType, lower, count);
    if (!psa || (elementType != vt && elementType != VT_VARIANT)) return E_INVALIDARG;
    if (SafeArrayGetElemsize(psa) != (elementType == VT_VARIANT ? sizeof(VARIANT) : sizeof(E))) return E_INVALIDARG;
    void* data = nullptr;
    RETURN_IF_FAILED(SafeArrayAccessData(psa, &data));
    HRESULT hr = S_OK;
    try {
        platform::AllocationPoint();
        out.reserve(count);
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            if (elementType == vt) {
                out.push_back(take(static_cast<const E*>(data)[i]));
                continue;
            }
            Variant converted;
            hr = VariantChangeType(&converted, &static_cast<VARIANT*>(data)[i], 0, vt);
            if (SUCCEEDED(hr)) out.push_back(take(static_cast<const VARIANT&>(converted)));
        }
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    SafeArrayUnaccessData(psa);
    if (hr == E_OUTOFMEMORY) return hr;
    return FAILED(hr) ? E_INVALIDARG : S_OK;
}

// The element itself, or the converted VARIANT's value.
struct TakeText {
    Bstr operator()(BSTR text) const { return Bstr::copy_of(text); }
    Bstr operator()(const VARIANT& v) const { return Bstr::copy_of(v.bstrVal); }
};
struct TakeLong {
    LONG operator()(LONG value) const { return value; }
    LONG operator()(const VARIANT& v) const { return v.lVal; }
};
struct TakeDouble {
    double operator()(double value) const { return value; }
    double operator()(const VARIANT& v) const { return v.dblVal; }
};

}  // namespace

HRESULT ReadTextColumn(const VARIANT& arg, std::vector<Bstr>& out) {
    return ReadColumn<BSTR>(arg, VT_BSTR, out, TakeText{});
}

HRESULT ReadLongColumn(const VARIANT& arg, std::vector<LONG>& out) {
    return ReadColumn<LONG>(arg, VT_I4, out, TakeLong{});
}

HRESULT ReadDoubleColumn(const VARIANT& arg, std::vector<double>& out) {
    return ReadColumn<double>(arg, VT_R8, out, TakeDouble{});
}

HRESULT CookieColumn::Attach(VARIANT* arg) noexcept {
    // Cleared first, so that Put refuses to write after a failed Attach.
    m_psa = nullptr;
    if (!arg) return E_POINTER;
    VARTYPE elementType = VT_EMPTY;
    SAFEARRAY* psa = ArrayOf(Dereferenced(*arg), elementType, m_lower, m_count);
    if (!psa || (elementType != VT_I4 && elementType != VT_VARIANT)) return E_INVALIDARG;
    if (SafeArrayGetElemsize(psa) != (elementType == VT_I4 ? sizeof(LONG) : sizeof(VARIANT))) return E_INVALIDARG;
    // The pointer is only borrowed: the caller's array must outlive the calls to Put.
    m_psa = psa;
    m_type = elementType;
    return S_OK;
}

HRESULT CookieColumn::Put(ULONG i, LONG cookie) noexcept {
    if (!m_psa || i >= m_count) return E_INVALIDARG;
    // With lower bound -1, i = 2 writes index 1.
    LONG index = static_cast<LONG>(m_lower + static_cast<LONGLONG>(i));
    if (m_type == VT_I4) return SafeArrayPutElement(m_psa, &index, &cookie);
    VARIANT value;
    value.vt = VT_I4;
    value.lVal = cookie;
    // The array stores a copy of value, which holds a plain integer and needs no clearing.
    return SafeArrayPutElement(m_psa, &index, &value);
}

}  // namespace datasource
