// The client sinks advised on one connection point. Each is kept in the global
// interface table, so whichever thread calls it (the server's own thread, as a
// rule) gets a pointer valid in its apartment and the call reaches the client in
// the apartment that advised it.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <olectl.h>  // CONNECT_E_*
#include <utility>
#include <vector>

#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"

namespace opcsim {

class SinkList {
public:
    // limit: how many sinks may be connected at once (0: any number).
    SinkList(REFIID iid, size_t limit) noexcept
        : m_iid(iid), m_limit(limit), m_noLookups(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    ~SinkList() {
        Clear();
        if (m_noLookups) CloseHandle(m_noLookups);
    }
    SinkList(const SinkList&) = delete;
    SinkList& operator=(const SinkList&) = delete;

    const IID& Iid() const noexcept { return m_iid; }

    // The sink must answer the list's interface (CONNECT_E_CANNOTCONNECT);
    // CONNECT_E_ADVISELIMIT when the list is full.
    HRESULT Add(IUnknown* sink, DWORD* cookie);
    // CONNECT_E_NOCONNECTION for an unknown cookie.
    HRESULT Remove(DWORD cookie);
    void Clear() noexcept;
    size_t Count() const noexcept;

    // The connected sinks, each as the list's interface for the calling thread,
    // in advise order.
    std::vector<std::pair<DWORD, platform::ComPtr<IUnknown>>> Fetch() const;

    // Calls call(Itf*) on every connected sink; returns how many were reached.
    template <class Itf, class Call>
    size_t ForEach(Call&& call) const {
        auto sinks = Fetch();
        for (auto& sink : sinks) call(static_cast<Itf*>(sink.second.get()));
        return sinks.size();
    }

private:
    struct Entry {
        DWORD cookie;
        DWORD gitCookie;
    };
    const IID m_iid;
    const size_t m_limit;
    // Waits (serving COM calls) until no Fetch is unmarshalling a sink.
    void WaitForLookups() const noexcept;

    mutable platform::CriticalSection m_cs;
    std::vector<Entry> m_entries;
    mutable int m_lookups = 0;    // Fetch calls unmarshalling sinks, under m_cs
    HANDLE m_noLookups;           // set while m_lookups is 0
    DWORD m_lastCookie = 0;
};

}  // namespace opcsim
