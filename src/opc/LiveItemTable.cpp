#include "LiveItemTable.h"

#include <new>

namespace opc {

void LiveItemTable::EraseLocked(std::map<Key, Entry>::iterator it,
                                std::vector<platform::ComPtr<IOpcItem>>& released) {
    auto range = m_byClient.equal_range(it->second.clientHandle);
    for (auto c = range.first; c != range.second; ++c) {
        if (c->second.key == it->first) {
            m_byClient.erase(c);
            break;
        }
    }
    released.push_back(std::move(it->second.item));
    m_entries.erase(it);
}

HRESULT LiveItemTable::Add(const COPCGroup* group, OPCHANDLE serverHandle, OPCHANDLE clientHandle,
                           IOpcItem* item) noexcept {
    if (!item) return E_POINTER;
    std::vector<platform::ComPtr<IOpcItem>> released;
    try {
        released.reserve(1);
        platform::CriticalSectionLock lock(m_cs);
        const Key key(group, serverHandle);
        auto existing = m_entries.find(key);
        if (existing != m_entries.end()) EraseLocked(existing, released);
        auto index = m_byClient.emplace(clientHandle, ClientEntry{key, item});
        try {
            m_entries.emplace(key, Entry{clientHandle, platform::ComPtr<IOpcItem>(item)});
        } catch (...) {
            m_byClient.erase(index);
            throw;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void LiveItemTable::Remove(const COPCGroup* group, OPCHANDLE serverHandle) noexcept {
    std::vector<platform::ComPtr<IOpcItem>> released;
    try {
        released.reserve(1);
    } catch (const std::bad_alloc&) {
        return;  // keeps the entry: an item stays alive rather than dangling
    }
    platform::CriticalSectionLock lock(m_cs);
    auto it = m_entries.find(Key(group, serverHandle));
    if (it != m_entries.end()) EraseLocked(it, released);
}

HRESULT LiveItemTable::AddPending(OPCHANDLE clientHandle, IOpcItem* item) noexcept {
    if (!item) return E_POINTER;
    try {
        platform::CriticalSectionLock lock(m_cs);
        m_pending.emplace(clientHandle, platform::ComPtr<IOpcItem>(item));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void LiveItemTable::RemovePending(OPCHANDLE clientHandle, IOpcItem* item) noexcept {
    platform::ComPtr<IOpcItem> released;
    platform::CriticalSectionLock lock(m_cs);
    auto range = m_pending.equal_range(clientHandle);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.get() != item) continue;
        released = std::move(it->second);
        m_pending.erase(it);
        break;
    }
}

void LiveItemTable::RemoveGroup(const COPCGroup* group) noexcept {
    std::vector<platform::ComPtr<IOpcItem>> released;
    try {
        platform::CriticalSectionLock lock(m_cs);
        auto it = m_entries.lower_bound(Key(group, 0));
        while (it != m_entries.end() && it->first.first == group) {
            released.reserve(released.size() + 1);
            EraseLocked(it++, released);
        }
    } catch (const std::bad_alloc&) {
        // What could not be taken out stays referenced, never freed while reachable.
    }
}

void LiveItemTable::Clear() noexcept {
    std::map<Key, Entry> entries;
    std::unordered_multimap<OPCHANDLE, platform::ComPtr<IOpcItem>> pending;
    platform::CriticalSectionLock lock(m_cs);
    m_byClient.clear();
    entries.swap(m_entries);
    pending.swap(m_pending);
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

void LiveItemTable::FindAll(const std::vector<OPCHANDLE>& handles,
                            std::vector<platform::ComPtr<IOpcItem>>& items) const {
    items.clear();
    items.resize(handles.size());
    platform::CriticalSectionLock lock(m_cs);
    for (size_t i = 0; i < handles.size(); ++i) items[i] = platform::ComPtr<IOpcItem>(FindLocked(handles[i]));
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
