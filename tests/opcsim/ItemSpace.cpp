/*
 * Keeps the simulated items by id, with their values, qualities, time stamps and forced errors.
 * Lookups, reads, writes and the setters go through Find, which returns the existing record or
 * makes one on first use, from a definition given to Define or else from the built-in naming
 * scheme. Values are stored in the item's canonical type; ToRequestedType separately turns them
 * into the type a client asked for. m_cs guards both maps, and Find needs its caller to hold it.
 */
#include "ItemSpace.h"

#include <cwctype>

#include "FileTime.h"

namespace opcsim {

namespace {

// Text is parsed and formatted under this one locale in every conversion here, whatever locale a
// client has set.
constexpr LCID kConversionLocale = 0x409;

// Letters, digits, '_' and '-' in non-empty parts separated by '.'.
bool IsValidSyntax(const wchar_t* id) noexcept {
    if (!id || !*id) return false;
    bool partEmpty = true;
    for (const wchar_t* p = id; *p; ++p) {
        // A dot must close a non-empty part, so ".A" and "A..B" fail here, while "A." fails at the
        // final return because its last part is still empty.
        if (*p == L'.') {
            if (partEmpty) return false;
            partEmpty = true;
        } else if (std::iswalnum(*p) || *p == L'_' || *p == L'-') {
            partEmpty = false;
        } else {
            return false;
        }
    }
    return !partEmpty;
}

struct TypeTag {
    const wchar_t* name;
    VARTYPE type;
};

const TypeTag kTypeTags[] = {
    {L"I1", VT_I1},   {L"UI1", VT_UI1}, {L"I2", VT_I2},     {L"UI2", VT_UI2},   {L"I4", VT_I4},    {L"UI4", VT_UI4},
    {L"R4", VT_R4},   {L"R8", VT_R8},   {L"Bool", VT_BOOL}, {L"Str", VT_BSTR},  {L"Date", VT_DATE},
};

// The built-in namespace: "Sim.<name>" (read and write) and "SimRO.<name>" (read only).
bool ParseBuiltIn(const std::wstring& id, ItemDefinition* definition) {
    std::wstring rest;
    if (id.compare(0, 4, L"Sim.") == 0) {
        definition->accessRights = OPC_READABLE | OPC_WRITEABLE;
        rest = id.substr(4);
    } else if (id.compare(0, 6, L"SimRO.") == 0) {
        definition->accessRights = OPC_READABLE;
        rest = id.substr(6);
    } else {
        return false;
    }
    // Only the first part after the prefix picks the type: "Sim.R8.Level" and "Sim.R8" are both
    // VT_R8, while "Sim.Pump" matches no tag and stays VT_I4. Without a further dot, find returns
    // npos and substr takes the whole rest. Tags are case-sensitive.
    const std::wstring firstPart = rest.substr(0, rest.find(L'.'));
    definition->canonicalType = VT_I4;
    for (const TypeTag& tag : kTypeTags)
        if (firstPart == tag.name) definition->canonicalType = tag.type;
    return true;
}

// Separates a value that does not fit from one that cannot be converted: 300 written to a VT_UI1
// item gives OPC_E_RANGE, the text "abc" written to a VT_I4 item gives OPC_E_BADTYPE.
HRESULT ConversionFailure(HRESULT hr) noexcept { return hr == DISP_E_OVERFLOW ? OPC_E_RANGE : OPC_E_BADTYPE; }

HRESULT ConvertTo(const VARIANT& value, VARTYPE type, platform::Variant& out) {
    HRESULT hr = VariantChangeTypeEx(out.put(), const_cast<VARIANT*>(&value), kConversionLocale, 0, type);
    return FAILED(hr) ? ConversionFailure(hr) : S_OK;
}

}  // namespace

// VT_EMPTY counts as supported because as a requested type it means no conversion; Define rules it
// out separately for canonical types. Arrays and by-reference types fall to the default, since
// their flag bits make them different values.
bool ItemSpace::IsSupportedType(VARTYPE type) noexcept {
    switch (type) {
        case VT_EMPTY: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
        case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY:
        case VT_DATE: case VT_BSTR: case VT_BOOL: case VT_DECIMAL:
            return true;
        default:
            return false;
    }
}

HRESULT ItemSpace::ToRequestedType(const VARIANT& value, VARTYPE requested, platform::Variant& out) {
    // An empty value passes through unchanged; converting it would turn "no value" into a
    // real-looking 0.
    if (requested == VT_EMPTY || requested == value.vt || value.vt == VT_EMPTY) {
        out = value;
        return S_OK;
    }
    return ConvertTo(value, requested, out);
}

// The result points into m_records, so it may be used only while m_cs is held: Define and Reset
// erase records. On failure it is null and why holds the reason; on success why is left alone.
ItemSpace::Record* ItemSpace::Find(const wchar_t* itemId, HRESULT* why) {
    if (!IsValidSyntax(itemId)) {
        *why = OPC_E_INVALIDITEMID;
        return nullptr;
    }
    const std::wstring id(itemId);
    auto existing = m_records.find(id);
    if (existing != m_records.end()) return &existing->second;

    Record record;
    // Explicit definitions are looked at first, so Define can override the type and rights that a
    // built-in id would get from its name.
    auto defined = m_defined.find(id);
    if (defined != m_defined.end()) {
        record.definition = defined->second;
    } else if (!ParseBuiltIn(id, &record.definition)) {
        *why = OPC_E_UNKNOWNITEMID;
        return nullptr;
    }
    // A new item starts at its type's zero, good, stamped now.
    platform::Variant zero(0L);
    // The zero is converted like any other value, so a string item starts as the text "0"; the
    // empty string below is used only when the conversion left no string.
    ConvertTo(zero, record.definition.canonicalType, record.value);
    if (record.definition.canonicalType == VT_BSTR && !record.value.bstrVal) record.value = platform::Variant(L"");
    record.timeStamp = UtcNow();
    return &m_records.emplace(id, std::move(record)).first->second;
}

HRESULT ItemSpace::Lookup(const wchar_t* itemId, ItemDefinition* definition) {
    platform::CriticalSectionLock lock(m_cs);
    HRESULT why = S_OK;
    Record* record = Find(itemId, &why);
    if (!record) return why;
    *definition = record->definition;
    return S_OK;
}

HRESULT ItemSpace::Define(const wchar_t* itemId, VARTYPE canonicalType, DWORD accessRights) {
    if (!IsValidSyntax(itemId) || canonicalType == VT_EMPTY || !IsSupportedType(canonicalType)) return E_INVALIDARG;
    platform::CriticalSectionLock lock(m_cs);
    const std::wstring id(itemId);
    // Dropping the record makes the next Find build a fresh one from the new definition. The old
    // value, time stamp and forced errors go with it.
    m_records.erase(id);
    m_defined[id] = ItemDefinition{canonicalType, accessRights};
    return S_OK;
}

// Sets a value from the simulation's side: access rights and the forced write error are not
// consulted, so read-only items can change too. The conversion goes into a temporary, so a failure
// leaves value, quality and time stamp as they were.
HRESULT ItemSpace::SetValue(const wchar_t* itemId, const VARIANT& value, WORD quality) {
    platform::CriticalSectionLock lock(m_cs);
    HRESULT why = S_OK;
    Record* record = Find(itemId, &why);
    if (!record) return why;
    platform::Variant converted;
    if (HRESULT hr = ConvertTo(value, record->definition.canonicalType, converted); FAILED(hr)) return hr;
    record->value = std::move(converted);
    record->quality = quality;
    record->timeStamp = UtcNow();
    return S_OK;
}

HRESULT ItemSpace::SetTimeStamp(const wchar_t* itemId, const FILETIME& timeStamp) {
    platform::CriticalSectionLock lock(m_cs);
    HRESULT why = S_OK;
    Record* record = Find(itemId, &why);
    if (!record) return why;
    record->timeStamp = timeStamp;
    return S_OK;
}

HRESULT ItemSpace::SetErrors(const wchar_t* itemId, HRESULT readError, HRESULT writeError) {
    platform::CriticalSectionLock lock(m_cs);
    HRESULT why = S_OK;
    Record* record = Find(itemId, &why);
    if (!record) return why;
    record->readError = readError;
    record->writeError = writeError;
    return S_OK;
}

// The return value tells only whether the item exists. A forced read error travels in
// sample->error with an empty value and bad quality, so callers must check both. The stored value
// is untouched and shows again once the error is cleared.
HRESULT ItemSpace::Read(const wchar_t* itemId, ItemSample* sample) {
    platform::CriticalSectionLock lock(m_cs);
    HRESULT why = S_OK;
    Record* record = Find(itemId, &why);
    if (!record) return why;
    sample->timeStamp = record->timeStamp;
    if (FAILED(record->readError)) {
        sample->value.clear();
        sample->quality = OPC_QUALITY_BAD;
        sample->error = record->readError;
        return S_OK;
    }
    sample->value = record->value;
    sample->quality = record->quality;
    sample->error = S_OK;
    return S_OK;
}

HRESULT ItemSpace::Write(const wchar_t* itemId, const VARIANT& value) {
    platform::CriticalSectionLock lock(m_cs);
    HRESULT why = S_OK;
    Record* record = Find(itemId, &why);
    if (!record) return why;
    if (!(record->definition.accessRights & OPC_WRITEABLE)) return OPC_E_BADRIGHTS;
    // Only a failure code stops the write. A success code other than S_OK set through SetErrors
    // lets the value be stored and is then handed back by the final return.
    if (FAILED(record->writeError)) return record->writeError;
    platform::Variant converted;
    if (HRESULT hr = ConvertTo(value, record->definition.canonicalType, converted); FAILED(hr)) return hr;
    record->value = std::move(converted);
    record->quality = OPC_QUALITY_GOOD;
    record->timeStamp = UtcNow();
    return record->writeError;
}

// Definitions go as well as records, so ids made with Define become unknown unless they fit the
// built-in scheme, and built-in items start again from zero.
void ItemSpace::Reset() {
    platform::CriticalSectionLock lock(m_cs);
    m_records.clear();
    m_defined.clear();
}

}  // namespace opcsim
