// A control's property map: the properties it persists, each reached through the
// object's own IDispatch, so a row goes through the same put and get a script uses.
#pragma once
#include <windows.h>
#include <ocidl.h>

namespace designer {

struct PropertyMapEntry {
    const wchar_t* name;  // the key in the bag; null ends the map
    DISPID dispid;
    const CLSID* page;    // the property page that edits it, or null
};

// Rows whose property cannot be read are passed over: nothing on the object
// answers them (a name that only an extender serves, for example).
HRESULT SavePropertyMapToBag(IDispatch* object, const PropertyMapEntry* map, IPropertyBag* bag);

// Each row is read with the type the property has now, so the bag converts a
// stored text to it. A key the bag does not hold (E_INVALIDARG) leaves the
// property as it is; any other read failure ends the load. A put that the object
// refuses does not stop the rows after it: the object has been offered the value.
HRESULT LoadPropertyMapFromBag(IDispatch* object, const PropertyMapEntry* map, IPropertyBag* bag,
                               IErrorLog* log);

// The stream form: one typed value per row, in map order, for the scalar and
// string types a property map carries.
HRESULT SavePropertyMapToStream(IDispatch* object, const PropertyMapEntry* map, IStream* stream);
HRESULT LoadPropertyMapFromStream(IDispatch* object, const PropertyMapEntry* map, IStream* stream);

// One property through IDispatch.
HRESULT GetDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* out);
HRESULT PutDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* value);

}  // namespace designer
