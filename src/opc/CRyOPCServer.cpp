/*
 * Ties one server's lifetime to its sinks, groups and clock. Create builds the sinks before any
 * server is known, SetServer then stores the interface, and Advise hooks the sinks to the server's
 * connection points. Results of status calls pass through NoteCallResult, which latches
 * m_bServerLost; after that Unadvise and GetServerTime make no more calls to the server. Teardown
 * runs the other way: groups, connection points, then the server pointer, with the callback's
 * worker stopped and detached last.
 */
#include "CRyOPCServer.h"

#include <ocidl.h>
#include <new>

#include "DriverInterfaces.h"
#include "ServerGone.h"
#include "TaskMem.h"
#include "platform/HResult.h"

namespace opc {

namespace {

template <class T>
HRESULT CreateSink(platform::ComPtr<platform::ComObject<T>>& sink) noexcept {
    // `sink` is assigned only on success, so a failed creation leaves it empty and the
    // destructor's null checks skip it.
    platform::ComObject<T>* created = nullptr;
    RETURN_IF_FAILED(platform::ComObject<T>::CreateInstance(&created));
    sink = created;
    return S_OK;
}

}  // namespace

HRESULT CRyOPCServer::Create(HWND window, std::unique_ptr<CRyOPCServer>& server) noexcept {
    // Cleared first, so the caller holds null after any failure, not an earlier wrapper.
    server.reset();
    std::unique_ptr<CRyOPCServer> created(new (std::nothrow) CRyOPCServer());
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, created);
    // The callback starts its worker thread; the wrapper does not go on with a
    // missing sink (the destructor undoes what was made).
    RETURN_IF_FAILED(CreateSink(created->m_pCallback));
    RETURN_IF_FAILED(CreateSink(created->m_pServerEvents));
    RETURN_IF_FAILED(CreateSink(created->m_pShutdown));
    // The callback keeps a plain pointer to the wrapper, not a reference. It is set once all three
    // sinks exist, and the destructor clears it before anything else goes.
    created->m_pCallback->SetServer(created.get());
    created->m_pCallback->SetWindow(window);
    created->m_pServerEvents->SetWindow(window);
    created->m_pShutdown->SetWindow(window);
    server = std::move(created);
    return S_OK;
}

CRyOPCServer::~CRyOPCServer() {
    // From here on the server's calls into the callback do nothing.
    if (m_pCallback) m_pCallback->SetServer(nullptr);
    Disconnect();
    if (m_pServerEvents) m_pServerEvents->SetHost(nullptr);
    if (m_pShutdown) m_pShutdown->SetHost(nullptr);
    if (m_pCallback) {
        // Records already queued are applied while the host is still there; then
        // the host is let go for good, whatever the worker is doing.
        m_pCallback->StopThread();
        // StopThread gives up after 1000 ms, so the worker may still be applying a record. Records
        // point straight at m_items and m_clock, so Detach must have returned before these members
        // are destroyed.
        m_pCallback->Detach();
    }
}

void CRyOPCServer::SetHost(IOpcClientHost* host) noexcept {
    if (m_pCallback) m_pCallback->SetHost(host);
    if (m_pServerEvents) m_pServerEvents->SetHost(host);
    if (m_pShutdown) m_pShutdown->SetHost(host);
}

void CRyOPCServer::DetachCallback() noexcept {
    if (m_pCallback) m_pCallback->Detach();
}

HRESULT CRyOPCServer::SetServer(IUnknown* server) noexcept {
    HRESULT hr = S_OK;
    if (!server) {
        hr = E_POINTER;
    } else if (!m_pOPCServer) {
        hr = server->QueryInterface(IID_IOPCServer, m_pOPCServer.put_void());
        if (FAILED(hr)) m_pOPCServer.reset();
    } else if (!platform::SameObject(server, m_pOPCServer.get())) {
        hr = E_UNEXPECTED;
    }
    // Runs on failure too, so the flag matches whatever server is held now.
    CheckDriverHost();
    return hr;
}

int CRyOPCServer::ReleaseServer() noexcept {
    m_pOPCServer.reset();
    // The readings belong to the server just released and must not date writes to another one.
    m_clock.Forget();
    CheckDriverHost();
    return 1;
}

int CRyOPCServer::CheckDriverHost() noexcept {
    platform::ComPtr<IDriverHost> driverHost;
    m_bDriverHost = m_pOPCServer && SUCCEEDED(m_pOPCServer->QueryInterface(IID_IDriverHost, driverHost.put_void())) &&
                    driverHost;
    return 0;
}

// S_OK also covers a sink already advised and a server that lacks the connection point; only
// `advised` tells whether the cookie is valid.
HRESULT CRyOPCServer::AdviseSink(IConnectionPointContainer* container, REFIID point, IUnknown* sink, DWORD& cookie,
                                 bool& advised) noexcept {
    if (advised) return S_OK;
    platform::ComPtr<IConnectionPoint> cp;
    if (FAILED(container->FindConnectionPoint(point, cp.put())) || !cp) return S_OK;  // not offered
    DWORD newCookie = 0;
    RETURN_IF_FAILED(cp->Advise(sink, &newCookie));
    cookie = newCookie;
    advised = true;
    return S_OK;
}

void CRyOPCServer::UnadviseSink(IConnectionPointContainer* container, REFIID point, DWORD cookie,
                                bool& advised) noexcept {
    if (!advised) return;
    // Cleared whatever the calls below return, so a cookie is used for one Unadvise at most.
    advised = false;
    platform::ComPtr<IConnectionPoint> cp;
    if (SUCCEEDED(container->FindConnectionPoint(point, cp.put())) && cp) cp->Unadvise(cookie);
}

HRESULT CRyOPCServer::Advise() noexcept {
    CheckDriverHost();
    // The groups' results are not looked at, so one failing group does not keep the others or the
    // server-level sinks from being advised.
    for (const auto& group : m_groups) group->Advise();
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_pOPCServer);
    platform::ComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(m_pOPCServer->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    RETURN_HR_IF_NULL(E_NOINTERFACE, container);
    const HRESULT events = AdviseSink(container.get(), IID_IRYServerEvents,
                                      static_cast<IRYServerEvents*>(m_pServerEvents.get()), m_dwServerEventsCookie,
                                      m_bServerEventsAdvised);
    // Tried even when the first sink failed. If events gives E_FAIL and shutdown S_OK, the result
    // is E_FAIL with the shutdown sink connected, and the next Advise retries the events alone.
    const HRESULT shutdown = AdviseSink(container.get(), IID_IOPCShutdown,
                                        static_cast<IOPCShutdown*>(m_pShutdown.get()), m_dwShutdownCookie,
                                        m_bShutdownAdvised);
    // Set even after a sink failed, since Unadvise does nothing without it and the other sink may
    // be connected.
    m_bAdvised = TRUE;
    return FAILED(events) ? events : shutdown;
}

HRESULT CRyOPCServer::Unadvise() noexcept {
    if (m_bAdvised && m_pOPCServer && !m_bServerLost) {
        platform::ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(m_pOPCServer->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
            container) {
            UnadviseSink(container.get(), IID_IRYServerEvents, m_dwServerEventsCookie, m_bServerEventsAdvised);
            UnadviseSink(container.get(), IID_IOPCShutdown, m_dwShutdownCookie, m_bShutdownAdvised);
        }
    }
    // A server that cannot be reached any more holds its references until it goes.
    m_bServerEventsAdvised = m_bShutdownAdvised = false;
    m_bAdvised = FALSE;
    return S_OK;
}

int CRyOPCServer::Disconnect() noexcept {
    RemoveAllGroups();
    // Needs m_pOPCServer to reach the connection points, so it comes before ReleaseServer.
    Unadvise();
    ReleaseServer();
    return 0;
}

COPCGroup* CRyOPCServer::FindGroup(DWORD updateRate) const noexcept {
    for (const auto& group : m_groups)
        if (group->UpdateRate() == updateRate) return group.get();
    return nullptr;
}

// The rate must match exactly. The list owns the group; the returned pointer is good until
// RemoveGroup or RemoveAllGroups.
COPCGroup* CRyOPCServer::GetGroup(DWORD updateRate) noexcept {
    if (COPCGroup* found = FindGroup(updateRate)) return found;
    std::unique_ptr<COPCGroup> group;
    if (FAILED(COPCGroup::Create(*this, updateRate, group))) return nullptr;
    try {
        m_groups.push_back(std::move(group));
    } catch (const std::bad_alloc&) {
        return nullptr;  // the group leaves the server again
    }
    return m_groups.back().get();
}

// A pointer that is not in the list, null included, is ignored.
int CRyOPCServer::RemoveGroup(COPCGroup* group) noexcept {
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->get() != group) continue;
        // Out of the list first: the group's destruction may reach back here.
        std::unique_ptr<COPCGroup> removed = std::move(*it);
        m_groups.erase(it);
        removed.reset();
        break;
    }
    return 0;
}

int CRyOPCServer::RemoveAllGroups() noexcept {
    // A group's deletion cannot fail, so every group goes, and with it the
    // server's references on the callback.
    while (!m_groups.empty()) RemoveGroup(m_groups.front().get());
    // The front is read afresh on each pass, so no iterator is held while a group's destruction
    // reaches back into the list.
    return 0;
}

UtcTime CRyOPCServer::GetServerTime() noexcept {
    UtcTime now = 0;
    if (m_clock.Now(&now)) return now;
    if (m_pOPCServer && !m_bServerLost) {
        ServerStatus status;
        // A status whose time is zero counts as no answer and falls through to the local clock.
        if (SUCCEEDED(NoteCallResult(m_pOPCServer->GetStatus(status.put()))) && status &&
            ToUtcTime(status->ftCurrentTime)) {
            // Later calls can now be answered from m_clock without a round trip to the server.
            m_clock.SetFromStatus(ToUtcTime(status->ftCurrentTime));
            return ToUtcTime(status->ftCurrentTime);
        }
    }
    // Not stored in m_clock, so local time is never kept as the server's.
    return UtcNow();
}

HRESULT CRyOPCServer::ProbeStatus() noexcept {
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_pOPCServer);
    ServerStatus status;
    const HRESULT hr = NoteCallResult(platform::ComBoundary([&] { return m_pOPCServer->GetStatus(status.put()); }));
    // Every successful probe sets the clock anew, even if it already had a reading.
    if (hr == S_OK && status) m_clock.SetFromStatus(ToUtcTime(status->ftCurrentTime));
    return hr;
}

HRESULT CRyOPCServer::NoteCallResult(HRESULT hr) noexcept {
    if (m_bServerLost || !IsServerGone(hr)) return hr;
    // Set before the report, so further failures, even ones met during it, do not report again. It
    // stays set for the wrapper's life.
    m_bServerLost = true;
    if (m_pShutdown) m_pShutdown->ReportServerLost();
    return hr;
}

}  // namespace opc
