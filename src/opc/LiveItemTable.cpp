/*
 * Maps server and client handles to counted items under one lock. Changes run inside a Change,
 * which bumps the generation and collects the references taken out, so that they are released
 * after unlocking. The client-handle index stores bare pointers that m_entries keeps alive, so the
 * two must be edited together. Lookups by client handle try that index before the pending items. A
 * Reading resolves a whole list at once and raises the reader count, which makes later changes
 * park removed items in m_retired.
 */
#include "LiveItemTable.h"

#include <algorithm>
#include <new>

namespace opc {

// One change of the table: holds the lock and counts the change. What it takes
// out is let go once the lock is given back (an item's last release may come
// back here), or, while a reading is in progress, kept until a later change.
class LiveItemTable::Change {
public:
    explicit Change(LiveItemTable& table) noexcept : m_table(table), m_lock(table.m_cs) {
        ++m_table.m_generation;
        // No reading is left that could hold bare pointers to these, so they go with this change.
        if (m_table.m_readers == 0) m_released.swap(m_table.m_retired);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    void LetGo(platform::ComPtr<IOpcItem>&& item) noexcept {
        try {
            (m_table.m_readers > 0 ? m_table.m_retired : m_released).push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // No room to hold it apart: it stays alive rather than being freed
            // under a reader.
            (void)item.detach();
        }
    }

private:
    LiveItemTable& m_table;
    std::vector<platform::ComPtr<IOpcItem>> m_released;  // goes after the lock
    // Must stay the last member: members are destroyed in reverse order, so this unlocks before
    // m_released drops its references.
    platform::CriticalSectionLock m_lock;
};

void LiveItemTable::EraseLocked(std::map<Key, Entry>::iterator it, Change& change) {
    auto range = m_byClient.equal_range(it->second.clientHandle);
    for (auto c = range.first; c != range.second; ++c) {
        // Entries may share a client handle, so the key picks the index line that belongs to this
        // one.
        if (c->second.key == it->first) {
            m_byClient.erase(c);
            break;
        }
    }
    change.LetGo(std::move(it->second.item));
    m_entries.erase(it);
}

HRESULT LiveItemTable::Add(const COPCGroup* group, OPCHANDLE serverHandle, OPCHANDLE clientHandle,
                           IOpcItem* item) noexcept {
    if (!item) return E_POINTER;
    try {
        Change change(*this);
        const Key key(group, serverHandle);
        auto existing = m_entries.find(key);
        if (existing != m_entries.end()) EraseLocked(existing, change);
        auto index = m_byClient.emplace(clientHandle, ClientEntry{key, item});
        try {
            m_entries.emplace(key, Entry{clientHandle, platform::ComPtr<IOpcItem>(item)});
        } catch (...) {
            // The index line goes too: its bare pointer would have no counted reference in
            // m_entries behind it.
            m_byClient.erase(index);
            throw;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void LiveItemTable::Remove(const COPCGroup* group, OPCHANDLE serverHandle) noexcept {
    Change change(*this);
    auto it = m_entries.find(Key(group, serverHandle));
    if (it != m_entries.end()) EraseLocked(it, change);
}

HRESULT LiveItemTable::AddPending(OPCHANDLE clientHandle, IOpcItem* item) noexcept {
    if (!item) return E_POINTER;
    try {
        Change change(*this);
        m_pending.emplace(clientHandle, platform::ComPtr<IOpcItem>(item));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void LiveItemTable::RemovePending(OPCHANDLE clientHandle, IOpcItem* item) noexcept {
    Change change(*this);
    auto range = m_pending.equal_range(clientHandle);
    for (auto it = range.first; it != range.second; ++it) {
        // The same handle and item may be pending more than once; one call takes back one
        // AddPending.
        if (it->second.get() != item) continue;
        change.LetGo(std::move(it->second));
        m_pending.erase(it);
        break;
    }
}

void LiveItemTable::RemoveGroup(const COPCGroup* group) noexcept {
    Change change(*this);
    // Handle 0 sorts first within a group: with (A,5), (A,9), (B,1) the walk for A starts at (A,5)
    // and stops at (B,1). The iterator moves on before its entry is erased.
    auto it = m_entries.lower_bound(Key(group, 0));
    while (it != m_entries.end() && it->first.first == group) EraseLocked(it++, change);
}

void LiveItemTable::Clear() noexcept {
    Change change(*this);
    m_byClient.clear();
    // Moving the references out first means that clearing the maps releases nothing under the
    // lock.
    for (auto& entry : m_entries) change.LetGo(std::move(entry.second.item));
    for (auto& pending : m_pending) change.LetGo(std::move(pending.second));
    m_entries.clear();
    m_pending.clear();
}

IOpcItem* LiveItemTable::FindLocked(OPCHANDLE clientHandle) const noexcept {
    auto c = m_byClient.find(clientHandle);
    if (c != m_byClient.end()) return c->second.item;
    auto pending = m_pending.find(clientHandle);
    return pending != m_pending.end() ? pending->second.get() : nullptr;
}

platform::ComPtr<IOpcItem> LiveItemTable::Find(OPCHANDLE clientHandle) const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    return platform::ComPtr<IOpcItem>(FindLocked(clientHandle));
}

LiveItemTable::Reading::Reading(const LiveItemTable& table, const std::vector<OPCHANDLE>& handles,
                                ResolvedHandles& resolved)
    : m_table(table), m_items(resolved.items) {
    const size_t count = handles.size();
    // What was resolved before may be kept only while the table is as it was then.
    const size_t before =
        resolved.items.size() == resolved.handles.size() ? std::min(resolved.handles.size(), count) : 0;
    // Both resizes may throw, so they come before the reader count is raised: a constructor that
    // throws gets no destructor call to lower it. If only the second fails, the sizes differ and
    // the next reading keeps nothing.
    resolved.handles.resize(count);
    resolved.items.resize(count);
    platform::CriticalSectionLock lock(table.m_cs);
    // After a reading of 3 handles, one of 5 in an unchanged table compares the first 3 and looks
    // up the last 2; a changed generation looks up all 5.
    const size_t kept = resolved.generation == table.m_generation ? before : 0;
    for (size_t i = 0; i < count; ++i) {
        if (i < kept && resolved.handles[i] == handles[i]) continue;
        resolved.handles[i] = handles[i];
        resolved.items[i] = table.FindLocked(handles[i]);
    }
    resolved.generation = table.m_generation;
    ++table.m_readers;
}

LiveItemTable::Reading::~Reading() {
    platform::CriticalSectionLock lock(m_table.m_cs);
    --m_table.m_readers;
}

platform::ComPtr<IOpcItem> LiveItemTable::FindByServer(const COPCGroup* group, OPCHANDLE serverHandle) const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    auto it = m_entries.find(Key(group, serverHandle));
    return it != m_entries.end() ? it->second.item : nullptr;
}

size_t LiveItemTable::Size() const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    return m_entries.size();
}

}  // namespace opc
