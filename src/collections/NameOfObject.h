// The name of a COM object as automation reads it.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include "platform/Bstr.h"

namespace RYCollections {

// Through IDispatch, the property get of DISPID_NAME, else of 0x80010000, else of
// the member that GetIDsOfNames gives for "Name"; the first read that yields text
// wins. Empty (not null) when the object has no IDispatch or no read succeeds.
// Throws std::bad_alloc.
platform::Bstr NameOfObject(IUnknown* object);

}  // namespace RYCollections
