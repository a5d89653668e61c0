/*
 * Copies a data item's settings to and from a property bag by name. One table of names drives both
 * directions: saving takes each name through Get into a Variant and writes it to the bag, and
 * loading reads each name back and hands it to Put. Get and Put pair a name with the typed
 * accessor of the item, so a new setting needs an entry in the table and a branch in both. Saving
 * stops at the first failure, while loading carries on past one.
 */
#include "FakeItemProperties.h"

#include <string>

#include "platform/ComPtr.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace testfakes {

using platform::Variant;

namespace {

// The settings in the order they are put back.
const wchar_t* const kSettings[] = {L"Name",         L"DataType",     L"Size",     L"UpdateRate", L"Gain",
                                    L"Offset",       L"MaximumValue", L"MinimumValue", L"Decimals", L"DispID",
                                    L"Offline",      L"Active",       L"ItemID"};

// Reads one setting into value, wrapped in the type its getter uses. After a failed getter value
// may still hold the default set here, so callers must go by the result.
HRESULT Get(IRyDataItem* item, const wchar_t* name, Variant& value) {
    const std::wstring n = name;
    value.clear();
    // Stays the answer when no branch knows the name.
    HRESULT hr = E_INVALIDARG;
    if (n == L"Name") {
        value.vt = VT_BSTR;
        // The getter writes its string straight into the variant, which then owns it; null
        // beforehand leaves nothing to free if it fails.
        value.bstrVal = nullptr;
        hr = item->get_Name(&value.bstrVal);
    } else if (n == L"ItemID") {
        value.vt = VT_BSTR;
        value.bstrVal = nullptr;
        hr = item->get_ItemID(&value.bstrVal);
    } else if (n == L"DataType") {
        RYDATATYPE type = DT_DEFAULT;
        hr = item->get_DataType(&type);
        value = Variant(static_cast<long>(type));
    } else if (n == L"Active") {
        RYACTIVETYPE active = ACTIVE_AUTO;
        hr = item->get_Active(&active);
        value = Variant(static_cast<long>(active));
    } else if (n == L"Size") {
        SHORT size = 0;
        hr = item->get_Size(&size);
        value = Variant(size);
    } else if (n == L"Decimals") {
        SHORT decimals = 0;
        hr = item->get_Decimals(&decimals);
        value = Variant(decimals);
    } else if (n == L"UpdateRate") {
        LONG rate = 0;
        hr = item->get_UpdateRate(&rate);
        value = Variant(static_cast<long>(rate));
    } else if (n == L"DispID") {
        LONG dispid = 0;
        hr = item->get_DispID(&dispid);
        value = Variant(static_cast<long>(dispid));
    } else if (n == L"Offline") {
        VARIANT_BOOL offline = VARIANT_FALSE;
        hr = item->get_Offline(&offline);
        value = Variant(offline != VARIANT_FALSE);
    } else if (n == L"Gain") {
        hr = item->get_Gain(value.put());
    } else if (n == L"Offset") {
        hr = item->get_Offset(value.put());
    } else if (n == L"MaximumValue") {
        hr = item->get_MaximumValue(value.put());
    } else if (n == L"MinimumValue") {
        hr = item->get_MinimumValue(value.put());
    }
    return hr;
}

// Leaves out untouched when the value has no numeric form.
HRESULT AsLong(const Variant& value, long& out) {
    Variant number;
    RETURN_IF_FAILED(value.change_type_to(number, VT_I4));
    out = number.lVal;
    return S_OK;
}

// Converts value to what the setter takes, so a bag may hold the text "100" for UpdateRate and the
// item still gets the number 100.
HRESULT Put(IRyDataItem* item, const wchar_t* name, const Variant& value) {
    const std::wstring n = name;
    long number = 0;
    if (n == L"Name" || n == L"ItemID") {
        Variant text;
        RETURN_IF_FAILED(value.change_type_to(text, VT_BSTR));
        return n == L"Name" ? item->put_Name(text.bstrVal) : item->put_ItemID(text.bstrVal);
    }
    // These four settings are variants on the item too, so they pass through in whatever type the
    // bag gave.
    if (n == L"Gain") return item->put_Gain(value);
    if (n == L"Offset") return item->put_Offset(value);
    if (n == L"MaximumValue") return item->put_MaximumValue(value);
    if (n == L"MinimumValue") return item->put_MinimumValue(value);
    if (n == L"Offline") {
        Variant flag;
        RETURN_IF_FAILED(value.change_type_to(flag, VT_BOOL));
        return item->put_Offline(flag.boolVal);
    }
    // The remaining names are numeric; an unknown name also gets here, and reports a conversion
    // error if its value is no number.
    RETURN_IF_FAILED(AsLong(value, number));
    if (n == L"DataType") return item->put_DataType(static_cast<RYDATATYPE>(number));
    if (n == L"Active") return item->put_Active(static_cast<RYACTIVETYPE>(number));
    if (n == L"Size") return item->put_Size(static_cast<SHORT>(number));
    if (n == L"Decimals") return item->put_Decimals(static_cast<SHORT>(number));
    if (n == L"UpdateRate") return item->put_UpdateRate(number);
    if (n == L"DispID") return item->put_DispID(number);
    return E_INVALIDARG;
}

}  // namespace

HRESULT SaveItemProperties(IRyDataItem* item, IPropertyBag* bag) {
    RETURN_HR_IF(E_POINTER, !item || !bag);
    for (const wchar_t* name : kSettings) {
        Variant value;
        // A failure here or in the write leaves the settings before it in the bag.
        RETURN_IF_FAILED(Get(item, name, value));
        RETURN_IF_FAILED(bag->Write(name, &value));
    }
    return S_OK;
}

HRESULT LoadItemProperties(IRyDataItem* item, IPropertyBag* bag, IErrorLog* log) {
    RETURN_HR_IF(E_POINTER, !item || !bag);
    HRESULT result = S_OK;
    for (const wchar_t* name : kSettings) {
        // Empty on each pass, which asks the bag for the value in its stored type.
        Variant value;
        if (FAILED(bag->Read(name, &value, log))) continue;
        const HRESULT hr = Put(item, name, value);
        // If Size and Gain are both refused, Size's code is returned, and ItemID is still put at
        // the end.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

}  // namespace testfakes
