// What the tests of stored data items share: the item classes of a test program
// that links the component in, made as the module's class objects make them, for
// the test host's bag to create stored items by; an item's settings as the host
// stores them; and a readable test name from a case's description.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <cctype>
#include <string>

#include "FakeItemProperties.h"
#include "FakePropertyBag.h"
#include "RyDataSource2.h"
#include "dataitems/DataItemFactory.h"
#include "dataitems/DataItemsFactory.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace testfakes {

inline HRESULT CreateLinkedItemClass(REFCLSID clsid, IUnknown** out) {
    void** object = reinterpret_cast<void**>(out);
    if (IsEqualCLSID(clsid, CLSID_RyDataItem)) return dataitems::CreateRyDataItem(nullptr, IID_IUnknown, object);
    if (IsEqualCLSID(clsid, CLSID_RyDataItems)) return dataitems::CreateRyDataItems(nullptr, IID_IUnknown, object);
    return REGDB_E_CLASSNOTREG;
}

// Every setting of the item, one per line ("Name = ...").
inline std::wstring ItemSettings(IRyDataItem* item) {
    FakePropertyBag::Ptr bag = FakePropertyBag::Create();
    if (!bag || FAILED(SaveItemProperties(item, bag.get()))) return L"<unreadable>";
    return bag->Describe();
}

inline platform::ComPtr<IRyDataItem> ItemAt(IRyDataItems* items, long position) {
    platform::ComPtr<IRyDataItem> item;
    items->get_Item(platform::Variant(position), item.put());
    return item;
}

inline long ItemCount(IRyDataItems* items) {
    long count = -1;
    items->get_Count(&count);
    return count;
}

// "count above the limit" as count_above_the_limit.
inline std::string CaseName(const char* what) {
    std::string name;
    for (const char* p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

}  // namespace testfakes
