/*
 * Creates, finds, renames and removes a server's groups. Each entry pairs a group's COM object
 * with its state, and names are read from the state, so the table keeps no copy that a rename
 * could leave stale. m_cs guards the entries and both counters; the public methods take it
 * themselves, while NameInUse counts on its caller holding it. Groups are started and retired only
 * after the lock is released.
 */
#include "GroupTable.h"

#include <algorithm>

#include "SimGroup.h"
#include "platform/ComObject.h"
#include "platform/HResult.h"

namespace opcsim {

// The comparison is exact and case-sensitive. Leaving out except lets a group be renamed to the
// name it already has without colliding with itself.
bool GroupTable::NameInUse(const std::wstring& name, const GroupState* except) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.state.get() != except && e.state->Settings().name == name;
    });
}

HRESULT GroupTable::Create(GroupSettings settings, REFIID iid, void** out, OPCHANDLE* serverHandle,
                           DWORD* revisedRate, const GroupState* copyFrom) {
    const DWORD requestedRate = settings.updateRate;
    settings.updateRate = ReviseUpdateRate(requestedRate, m_runtime->Options().MinUpdateRate());
    std::shared_ptr<GroupState> state;
    platform::ComPtr<IUnknown> object;
    {
        platform::CriticalSectionLock lock(m_cs);
        if (settings.name.empty()) {
            // Steps past names already taken: with the counter at 0 and a client's own "Group1" in
            // the table, the loop tries "Group1" and settles on "Group2". The counter only rises,
            // so removing a group does not free its generated name.
            do settings.name = L"Group" + std::to_wstring(++m_lastGeneratedName);
            while (NameInUse(settings.name, nullptr));
        }
        RETURN_HR_IF(OPC_E_DUPLICATENAME, NameInUse(settings.name, nullptr));
        // m_lastHandle moves on only once the entry is stored, so a failed creation uses up no
        // handle. The first group gets 1.
        const OPCHANDLE handle = m_lastHandle + 1;
        state = std::make_shared<GroupState>(m_runtime, handle, std::move(settings));
        if (copyFrom) copyFrom->CopyItemsTo(*state);
        platform::ComObject<SimGroup>* group = nullptr;
        RETURN_IF_FAILED(platform::ComObject<SimGroup>::CreateInstance(&group, state, weak_from_this()));
        object = static_cast<IOPCItemMgt*>(group);
        RETURN_IF_FAILED(object->QueryInterface(iid, out));
        m_entries.push_back(Entry{handle, object, state});
        m_lastHandle = handle;
    }
    state->StartUpdates();
    *serverHandle = state->ServerHandle();
    *revisedRate = state->Settings().updateRate;
    return *revisedRate == requestedRate ? S_OK : OPC_S_UNSUPPORTEDRATE;
}

HRESULT GroupTable::FindByName(const wchar_t* name, REFIID iid, void** out) {
    platform::ComPtr<IUnknown> object;
    {
        // The reference taken under the lock keeps the group alive afterwards, so QueryInterface
        // can run without holding up the table.
        platform::CriticalSectionLock lock(m_cs);
        for (const Entry& e : m_entries)
            if (e.state->Settings().name == name) object = e.object;
    }
    RETURN_HR_IF_NULL(E_INVALIDARG, object);
    return object->QueryInterface(iid, out);
}

std::shared_ptr<GroupState> GroupTable::StateByName(const std::wstring& name) {
    platform::CriticalSectionLock lock(m_cs);
    for (const Entry& e : m_entries)
        if (e.state->Settings().name == name) return e.state;
    return nullptr;
}

HRESULT GroupTable::Remove(OPCHANDLE serverHandle, BOOL force) {
    // Declared outside the locked block so that the table's reference is dropped after the lock is
    // released.
    Entry removed;
    {
        platform::CriticalSectionLock lock(m_cs);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry& e) { return e.handle == serverHandle; });
        RETURN_HR_IF(E_INVALIDARG, it == m_entries.end());
        removed = std::move(*it);
        m_entries.erase(it);
    }
    // Besides the reference held here, does anyone (the client) hold the group?
    removed.object->AddRef();
    // Release returns the count that is left: 1 means only removed holds the object, 2 or more
    // means someone else does too.
    const bool inUse = removed.object->Release() > 1;
    if (force || !inUse) {
        removed.state->Retire();
        return S_OK;
    }
    return OPC_S_INUSE;
}

HRESULT GroupTable::Rename(GroupState& group, const wchar_t* name) {
    RETURN_HR_IF(E_INVALIDARG, !name || !*name);
    platform::CriticalSectionLock lock(m_cs);
    RETURN_HR_IF(OPC_E_DUPLICATENAME, NameInUse(name, &group));
    group.SetName(name);
    return S_OK;
}

size_t GroupTable::Count() {
    platform::CriticalSectionLock lock(m_cs);
    return m_entries.size();
}

std::vector<platform::ComPtr<IUnknown>> GroupTable::Objects() {
    platform::CriticalSectionLock lock(m_cs);
    std::vector<platform::ComPtr<IUnknown>> objects;
    for (const Entry& e : m_entries) objects.push_back(e.object);
    return objects;
}

std::vector<std::wstring> GroupTable::Names() {
    platform::CriticalSectionLock lock(m_cs);
    std::vector<std::wstring> names;
    for (const Entry& e : m_entries) names.push_back(e.state->Settings().name);
    return names;
}

void GroupTable::RemoveAll() {
    std::vector<Entry> entries;
    {
        platform::CriticalSectionLock lock(m_cs);
        // The swap empties the table in one step, so other callers already find no groups while
        // these retire.
        entries.swap(m_entries);
    }
    for (Entry& e : entries) e.state->Retire();
    // The group objects go with the entries, outside the lock.
}

}  // namespace opcsim
