// The machine's number format, changed for the whole user while this runs (so it
// runs alone), must not change what the texts of a project mean to an item. A
// text read as a number takes a comma for its decimal separator and has no digit
// grouping, under any locale.
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "DataItemFixture.h"

using platform::ComPtr;
using platform::Variant;

namespace dataitems_test {
namespace {

// Saves the user's two separators, swaps them to the comma and the point, and puts them back after
// the test. With the point as grouping sign, a conversion through the user's format no longer
// reads "2.5" as 2.5, so an item that relied on that format would fail these tests.
class DataItemUnderForeignNumberFormat : public DataItemFixture {
protected:
    // The saved separators must be read before the first SetLocaleInfoW, since TearDown writes
    // them back. Google Test runs TearDown even after a failed assertion or a skip here, so the
    // user's settings are restored in those cases too.
    void SetUp() override {
        DataItemFixture::SetUp();
        m_decimal = Read(LOCALE_SDECIMAL);
        m_thousand = Read(LOCALE_STHOUSAND);
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, L"."));
        // Checks that the new format reaches OLE conversions at all. If "2.5" still converts to
        // 2.5, the tests would pass without proving anything, so they are skipped.
        Variant probe = Text(L"2.5");
        if (FAILED(VariantChangeType(&probe, &probe, 0, VT_R8)) || probe.dblVal == 2.5) {
            GTEST_SKIP() << "the platform ignores user number formats";
        }
    }
    void TearDown() override {
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, m_decimal.c_str());
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, m_thousand.c_str());
    }
    static std::wstring Read(LCTYPE type) {
        // The zeroed buffer makes the result an empty text if the call fails.
        wchar_t text[16] = {};
        GetLocaleInfoW(LOCALE_USER_DEFAULT, type, text, 16);
        return text;
    }
    std::wstring m_decimal, m_thousand;
};

// Checks both directions: texts put into number properties, and a number that becomes a text.
TEST_F(DataItemUnderForeignNumberFormat, TextsConvertTheInvariantWay) {
    UseDataType(DT_REAL8);
    ASSERT_EQ(S_OK, item->put_Value(Text(L"2.5")));
    EXPECT_EQ("R8 2.5", Describe(Raw()));
    ASSERT_EQ(S_OK, item->put_Gain(Text(L"1.5")));
    Variant gain;
    ASSERT_EQ(S_OK, item->get_Gain(gain.put()));
    // An accepted gain or limit is held as a VT_R4, hence the float member; 1.5 and 100.5 are
    // exact in a float.
    EXPECT_EQ(1.5f, gain.fltVal);
    ASSERT_EQ(S_OK, item->put_MaximumValue(Text(L"100.5")));
    ASSERT_EQ(S_OK, item->get_MaximumValue(gain.put()));
    EXPECT_EQ(100.5f, gain.fltVal);

    ComPtr<IRyDataItem> text = NewItem();
    ASSERT_EQ(S_OK, text->put_DataType(DT_STRING));
    // The way back uses the point, although a comma is accepted on reading: 0.25 becomes "0.25",
    // not "0,25".
    ASSERT_EQ(S_OK, text->put_Value(Variant(0.25)));
    Variant raw;
    ASSERT_EQ(S_OK, text->get_RawValue(raw.put()));
    EXPECT_EQ("BSTR 0.25", Describe(raw));
}

struct NumberTextCase {
    const wchar_t* text;
    bool number;   // false: refused with the item's conversion error
    double value;  // what the item keeps when it is one
};
// A single comma or point is the decimal separator, so "1,234" is 1.234 and not 1234. Two
// separators are refused in either order, because one of them would have to be a grouping sign.
const NumberTextCase kNumberTexts[] = {
    {L"1,5", true, 1.5},    {L"1.5", true, 1.5},       {L"1,234", true, 1.234}, {L"-0,25", true, -0.25},
    {L"12", true, 12.0},    {L"1.234,5", false, 0.0},  {L"1,234,567", false, 0.0}, {L"1,2.3", false, 0.0},
    {L"abc", false, 0.0},
};

// Values (put_Value, put_RawValue) and limits (put_MaximumValue, put_MinimumValue)
// of a DT_REAL8 item, from each text.
void ExpectTheDecimalCommaRule() {
    for (const NumberTextCase& c : kNumberTexts) {
        // Narrows the text character by character for the trace, which is enough because the table
        // is plain ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
        // A new item for each text, so that a value kept from an earlier case cannot pass for the
        // result of this one.
        ComPtr<IRyDataItem> real = NewItem();
        ASSERT_EQ(S_OK, real->put_DataType(DT_REAL8));
        Variant kept;
        if (c.number) {
            EXPECT_EQ(S_OK, real->put_Value(Text(c.text)));
            ASSERT_EQ(S_OK, real->get_RawValue(kept.put()));
            EXPECT_EQ(VT_R8, kept.vt);
            EXPECT_EQ(c.value, kept.dblVal);
            EXPECT_EQ(S_OK, real->put_RawValue(Text(c.text)));
            EXPECT_EQ(S_OK, real->put_MaximumValue(Text(c.text)));
            ASSERT_EQ(S_OK, real->get_MaximumValue(kept.put()));
            // Limits are kept as floats, so the expected double is narrowed the same way; 1.234 as
            // a float differs from 1.234 as a double.
            EXPECT_EQ(static_cast<float>(c.value), kept.fltVal);
            EXPECT_EQ(S_OK, real->put_MinimumValue(Text(c.text)));
            ASSERT_EQ(S_OK, real->get_MinimumValue(kept.put()));
            EXPECT_EQ(static_cast<float>(c.value), kept.fltVal);
        } else {
            // Each kind of setter has its own answer to the same text: a range error from
            // put_Value, a type mismatch from put_RawValue and a datatype error from the two
            // limits.
            EXPECT_ITEM_ERROR(E_INVALIDARG, real->put_Value(Text(c.text)), L"Value should be between  (-32768  - 32767)",
                              GUID_NULL);
            EXPECT_ITEM_ERROR(DISP_E_TYPEMISMATCH, real->put_RawValue(Text(c.text)), L"Couldn't set value", GUID_NULL);
            EXPECT_ITEM_ERROR(E_INVALIDARG, real->put_MaximumValue(Text(c.text)), L"No support for the datatype",
                              IID_IRyDataItem);
            EXPECT_ITEM_ERROR(E_INVALIDARG, real->put_MinimumValue(Text(c.text)), L"No support for the datatype",
                              IID_IRyDataItem);
            ASSERT_EQ(S_OK, real->get_RawValue(kept.put()));
            EXPECT_EQ(0.0, kept.dblVal) << "nothing was stored";
        }
    }
}

TEST_F(DataItemUnderForeignNumberFormat, ACommaIsTheDecimalSeparatorOfEveryNumberText) {
    ExpectTheDecimalCommaRule();
}

// Runs the same table under the number format the user already has, then once more with a German
// thread locale.
TEST(DataItemUnderUsEnglish, ACommaIsTheDecimalSeparatorOfEveryNumberText) {
    ExpectTheDecimalCommaRule();
    // The thread's locale says nothing either.
    const LCID previous = GetThreadLocale();
    // A fatal assertion inside the helper returns from the helper alone, so the previous thread
    // locale is still restored below and does not leak into later tests.
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
    ExpectTheDecimalCommaRule();
    SetThreadLocale(previous);
}

}  // namespace
}  // namespace dataitems_test
