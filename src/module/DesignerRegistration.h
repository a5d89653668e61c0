// The designer registration table of a designer class and its walk: the
// replacement pairs for the class's registration script and the process-wide
// record of the last walk's values.
#pragma once
#include <windows.h>

#include "platform/Registrar.h"

namespace module {

// One row: five 32-bit words, as designer hosts' tables lay them out.
struct REGENTRY {
    DWORD type;         // one of the DRE_ values; DRE_END ends the table
    LONG value;         // a number, or -1 where the row carries a GUID
    const GUID* guid;
    DWORD reserved;     // 0
    const void* data;
};

enum : DWORD {
    DRE_END = 0,
    DRE_REQUIRED_FEATURES = 1,  // bits ORed into the required designer features
    DRE_OPTIONAL_FEATURES = 2,  // bits ORed into the optional designer features
    DRE_ITEM_COUNT = 3,
    DRE_NAME_ID = 4,
    DRE_START_ID = 5,
    DRE_INSTANCE_CLSID = 6,     // guid
    DRE_MISC_STATUS = 7,        // bits ORed into the misc status
    DRE_TYPELIB_ID = 8,         // guid
    DRE_TOOLBOX_HELP = 9,       // value = size in bytes, guid = toolbox class id, data = the block
};

// The values of the last successful walk.
struct DESIGNERREGINFO {
    DWORD requiredFeatures;
    DWORD optionalFeatures;
    DWORD miscStatus;
    LONG itemCount;
    LONG nameId;
    LONG startId;
    GUID instanceClsid;
    GUID typelibId;
    const GUID* toolboxClsid;
    const void* helpContextBlock;
    DWORD helpContextSize;
};

extern DESIGNERREGINFO DesignerRegistrationInfo;

// The data-source class's table.
extern const REGENTRY DesRegEntryArray[];

// The number of pairs the table yields (without the end pair).
HRESULT CountDesignerRegEntries(ULONG* count, const REGENTRY* table = DesRegEntryArray) noexcept;

// Walks the table into DesignerRegistrationInfo and, with a buffer, writes the
// pairs and the end pair. capacity is the buffer's size in pairs, end pair
// included; a table that needs more fails with E_FAIL and writes no further.
HRESULT ParseDesignerRegEntries(platform::RegMapEntry* pairs, ULONG capacity,
                                const REGENTRY* table = DesRegEntryArray) noexcept;

// Fill one pair with strings the pair list owns (freed by FreeReplacementMap).
HRESULT MakeNumberRegMapEntry(platform::RegMapEntry* pair, const char* key, LONG number) noexcept;
HRESULT MakeGuidRegMapEntry(platform::RegMapEntry* pair, const char* key, const GUID* guid) noexcept;

// The pair list for the data-source class's script, allocated for this call.
HRESULT BuildDesignerReplacementMap(bool doRegister, platform::RegMapEntry** out,
                                    const REGENTRY* table = DesRegEntryArray) noexcept;
void FreeReplacementMap(platform::RegMapEntry*& list) noexcept;
HRESULT OnDesignerRegistryUpdated(bool doRegister, const platform::RegMapEntry* pairs) noexcept;

// Writes HKCR\CLSID\{toolbox class}\DesignerToolbox "HelpContextIDs" when the
// last walk found a help-context block; unregistration removes that key again.
HRESULT RegisterDesignerToolbox(bool doRegister) noexcept;

// Owns a pair list for one scope.
class ReplacementMap {
public:
    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;
    ~ReplacementMap() { FreeReplacementMap(m_list); }
    const platform::RegMapEntry* get() const noexcept { return m_list; }
    platform::RegMapEntry** put() noexcept {
        FreeReplacementMap(m_list);
        return &m_list;
    }

private:
    platform::RegMapEntry* m_list = nullptr;
};

}  // namespace module
