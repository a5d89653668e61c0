// One connected OPC DA 2.0 server: its IOPCServer interface, the three sinks
// through which it calls back (the data callback with its worker thread, the
// server-event sink and the shutdown sink), the groups by update rate, and the
// table of the items that those groups have in the server.
//
// Every operation runs on the data source's thread, the one that created the
// wrapper and obtained the server: proxies work only there.
//
// A connection, as the data source makes it: Create with its hidden window,
// SetHost, SetServer with the created object (a failure means it is no OPC
// server: delete the wrapper and fail the connect); Advise on activation,
// Unadvise on deactivation; items go in through GetGroup and the group's
// AddItem(s), which make them live for the data callback. To disconnect:
// DetachCallback, take the items out of their groups, then delete the wrapper.
#pragma once
#include <windows.h>
#include <list>
#include <memory>

#include "COPCGroup.h"
#include "CRyOPCCallback.h"
#include "CRyServerEvents.h"
#include "CRyShutdown.h"
#include "IOpcClientHost.h"
#include "LiveItemTable.h"
#include "OpcDa.h"
#include "OpcTime.h"
#include "ServerClock.h"
#include "platform/ComPtr.h"

namespace opc {

class CRyOPCServer {
public:
    using GroupList = std::list<std::unique_ptr<COPCGroup>>;

    // A wrapper whose sinks post to window; fails (and makes nothing) when a sink
    // or the worker thread cannot be created.
    static HRESULT Create(HWND window, std::unique_ptr<CRyOPCServer>& server) noexcept;
    virtual ~CRyOPCServer();
    CRyOPCServer(const CRyOPCServer&) = delete;
    CRyOPCServer& operator=(const CRyOPCServer&) = delete;

    // The data source whose items, events and notice queue the sinks serve.
    void SetHost(IOpcClientHost* host) noexcept;
    // The first step of a disconnection: from now on the callbacks do nothing,
    // records not yet applied are discarded, and the host is no longer called by
    // the data callback once this returns. The server-level sinks stay attached
    // until the wrapper goes.
    void DetachCallback() noexcept;

    // Attaches the created object, which must be an OPC DA server: S_OK (also for
    // the very server already held), the failure of asking it for IOPCServer, or
    // E_UNEXPECTED when another server is held.
    HRESULT SetServer(IUnknown* server) noexcept;
    int ReleaseServer() noexcept;
    int CheckDriverHost() noexcept;

    // The groups' data callbacks and, once, the server-event and shutdown sinks.
    // S_OK, the failure of asking the server for IConnectionPointContainer (then
    // nothing is marked advised), or the failure of a sink's Advise (that sink is
    // advised again by the next Advise).
    HRESULT Advise() noexcept;
    // The server-level sinks only; the groups stay advised until they go.
    HRESULT Unadvise() noexcept;
    int Disconnect() noexcept;

    COPCGroup* FindGroup(DWORD updateRate) const noexcept;
    // Finds or creates the group of the rate; null when it cannot be created.
    COPCGroup* GetGroup(DWORD updateRate) noexcept;
    int RemoveGroup(COPCGroup* group) noexcept;
    int RemoveAllGroups() noexcept;

    // The server's current time (UTC), for the items' write stamps: from what the
    // server last told of its clock (its status, or its newest data change) plus
    // the local time since; one GetStatus while it has told nothing; this
    // computer's clock when the server gives none. Data-source thread only.
    UtcTime GetServerTime() noexcept;
    // What the server told of its clock: its status, or the newest time stamp
    // of a data change (any thread).
    ServerClock& Clock() noexcept { return m_clock; }
    // One status request (the refresh timer's look at a server that may have died);
    // its result. E_UNEXPECTED without a server.
    HRESULT ProbeStatus() noexcept;

    // Every call to the server and its groups passes its result here: the first
    // one that says the server or the connection is gone marks this connection
    // lost and tells the data source's thread (through the shutdown sink's host
    // and window). Returns hr.
    HRESULT NoteCallResult(HRESULT hr) noexcept;
    // A call found the server gone; nothing more is asked of it.
    bool IsServerLost() const noexcept { return m_bServerLost; }

    IOPCServer* OPCServer() const noexcept { return m_pOPCServer.get(); }
    BOOL IsDriverHost() const noexcept { return m_bDriverHost; }
    BOOL IsAdvised() const noexcept { return m_bAdvised; }
    CRyOPCCallback* Callback() const noexcept { return m_pCallback.get(); }
    CRyServerEvents* ServerEvents() const noexcept { return m_pServerEvents.get(); }
    CRyShutdown* Shutdown() const noexcept { return m_pShutdown.get(); }
    // In creation order; the batch, refresh and activation passes walk it.
    const GroupList& Groups() const noexcept { return m_groups; }
    LiveItemTable& Items() noexcept { return m_items; }

private:
    CRyOPCServer() = default;
    HRESULT AdviseSink(IConnectionPointContainer* container, REFIID point, IUnknown* sink, DWORD& cookie,
                       bool& advised) noexcept;
    void UnadviseSink(IConnectionPointContainer* container, REFIID point, DWORD cookie, bool& advised) noexcept;

    BOOL m_bDriverHost = FALSE;
    DWORD m_dwServerEventsCookie = 0;
    DWORD m_dwShutdownCookie = 0;
    bool m_bServerEventsAdvised = false;
    bool m_bShutdownAdvised = false;
    platform::ComPtr<platform::ComObject<CRyOPCCallback>> m_pCallback;
    platform::ComPtr<platform::ComObject<CRyServerEvents>> m_pServerEvents;
    platform::ComPtr<platform::ComObject<CRyShutdown>> m_pShutdown;
    BOOL m_bAdvised = FALSE;
    bool m_bServerLost = false;  // the data source's thread only
    platform::ComPtr<IOPCServer> m_pOPCServer;
    ServerClock m_clock;
    // Before the groups: a group's destruction takes its items out of the table.
    LiveItemTable m_items;
    GroupList m_groups;
};

}  // namespace opc
