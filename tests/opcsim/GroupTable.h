// The groups of one server object: unique names, server handles, creation,
// removal, and the end of them all when the server object goes.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "GroupState.h"
#include "SimRuntime.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"

namespace opcsim {

class GroupTable : public std::enable_shared_from_this<GroupTable> {
public:
    explicit GroupTable(std::shared_ptr<SimRuntime> runtime) noexcept : m_runtime(std::move(runtime)) {}
    GroupTable(const GroupTable&) = delete;
    GroupTable& operator=(const GroupTable&) = delete;

    // Makes a group (an empty name gets a generated one) and answers iid on it.
    // OPC_E_DUPLICATENAME for a name in use; OPC_S_UNSUPPORTEDRATE when the rate
    // was revised. copyFrom, when given, lends the new group its items.
    HRESULT Create(GroupSettings settings, REFIID iid, void** out, OPCHANDLE* serverHandle, DWORD* revisedRate,
                   const GroupState* copyFrom = nullptr);
    HRESULT FindByName(const wchar_t* name, REFIID iid, void** out);
    std::shared_ptr<GroupState> StateByName(const std::wstring& name);
    // E_INVALIDARG for an unknown handle. Without force a group the client
    // still holds leaves the server but works on until released (OPC_S_INUSE).
    HRESULT Remove(OPCHANDLE serverHandle, BOOL force);
    HRESULT Rename(GroupState& group, const wchar_t* name);

    size_t Count();
    std::vector<platform::ComPtr<IUnknown>> Objects();
    std::vector<std::wstring> Names();

    // The server object is going: every group retires.
    void RemoveAll();

private:
    struct Entry {
        OPCHANDLE handle;
        platform::ComPtr<IUnknown> object;
        std::shared_ptr<GroupState> state;
    };
    bool NameInUse(const std::wstring& name, const GroupState* except) const;  // m_cs held

    const std::shared_ptr<SimRuntime> m_runtime;
    platform::CriticalSection m_cs;
    std::vector<Entry> m_entries;  // in creation order
    OPCHANDLE m_lastHandle = 0;
    unsigned m_lastGeneratedName = 0;
};

}  // namespace opcsim
