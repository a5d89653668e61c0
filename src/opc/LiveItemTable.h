// The connection's table of live items: every item that a group of the
// connection has in the server, under its group and server handle, with the
// client handle the server calls it by. The data callback turns client handles
// into items only through this table, so a stale handle (an item removed
// meanwhile) or a forged one finds nothing. Entries hold counted references.
// Safe on any thread.
//
// The worker reads a record's items through a Reading, which counts no
// references: while one lasts, an item taken out of the table stays alive
// (the table's next change after the reading lets it go, on the changing
// thread), and what a reading resolved is kept for the next record of the same
// handles as long as the table has not changed.
#pragma once
#include <windows.h>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IOpcItem.h"
#include "OpcDa.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"

namespace opc {

class COPCGroup;

class LiveItemTable {
public:
    LiveItemTable() = default;
    LiveItemTable(const LiveItemTable&) = delete;
    LiveItemTable& operator=(const LiveItemTable&) = delete;

    // Records that group holds item under serverHandle; an entry of the same
    // group and server handle is replaced. E_OUTOFMEMORY leaves the table as it was.
    HRESULT Add(const COPCGroup* group, OPCHANDLE serverHandle, OPCHANDLE clientHandle, IOpcItem* item) noexcept;
    void Remove(const COPCGroup* group, OPCHANDLE serverHandle) noexcept;
    // An item on its way into the server, found by its client handle while its add
    // is in progress: a server may report an item before AddItems returns.
    HRESULT AddPending(OPCHANDLE clientHandle, IOpcItem* item) noexcept;
    void RemovePending(OPCHANDLE clientHandle, IOpcItem* item) noexcept;
    void RemoveGroup(const COPCGroup* group) noexcept;
    void Clear() noexcept;

    // The live item the server calls clientHandle; null when there is none.
    platform::ComPtr<IOpcItem> Find(OPCHANDLE clientHandle) const noexcept;

    // The items of a sequence of client handles as the table had them, kept by
    // the reader from one reading to the next (servers send a group's handles in
    // the same order every time).
    struct ResolvedHandles {
        ULONGLONG generation = 0;  // of the table when resolved; 0: never
        std::vector<OPCHANDLE> handles;
        std::vector<IOpcItem*> items;  // not counted: valid while a Reading lasts
    };
    // The live items of handles, null where there is none: resolved is brought up
    // to them (entries already right, in an unchanged table, are not looked up
    // again) and its items stay alive until the Reading ends. Throws std::bad_alloc.
    class Reading {
    public:
        Reading(const LiveItemTable& table, const std::vector<OPCHANDLE>& handles, ResolvedHandles& resolved);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        IOpcItem* operator[](size_t i) const noexcept { return m_items[i]; }

    private:
        const LiveItemTable& m_table;
        const std::vector<IOpcItem*>& m_items;
    };
    // The item group holds under serverHandle; null when there is none.
    platform::ComPtr<IOpcItem> FindByServer(const COPCGroup* group, OPCHANDLE serverHandle) const noexcept;
    size_t Size() const noexcept;

private:
    using Key = std::pair<const COPCGroup*, OPCHANDLE>;
    struct Entry {
        OPCHANDLE clientHandle;
        platform::ComPtr<IOpcItem> item;
    };
    class Change;
    // Takes the entry out within change.
    void EraseLocked(std::map<Key, Entry>::iterator it, Change& change);

    // The index by client handle names the entry and its item (held by the entry).
    struct ClientEntry {
        Key key;
        IOpcItem* item;
    };
    // The item of clientHandle, not counted; m_cs held.
    IOpcItem* FindLocked(OPCHANDLE clientHandle) const noexcept;

    mutable platform::CriticalSection m_cs;
    std::map<Key, Entry> m_entries;
    std::unordered_multimap<OPCHANDLE, ClientEntry> m_byClient;
    std::unordered_multimap<OPCHANDLE, platform::ComPtr<IOpcItem>> m_pending;
    // Under m_cs: counts every change; the readings in progress, and the items
    // taken out while one was.
    ULONGLONG m_generation = 1;
    mutable ULONG m_readers = 0;
    std::vector<platform::ComPtr<IOpcItem>> m_retired;
};

}  // namespace opc
