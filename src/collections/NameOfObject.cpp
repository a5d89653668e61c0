/*
 * Reads a COM object's name through a chain of late-bound property gets. ReadNameProperty makes
 * one attempt, and its false result sends NameOfObject on to the next dispatch id. Failed calls
 * are not reported to the caller; they end in an empty string.
 */
#include "NameOfObject.h"

#include <oaidl.h>
#include <olectl.h>

#include "CollectionSink.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace RYCollections {

namespace {

// 0x80010000: the dispatch id under which some hosts' extenders publish Name.
constexpr DISPID kExtenderNameDispId = static_cast<DISPID>(0x80010000);

bool ReadNameProperty(IDispatch* dispatch, DISPID dispid, platform::Bstr& name) {
    DISPPARAMS noArgs = {nullptr, nullptr, 0, 0};
    platform::Variant value;
    if (FAILED(dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &noArgs, value.put(),
                                nullptr, nullptr)))
        return false;
    // A name that is not text counts when it converts to text.
    platform::Variant text;
    // A numeric name of 42, for instance, is accepted as the text "42".
    if (FAILED(value.change_type_to(text, VT_BSTR)) || text.vt != VT_BSTR) return false;
    name = platform::Bstr::copy_of(text.bstrVal);
    // A null BSTR is a valid way to hand over empty text, so it counts as a successful read and is
    // made non-null here.
    if (name.is_null()) name = platform::Bstr(L"");
    return true;
}

}  // namespace

platform::Bstr NameOfObject(IUnknown* object) {
    platform::Bstr name(L"");
    if (!object) return name;
    platform::ComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch) return name;
    if (ReadNameProperty(dispatch.get(), DISPID_NAME, name)) return name;
    if (ReadNameProperty(dispatch.get(), kExtenderNameDispId, name)) return name;
    // GetIDsOfNames takes non-const strings, so the name sits in a writable array and not in a
    // literal.
    wchar_t nameText[] = L"Name";
    LPOLESTR names[] = {nameText};
    DISPID dispid = DISPID_UNKNOWN;
    if (SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid)) &&
        ReadNameProperty(dispatch.get(), dispid, name))
        return name;
    return platform::Bstr(L"");
}

}  // namespace RYCollections
