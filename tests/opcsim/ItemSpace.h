// The simulated device: which item IDs exist, their canonical types and access
// rights, and their current values, qualities, time stamps and planned errors.
#pragma once
#include <windows.h>
#include <map>
#include <string>

#include "OpcDa.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace opcsim {

struct ItemDefinition {
    VARTYPE canonicalType = VT_I4;
    DWORD accessRights = OPC_READABLE | OPC_WRITEABLE;
};

// One reading of an item from the device.
struct ItemSample {
    platform::Variant value;
    WORD quality = OPC_QUALITY_GOOD;
    FILETIME timeStamp{};
    HRESULT error = S_OK;  // when failed, the value is empty and the quality bad
};

class ItemSpace {
public:
    // S_OK with the item's definition, OPC_E_INVALIDITEMID or OPC_E_UNKNOWNITEMID.
    HRESULT Lookup(const wchar_t* itemId, ItemDefinition* definition);
    // Makes a syntactically valid ID exist; E_INVALIDARG otherwise.
    HRESULT Define(const wchar_t* itemId, VARTYPE canonicalType, DWORD accessRights);

    HRESULT SetValue(const wchar_t* itemId, const VARIANT& value, WORD quality);
    HRESULT SetTimeStamp(const wchar_t* itemId, const FILETIME& timeStamp);
    HRESULT SetErrors(const wchar_t* itemId, HRESULT readError, HRESULT writeError);

    // The device's current reading of an item that exists.
    HRESULT Read(const wchar_t* itemId, ItemSample* sample);
    // A device write: the item's own result (OPC_E_BADRIGHTS, OPC_E_BADTYPE,
    // OPC_E_RANGE or its planned write error); success codes have written.
    HRESULT Write(const wchar_t* itemId, const VARIANT& value);

    void Reset();

    // Data types a client may ask for.
    static bool IsSupportedType(VARTYPE type) noexcept;
    // The value as a client asked for it (VT_EMPTY: as it is); OPC_E_BADTYPE or
    // OPC_E_RANGE when it does not convert.
    static HRESULT ToRequestedType(const VARIANT& value, VARTYPE requested, platform::Variant& out);

private:
    struct Record {
        ItemDefinition definition;
        platform::Variant value;
        WORD quality = OPC_QUALITY_GOOD;
        FILETIME timeStamp{};
        HRESULT readError = S_OK;
        HRESULT writeError = S_OK;
    };

    // The record of an existing item, made on first use; null with the reason otherwise.
    Record* Find(const wchar_t* itemId, HRESULT* why);

    platform::CriticalSection m_cs;
    std::map<std::wstring, ItemDefinition> m_defined;
    std::map<std::wstring, Record> m_records;
};

}  // namespace opcsim
