// The machine's number format, changed for the whole user while this runs (so it
// runs alone), must not change what the texts of a project mean to an item.
#include <string>

#include <gtest/gtest.h>

#include "DataItemFixture.h"

using platform::ComPtr;
using platform::Variant;

namespace dataitems_test {
namespace {

class DataItemUnderForeignNumberFormat : public DataItemFixture {
protected:
    void SetUp() override {
        DataItemFixture::SetUp();
        m_decimal = Read(LOCALE_SDECIMAL);
        m_thousand = Read(LOCALE_STHOUSAND);
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, L"."));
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
        wchar_t text[16] = {};
        GetLocaleInfoW(LOCALE_USER_DEFAULT, type, text, 16);
        return text;
    }
    std::wstring m_decimal, m_thousand;
};

TEST_F(DataItemUnderForeignNumberFormat, TextsConvertTheInvariantWay) {
    UseDataType(DT_REAL8);
    ASSERT_EQ(S_OK, item->put_Value(Text(L"2.5")));
    EXPECT_EQ("R8 2.5", Describe(Raw()));
    ASSERT_EQ(S_OK, item->put_Gain(Text(L"1.5")));
    Variant gain;
    ASSERT_EQ(S_OK, item->get_Gain(gain.put()));
    EXPECT_EQ(1.5f, gain.fltVal);
    ASSERT_EQ(S_OK, item->put_MaximumValue(Text(L"100.5")));
    ASSERT_EQ(S_OK, item->get_MaximumValue(gain.put()));
    EXPECT_EQ(100.5f, gain.fltVal);

    ComPtr<IRyDataItem> text = NewItem();
    ASSERT_EQ(S_OK, text->put_DataType(DT_STRING));
    ASSERT_EQ(S_OK, text->put_Value(Variant(0.25)));
    Variant raw;
    ASSERT_EQ(S_OK, text->get_RawValue(raw.put()));
    EXPECT_EQ("BSTR 0.25", Describe(raw));
}

}  // namespace
}  // namespace dataitems_test
