// How a data item turns values into each other: the raw value, as the OPC server
// holds it in the item's data type, and the scaled value that hosts read and write.
// Pure functions over VARIANTs; the item supplies its settings and its lock.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "RyDataSource2.h"
#include "platform/Variant.h"

namespace dataitems {

// Every text conversion runs under US English without user overrides, so that a
// project reads the same numbers and dates on any machine. A text read as a number
// takes a comma for a decimal separator, as a point, and has no digit grouping:
// "1,5" is 1.5, and "1.234,5" is no number.
constexpr LCID kInvariantLocale = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// The item's conversion of a VARIANT in place (invariant locale). On failure the
// value is left as it was. A double beyond the signed 16-bit range is an overflow:
// it is never carried over through the unsigned range (40000 must not reach a
// device as -25536). A text holding an embedded null converts to nothing but text.
HRESULT ChangeTypeWithFallback(VARIANT& value, VARTYPE to) noexcept;

// A bit as an item keeps it: the value as a 16-bit integer, any value but 0 made 1.
HRESULT ToBit(VARIANT& value) noexcept;
// Makes value what the server takes for an item of dataType: that type, or a
// boolean for a bit; a DT_DEFAULT item sends any type as it is.
HRESULT ToServerType(VARIANT& value, VARTYPE dataType) noexcept;

// A BSTR whose length runs past a null character: such a text is no number and no
// item id.
bool HasEmbeddedNull(BSTR text) noexcept;

// Gain and Offset as hosts type them: a decimal comma counts as a decimal point.
HRESULT ToFloatInvariant(const VARIANT& value, float& result) noexcept;

// A copy with a by-reference value replaced by the value it refers to. A null
// reference is refused instead of being followed.
HRESULT CopyDereferenced(const VARIANT& source, platform::Variant& copy) noexcept;

// The settings of an item that the conversions between raw and scaled use.
struct Scaling {
    VARTYPE dataType = DT_DEFAULT;  // RYDATATYPE, possibly with VT_ARRAY
    double gain = 1.0;              // never 0
    double offset = 0.0;
    short decimals = -1;            // -1: no rounding; 0..7 decimals

    bool Scales() const noexcept { return gain != 1.0 || offset != 0.0; }
};

// Reads Gain and Offset as numbers, whatever VARIANT type holds them.
HRESULT MakeScaling(VARTYPE dataType, const VARIANT& gain, const VARIANT& offset, short decimals,
                    Scaling& scaling) noexcept;

// Data types whose scalar values scale: DT_INTEGER2, DT_INTEGER4, DT_REAL4,
// DT_REAL8, DT_UINTEGER2, DT_UINTEGER4.
bool IsScaledScalarType(VARTYPE dataType) noexcept;
// Element types of arrays that scale element by element (doubles do not).
bool IsScaledElementType(VARTYPE elementType) noexcept;

// raw × Gain + Offset for the numeric data types when the item scales, floating
// scalar results rounded to the decimals; arrays of the scaled element types become
// arrays of doubles with the same bounds. Any element that does not convert fails
// the whole array.
HRESULT RawToScaled(const VARIANT& raw, const Scaling& scaling, platform::Variant& scaled) noexcept;

// (scaled − Offset) ÷ Gain, converted to the data type; arrays are converted element
// by element into the element type of the data type. A result outside the range
// of the data type, or any element that fails, fails the whole value.
HRESULT ScaledToRaw(const VARIANT& scaled, const Scaling& scaling, platform::Variant& raw) noexcept;

// floor((x + step/2) / step) × step with step = 10^-decimals, for 0..7 decimals.
// Values that carry no digits below the step (or are not finite) stay as they are.
double RoundToDecimals(double x, int decimals) noexcept;

// The text with which a failed put of a scaled value is reported.
std::wstring RangeErrorText(VARTYPE dataType);

// Same type and same value: numbers by value, texts code unit for code unit;
// arrays, references and unknown types never compare equal.
bool SameValue(const VARIANT& a, const VARIANT& b) noexcept;

// The value as a 32-bit integer, for the on and off test of the item's events.
bool ToInteger(const VARIANT& value, LONG& result) noexcept;

}  // namespace dataitems
