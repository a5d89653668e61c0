/*
 * Turns a table of REGENTRY rows into the key and value texts that a registration script
 * substitutes. BuildDesignerReplacementMap counts the pairs, allocates the list and has
 * ParseDesignerRegEntries fill it; the same walk gathers the rows' values into
 * DesignerRegistrationInfo. RegisterDesignerToolbox later reads that record, so a walk has to come
 * first. The strings in a list belong to the list and go with it in FreeReplacementMap.
 */
#include "DesignerRegistration.h"

#include <objbase.h>

#include <cwchar>
#include <limits>
#include <memory>
#include <new>

#include "RyDataSource2.h"
#include "platform/HResult.h"

namespace module {

// Replaced as a whole by each successful walk; until the first one it is all zero, which
// RegisterDesignerToolbox takes as nothing to do.
DESIGNERREGINFO DesignerRegistrationInfo = {};

// Required feature 8; misc status 0x20400: set the client site first, invisible at run time.
const REGENTRY DesRegEntryArray[] = {
    {DRE_REQUIRED_FEATURES, 8, nullptr, 0, nullptr},
    {DRE_INSTANCE_CLSID, -1, &CLSID_RYDataSource, 0, nullptr},
    {DRE_MISC_STATUS, 0x20400, nullptr, 0, nullptr},
    {DRE_TYPELIB_ID, -1, &LIBID_RyDataSource2, 0, nullptr},
    {DRE_END, -1, nullptr, 0, nullptr},
};

namespace {

// The names are the keys the pairs carry into the script. DRE_TOOLBOX_HELP yields null because it
// produces no pair.
const char* KeyOfRow(DWORD type) noexcept {
    switch (type) {
    case DRE_REQUIRED_FEATURES: return "RequiredDesignerFeatures";
    case DRE_OPTIONAL_FEATURES: return "OptionalDesignerFeatures";
    case DRE_ITEM_COUNT: return "ItemCt";
    case DRE_NAME_ID: return "NameID";
    case DRE_START_ID: return "StartID";
    case DRE_INSTANCE_CLSID: return "InstanceClsid";
    case DRE_MISC_STATUS: return "MiscStatus";
    case DRE_TYPELIB_ID: return "Typelibid";
    default: return nullptr;
    }
}

// StringFromCLSID allocates with the COM task allocator, so its text must go back through
// CoTaskMemFree, not delete.
struct CoTaskMemFreer {
    void operator()(wchar_t* p) const noexcept { CoTaskMemFree(p); }
};

// A copy the pair list owns; null when memory runs out.
wchar_t* CopyOf(const wchar_t* text) noexcept {
    size_t n = wcslen(text) + 1;
    wchar_t* copy = new (std::nothrow) wchar_t[n];
    if (copy) wmemcpy(copy, text, n);
    return copy;
}

// The key in wide text; keys are narrow text in the system's ANSI code page.
wchar_t* WideKey(const char* key) noexcept {
    // With a source length of -1 the count includes the terminator, so n is the full buffer size
    // and the second call must return the same number.
    int n = MultiByteToWideChar(CP_ACP, 0, key, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    wchar_t* wide = new (std::nothrow) wchar_t[static_cast<size_t>(n)];
    if (wide && MultiByteToWideChar(CP_ACP, 0, key, -1, wide, n) != n) {
        delete[] wide;
        wide = nullptr;
    }
    return wide;
}

// Stores both strings or neither: if one allocation fails the other is released and the pair is
// left as it was. FreeReplacementMap relies on this, since it takes a null key as the end.
HRESULT FillPair(platform::RegMapEntry* pair, const char* key, const wchar_t* valueText) noexcept {
    wchar_t* wideKey = WideKey(key);
    wchar_t* value = CopyOf(valueText);
    if (!wideKey || !value) {
        delete[] wideKey;
        delete[] value;
        return E_OUTOFMEMORY;
    }
    pair->key = wideKey;
    pair->value = value;
    return S_OK;
}

}  // namespace

HRESULT MakeNumberRegMapEntry(platform::RegMapEntry* pair, const char* key, LONG number) noexcept {
    RETURN_HR_IF(E_POINTER, !pair || !key);
    pair->key = nullptr;
    pair->value = nullptr;
    // Room enough for any LONG: -2147483648 takes 11 characters and the terminator.
    wchar_t text[16];
    swprintf(text, 16, L"%ld", static_cast<long>(number));
    return FillPair(pair, key, text);
}

HRESULT MakeGuidRegMapEntry(platform::RegMapEntry* pair, const char* key, const GUID* guid) noexcept {
    RETURN_HR_IF(E_POINTER, !pair || !key || !guid);
    pair->key = nullptr;
    pair->value = nullptr;
    LPOLESTR raw = nullptr;
    RETURN_IF_FAILED(StringFromCLSID(*guid, &raw));
    std::unique_ptr<wchar_t, CoTaskMemFreer> text(raw);
    return FillPair(pair, key, text.get());
}

// Gives an upper bound for the pairs ParseDesignerRegEntries writes. Number and GUID rows count
// one each, while the rows of one bit set share a single pair however often they occur.
// DesRegEntryArray gives 2 GUID rows + required features + misc status = 4. A null table counts 0.
HRESULT CountDesignerRegEntries(ULONG* count, const REGENTRY* table) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, count);
    ULONG n = 0;
    bool required = false, optional = false, misc = false;
    for (const REGENTRY* row = table; row && row->type != DRE_END; ++row) {
        switch (row->type) {
        case DRE_ITEM_COUNT:
        case DRE_NAME_ID:
        case DRE_START_ID:
        case DRE_INSTANCE_CLSID:
        case DRE_TYPELIB_ID: ++n; break;
        case DRE_REQUIRED_FEATURES: required = true; break;
        case DRE_OPTIONAL_FEATURES: optional = true; break;
        case DRE_MISC_STATUS: misc = true; break;
        // Rows that yield no pair, such as DRE_TOOLBOX_HELP, are not counted; an unknown type is
        // rejected later by the walk.
        default: break;
        }
    }
    *count = n + (required ? 1 : 0) + (optional ? 1 : 0) + (misc ? 1 : 0);
    return S_OK;
}

// Makes one pass over the rows, writing number and GUID pairs as it meets them and only collecting
// the bit sets, whose pairs follow after the loop. With pairs null it just updates the record. On
// failure the pairs already written stay in the buffer for the caller to free.
HRESULT ParseDesignerRegEntries(platform::RegMapEntry* pairs, ULONG capacity, const REGENTRY* table) noexcept {
    // The record is built aside and stored whole, so a concurrent walk of the same
    // table only ever overwrites it with the same values.
    DESIGNERREGINFO info = {};
    ULONG written = 0;
    // Keeps one slot for the end pair.
    auto nextPair = [&]() -> platform::RegMapEntry* {
        // With capacity 5, slots 0 to 3 are handed out and slot 4 is held back.
        return written + 1 < capacity ? &pairs[written] : nullptr;
    };

    for (const REGENTRY* row = table; row && row->type != DRE_END; ++row) {
        switch (row->type) {
        case DRE_REQUIRED_FEATURES: info.requiredFeatures |= static_cast<DWORD>(row->value); break;
        case DRE_OPTIONAL_FEATURES: info.optionalFeatures |= static_cast<DWORD>(row->value); break;
        case DRE_MISC_STATUS: info.miscStatus |= static_cast<DWORD>(row->value); break;
        case DRE_ITEM_COUNT:
        case DRE_NAME_ID:
        case DRE_START_ID:
            if (pairs) {
                platform::RegMapEntry* pair = nextPair();
                RETURN_HR_IF_NULL(E_FAIL, pair);
                RETURN_IF_FAILED(MakeNumberRegMapEntry(pair, KeyOfRow(row->type), row->value));
                ++written;
            }
            (row->type == DRE_ITEM_COUNT ? info.itemCount : row->type == DRE_NAME_ID ? info.nameId : info.startId) =
                row->value;
            break;
        case DRE_INSTANCE_CLSID:
        case DRE_TYPELIB_ID:
            // Checked even when no pairs are wanted, because the record copies the GUID itself.
            RETURN_HR_IF_NULL(E_POINTER, row->guid);
            if (pairs) {
                platform::RegMapEntry* pair = nextPair();
                RETURN_HR_IF_NULL(E_FAIL, pair);
                RETURN_IF_FAILED(MakeGuidRegMapEntry(pair, KeyOfRow(row->type), row->guid));
                ++written;
            }
            (row->type == DRE_INSTANCE_CLSID ? info.instanceClsid : info.typelibId) = *row->guid;
            break;
        case DRE_TOOLBOX_HELP:
            // The record keeps these pointers, not copies, so the GUID and the block must outlive
            // it; static tables meet this.
            info.toolboxClsid = row->guid;
            info.helpContextBlock = row->data;
            info.helpContextSize = static_cast<DWORD>(row->value);
            break;
        default: return E_FAIL;
        }
    }

    // Written only now because several rows may add bits to one set. Values are decimal text: the
    // misc status 0x20400 becomes 132096.
    if (pairs) {
        const struct {
            DWORD bits;
            DWORD type;
        } sets[] = {{info.requiredFeatures, DRE_REQUIRED_FEATURES},
                    {info.optionalFeatures, DRE_OPTIONAL_FEATURES},
                    {info.miscStatus, DRE_MISC_STATUS}};
        for (const auto& set : sets) {
            // A set without bits yields no pair, although the count reserved a slot for its row.
            if (set.bits == 0) continue;
            platform::RegMapEntry* pair = nextPair();
            RETURN_HR_IF_NULL(E_FAIL, pair);
            RETURN_IF_FAILED(MakeNumberRegMapEntry(pair, KeyOfRow(set.type), static_cast<LONG>(set.bits)));
            ++written;
        }
        // Catches a capacity of 0 with a table that yields no pairs, where nextPair was not asked
        // and the end pair would have no slot.
        RETURN_HR_IF(E_FAIL, written >= capacity);
        pairs[written].key = nullptr;
        pairs[written].value = nullptr;
    }
    // Reached only on success; a walk that fails leaves the record of the previous one in place.
    DesignerRegistrationInfo = info;
    return S_OK;
}

HRESULT BuildDesignerReplacementMap(bool doRegister, platform::RegMapEntry** out, const REGENTRY* table) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    ULONG count = 0;
    RETURN_IF_FAILED(CountDesignerRegEntries(&count, table));
    // Keeps the size of count + 1 entries from overflowing size_t before the allocation.
    RETURN_HR_IF(E_OUTOFMEMORY, count >= std::numeric_limits<size_t>::max() / sizeof(platform::RegMapEntry) - 1);
    // Zero-filled, so a cleanup after a failed walk stops at the first unwritten pair.
    platform::RegMapEntry* list = new (std::nothrow) platform::RegMapEntry[count + 1]();
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, list);
    HRESULT hr = ParseDesignerRegEntries(list, count + 1, table);
    if (hr != S_OK) {
        FreeReplacementMap(list);
        return hr;
    }
    *out = list;
    return S_OK;
}

// Walks to the first null key, so the list must end in such a pair. The pointer is taken by
// reference and cleared, which makes a second call on the same variable harmless.
void FreeReplacementMap(platform::RegMapEntry*& list) noexcept {
    if (!list) return;
    for (platform::RegMapEntry* pair = list; pair->key; ++pair) {
        delete[] pair->key;
        delete[] pair->value;
    }
    delete[] list;
    list = nullptr;
}

HRESULT OnDesignerRegistryUpdated(bool, const platform::RegMapEntry*) noexcept { return S_OK; }

HRESULT RegisterDesignerToolbox(bool doRegister) noexcept {
    const DESIGNERREGINFO& info = DesignerRegistrationInfo;
    // DesRegEntryArray has no DRE_TOOLBOX_HELP row, so after a walk of that table the function
    // ends here.
    if (!info.helpContextBlock) return S_OK;
    RETURN_HR_IF_NULL(E_FAIL, info.toolboxClsid);
    LPOLESTR raw = nullptr;
    RETURN_IF_FAILED(StringFromCLSID(*info.toolboxClsid, &raw));
    std::unique_ptr<wchar_t, CoTaskMemFreer> clsidText(raw);
    std::wstring classKey = std::wstring(L"CLSID\\") + clsidText.get();
    std::wstring path = classKey + L"\\DesignerToolbox";

    if (!doRegister) {
        // Leaves the class key to its own script; only what this step wrote goes.
        LONG status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
        // A key that is already gone counts as success, so unregistering twice does not fail.
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, clsidText.get(), REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The block is stored byte for byte, with the length taken from the row's value. The status is
    // kept so that the key is closed before the result is returned, whether or not the write
    // worked.
    LONG status = RegSetValueExW(key, L"HelpContextIDs", 0, REG_BINARY,
                                 static_cast<const BYTE*>(info.helpContextBlock), info.helpContextSize);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace module
