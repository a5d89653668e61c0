// Conversion between raw and scaled values, rounding, range texts and value
// comparison, as pure functions over VARIANTs.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataitems/ValueConversion.h"
#include "platform/SafeArray.h"

using dataitems::Scaling;
using platform::Variant;

namespace {

// The explicit length keeps embedded nulls, which a null-terminated allocation would cut off.
Variant Text(const std::wstring& text) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

// The defaults describe an item without scaling: gain 1 and offset 0 change nothing, and -1
// decimals turns rounding off.
Scaling MakeScaling(VARTYPE dataType, double gain = 1.0, double offset = 0.0, short decimals = -1) {
    Scaling s;
    s.dataType = dataType;
    s.gain = gain;
    s.offset = offset;
    s.decimals = decimals;
    return s;
}

// A one-dimensional array of elements of type vt (set through VARIANTs) with the given lower bound.
Variant Array(VARTYPE vt, const std::vector<Variant>& elements, LONG lower = 0) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(elements.size()), lower};
    Variant v;
    v.vt = VT_ARRAY | vt;
    v.parray = SafeArrayCreate(vt, 1, &bound);
    for (size_t i = 0; i < elements.size(); ++i) {
        LONG index = lower + static_cast<LONG>(i);
        // Works on a copy, because the conversion below happens in place and the caller's elements
        // are const.
        Variant element(elements[i]);
        // SafeArrayPutElement wants a pointer to the whole VARIANT for arrays of variants, so
        // these elements keep their own types and are not converted.
        if (vt == VT_VARIANT) {
            EXPECT_EQ(S_OK, SafeArrayPutElement(v.parray, &index, &element));
        } else {
            EXPECT_EQ(S_OK, VariantChangeType(&element, &element, 0, vt));
            // A BSTR is passed as the string pointer itself, other types as the address of their
            // data. The scalar members share one union, so the address of llVal serves for all of
            // them. The array stores its own copy, and element can be cleared after each round.
            void* data = vt == VT_BSTR ? static_cast<void*>(element.bstrVal) : static_cast<void*>(&element.llVal);
            EXPECT_EQ(S_OK, SafeArrayPutElement(v.parray, &index, data));
        }
    }
    return v;
}

std::vector<double> ArrayAsDoubles(const VARIANT& v) {
    std::vector<double> result;
    // With these start values the loop does not run if the bounds can't be read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        Variant element;
        // The type is set first because SafeArrayGetElement writes only the bare data into the
        // union; the conversion to a double then needs to know how to read it.
        element.vt = v.vt & VT_TYPEMASK;
        EXPECT_EQ(S_OK, SafeArrayGetElement(v.parray, &i, &element.llVal));
        EXPECT_EQ(S_OK, VariantChangeType(&element, &element, 0, VT_R8));
        result.push_back(element.dblVal);
    }
    return result;
}

// Types must match exactly, so a short 5 and a long 5 differ. Floating-point values may be a few
// representable steps apart, as results like 3.14 come out of a calculation. A failed ASSERT_EQ
// leaves only this helper, and the calling test goes on with its next case.
void ExpectSameVariant(const VARIANT& expected, const VARIANT& actual) {
    ASSERT_EQ(expected.vt, actual.vt);
    if (expected.vt == VT_R8) {
        EXPECT_DOUBLE_EQ(expected.dblVal, actual.dblVal);
    } else if (expected.vt == VT_R4) {
        EXPECT_FLOAT_EQ(expected.fltVal, actual.fltVal);
    } else {
        EXPECT_TRUE(dataitems::SameValue(expected, actual));
    }
}

TEST(ChangeTypeWithFallback, RefusesDoublesBeyondTheSignedShortRangeAndKeepsTheValue) {
    // The first three values would fit 16 unsigned bits: 40000 taken over bit by bit would turn
    // into -25536. The conversion must report the overflow instead and leave the double as it was.
    for (double x : {32768.0, 40000.0, 65535.0, -32769.0}) {
        Variant v(x);
        EXPECT_EQ(DISP_E_OVERFLOW, dataitems::ChangeTypeWithFallback(v, VT_I2)) << x;
        EXPECT_EQ(VT_R8, v.vt);
        EXPECT_EQ(x, v.dblVal);
    }
    // The lowest short is still in range, which places the limit between -32768 and -32769.
    Variant edge(-32768.0);
    ASSERT_EQ(S_OK, dataitems::ChangeTypeWithFallback(edge, VT_I2));
    EXPECT_EQ(VT_I2, edge.vt);
    EXPECT_EQ(-32768, edge.iVal);
}

TEST(ChangeTypeWithFallback, IntegerTargetsRefuseWhatDoesNotRoundIntoTheirRange) {
    struct Case {
        const char* name;
        Variant value;
        VARTYPE to;
        HRESULT hr;
        // Used only by the rows that succeed; failing rows carry 0 as a filler.
        double expected;
    };
    const Case cases[] = {
        {"minus one to unsigned long", Variant(-1L), VT_UI4, DISP_E_OVERFLOW, 0},
        {"minus one to unsigned short", Variant(-1L), VT_UI2, DISP_E_OVERFLOW, 0},
        {"minus one as text to unsigned long", Text(L"-1"), VT_UI4, DISP_E_OVERFLOW, 0},
        {"double below zero to unsigned long", Variant(-3.0), VT_UI4, DISP_E_OVERFLOW, 0},
        {"beyond unsigned short", Variant(65536L), VT_UI2, DISP_E_OVERFLOW, 0},
        {"beyond long", Variant(3e9), VT_I4, DISP_E_OVERFLOW, 0},
        {"unsigned long beyond long", Variant(4000000000UL), VT_I4, DISP_E_OVERFLOW, 0},
        {"text beyond short", Text(L"40000"), VT_I2, DISP_E_OVERFLOW, 0},
        {"top of unsigned long", Variant(4294967295.0), VT_UI4, S_OK, 4294967295.0},
        {"bottom of long", Variant(-2147483648.0), VT_I4, S_OK, -2147483648.0},
        {"rounds into range", Variant(65535.4), VT_UI2, S_OK, 65535},
        {"true to short", Variant(true), VT_I2, S_OK, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion works in place, so it gets a copy and c.value remains to compare against
        // after a failure.
        Variant v(c.value);
        ASSERT_EQ(c.hr, dataitems::ChangeTypeWithFallback(v, c.to));
        if (FAILED(c.hr)) {
            EXPECT_EQ(c.value.vt, v.vt);
            continue;
        }
        ASSERT_EQ(c.to, v.vt);
        // Reading the result back as a double lets one expected field serve all integer types,
        // since a double holds each 32-bit value exactly. True arrives as -1, because that is how
        // VARIANT_TRUE is stored.
        ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_R8));
        EXPECT_EQ(c.expected, v.dblVal);
    }
}

TEST(ChangeTypeWithFallback, ReadsTextsUnderTheInvariantLocale) {
    // Texts are read with a decimal point and with the month before the day, and numbers are
    // written the same way, so 1.5 gives "1.5".
    Variant number = Text(L"1234.5");
    ASSERT_EQ(S_OK, dataitems::ChangeTypeWithFallback(number, VT_R8));
    EXPECT_EQ(1234.5, number.dblVal);

    Variant date = Text(L"12/27/2023");
    ASSERT_EQ(S_OK, dataitems::ChangeTypeWithFallback(date, VT_DATE));
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(date.date, &st));
    EXPECT_EQ(12, st.wMonth);
    EXPECT_EQ(27, st.wDay);

    Variant text(1.5);
    ASSERT_EQ(S_OK, dataitems::ChangeTypeWithFallback(text, VT_BSTR));
    EXPECT_STREQ(L"1.5", text.bstrVal);
}

TEST(ChangeTypeWithFallback, TextWithEmbeddedNullIsNoNumberButStaysText) {
    // The literal is split because "\034" in one piece would be read as a single octal escape. The
    // length 5 counts 1, 2, the null, 3 and 4.
    Variant v = Text(std::wstring(L"12\0" L"34", 5));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, dataitems::ChangeTypeWithFallback(v, VT_I4));
    EXPECT_EQ(VT_BSTR, v.vt);
    // Text to text must keep all five characters, including those after the null, although the
    // same value was just refused as a number.
    ASSERT_EQ(S_OK, dataitems::ChangeTypeWithFallback(v, VT_BSTR));
    EXPECT_EQ(5u, SysStringLen(v.bstrVal));
}

TEST(ToFloatInvariant, AcceptsDecimalCommaAndPointOnly) {
    struct Case {
        const wchar_t* text;
        HRESULT hr;
        float value;
    };
    const Case cases[] = {
        {L"2,5", S_OK, 2.5f},   {L"2.5", S_OK, 2.5f},        {L"-0,25", S_OK, -0.25f},
        {L"0,0", S_OK, 0.0f},   {L"1,000.5", DISP_E_TYPEMISMATCH, 0}, {L"abc", DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << std::string(c.text, c.text + wcslen(c.text)));
        // The start value shows whether a failed conversion wrote to its output: it must still be
        // -99 afterwards.
        float result = -99.0f;
        HRESULT hr = dataitems::ToFloatInvariant(Text(c.text), result);
        // A single comma counts as the decimal sign, so "2,5" gives 2.5. "1,000.5" has both signs
        // and is refused rather than read with the comma as a thousands separator. For failing
        // rows any failure code is accepted.
        if (c.hr == S_OK) {
            ASSERT_EQ(S_OK, hr);
            EXPECT_EQ(c.value, result);
        } else {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(-99.0f, result);
        }
    }
    float result = 0;
    // Values that are not text are converted too: the long 3 becomes 3.0.
    EXPECT_EQ(S_OK, dataitems::ToFloatInvariant(Variant(3L), result));
    EXPECT_EQ(3.0f, result);
}

TEST(CopyDereferenced, FollowsReferencesAndRefusesNullOnes) {
    LONG target = 42;
    Variant ref;
    // A by-reference VARIANT only points at its value. The copy must hold the 42 itself, with the
    // type free of VT_BYREF, so that it no longer depends on target.
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &target;
    Variant copy;
    ASSERT_EQ(S_OK, dataitems::CopyDereferenced(ref, copy));
    EXPECT_EQ(VT_I4, copy.vt);
    EXPECT_EQ(42, copy.lVal);
    ref.plVal = nullptr;
    EXPECT_EQ(E_INVALIDARG, dataitems::CopyDereferenced(ref, copy));
    ref.vt = VT_EMPTY;  // nothing of its own to clear
}

struct RawToScaledCase {
    const char* name;
    Scaling scaling;
    Variant raw;
    Variant expected;
};

TEST(RawToScaled, FollowsTheScalingAndRoundingRules) {
    // Scaling computes raw * gain + offset, so 5 with gain 2 and offset 1 gives 11.0. Rounding
    // comes after it: 5 * 0.5 = 2.5 becomes 3 with 0 decimals. The type of the expected value
    // counts as well: a short turns into a double once it is scaled, but stays a short with gain 1
    // and offset 0. Text, boolean, bit and default types ignore gain and offset.
    const RawToScaledCase cases[] = {
        {"unscaled integer stays as it is", MakeScaling(DT_INTEGER2), Variant(short(7)), Variant(short(7))},
        {"gain and offset give a double", MakeScaling(DT_INTEGER2, 2, 1), Variant(short(5)), Variant(11.0)},
        {"integer result is not rounded", MakeScaling(DT_INTEGER4, 1, 0, 2), Variant(5L), Variant(5L)},
        {"scaled result is rounded", MakeScaling(DT_INTEGER2, 0.5, 0, 0), Variant(short(5)), Variant(3.0)},
        {"half rounds up", MakeScaling(DT_REAL8, 1, 0, 0), Variant(2.5), Variant(3.0)},
        {"negative half rounds up", MakeScaling(DT_REAL8, 1, 0, 0), Variant(-2.5), Variant(-2.0)},
        {"below half rounds down", MakeScaling(DT_REAL8, 1, 0, 0), Variant(2.4), Variant(2.0)},
        {"two decimals", MakeScaling(DT_REAL8, 1, 0, 2), Variant(3.14159), Variant(3.14)},
        {"seven decimals", MakeScaling(DT_REAL8, 1, 0, 7), Variant(1.23456789), Variant(1.2345679)},
        {"no rounding", MakeScaling(DT_REAL8, 1, 0, -1), Variant(3.14159), Variant(3.14159)},
        {"float rounded stays float", MakeScaling(DT_REAL4, 1, 0, 1), Variant(1.26f), Variant(1.3f)},
        {"unsigned beyond signed range", MakeScaling(DT_UINTEGER4, 2, 0), Variant(4000000000UL), Variant(8e9)},
        {"unsigned short", MakeScaling(DT_UINTEGER2, 1, -1), Variant((unsigned short)65535), Variant(65534.0)},
        {"text does not scale", MakeScaling(DT_STRING, 2, 1), Text(L"12"), Text(L"12")},
        {"boolean does not scale", MakeScaling(DT_BOOLEAN, 2, 1), Variant(true), Variant(true)},
        {"bit does not scale", MakeScaling(DT_BIT, 2, 1), Variant(short(1)), Variant(short(1))},
        {"default type does not scale", MakeScaling(DT_DEFAULT, 2, 1), Variant(5L), Variant(5L)},
    };
    for (const RawToScaledCase& c : cases) {
        SCOPED_TRACE(c.name);
        Variant scaled;
        ASSERT_EQ(S_OK, dataitems::RawToScaled(c.raw, c.scaling, scaled));
        ExpectSameVariant(c.expected, scaled);
    }
}

struct ScaledToRawCase {
    const char* name;
    Scaling scaling;
    Variant scaled;
    HRESULT hr;
    Variant expected;
};

TEST(ScaledToRaw, ScalesBackIntoTheDataTypeOrFails) {
    // Declared before byRef and the table, so it is still alive whenever they are used or
    // destroyed.
    LONG referenced = 5;
    Variant byRef;
    byRef.vt = VT_I4 | VT_BYREF;
    byRef.plVal = &referenced;
    // The way back is (scaled - offset) / gain: (13 - 1) / 2 = 6. The range applies to the raw
    // result, not to the input: 20000 fits a short, but 20000 / 0.5 = 40000 does not and
    // overflows. With gain 1 and offset 0 the value passes without conversion or range check, so
    // 40000 comes through as a long even for a short item.
    const ScaledToRawCase cases[] = {
        {"gain and offset", MakeScaling(DT_INTEGER2, 2, 1), Variant(13L), S_OK, Variant(short(6))},
        {"half gain within range", MakeScaling(DT_INTEGER2, 0.5), Variant(10000L), S_OK, Variant(short(20000))},
        {"half gain beyond the signed range", MakeScaling(DT_INTEGER2, 0.5), Variant(20000L), DISP_E_OVERFLOW, Variant()},
        {"far beyond the range", MakeScaling(DT_INTEGER2, 0.5), Variant(40000L), DISP_E_OVERFLOW, Variant()},
        {"unsigned top", MakeScaling(DT_UINTEGER2, 2), Variant(131070L), S_OK, Variant((unsigned short)65535)},
        {"unsigned below zero", MakeScaling(DT_UINTEGER2, 2), Variant(-2L), DISP_E_OVERFLOW, Variant()},
        {"float beyond its range", MakeScaling(DT_REAL4, 2), Variant(1e39), DISP_E_OVERFLOW, Variant()},
        {"number as text", MakeScaling(DT_INTEGER4, 1, 10), Text(L"15"), S_OK, Variant(5L)},
        {"text that is no number", MakeScaling(DT_INTEGER4, 1, 10), Text(L"abc"), DISP_E_TYPEMISMATCH, Variant()},
        {"unscaled value passes unconverted", MakeScaling(DT_INTEGER2), Variant(40000L), S_OK, Variant(40000L)},
        {"text item passes", MakeScaling(DT_STRING, 2), Text(L"x"), S_OK, Text(L"x")},
        {"reference is resolved", MakeScaling(DT_INTEGER2), byRef, S_OK, Variant(5L)},
    };
    for (const ScaledToRawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset so that the failing rows can show the output is left untouched; a cleared or
        // half-written result would no longer compare equal to the short -1.
        Variant raw(short(-1));
        HRESULT hr = dataitems::ScaledToRaw(c.scaled, c.scaling, raw);
        ASSERT_EQ(c.hr, hr);
        if (SUCCEEDED(hr)) {
            ExpectSameVariant(c.expected, raw);
        } else {
            ExpectSameVariant(Variant(short(-1)), raw);
        }
    }
    // Ends the reference to the local variable before byRef is destroyed.
    byRef.vt = VT_EMPTY;
}

TEST(ArrayScaling, ScaledArrayIsDoublesWithTheSameBoundsAndNoRounding) {
    // The lower bound 5 is unusual on purpose of the check: a result rebuilt from 0 would be
    // noticed below.
    Variant raw = Array(VT_I2, {Variant(1L), Variant(2L), Variant(3L)}, 5);
    Variant scaled;
    ASSERT_EQ(S_OK, dataitems::RawToScaled(raw, MakeScaling(VT_ARRAY | VT_I2, 0.5, 1, 0), scaled));
    ASSERT_EQ(VT_ARRAY | VT_R8, scaled.vt);
    LONG lower = 0;
    SafeArrayGetLBound(scaled.parray, 1, &lower);
    EXPECT_EQ(5, lower);
    // 1, 2 and 3 become 1.5, 2.0 and 2.5. The scaling asks for 0 decimals, which would have given
    // 2, 2 and 3, so this also proves that array elements are not rounded.
    EXPECT_EQ((std::vector<double>{1.5, 2.0, 2.5}), ArrayAsDoubles(scaled));
}

TEST(ArrayScaling, ArraysOfDoublesAndUnscaledArraysPassAsTheyAre) {
    Variant doubles = Array(VT_R8, {Variant(1.0), Variant(2.0)});
    Variant scaled;
    ASSERT_EQ(S_OK, dataitems::RawToScaled(doubles, MakeScaling(VT_ARRAY | VT_R8, 2, 1), scaled));
    // Gain 2 and offset 1 would have made 3 and 5; an array that already holds doubles is handed
    // on unscaled.
    EXPECT_EQ((std::vector<double>{1.0, 2.0}), ArrayAsDoubles(scaled));

    // With gain 1 and offset 0 an array keeps its element type too, instead of becoming doubles.
    Variant shorts = Array(VT_I2, {Variant(4L)});
    ASSERT_EQ(S_OK, dataitems::RawToScaled(shorts, MakeScaling(VT_ARRAY | VT_I2), scaled));
    EXPECT_EQ(VT_ARRAY | VT_I2, scaled.vt);
}

TEST(ArrayScaling, ScalesBackAnyNumericArrayIntoTheElementTypeOfTheDataType) {
    // Each element goes back as (x - 1) / 2: 3 and 5 become 1 and 2, and further down 7 and 9
    // become 3 and 4. The result takes its element type from the scaling's data type, whatever the
    // incoming array holds.
    const Scaling scaling = MakeScaling(VT_ARRAY | VT_I2, 2, 1);
    Variant raw;
    // What get_Value hands out comes back as doubles.
    ASSERT_EQ(S_OK, dataitems::ScaledToRaw(Array(VT_R8, {Variant(3.0), Variant(5.0)}), scaling, raw));
    ASSERT_EQ(VT_ARRAY | VT_I2, raw.vt);
    EXPECT_EQ((std::vector<double>{1.0, 2.0}), ArrayAsDoubles(raw));

    // Elements of a variant array are converted one by one, so text and numbers may be mixed.
    ASSERT_EQ(S_OK, dataitems::ScaledToRaw(Array(VT_VARIANT, {Text(L"7"), Variant(9L)}), scaling, raw));
    ASSERT_EQ(VT_ARRAY | VT_I2, raw.vt);
    EXPECT_EQ((std::vector<double>{3.0, 4.0}), ArrayAsDoubles(raw));
}

TEST(ArrayScaling, OneFailingElementFailsTheWholeArray) {
    const Scaling scaling = MakeScaling(VT_ARRAY | VT_I2, 0.5);
    Variant raw(short(-1));
    // Only the middle element fails, as 20000 / 0.5 = 40000 exceeds a short, while 1 and 2 would
    // give 2 and 4. No partly converted array may come out: raw must still be the plain short set
    // above.
    EXPECT_EQ(DISP_E_OVERFLOW,
              dataitems::ScaledToRaw(Array(VT_I4, {Variant(1L), Variant(20000L), Variant(2L)}), scaling, raw));
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              dataitems::ScaledToRaw(Array(VT_VARIANT, {Variant(1L), Text(L"x")}), scaling, raw));
    EXPECT_EQ(VT_I2, raw.vt);

    // The same holds in the other direction: "1" converts, "y" does not, and scaled stays as it
    // was.
    Variant scaled(short(-1));
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              dataitems::RawToScaled(Array(VT_BSTR, {Text(L"1"), Text(L"y")}), scaling, scaled));
    EXPECT_EQ(VT_I2, scaled.vt);
}

TEST(ArrayScaling, EmptyMultiDimensionalAndMalformedArrays) {
    const Scaling scaling = MakeScaling(VT_ARRAY | VT_I4, 2);
    Variant result;
    // An empty array is valid input and still changes its type to doubles, with no elements.
    ASSERT_EQ(S_OK, dataitems::RawToScaled(Array(VT_I4, {}), scaling, result));
    EXPECT_EQ(VT_ARRAY | VT_R8, result.vt);
    EXPECT_EQ(0u, platform::SafeArray::Count(result.parray));

    // Each pair is an element count and a lower bound, so the first index runs from 1 to 2 and the
    // second from -1 to 1.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
    Variant grid;
    grid.vt = VT_ARRAY | VT_I4;
    grid.parray = SafeArrayCreate(VT_I4, 2, bounds);
    // The last position in both dimensions, which is wrong to reach if a bound or the element
    // order is lost. Its 21 must come out at the same place as 21 * 2 = 42.
    LONG index[2] = {2, 1};
    LONG value = 21;
    ASSERT_EQ(S_OK, SafeArrayPutElement(grid.parray, index, &value));
    ASSERT_EQ(S_OK, dataitems::RawToScaled(grid, scaling, result));
    ASSERT_EQ(2u, SafeArrayGetDim(result.parray));
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(result.parray, 2, &lower);
    SafeArrayGetUBound(result.parray, 2, &upper);
    EXPECT_EQ(-1, lower);
    EXPECT_EQ(1, upper);
    double element = 0;
    ASSERT_EQ(S_OK, SafeArrayGetElement(result.parray, index, &element));
    EXPECT_EQ(42.0, element);

    // The type says array but there is none behind it; both directions must report this rather
    // than use the null pointer.
    Variant noArray;
    noArray.vt = VT_ARRAY | VT_I4;
    noArray.parray = nullptr;
    EXPECT_EQ(E_INVALIDARG, dataitems::RawToScaled(noArray, scaling, result));
    EXPECT_EQ(E_INVALIDARG, dataitems::ScaledToRaw(noArray, scaling, result));

    // A VARIANT that claims longer elements than its array holds must not be read past its end.
    Variant mislabelled = Array(VT_I2, {Variant(1L)});
    mislabelled.vt = VT_ARRAY | VT_R4;
    EXPECT_EQ(E_INVALIDARG, dataitems::ScaledToRaw(mislabelled, scaling, result));
    // Puts back the type that matches the array's real elements before the Variant is destroyed.
    mislabelled.vt = VT_ARRAY | VT_I2;
}

TEST(RoundToDecimals, HalfStepsRoundUpAndHugeOrOddValuesStay) {
    struct Case {
        double x;
        int decimals;
        double expected;
    };
    // Values with nothing to round must come back unchanged: 1e16 is past the point where doubles
    // still have fractions, and infinity must not turn into NaN on the way.
    const double huge = 1e300, inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.5, 0, 3.0},   {-2.5, 0, -2.0},   {2.4, 0, 2.0},      {3.14159, 2, 3.14},
        {0.05, 1, 0.1},  {1e16, 0, 1e16},   {huge, 7, huge},    {inf, 2, inf},
        {2.55, -1, 2.55}, {2.55, 8, 2.55},
    };
    // Halves go towards positive infinity, not away from zero: 2.5 gives 3 but -2.5 gives -2. With
    // -1 or 8 decimals, 2.55 is returned as it is.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, dataitems::RoundToDecimals(c.x, c.decimals)) << c.x << " to " << c.decimals;
    }
    // NaN is unequal even to itself, so it can't be a row of the table and needs isnan.
    EXPECT_TRUE(std::isnan(dataitems::RoundToDecimals(std::nan(""), 2)));
}

TEST(RangeErrorText, NamesTheRangeOfEachDataType) {
    struct Case {
        VARTYPE dataType;
        const wchar_t* text;
    };
    const Case cases[] = {
        {DT_INTEGER2, L"Value should be between  (-32768  - 32767)"},
        {DT_INTEGER4, L"Value should be between  (-2147483648  - 2147483647)"},
        {DT_REAL4, L"Value should be between  (-32768  - 32767)"},
        {DT_REAL8, L"Value should be between  (-32768  - 32767)"},
        {DT_UINTEGER2, L"Value should be between  (0  - 65535)"},
        {DT_UINTEGER4, L"Value should be between  (0  - 4294967295)"},
        {DT_STRING, L"Overflow"},
        {DT_BIT, L"Overflow"},
        {DT_DEFAULT, L"Overflow"},
        {VT_ARRAY | VT_I2, L"Overflow"},
    };
    // The whole text is compared, including its double spaces. Both floating-point types name the
    // range of a signed short, and types without a range of their own, arrays included, give
    // "Overflow".
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.text), dataitems::RangeErrorText(c.dataType)) << "data type " << c.dataType;
    }
}

TEST(SameValue, SameTypeAndValueOnly) {
    EXPECT_TRUE(dataitems::SameValue(Variant(short(5)), Variant(short(5))));
    EXPECT_FALSE(dataitems::SameValue(Variant(short(5)), Variant(5L)));
    EXPECT_FALSE(dataitems::SameValue(Variant(short(5)), Variant(short(6))));
    EXPECT_TRUE(dataitems::SameValue(Text(L"ab"), Text(L"ab")));
    EXPECT_FALSE(dataitems::SameValue(Text(L"ab"), Text(L"aB")));
    // The strings differ only after the null, so the comparison has to use their full length.
    EXPECT_FALSE(dataitems::SameValue(Text(std::wstring(L"a\0b", 3)), Text(std::wstring(L"a\0c", 3))));
    EXPECT_FALSE(dataitems::SameValue(Variant(std::nan("")), Variant(std::nan(""))));
    Variant array = Array(VT_I2, {Variant(1L)});
    // Arrays never count as the same here, not even one compared with itself. ExpectSameVariant
    // therefore can't check arrays, and the array tests compare through ArrayAsDoubles.
    EXPECT_FALSE(dataitems::SameValue(array, array));
}

}  // namespace

namespace {

// Writes all 64 bits of the union, and a narrower type then reads its low bytes: -128 as VT_I1 is
// the byte 0x80. Meant for plain numbers only, since a type that owns memory would have these bits
// freed as a pointer.
Variant Typed(VARTYPE vt, LONGLONG bits) {
    Variant v;
    v.vt = vt;
    v.llVal = bits;
    return v;
}

}  // namespace

// The on and off test reads integers without a conversion call: it must answer
// exactly as the item's conversion to a 32-bit integer (range checked) does.
TEST(ToInteger, AnswersAsTheItemsConversionToAnIntegerWould) {
    const Variant cases[] = {
        Typed(VT_I1, -128),          Typed(VT_I1, 127),           Typed(VT_UI1, 255),
        Typed(VT_I2, -32768),        Typed(VT_I2, 32767),         Typed(VT_UI2, 65535),
        Typed(VT_I4, -2147483647 - 1), Typed(VT_I4, 2147483647),  Typed(VT_INT, -5),
        Typed(VT_UI4, 2147483647),   Typed(VT_UI4, 0x80000000LL), Typed(VT_UI4, 0xFFFFFFFFLL),
        Typed(VT_UINT, 0xFFFFFFFFLL), Typed(VT_BOOL, VARIANT_TRUE), Typed(VT_BOOL, VARIANT_FALSE),
        Typed(VT_BOOL, 1),           Variant(2.5),                Variant(-0.5),
        Text(L"12"),                 Text(L"x"),                  Variant(),
    };
    for (const Variant& value : cases) {
        Variant expected(value);
        const HRESULT hr = dataitems::ChangeTypeWithFallback(expected, VT_I4);
        LONG result = 12345;
        const bool converted = dataitems::ToInteger(value, result);
        EXPECT_EQ(SUCCEEDED(hr), converted) << "vt " << value.vt << " bits " << value.llVal;
        if (SUCCEEDED(hr) && converted) {
            EXPECT_EQ(expected.lVal, result) << "vt " << value.vt << " bits " << value.llVal;
        }
    }
}
