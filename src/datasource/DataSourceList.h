// g_DataSources: the process-wide list of the data sources that have been
// initialised and not terminated, in the order of their Initialize calls, with
// the item counts the limits are held to. The counts are kept up to date as
// items come, go and change kind, so a limit check costs the same however many
// items the process holds.
//
// Every member locks: data sources of the "both" threading model may be used,
// and released, on any thread.
#pragma once
#include <windows.h>

#include <vector>

#include "platform/CriticalSection.h"

namespace datasource {

// The items of one data source (or of all listed ones) by kind: connected items
// have an ItemID, internal variables have none.
struct ItemCounts {
    long connected = 0;
    long internal = 0;
};

class DataSourceList {
public:
    // Appends source, whose items counts names, unless it is listed already;
    // false when it was. From then on those counts are part of the totals.
    bool Add(const void* source, ItemCounts* counts);
    // Takes the first entry of source out; false when it had none.
    bool Remove(const void* source) noexcept;
    bool Contains(const void* source) const noexcept;
    size_t Size() const noexcept;

    // The counts of every listed data source together.
    ItemCounts Totals() const noexcept;
    // A consistent copy of one data source's counts.
    ItemCounts Read(const ItemCounts& counts) const noexcept;
    // Changes one data source's counts, listed or not.
    void Adjust(ItemCounts& counts, long connected, long internal) noexcept;

private:
    struct Entry {
        const void* source;
        ItemCounts* counts;
    };
    bool IsListed(const ItemCounts& counts) const noexcept;  // m_cs held

    mutable platform::CriticalSection m_cs;
    std::vector<Entry> m_entries;
    ItemCounts m_totals;
};

extern DataSourceList g_DataSources;

}  // namespace datasource
