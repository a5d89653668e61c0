#include "ValueConversion.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "platform/HResult.h"
#include "platform/SafeArray.h"

namespace dataitems {
namespace {

using platform::Variant;

bool IsTextWithEmbeddedNull(const VARIANT& value) noexcept {
    if (value.vt == VT_BSTR) return HasEmbeddedNull(value.bstrVal);
    if (value.vt == (VT_BSTR | VT_BYREF)) return value.pbstrVal && HasEmbeddedNull(*value.pbstrVal);
    return false;
}

// A reference to nothing, directly or inside a referenced VARIANT.
bool HasNullReference(const VARIANT& value) noexcept {
    if (!(value.vt & VT_BYREF)) return false;
    if (value.byref == nullptr) return true;
    if (value.vt == (VT_VARIANT | VT_BYREF)) {
        const VARIANT& inner = *value.pvarVal;
        return (inner.vt & VT_BYREF) && inner.byref == nullptr;
    }
    return false;
}

HRESULT PlatformConvert(const VARIANT& source, VARTYPE to, Variant& result) noexcept {
    return VariantChangeTypeEx(result.put(), const_cast<VARIANT*>(&source), kInvariantLocale,
                               VARIANT_NOUSEROVERRIDE, to);
}

// The range of the integer types; false for every other type.
bool IntegerRange(VARTYPE type, double& lowest, double& highest) noexcept {
    switch (type) {
    case VT_I1: lowest = -128.0, highest = 127.0; return true;
    case VT_UI1: lowest = 0.0, highest = 255.0; return true;
    case VT_I2: lowest = -32768.0, highest = 32767.0; return true;
    case VT_UI2: lowest = 0.0, highest = 65535.0; return true;
    case VT_I4:
    case VT_INT: lowest = -2147483648.0, highest = 2147483647.0; return true;
    case VT_UI4:
    case VT_UINT: lowest = 0.0, highest = 4294967295.0; return true;
    default: return false;
    }
}

// The platform carries some values over into an integer type bit for bit (-1 as
// 4294967295) instead of refusing them: a value that does not round into the
// target's range is an overflow, whatever the platform would make of it.
HRESULT CheckIntegerRange(const VARIANT& source, VARTYPE to) noexcept {
    double lowest = 0.0, highest = 0.0;
    if (!IntegerRange(to, lowest, highest)) return S_OK;
    Variant number;
    if (FAILED(PlatformConvert(source, VT_R8, number))) return S_OK;  // the conversion itself will tell
    const double x = number.dblVal;
    if (std::isnan(x) || x < lowest - 0.5 || x >= highest + 0.5) return DISP_E_OVERFLOW;
    return S_OK;
}

bool IsNumberType(VARTYPE type) noexcept {
    switch (type) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// A text as the invariant rule reads it as a number: a comma is a decimal
// separator like the point, and there is no digit grouping, so a text with more
// than one separator is no number (the platform would read "1,5" as 15).
HRESULT InvariantNumberText(const VARIANT& source, Variant& text) noexcept {
    RETURN_IF_FAILED(VariantCopyInd(text.put(), const_cast<VARIANT*>(&source)));
    if (text.vt != VT_BSTR || !text.bstrVal) return S_OK;
    int separators = 0;
    for (UINT i = 0, n = SysStringLen(text.bstrVal); i < n; ++i) {
        wchar_t& c = text.bstrVal[i];
        if (c == L',') c = L'.';
        if (c == L'.') ++separators;
    }
    return separators > 1 ? DISP_E_TYPEMISMATCH : S_OK;
}

// The platform's conversion into a separate holder; the source is untouched.
HRESULT ConvertTo(const VARIANT& source, VARTYPE to, Variant& result) noexcept {
    if (HasNullReference(source)) return E_INVALIDARG;
    if (to != VT_BSTR && IsTextWithEmbeddedNull(source)) return DISP_E_TYPEMISMATCH;
    if ((source.vt & VT_TYPEMASK) == VT_BSTR && !(source.vt & VT_ARRAY) && IsNumberType(to)) {
        Variant text;
        RETURN_IF_FAILED(InvariantNumberText(source, text));
        RETURN_IF_FAILED(CheckIntegerRange(text, to));
        return PlatformConvert(text, to, result);
    }
    RETURN_IF_FAILED(CheckIntegerRange(source, to));
    return PlatformConvert(source, to, result);
}

HRESULT ConvertToDouble(const VARIANT& source, double& result) noexcept {
    // Each store scales with the item's gain and offset, mostly doubles already:
    // those (and the exact integer and float types) need no conversion call.
    switch (source.vt) {
    case VT_R8: result = source.dblVal; return S_OK;
    case VT_R4: result = source.fltVal; return S_OK;
    case VT_I4: result = source.lVal; return S_OK;
    case VT_I2: result = source.iVal; return S_OK;
    default: break;
    }
    Variant converted;
    RETURN_IF_FAILED(ConvertTo(source, VT_R8, converted));
    result = converted.dblVal;
    return S_OK;
}

// Bytes that one element of the type occupies in an array; 0 when the walk does
// not support the type.
ULONG ElementSize(VARTYPE type) noexcept {
    switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// One array of the walk: its element type checked against its storage, its
// bounds in dimension order and its element count.
struct ArrayShape {
    VARTYPE elementType = VT_EMPTY;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first, as SafeArrayCreate takes them
    ULONG count = 0;
};

HRESULT ReadShape(const VARIANT& value, ArrayShape& shape) {
    SAFEARRAY* psa = value.parray;
    RETURN_HR_IF(E_INVALIDARG, !(value.vt & VT_ARRAY) || (value.vt & VT_BYREF) || psa == nullptr);
    shape.elementType = value.vt & VT_TYPEMASK;
    ULONG size = ElementSize(shape.elementType);
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, size == 0);
    RETURN_HR_IF(E_INVALIDARG, SafeArrayGetElemsize(psa) != size);
    VARTYPE stored = VT_EMPTY;
    RETURN_HR_IF(E_INVALIDARG, SUCCEEDED(SafeArrayGetVartype(psa, &stored)) && stored != shape.elementType);
    UINT dims = SafeArrayGetDim(psa);
    RETURN_HR_IF(E_INVALIDARG, dims == 0);
    ULONGLONG count = 1;
    shape.bounds.resize(dims);
    for (UINT d = 1; d <= dims; ++d) {
        LONG lower = 0, upper = 0;
        RETURN_IF_FAILED(SafeArrayGetLBound(psa, d, &lower));
        RETURN_IF_FAILED(SafeArrayGetUBound(psa, d, &upper));
        LONGLONG elements = static_cast<LONGLONG>(upper) - lower + 1;
        RETURN_HR_IF(E_INVALIDARG, elements < 0);
        shape.bounds[d - 1].lLbound = lower;
        shape.bounds[d - 1].cElements = static_cast<ULONG>(elements);
        count *= static_cast<ULONGLONG>(elements);
        RETURN_HR_IF(E_INVALIDARG, count * size > 0x7FFFFFFFull);
    }
    shape.count = static_cast<ULONG>(count);
    return S_OK;
}

// A VARIANT that views one array element without owning it: it is only ever a
// conversion source and never cleared.
const VARIANT* ElementView(VARTYPE type, const BYTE* element, VARIANT& view) noexcept {
    if (type == VT_VARIANT) return reinterpret_cast<const VARIANT*>(element);
    VariantInit(&view);
    if (type == VT_DECIMAL) {
        std::memcpy(&view.decVal, element, sizeof(DECIMAL));
    } else {
        std::memcpy(&view.llVal, element, ElementSize(type));
    }
    view.vt = type;
    return &view;
}

// Maps every element of an array through f (double to double) into a new array of
// elements of type target with the same bounds. The first element that does not
// convert, either way, fails the whole array.
template <class F>
HRESULT MapArray(const VARIANT& source, VARTYPE target, F&& f, Variant& result) {
    ArrayShape shape;
    RETURN_IF_FAILED(ReadShape(source, shape));
    const ULONG sourceSize = ElementSize(shape.elementType);
    const ULONG targetSize = ElementSize(target);
    platform::SafeArray mapped(SafeArrayCreate(target, static_cast<UINT>(shape.bounds.size()), shape.bounds.data()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, mapped.get());
    if (shape.count > 0) {
        platform::SafeArrayData<BYTE> from(source.parray);
        RETURN_IF_FAILED(from.status());
        platform::SafeArrayData<BYTE> to(mapped.get());
        RETURN_IF_FAILED(to.status());
        for (ULONG i = 0; i < shape.count; ++i) {
            VARIANT view;
            double x = 0.0;
            RETURN_IF_FAILED(ConvertToDouble(*ElementView(shape.elementType, from.data() + size_t(i) * sourceSize, view), x));
            Variant element(f(x));
            RETURN_IF_FAILED(ChangeTypeWithFallback(element, target));
            std::memcpy(to.data() + size_t(i) * targetSize, &element.llVal, targetSize);
        }
    }
    result.clear();
    result.vt = VT_ARRAY | target;
    result.parray = mapped.detach();
    return S_OK;
}

HRESULT CopyInto(const VARIANT& source, Variant& result) noexcept {
    Variant copy;
    RETURN_IF_FAILED(platform::CopyVariant(copy, source));
    result = std::move(copy);
    return S_OK;
}

}  // namespace

bool HasEmbeddedNull(BSTR text) noexcept {
    return text && wmemchr(text, L'\0', SysStringLen(text)) != nullptr;
}

HRESULT ChangeTypeWithFallback(VARIANT& value, VARTYPE to) noexcept {
    Variant converted;
    RETURN_IF_FAILED(ConvertTo(value, to, converted));
    VariantClear(&value);
    converted.detach_to(&value);
    return S_OK;
}

HRESULT ToBit(VARIANT& value) noexcept {
    RETURN_IF_FAILED(ChangeTypeWithFallback(value, VT_I2));
    if (value.iVal != 0) value.iVal = 1;
    return S_OK;
}

HRESULT ToServerType(VARIANT& value, VARTYPE dataType) noexcept {
    if (dataType == DT_DEFAULT) return S_OK;
    const VARTYPE wire = dataType == DT_BIT ? VARTYPE(VT_BOOL) : dataType;
    return value.vt == wire ? S_OK : ChangeTypeWithFallback(value, wire);
}

HRESULT ToFloatInvariant(const VARIANT& value, float& result) noexcept {
    return platform::ComBoundary([&]() -> HRESULT {
        // The decimal comma is the rule of every text conversion to a number.
        Variant converted;
        RETURN_IF_FAILED(ConvertTo(value, VT_R4, converted));
        result = converted.fltVal;
        return S_OK;
    });
}

HRESULT CopyDereferenced(const VARIANT& source, platform::Variant& copy) noexcept {
    if (HasNullReference(source)) return E_INVALIDARG;
    Variant result;
    // What is held in place is no reference: a plain copy.
    if (platform::IsInPlaceVariantType(source.vt))
        RETURN_IF_FAILED(platform::CopyVariant(result, source));
    else
        RETURN_IF_FAILED(VariantCopyInd(&result, const_cast<VARIANT*>(&source)));
    copy = std::move(result);
    return S_OK;
}

HRESULT MakeScaling(VARTYPE dataType, const VARIANT& gain, const VARIANT& offset, short decimals,
                    Scaling& scaling) noexcept {
    Scaling result;
    result.dataType = dataType;
    result.decimals = decimals;
    RETURN_IF_FAILED(ConvertToDouble(gain, result.gain));
    RETURN_IF_FAILED(ConvertToDouble(offset, result.offset));
    RETURN_HR_IF(E_INVALIDARG, result.gain == 0.0);
    scaling = result;
    return S_OK;
}

bool IsScaledScalarType(VARTYPE dataType) noexcept {
    switch (dataType) {
    case DT_INTEGER2:
    case DT_INTEGER4:
    case DT_REAL4:
    case DT_REAL8:
    case DT_UINTEGER2:
    case DT_UINTEGER4: return true;
    default: return false;
    }
}

bool IsScaledElementType(VARTYPE elementType) noexcept {
    return elementType != VT_R8 && IsScaledScalarType(elementType);
}

double RoundToDecimals(double x, int decimals) noexcept {
    if (decimals < 0 || decimals > 7 || !std::isfinite(x)) return x;
    const double step = std::pow(10.0, -decimals);
    const double steps = (x + step / 2) / step;
    // Beyond 2^52 steps a double has no fraction left to round away.
    if (!(std::fabs(steps) < 4503599627370496.0)) return x;
    return std::floor(steps) * step;
}

HRESULT RawToScaled(const VARIANT& raw, const Scaling& scaling, Variant& scaled) noexcept {
    return platform::ComBoundary([&]() -> HRESULT {
        if (scaling.dataType & VT_ARRAY) {
            const VARTYPE element = scaling.dataType & VT_TYPEMASK;
            if (scaling.Scales() && IsScaledElementType(element) && (raw.vt & VT_ARRAY)) {
                const double gain = scaling.gain, offset = scaling.offset;
                return MapArray(raw, VT_R8, [=](double x) { return x * gain + offset; }, scaled);
            }
            return CopyInto(raw, scaled);
        }
        Variant result;
        if (scaling.Scales() && IsScaledScalarType(scaling.dataType)) {
            double x = 0.0;
            RETURN_IF_FAILED(ConvertToDouble(raw, x));
            result = Variant(x * scaling.gain + scaling.offset);
        } else {
            RETURN_IF_FAILED(CopyInto(raw, result));
        }
        if (scaling.decimals != -1) {
            if (result.vt == VT_R8) {
                result.dblVal = RoundToDecimals(result.dblVal, scaling.decimals);
            } else if (result.vt == VT_R4) {
                result.fltVal = static_cast<float>(RoundToDecimals(result.fltVal, scaling.decimals));
            }
        }
        scaled = std::move(result);
        return S_OK;
    });
}

HRESULT ScaledToRaw(const VARIANT& scaled, const Scaling& scaling, Variant& raw) noexcept {
    return platform::ComBoundary([&]() -> HRESULT {
        Variant value;
        RETURN_IF_FAILED(CopyDereferenced(scaled, value));
        const double gain = scaling.gain, offset = scaling.offset;
        if (value.vt & VT_ARRAY) {
            const VARTYPE element = scaling.dataType & VT_TYPEMASK;
            if (scaling.Scales() && (scaling.dataType & VT_ARRAY) && IsScaledElementType(element)) {
                return MapArray(value, element, [=](double x) { return (x - offset) / gain; }, raw);
            }
        } else if (scaling.Scales() && IsScaledScalarType(scaling.dataType)) {
            double x = 0.0;
            RETURN_IF_FAILED(ConvertToDouble(value, x));
            Variant result((x - offset) / gain);
            RETURN_IF_FAILED(ChangeTypeWithFallback(result, scaling.dataType));
            raw = std::move(result);
            return S_OK;
        }
        raw = std::move(value);
        return S_OK;
    });
}

std::wstring RangeErrorText(VARTYPE dataType) {
    const wchar_t* prefix = L"Value should be between ";
    wchar_t text[96] = {};
    switch (dataType) {
    case DT_INTEGER2: _snwprintf(text, 95, L"%ls (%d  - %d)", prefix, -32768, 32767); break;
    case DT_INTEGER4: _snwprintf(text, 95, L"%ls (%ld  - %ld)", prefix, -2147483647L - 1, 2147483647L); break;
    case DT_REAL4:
    case DT_REAL8: _snwprintf(text, 95, L"%ls (-32768  - 32767)", prefix); break;
    case DT_UINTEGER2: _snwprintf(text, 95, L"%ls (0  - %u)", prefix, 65535u); break;
    case DT_UINTEGER4: _snwprintf(text, 95, L"%ls (0  - %lu)", prefix, 4294967295UL); break;
    default: return L"Overflow";
    }
    return text;
}

bool SameValue(const VARIANT& a, const VARIANT& b) noexcept {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2: return a.iVal == b.iVal;
    case VT_BOOL: return a.boolVal == b.boolVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return a.lVal == b.lVal;
    case VT_ERROR: return a.scode == b.scode;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_DATE: return a.date == b.date;
    case VT_CY:
    case VT_I8:
    case VT_UI8: return a.llVal == b.llVal;
    case VT_DECIMAL: return VarDecCmp(const_cast<DECIMAL*>(&a.decVal), const_cast<DECIMAL*>(&b.decVal)) == VARCMP_EQ;
    case VT_BSTR: {
        const UINT la = SysStringByteLen(a.bstrVal), lb = SysStringByteLen(b.bstrVal);
        return la == lb && (la == 0 || std::memcmp(a.bstrVal, b.bstrVal, la) == 0);
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: return a.punkVal == b.punkVal;
    default: return false;
    }
}

bool ToInteger(const VARIANT& value, LONG& result) noexcept {
    // Every event store asks this of the old and the new value: the integer types
    // answer without a conversion call, exactly as the conversion would.
    switch (value.vt) {
    case VT_I4:
    case VT_INT: result = value.lVal; return true;
    case VT_I2: result = value.iVal; return true;
    case VT_BOOL: result = value.boolVal; return true;
    case VT_UI2: result = value.uiVal; return true;
    case VT_I1: result = value.cVal; return true;
    case VT_UI1: result = value.bVal; return true;
    case VT_UI4:
    case VT_UINT:
        if (value.ulVal > 0x7FFFFFFFul) return false;  // beyond a 32-bit signed integer
        result = static_cast<LONG>(value.ulVal);
        return true;
    default: break;
    }
    Variant converted;
    if (FAILED(ConvertTo(value, VT_I4, converted))) return false;
    result = converted.lVal;
    return true;
}

}  // namespace dataitems
