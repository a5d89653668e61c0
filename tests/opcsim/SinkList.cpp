#include "SinkList.h"

#include <algorithm>

#include "platform/HResult.h"

namespace opcsim {

namespace {

platform::ComPtr<IGlobalInterfaceTable> GlobalInterfaceTable() {
    platform::ComPtr<IGlobalInterfaceTable> git;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     git.put_void());
    return git;
}

}  // namespace

HRESULT SinkList::Add(IUnknown* sink, DWORD* cookie) {
    RETURN_HR_IF_NULL(E_POINTER, cookie);
    *cookie = 0;
    RETURN_HR_IF_NULL(E_POINTER, sink);
    platform::ComPtr<IUnknown> typed;
    RETURN_HR_IF(CONNECT_E_CANNOTCONNECT, FAILED(sink->QueryInterface(m_iid, typed.put_void())) || !typed);
    {
        platform::CriticalSectionLock lock(m_cs);
        RETURN_HR_IF(CONNECT_E_ADVISELIMIT, m_limit != 0 && m_entries.size() >= m_limit);
    }
    platform::ComPtr<IGlobalInterfaceTable> git = GlobalInterfaceTable();
    RETURN_HR_IF_NULL(E_UNEXPECTED, git);
    DWORD gitCookie = 0;
    RETURN_IF_FAILED(git->RegisterInterfaceInGlobal(typed.get(), m_iid, &gitCookie));

    platform::CriticalSectionLock lock(m_cs);
    if (m_limit != 0 && m_entries.size() >= m_limit) {
        git->RevokeInterfaceFromGlobal(gitCookie);
        return CONNECT_E_ADVISELIMIT;
    }
    if (++m_lastCookie == 0) ++m_lastCookie;
    m_entries.push_back(Entry{m_lastCookie, gitCookie});
    *cookie = m_lastCookie;
    return S_OK;
}

HRESULT SinkList::Remove(DWORD cookie) {
    DWORD gitCookie;
    {
        platform::CriticalSectionLock lock(m_cs);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.cookie == cookie; });
        RETURN_HR_IF(CONNECT_E_NOCONNECTION, it == m_entries.end());
        gitCookie = it->gitCookie;
        m_entries.erase(it);
    }
    WaitForLookups();
    // Revoking releases the sink, which may call back into the server.
    if (auto git = GlobalInterfaceTable()) git->RevokeInterfaceFromGlobal(gitCookie);
    return S_OK;
}

void SinkList::Clear() noexcept {
    std::vector<Entry> entries;
    {
        platform::CriticalSectionLock lock(m_cs);
        entries.swap(m_entries);
    }
    if (entries.empty()) return;
    WaitForLookups();
    if (auto git = GlobalInterfaceTable())
        for (const Entry& e : entries) git->RevokeInterfaceFromGlobal(e.gitCookie);
}

size_t SinkList::Count() const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    return m_entries.size();
}

std::vector<std::pair<DWORD, platform::ComPtr<IUnknown>>> SinkList::Fetch() const {
    std::vector<std::pair<DWORD, platform::ComPtr<IUnknown>>> sinks;
    std::vector<Entry> entries;
    {
        platform::CriticalSectionLock lock(m_cs);
        if (m_entries.empty()) return sinks;
        entries = m_entries;
        if (m_lookups++ == 0) ResetEvent(m_noLookups);
    }
    if (platform::ComPtr<IGlobalInterfaceTable> git = GlobalInterfaceTable()) {
        for (const Entry& e : entries) {
            platform::ComPtr<IUnknown> sink;
            // A sink revoked meanwhile is no longer there to call.
            if (SUCCEEDED(git->GetInterfaceFromGlobal(e.gitCookie, m_iid, sink.put_void())) && sink)
                sinks.emplace_back(e.cookie, std::move(sink));
        }
    }
    platform::CriticalSectionLock lock(m_cs);
    if (--m_lookups == 0) SetEvent(m_noLookups);
    return sinks;
}

void SinkList::WaitForLookups() const noexcept {
    // A client disconnects its sink once Unadvise has returned, and Wine's
    // unmarshalling of an entry whose object is disconnected meanwhile reads
    // freed memory: an entry is revoked only when no lookup is under way. The
    // lookup may need a call into the waiting thread's apartment, hence a wait
    // that serves calls.
    if (!m_noLookups) return;
    DWORD index = 0;
    CoWaitForMultipleHandles(0, INFINITE, 1, const_cast<HANDLE*>(&m_noLookups), &index);
}

}  // namespace opcsim
