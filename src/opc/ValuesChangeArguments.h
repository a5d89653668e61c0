// The argument list of one ValuesChange, built where the values are: three arrays
// (scaled values, item cookies, quality words), lower bound 0, made for as many
// entries as may come, filled entry by entry by whoever knows them (the items'
// silent stores write theirs in place) and cut to the entries filled at the end.
// The values are written once, into the array the host receives. Any thread may
// build one; the list is the host's once it is finished.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "platform/SafeArray.h"
#include "platform/Variant.h"

namespace opc {

// The places of one entry: its value (empty until written), quality and cookie.
struct ValuesChangeEntry {
    VARIANT* value;
    SHORT* quality;
    LONG* cookie;
};

class ValuesChangeArguments {
public:
    // Room for capacity entries. Throws std::bad_alloc.
    explicit ValuesChangeArguments(ULONG capacity);
    ValuesChangeArguments(const ValuesChangeArguments&) = delete;
    ValuesChangeArguments& operator=(const ValuesChangeArguments&) = delete;
    ~ValuesChangeArguments();

    // The places of the next entry, its value empty; Append keeps what was
    // written there, else the next entry takes the same places. Once capacity
    // entries are kept the places are spare ones, whose contents are dropped.
    ValuesChangeEntry NextEntry() noexcept;
    void Append() noexcept;
    ULONG Count() const noexcept { return m_count; }

    // The entries appended so far.
    const VARIANT& Value(ULONG i) const noexcept { return m_valueData[i]; }
    LONG Cookie(ULONG i) const noexcept { return m_cookieData[i]; }
    SHORT Quality(ULONG i) const noexcept { return m_qualityData[i]; }

    // The arrays of the appended entries as the event's arguments, last first
    // (qualities, cookies, values); nothing is left here afterwards.
    HRESULT Finish(platform::Variant (&args)[3]) noexcept;

private:
    void Unlock() noexcept;

    platform::SafeArray m_values, m_cookies, m_qualities;
    VARIANT* m_valueData = nullptr;
    LONG* m_cookieData = nullptr;
    SHORT* m_qualityData = nullptr;
    bool m_locked = false;
    ULONG m_capacity = 0;
    ULONG m_count = 0;
    platform::Variant m_spareValue;
    SHORT m_spareQuality = 0;
    LONG m_spareCookie = 0;
};

}  // namespace opc
