// The registration functions of the object map's rows: each runs its class's
// registration script in the requested direction.
#pragma once
#include <windows.h>

namespace module {

// Script 101 with the designer registration table's pairs.
HRESULT UpdateRegistryRyDataSource(bool doRegister);
// Scripts 107 and 108, without replacement pairs.
HRESULT UpdateRegistryRyDataItem(bool doRegister);
HRESULT UpdateRegistryRyDataItems(bool doRegister);

}  // namespace module
