/*
 * Keeps running item totals for the listed data sources: Add puts a source's counts in, Adjust
 * changes both together and Remove takes them out. One lock guards the entries, the totals and the
 * counts the entries point to. While a source is listed, its counts must stay alive and change
 * only through Adjust, or the totals drift.
 */
#include "DataSourceList.h"

#include <algorithm>

namespace datasource {

using platform::CriticalSectionLock;

DataSourceList g_DataSources;

bool DataSourceList::Add(const void* source, ItemCounts* counts) {
    CriticalSectionLock lock(m_cs);
    auto listed = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.source == source; });
    if (listed != m_entries.end()) return false;
    m_entries.push_back(Entry{source, counts});
    m_totals.connected += counts->connected;
    m_totals.internal += counts->internal;
    return true;
}

bool DataSourceList::Remove(const void* source) noexcept {
    CriticalSectionLock lock(m_cs);
    auto first = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.source == source; });
    if (first == m_entries.end()) return false;
    // Subtracts the counts as they stand now: a source added with 3 connected items and adjusted
    // by +2 takes 5 off.
    m_totals.connected -= first->counts->connected;
    m_totals.internal -= first->counts->internal;
    m_entries.erase(first);
    return true;
}

bool DataSourceList::Contains(const void* source) const noexcept {
    CriticalSectionLock lock(m_cs);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.source == source; });
}

size_t DataSourceList::Size() const noexcept {
    CriticalSectionLock lock(m_cs);
    return m_entries.size();
}

ItemCounts DataSourceList::Totals() const noexcept {
    CriticalSectionLock lock(m_cs);
    return m_totals;
}

// The lock keeps the copy from falling between Adjust's two additions.
ItemCounts DataSourceList::Read(const ItemCounts& counts) const noexcept {
    CriticalSectionLock lock(m_cs);
    return counts;
}

void DataSourceList::Adjust(ItemCounts& counts, long connected, long internal) noexcept {
    CriticalSectionLock lock(m_cs);
    counts.connected += connected;
    counts.internal += internal;
    // An unlisted source's changes stay out of the totals until Add brings in its current counts.
    if (IsListed(counts)) {
        m_totals.connected += connected;
        m_totals.internal += internal;
    }
}

bool DataSourceList::IsListed(const ItemCounts& counts) const noexcept {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.counts == &counts; });
}

}  // namespace datasource
