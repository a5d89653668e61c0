// The connection's table of live items: every item that a group of the
// connection has in the server, under its group and server handle, with the
// client handle the server calls it by. The data callback turns client handles
// into items only through this table, so a stale handle (an item removed
// meanwhile) or a forged one finds nothing. Entries hold counted references.
// Safe on any thread.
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
    // The live item of each client handle, in one look at the table: items[i]
    // for handles[i], null where there is none. Throws std::bad_alloc.
    void FindAll(const std::vector<OPCHANDLE>& handles, std::vector<platform::ComPtr<IOpcItem>>& items) const;
    // The item group holds under serverHandle; null when there is none.
    platform::ComPtr<IOpcItem> FindByServer(const COPCGroup* group, OPCHANDLE serverHandle) const noexcept;
    size_t Size() const noexcept;

private:
    using Key = std::pair<const COPCGroup*, OPCHANDLE>;
    struct Entry {
        OPCHANDLE clientHandle;
        platform::ComPtr<IOpcItem> item;
    };
    // Takes the entry out (m_cs held); the caller releases it after unlocking,
    // since an item's last release may come back here.
    void EraseLocked(std::map<Key, Entry>::iterator it, std::vector<platform::ComPtr<IOpcItem>>& released);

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
};

}  // namespace opc
