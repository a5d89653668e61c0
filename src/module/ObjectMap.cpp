#include "ObjectMap.h"

#include "ClassRegistration.h"
#include "RyDataSource2.h"

// The classes come from their own folders; a row whose class is not built yet
// is left out, so the module builds while they are written.
#if __has_include("datasource/DataSourceFactory.h")
#include "datasource/DataSourceFactory.h"
#define RY_HAVE_DATASOURCE 1
#endif
#if __has_include("dataitems/DataItemFactory.h")
#include "dataitems/DataItemFactory.h"
#define RY_HAVE_DATAITEM 1
#endif
#if __has_include("dataitems/DataItemsFactory.h")
#include "dataitems/DataItemsFactory.h"
#define RY_HAVE_DATAITEMS 1
#endif

namespace module {

// {7433D1BF-4107-11D4-BAA4-0020AF53FF43}: the data source once more. No
// registration script names it; hosts reach it only through the module.
const CLSID CLSID_RyDataSourceUnregistered = {
    0x7433d1bf, 0x4107, 0x11d4, {0xba, 0xa4, 0x00, 0x20, 0xaf, 0x53, 0xff, 0x43}};

platform::ObjectMapEntry* ObjectMap() noexcept {
    static platform::ObjectMapEntry map[] = {
#ifdef RY_HAVE_DATASOURCE
        {&CLSID_RYDataSource, &datasource::CreateRyDataSource, &UpdateRegistryRyDataSource, nullptr},
        {&CLSID_RyDataSourceUnregistered, &datasource::CreateRyDataSource, &UpdateRegistryRyDataSource, nullptr},
#endif
#ifdef RY_HAVE_DATAITEM
        {&CLSID_RyDataItem, &dataitems::CreateRyDataItem, &UpdateRegistryRyDataItem, nullptr},
#endif
#ifdef RY_HAVE_DATAITEMS
        {&CLSID_RyDataItems, &dataitems::CreateRyDataItems, &UpdateRegistryRyDataItems, nullptr},
#endif
        {nullptr, nullptr, nullptr, nullptr},
    };
    return map;
}

}  // namespace module
