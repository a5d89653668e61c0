// The scaled value of an item as hosts read and write it: scaling both ways,
// rounding, range errors, type adoption and the convenience methods.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataItemFixture.h"
#include "platform/ComObject.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace dataitems_test {
namespace {

using DataItemValue = DataItemFixture;

// The double spaces belong to the message; ThroughAutomation compares it in full.
const wchar_t kShortRange[] = L"Value should be between  (-32768  - 32767)";

// Builds a one-dimensional array whose first index is the given lower bound: three elements from 2
// have the indexes 2, 3 and 4. An empty list gives an array with no elements, which is different
// from a null array pointer.
Variant ShortArray(const std::vector<SHORT>& elements, LONG lower) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(elements.size()), lower};
    Variant v;
    v.vt = VT_ARRAY | VT_I2;
    v.parray = SafeArrayCreate(VT_I2, 1, &bound);
    for (size_t i = 0; i < elements.size(); ++i) {
        LONG index = lower + static_cast<LONG>(i);
        SHORT element = elements[i];
        EXPECT_EQ(S_OK, SafeArrayPutElement(v.parray, &index, &element));
    }
    return v;
}

// The variant points at the caller's variable, which must outlive it. A null target is allowed and
// makes the null reference that one case needs.
Variant Reference(LONG* target) {
    Variant v;
    v.vt = VT_I4 | VT_BYREF;
    v.plVal = target;
    return v;
}

// One put on a new item of the given type and scaling, with either the error text or the raw value
// expected.
struct PutCase {
    const char* name;
    LONG dataType;
    double gain, offset;
    Variant put;
    const wchar_t* error;  // null: accepted
    std::string raw;       // the raw value afterwards when accepted
};

// Writing reverses the scaling: raw = (value - offset) / gain, so 13 with gain 2 and offset 1 is
// stored as 6. The range applies to the raw result: with gain 0.5, 10000 becomes 20000 and fits an
// I2, but 20000 becomes 40000 and is refused.
TEST_F(DataItemValue, PutValueScalesBackAndRefusesWhatTheDataTypeCannotHold) {
    LONG nine = 9;
    // In the unsigned scaled case 8e9 exceeds a UI4, but its raw value of 4000000000 fits. Texts
    // ignore gain and offset. A bit takes 5 as 1, and a boolean takes 1 as -1, the COM value for
    // true.
    const PutCase cases[] = {
        {"scaled", DT_INTEGER2, 2, 1, Variant(13L), nullptr, "I2 6"},
        {"half gain within range", DT_INTEGER2, 0.5, 0, Variant(10000L), nullptr, "I2 20000"},
        {"half gain beyond range", DT_INTEGER2, 0.5, 0, Variant(20000L), kShortRange, ""},
        {"far beyond range", DT_INTEGER2, 0.5, 0, Variant(40000L), kShortRange, ""},
        {"unscaled beyond range", DT_INTEGER2, 1, 0, Variant(40000L), kShortRange, ""},
        {"number as text", DT_INTEGER2, 1, 0, Text(L"12"), nullptr, "I2 12"},
        {"text that is no number", DT_INTEGER2, 1, 0, Text(L"abc"), kShortRange, ""},
        {"scaled text that is no number", DT_INTEGER2, 2, 0, Text(L"abc"), kShortRange, ""},
        {"by reference", DT_INTEGER2, 1, 0, Reference(&nine), nullptr, "I2 9"},
        {"null reference", DT_INTEGER2, 1, 0, Reference(nullptr), kShortRange, ""},
        {"long", DT_INTEGER4, 1, 0, Variant(3e9), L"Value should be between  (-2147483648  - 2147483647)", ""},
        {"float", DT_REAL4, 1, 0, Variant(1e39), L"Value should be between  (-32768  - 32767)", ""},
        {"unsigned short", DT_UINTEGER2, 1, 0, Variant(70000L), L"Value should be between  (0  - 65535)", ""},
        {"unsigned long", DT_UINTEGER4, 1, 0, Variant(-1L), L"Value should be between  (0  - 4294967295)", ""},
        {"unsigned scaled", DT_UINTEGER4, 2, 0, Variant(8e9), nullptr, "UI4 4000000000"},
        {"text", DT_STRING, 2, 1, Text(L"abc"), nullptr, "BSTR abc"},
        {"array for a text", DT_STRING, 1, 0, ShortArray({1}, 0), L"Overflow", ""},
        {"bit from five", DT_BIT, 1, 0, Variant(5L), nullptr, "I2 1"},
        {"bit from zero", DT_BIT, 1, 0, Variant(0L), nullptr, "I2 0"},
        {"bit from a text that is no number", DT_BIT, 1, 0, Text(L"x"), L"Overflow", ""},
        {"boolean from one", DT_BOOLEAN, 1, 0, Variant(1L), nullptr, "BOOL -1"},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IRyDataItem> fresh = NewItem();
        ASSERT_EQ(S_OK, fresh->put_DataType(static_cast<RYDATATYPE>(c.dataType)));
        ASSERT_EQ(S_OK, fresh->put_Gain(Variant(c.gain)));
        ASSERT_EQ(S_OK, fresh->put_Offset(Variant(c.offset)));
        Variant before, after;
        // Read after the data type is set, because that may already convert the held value.
        ASSERT_EQ(S_OK, fresh->get_RawValue(before.put()));
        if (c.error) {
            EXPECT_ITEM_ERROR(E_INVALIDARG, fresh->put_Value(c.put), c.error, GUID_NULL);
        } else {
            EXPECT_EQ(S_OK, fresh->put_Value(c.put));
        }
        ASSERT_EQ(S_OK, fresh->get_RawValue(after.put()));
        // After a refusal the raw value must equal the one read before the put.
        EXPECT_EQ(c.error ? Describe(before) : c.raw, Describe(after));
        SHORT quality = 0;
        ASSERT_EQ(S_OK, fresh->get_Quality(&quality));
        // Neither an accepted nor a refused put changes the quality here; 0xC0 is what a new item
        // starts with.
        EXPECT_EQ(0xC0, quality);
    }
}

// One raw value with the scaling and decimals to apply, and the value expected in the form
// Describe gives it.
struct GetCase {
    const char* name;
    LONG dataType;
    double gain, offset;
    SHORT decimals;
    Variant raw;
    std::string value;
};

// Reading scales as raw * gain + offset and gives an R8: 5 * 2 + 1 = 11. With gain 1 and offset 0
// the type of the raw value is kept.
TEST_F(DataItemValue, GetValueScalesAndRoundsFloatingResults) {
    // Halves round towards the higher number, so 2.5 gives 3 but -2.5 gives -2. Decimals of -1
    // switch rounding off, and integers are not rounded whatever the setting.
    const GetCase cases[] = {
        {"unscaled integer", DT_INTEGER2, 1, 0, -1, Variant(short(7)), "I2 7"},
        {"scaled integer", DT_INTEGER2, 2, 1, -1, Variant(short(5)), "R8 11"},
        {"integer not rounded", DT_INTEGER4, 1, 0, 0, Variant(7L), "I4 7"},
        {"half up", DT_REAL8, 1, 0, 0, Variant(2.5), "R8 3"},
        {"negative half up", DT_REAL8, 1, 0, 0, Variant(-2.5), "R8 -2"},
        {"seven decimals", DT_REAL8, 1, 0, 7, Variant(1.23456789), "R8 1.2345679"},
        {"no rounding", DT_REAL8, 1, 0, -1, Variant(3.14159), "R8 3.14159"},
        {"float keeps its type", DT_REAL4, 1, 0, 1, Variant(1.26f), "R4 1.3"},
        {"text does not scale", DT_STRING, 2, 1, 2, Text(L"2.5"), "BSTR 2.5"},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IRyDataItem> fresh = NewItem();
        ASSERT_EQ(S_OK, fresh->put_DataType(static_cast<RYDATATYPE>(c.dataType)));
        ASSERT_EQ(S_OK, fresh->put_Gain(Variant(c.gain)));
        ASSERT_EQ(S_OK, fresh->put_Offset(Variant(c.offset)));
        ASSERT_EQ(S_OK, fresh->put_Decimals(c.decimals));
        // Stores the raw value directly, so the case tests reading without depending on the
        // reverse scaling of put_Value.
        ASSERT_EQ(S_OK, fresh->SetRawValue(c.raw));
        Variant value;
        ASSERT_EQ(S_OK, fresh->get_Value(value.put()));
        EXPECT_EQ(c.value, Describe(value));
    }
}

// A change of gain takes effect on the value already held, without a new raw value: 10 * 3 = 30.
// The type changes from I2 to R8 because the value is now scaled.
TEST_F(DataItemValue, NewGainScalesTheValueHeld) {
    UseDataType(DT_INTEGER2);
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(10))));
    EXPECT_EQ("I2 10", Describe(Value()));
    ASSERT_EQ(S_OK, item->put_Gain(Variant(3L)));
    EXPECT_EQ("R8 30", Describe(Value()));
}

// An object whose default property is a text, as a host's control would be.
class TextObject : public IDispatch, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(TextObject)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        *count = 0;
        // Reports that there is no type information, which agrees with GetTypeInfo below.
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names cannot be looked up, so the text is reachable just through the fixed dispatch ID of
    // the default property.
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
        // Without a result pointer there is nowhere to put the text, so that call is refused too.
        if (member != DISPID_VALUE || !result) return DISP_E_MEMBERNOTFOUND;
        // Hands the text over to the caller's variant, which then owns it.
        return Text(L"from object").detach_to(result);
    }
};

// While the data type is DT_DEFAULT, the first value put decides it. An object is stored as the
// text of its default property, not as an object. A null value is stored but sets no type, so the
// item stays at DT_DEFAULT.
TEST_F(DataItemValue, DefaultDataTypeIsTakenFromTheFirstValue) {
    struct Case {
        const char* name;
        Variant put;
        RYDATATYPE type;
        std::string raw;
    };
    platform::ComObject<TextObject>* object = nullptr;
    ASSERT_EQ(S_OK, platform::ComObject<TextObject>::CreateInstance(&object));
    ComPtr<IDispatch> holder(object);
    Variant objectValue;
    objectValue.vt = VT_DISPATCH;
    objectValue.pdispVal = holder.get();
    // The pointer was assigned by hand, so the variant needs a reference of its own besides the
    // one of the holder.
    objectValue.pdispVal->AddRef();
    Variant null;
    null.vt = VT_NULL;
    const Case cases[] = {
        {"text", Text(L"abc"), DT_STRING, "BSTR abc"},
        {"double", Variant(2.5), DT_REAL8, "R8 2.5"},
        {"object as its text", objectValue, DT_STRING, "BSTR from object"},
        {"null is no type", null, DT_DEFAULT, "VT1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IRyDataItem> fresh = NewItem();
        EXPECT_EQ(S_OK, fresh->put_Value(c.put));
        RYDATATYPE type = DT_BIT;
        ASSERT_EQ(S_OK, fresh->get_DataType(&type));
        EXPECT_EQ(c.type, type);
        Variant raw;
        ASSERT_EQ(S_OK, fresh->get_RawValue(raw.put()));
        EXPECT_EQ(c.raw, Describe(raw));
    }
}

// The item still has the default type, so a put that fails halfway could leave behind an adopted
// type or a changed value. The state is checked after each of three ways to put a null object.
TEST_F(DataItemValue, ARefusedPutLeavesAFreshItemAsItWas) {
    ComPtr<IRyDataItem> fresh = NewItem();
    Variant nothing;
    nothing.vt = VT_DISPATCH;
    nothing.pdispVal = nullptr;
    // Used after each attempt, so a failure shows which put changed the item.
    const auto expectUntouched = [&] {
        RYDATATYPE type = DT_BIT;
        ASSERT_EQ(S_OK, fresh->get_DataType(&type));
        EXPECT_EQ(DT_DEFAULT, type);
        Variant raw;
        ASSERT_EQ(S_OK, fresh->get_RawValue(raw.put()));
        EXPECT_EQ("I4 0", Describe(raw));
    };
    // Value = Nothing, as a script puts it.
    Automation automation(fresh.get());
    EXPECT_EQ(DISP_E_EXCEPTION, automation.Put(L"Value", nothing));
    expectUntouched();
    EXPECT_TRUE(FAILED(fresh->put_Value(nothing)));
    expectUntouched();
    EXPECT_TRUE(FAILED(fresh->put_RawValue(nothing)));
    expectUntouched();
}

// A new item reads as I4 0, yet taking the text type turns that into an empty text and not "0". A
// number that was really put is converted, so 5 becomes "5".
TEST_F(DataItemValue, AnItemWithoutAValueThatTakesTheTextTypeHoldsAnEmptyText) {
    ComPtr<IRyDataItem> text = NewItem();
    ASSERT_EQ(S_OK, text->put_DataType(DT_STRING));
    Variant raw, value;
    ASSERT_EQ(S_OK, text->get_RawValue(raw.put()));
    ASSERT_EQ(S_OK, text->get_Value(value.put()));
    EXPECT_EQ("BSTR ", Describe(raw));
    EXPECT_EQ("BSTR ", Describe(value));
    // A value it holds follows the type as a text.
    ComPtr<IRyDataItem> number = NewItem();
    ASSERT_EQ(S_OK, number->put_Value(Variant(5L)));
    ASSERT_EQ(S_OK, number->put_DataType(DT_STRING));
    ASSERT_EQ(S_OK, number->get_RawValue(raw.put()));
    EXPECT_EQ("BSTR 5", Describe(raw));
}

// Scales 1, 2, 3 by 0.5 into doubles, changes one of them and writes the array back, which must
// restore the I2 type and keep the lower bound of 2.
TEST_F(DataItemValue, ScaledArrayIsDoublesWithTheSameBoundsAndComesBackIntoItsType) {
    UseDataType(VT_ARRAY | VT_I2);
    UseScaling(0.5, 0);
    // With no decimals a single 0.5 would be rounded to 1; the array elements checked below keep
    // their halves.
    ASSERT_EQ(S_OK, item->put_Decimals(0));
    ASSERT_EQ(S_OK, item->SetRawValue(ShortArray({1, 2, 3}, 2)));
    Variant scaled = Value();
    ASSERT_EQ(VT_ARRAY | VT_R8, scaled.vt);
    LONG lower = 0;
    ASSERT_EQ(S_OK, SafeArrayGetLBound(scaled.parray, 1, &lower));
    EXPECT_EQ(2, lower);
    double* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(scaled.parray, reinterpret_cast<void**>(&data)));
    EXPECT_EQ((std::vector<double>{0.5, 1.0, 1.5}), std::vector<double>(data, data + 3));
    data[0] = 2.0;
    // The array stays locked while its data is accessed, so it is released before it is passed to
    // the item.
    SafeArrayUnaccessData(scaled.parray);

    ASSERT_EQ(S_OK, item->put_Value(scaled));
    Variant raw = Raw();
    ASSERT_EQ(VT_ARRAY | VT_I2, raw.vt);
    SHORT first = 0;
    // The lower bound read above is the index of the first element here too. The 2.0 written there
    // comes back as 2.0 / 0.5 = 4.
    ASSERT_EQ(S_OK, SafeArrayGetElement(raw.parray, &lower, &first));
    EXPECT_EQ(4, first);

    // One element out of range refuses the whole array: 20000 / 0.5 = 40000 does not fit an I2.
    // The refused array has two elements, so the count of 3 shows that the old one is still held.
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_Value(ShortArray({1, 20000}, 0)), L"Overflow", GUID_NULL);
    EXPECT_EQ("ARRAY I2 3", Describe(Raw()));
}

// An array without elements is a valid value and scales to an empty array of doubles. A variant
// that claims to be an array but has a null pointer is refused, and the held value stays.
TEST_F(DataItemValue, EmptyAndMalformedArraysAreNoCrash) {
    UseDataType(VT_ARRAY | VT_I2);
    UseScaling(2, 0);
    ASSERT_EQ(S_OK, item->put_Value(ShortArray({}, 0)));
    EXPECT_EQ("ARRAY I2 0", Describe(Raw()));
    EXPECT_EQ("ARRAY R8 0", Describe(Value()));
    Variant noArray;
    noArray.vt = VT_ARRAY | VT_I2;
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->put_Value(noArray), L"Overflow", GUID_NULL);
    EXPECT_EQ("ARRAY I2 0", Describe(Raw()));
}

// 0.4 counts as zero and is set to 1, while 0.6 counts as set and goes to 0. A text that is no
// number gives S_FALSE, which is a success code, so callers see no error.
TEST_F(DataItemValue, ToggleSetsWhatIsZeroAndResetsTheRest) {
    UseDataType(DT_REAL8);
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(0.4)));
    ASSERT_EQ(S_OK, item->Toggle());
    EXPECT_EQ("R8 1", Describe(Raw()));
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(0.6)));
    ASSERT_EQ(S_OK, item->Toggle());
    EXPECT_EQ("R8 0", Describe(Raw()));

    ComPtr<IRyDataItem> text = NewItem();
    ASSERT_EQ(S_OK, text->put_DataType(DT_STRING));
    ASSERT_EQ(S_OK, text->SetRawValue(Text(L"abc")));
    EXPECT_EQ(S_FALSE, text->Toggle());
}

// Set and Reset write 1 and 0. SetValue converts to the data type and refuses a value out of range
// with the same error as put_Value.
TEST_F(DataItemValue, SetResetAndSetValue) {
    UseDataType(DT_INTEGER2);
    ASSERT_EQ(S_OK, item->Set());
    EXPECT_EQ("I2 1", Describe(Raw()));
    ASSERT_EQ(S_OK, item->Reset());
    EXPECT_EQ("I2 0", Describe(Raw()));
    ASSERT_EQ(S_OK, item->SetValue(Variant(7L)));
    EXPECT_EQ("I2 7", Describe(Raw()));
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->SetValue(Variant(40000L)), kShortRange, GUID_NULL);
}

// The step applies to the scaled value. Raw 10 with gain 2 is 20; adding 4 gives 24, raw 12;
// taking 8 away gives 16, raw 8. A value remembered from before the new gain would give 14 and raw
// 7 in the first step.
TEST_F(DataItemValue, IncreaseAndDecreaseStartFromTheValueScaledNow) {
    UseDataType(DT_INTEGER2);
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(10))));
    ASSERT_EQ(S_OK, item->put_Gain(Variant(2L)));
    ASSERT_EQ(S_OK, item->Increase(Variant(4L)));
    EXPECT_EQ("I2 12", Describe(Raw()));
    ASSERT_EQ(S_OK, item->Decrease(Text(L"8")));
    EXPECT_EQ("I2 8", Describe(Raw()));
    EXPECT_ITEM_ERROR(E_FAIL, item->Increase(Text(L"more")), L"No support for the datatype", GUID_NULL);
    // 16 + 70000 = 70016 gives raw 35008, which is beyond an I2, so the raw value stays 8.
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->Increase(Variant(70000L)), kShortRange, GUID_NULL);
    EXPECT_EQ("I2 8", Describe(Raw()));

    ComPtr<IRyDataItem> bit = NewItem();
    ASSERT_EQ(S_OK, bit->put_DataType(DT_BIT));
    ASSERT_EQ(S_OK, bit->Increase(Variant(1L)));
    ASSERT_EQ(S_OK, bit->Decrease(Variant(1L)));
    Variant raw;
    ASSERT_EQ(S_OK, bit->get_RawValue(raw.put()));
    EXPECT_EQ("I2 0", Describe(raw));
}

// With the default active mode a refused put is silent. With ACTIVE_TRUE it fires one event
// carrying the held value, so a host that already shows the refused number can go back to 3.
TEST_F(DataItemValue, RefusedPutShowsTheCurrentValueAgainToActiveItemsOnly) {
    UseDataType(DT_INTEGER2);
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(3))));
    ListenToEvents();
    EXPECT_EQ(E_INVALIDARG, item->put_Value(Variant(40000L)));
    EXPECT_NO_EVENTS(log);
    ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
    EXPECT_EQ(E_INVALIDARG, item->put_Value(Variant(40000L)));
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 3)");
}

// The item has a data source but no item ID, so the put is completed locally. The events carry the
// scaled value 8, not the raw 4, and are listed in the order they must arrive.
TEST_F(DataItemValue, LocalPutOfAnInternalVariableFiresTheItemEvents) {
    UseDataType(DT_INTEGER2);
    UseScaling(2, 0);
    // Connected after the type and scaling are set, so the log holds just what the put causes.
    Connect();
    ASSERT_EQ(S_OK, item->put_Value(Variant(8L)));
    EXPECT_EVENTS(log, "ValueChangeOrError(R8 8)", "ValueOn", "ValueChange(R8 8)", ValuesChange("R8 8"));
}

// Repeats scaling, refusal and a method call by name through automation: 13 is stored as (13 - 1)
// / 2 = 6 and reads back as 13.
TEST_F(DataItemValue, ThroughAutomation) {
    UseDataType(DT_INTEGER2);
    UseScaling(2, 1);
    Automation automation(item.get());
    ASSERT_EQ(S_OK, automation.Put(L"Value", Variant(13L)));
    Variant value;
    ASSERT_EQ(S_OK, automation.Get(L"Value", value));
    EXPECT_EQ("R8 13", Describe(value));
    ASSERT_EQ(S_OK, automation.Get(L"RawValue", value));
    EXPECT_EQ("I2 6", Describe(value));

    // (70000 - 1) / 2 = 34999.5 is beyond an I2. The caller sees a general exception code, and the
    // item's error is in the exception information.
    EXPECT_EQ(DISP_E_EXCEPTION, automation.Put(L"Value", Variant(70000L)));
    EXPECT_EQ(E_INVALIDARG, automation.lastScode);
    EXPECT_EQ(std::wstring(kShortRange), automation.lastDescription);
    EXPECT_EQ(std::wstring(L"Quarvix.RyDataItem.1"), automation.lastSource);

    // The refused put left 13 in place, so increasing by 2 gives 15 and raw (15 - 1) / 2 = 7.
    ASSERT_EQ(S_OK, automation.Call(L"Increase", {Variant(2L)}));
    ASSERT_EQ(S_OK, automation.Get(L"RawValue", value));
    EXPECT_EQ("I2 7", Describe(value));
}

}  // namespace
}  // namespace dataitems_test
