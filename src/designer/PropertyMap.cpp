/*
 * Moves the properties listed in a property map between an object's IDispatch and either a
 * property bag or a stream. A map is an array of rows that ends at a row with a null name, and a
 * null map counts as empty. Bag entries are found by name, so rows may be missing. Stream values
 * carry a type tag but no name or dispid, so they are matched to rows by position alone, and save
 * and load must use the same row order.
 */
#include "designer/PropertyMap.h"

#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace designer {

using platform::Variant;

HRESULT GetDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* out) {
    RETURN_HR_IF(E_POINTER, !object || !out);
    DISPPARAMS none{};
    return object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr,
                          nullptr);
}

HRESULT PutDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* value) {
    RETURN_HR_IF(E_POINTER, !object || !value);
    // A property put must pass its new value as an argument named DISPID_PROPERTYPUT; without that
    // name, standard IDispatch implementations reject the call.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{value, &named, 1, 1};
    return object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                          nullptr, nullptr);
}

HRESULT SavePropertyMapToBag(IDispatch* object, const PropertyMapEntry* map, IPropertyBag* bag) {
    RETURN_HR_IF(E_POINTER, !object || !bag);
    for (const PropertyMapEntry* row = map; row && row->name; ++row) {
        Variant value;
        // A property that cannot be read is left out of the bag; the other rows are unaffected
        // because each is stored under its own name.
        if (FAILED(GetDispatchProperty(object, row->dispid, value.put()))) continue;
        RETURN_IF_FAILED(bag->Write(row->name, &value));
    }
    return S_OK;
}

HRESULT LoadPropertyMapFromBag(IDispatch* object, const PropertyMapEntry* map, IPropertyBag* bag,
                               IErrorLog* log) {
    RETURN_HR_IF(E_POINTER, !object || !bag);
    for (const PropertyMapEntry* row = map; row && row->name; ++row) {
        Variant value;
        // The current value is read only to learn the property's type, so a property whose getter
        // fails is not loaded either.
        if (FAILED(GetDispatchProperty(object, row->dispid, value.put()))) continue;
        // Ask for the property's own type; objects and empties take what the bag has.
        VARTYPE wanted = value.vt;
        if (wanted == VT_DISPATCH || wanted == VT_UNKNOWN || wanted == VT_NULL) wanted = VT_EMPTY;
        Variant stored;
        // Clears the eight-byte value so that the typed request starts as zero or, for VT_BSTR, as
        // a null string; a bag may look at the incoming contents as well as the type.
        stored.llVal = 0;
        stored.vt = wanted;
        HRESULT hr = bag->Read(row->name, &stored, log);
        // Bags answer E_INVALIDARG for a name they do not hold: the property keeps its current
        // value. Any other failure ends the load, with earlier rows already applied.
        if (hr == E_INVALIDARG) continue;
        RETURN_IF_FAILED(hr);
        // The result is ignored, so a property that refuses its stored value does not stop the
        // rows after it.
        PutDispatchProperty(object, row->dispid, &stored);
    }
    return S_OK;
}

namespace {

// Bytes of the value part of a VARIANT of a fixed-size type; 0 for none, -1 for unsupported.
int FixedSize(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: return 0;
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        default: return -1;
    }
}

HRESULT WriteAll(IStream* stream, const void* data, ULONG size) {
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(data, size, &written));
    // A stream may succeed after writing fewer bytes than asked, so the count is checked too;
    // ReadAll does the same for a stream that ends early.
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadAll(IStream* stream, void* data, ULONG size) {
    ULONG read = 0;
    RETURN_IF_FAILED(stream->Read(data, size, &read));
    return read == size ? S_OK : STG_E_READFAULT;
}

// Length marker that keeps a null BSTR distinct from an empty one, which is written with length 0.
constexpr ULONG kNullString = 0xFFFFFFFFu;

HRESULT WriteValue(IStream* stream, const VARIANT& value) {
    VARTYPE vt = value.vt;
    // The two-byte type tag comes first because ReadValue needs it to know how many bytes follow.
    RETURN_IF_FAILED(WriteAll(stream, &vt, sizeof vt));
    if (vt == VT_BSTR) {
        ULONG length = value.bstrVal ? SysStringLen(value.bstrVal) : kNullString;
        RETURN_IF_FAILED(WriteAll(stream, &length, sizeof length));
        // The length counts characters and no terminator is written: "ab" takes 2 bytes of tag, 4
        // of length and 4 of text, 10 in all, while a null string takes 6.
        return length == kNullString ? S_OK : WriteAll(stream, value.bstrVal, length * sizeof(wchar_t));
    }
    int size = FixedSize(vt);
    RETURN_HR_IF(DISP_E_BADVARTYPE, size < 0);
    // The members of a VARIANT's value union share one address, so llVal serves as the start of
    // any fixed-size value: a VT_I4 writes the first 4 bytes.
    return size ? WriteAll(stream, &value.llVal, static_cast<ULONG>(size)) : S_OK;
}

HRESULT ReadValue(IStream* stream, Variant& value) {
    VARTYPE vt = VT_EMPTY;
    RETURN_IF_FAILED(ReadAll(stream, &vt, sizeof vt));
    value.clear();
    if (vt == VT_BSTR) {
        ULONG length = 0;
        RETURN_IF_FAILED(ReadAll(stream, &length, sizeof length));
        value.vt = VT_BSTR;
        if (length == kNullString) return S_OK;
        // The length comes from outside: refuse what no property text can be.
        RETURN_HR_IF(STG_E_READFAULT, length > 0x7FFFFFFu);
        // Allocates room for the text and its terminator without copying anything; the read below
        // fills in the characters.
        value.bstrVal = SysAllocStringLen(nullptr, length);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, value.bstrVal);
        return ReadAll(stream, value.bstrVal, length * sizeof(wchar_t));
    }
    int size = FixedSize(vt);
    RETURN_HR_IF(DISP_E_BADVARTYPE, size < 0);
    // Short values overwrite only the first bytes, so the rest is zeroed beforehand. The type is
    // set last, once the bytes have arrived, so a failed read does not label the value with a type
    // it lacks.
    value.llVal = 0;
    if (size) RETURN_IF_FAILED(ReadAll(stream, &value.llVal, static_cast<ULONG>(size)));
    value.vt = vt;
    return S_OK;
}

}  // namespace

HRESULT SavePropertyMapToStream(IDispatch* object, const PropertyMapEntry* map, IStream* stream) {
    RETURN_HR_IF(E_POINTER, !object || !stream);
    for (const PropertyMapEntry* row = map; row && row->name; ++row) {
        Variant value;
        // An unreadable row keeps its place as an empty value.
        if (FAILED(GetDispatchProperty(object, row->dispid, value.put()))) value.clear();
        // Written for each row, readable or not: skipping one would shift every later value onto
        // the wrong property at load. A value of a type that FixedSize does not know, such as
        // VT_DISPATCH, fails the whole save.
        RETURN_IF_FAILED(WriteValue(stream, value));
    }
    return S_OK;
}

HRESULT LoadPropertyMapFromStream(IDispatch* object, const PropertyMapEntry* map, IStream* stream) {
    RETURN_HR_IF(E_POINTER, !object || !stream);
    for (const PropertyMapEntry* row = map; row && row->name; ++row) {
        Variant value;
        // A map with more rows than the stream has values fails here when the data runs out; the
        // rows before that have already been put into the object.
        RETURN_IF_FAILED(ReadValue(stream, value));
        // An empty value is the placeholder of a row that had nothing to save, so the property
        // keeps what it has. A failed put is ignored, and the next row still starts at the right
        // place because the value was read in full.
        if (value.vt != VT_EMPTY) PutDispatchProperty(object, row->dispid, &value);
    }
    return S_OK;
}

}  // namespace designer
