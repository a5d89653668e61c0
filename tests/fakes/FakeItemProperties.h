// How the test host stores a data item, which has no persistence of its own: by
// the item's own properties, read through IRyDataItem into a bag, and put back
// into an item in an order that lets every put stand (the ItemID last, so an item
// with a data source joins its server with all its settings).
#pragma once
#include <ocidl.h>

#include "RyDataSource2.h"

namespace testfakes {

// The settings of item as plain values of bag, under the property names.
HRESULT SaveItemProperties(IRyDataItem* item, IPropertyBag* bag);
// Puts every setting that bag holds into item; the first refused put is the result
// (the others are still made). Settings the bag lacks stay as they are.
HRESULT LoadItemProperties(IRyDataItem* item, IPropertyBag* bag, IErrorLog* log);

}  // namespace testfakes
