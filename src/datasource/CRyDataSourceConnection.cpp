// The data source's connection to its OPC server: creating the server on this
// computer or on ServerNode, wrapping it, binding the items, advising the sinks
// (activation), starting and stopping the driver, and tearing it all down; also
// the small probes of the server that the items use.
//
// Everything here runs on the data source's thread: the server's proxies work
// only in the apartment that obtained them.
#include "CRyDataSource.h"

#include <ocidl.h>

#include "CRyDataSourceItems.h"
#include "DataSourceText.h"
#include "DriverInterfaces.h"
#include "OpcDa.h"
#include "opc/CRyOPCServer.h"
#include "opc/TaskMem.h"
#include "platform/HResult.h"

namespace datasource {

using platform::ComBoundary;
using platform::ComPtr;

namespace {

// In-process, handler, local and remote: whatever the server's registration offers.
constexpr DWORD kServerContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                 CLSCTX_REMOTE_SERVER;

}  // namespace

// ---- holding the window's work -------------------------------------------------------------

CRyDataSource::WindowWorkHold::WindowWorkHold(CRyDataSource& dataSource) noexcept : m_dataSource(dataSource) {
    m_dataSource.BeginWindowHold();
}

CRyDataSource::WindowWorkHold::~WindowWorkHold() {
    if (--m_dataSource.m_nWindowHold == 0) m_dataSource.ResumeWindowWork();
}

// ---- connecting ------------------------------------------------------------------------------

HRESULT CRyDataSource::CreateLocalServer(IUnknown** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    CLSID clsid;
    RETURN_IF_FAILED(CLSIDFromProgID(m_bstrServerName.c_str(), &clsid));
    return CoCreateInstance(clsid, nullptr, kServerContext, IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT CRyDataSource::CreateRemoteServer(IUnknown** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    COSERVERINFO node{};
    node.pwszName = const_cast<LPWSTR>(m_bstrServerNode.c_str());

    // The OPC server list of that computer knows the ProgIDs registered there.
    MULTI_QI listQuery{&IID_IOPCServerList, nullptr, S_OK};
    HRESULT hr = CoCreateInstanceEx(CLSID_OpcServerList, nullptr, kServerContext, &node, 1, &listQuery);
    ComPtr<IOPCServerList> list;
    list.attach(static_cast<IOPCServerList*>(listQuery.pItf));
    RETURN_IF_FAILED(hr);
    RETURN_IF_FAILED(listQuery.hr);
    RETURN_HR_IF_NULL(E_FAIL, list);
    CLSID clsid;
    RETURN_IF_FAILED(list->CLSIDFromProgID(m_bstrServerName.c_str(), &clsid));

    MULTI_QI serverQuery{&IID_IOPCServer, nullptr, S_OK};
    hr = CoCreateInstanceEx(clsid, nullptr, kServerContext, &node, 1, &serverQuery);
    ComPtr<IOPCServer> server;
    server.attach(static_cast<IOPCServer*>(serverQuery.pItf));
    RETURN_IF_FAILED(hr);
    RETURN_IF_FAILED(serverQuery.hr);
    RETURN_HR_IF_NULL(E_FAIL, server);
    return server->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT CRyDataSource::ConnectServer() noexcept {
    if (m_bstrServerName.empty()) return S_OK;  // nothing to connect to
    if (m_bConnected) return S_OK;
    WindowWorkHold hold(*this);

    ComPtr<IUnknown> created;
    if (!m_bstrServerNode.empty()) {
        // However it failed on the way, the caller learns only that it did.
        if (FAILED(CreateRemoteServer(created.put()))) return E_FAIL;
    } else {
        RETURN_IF_FAILED(CreateLocalServer(created.put()));
    }

    std::unique_ptr<opc::CRyOPCServer> server;
    RETURN_IF_FAILED(opc::CRyOPCServer::Create(m_hMessageWnd, server));
    server->SetHost(&m_serverHost);
    // Only an OPC DA server will do: anything else is let go again (with the
    // wrapper) and the data source stays unconnected.
    RETURN_IF_FAILED(server->SetServer(created.get()));

    // A server without connection points is connected all the same; the caller
    // learns that its sinks cannot be advised.
    ComPtr<IConnectionPointContainer> points;
    const HRESULT pointsResult = created->QueryInterface(IID_IConnectionPointContainer, points.put_void());
    points.reset();

    m_pServer = std::move(server);
    m_bConnected = 1;
    ApplyConfigurationAfterConnect(m_bstrConfiguration.get());
    BindItems();
    return pointsResult;
}

void CRyDataSource::BindItems() noexcept {
    if (!m_pDataItems) return;
    // The item limits of run mode hold for a reconnection as they held for
    // Initialize: beyond them the items wait unbound.
    if (g_DataSources.Contains(this) && IsUserMode()) {
        const ItemCounts totals = g_DataSources.Totals();
        if (totals.connected > m_nMaxDataItems) {
            CreateItemsWithinLimits(totals);
            return;
        }
    }
    m_spDataItems->CreateItems();
}

// ---- activation --------------------------------------------------------------------------------

HRESULT CRyDataSource::ActivateServer() noexcept {
    WindowWorkHold hold(*this);
    if (!m_bConnected) ConnectServer();
    if (m_bConnected && m_pServer) return m_pServer->Advise();
    return S_FALSE;
}

int CRyDataSource::DeactivateServer() noexcept {
    if (!m_pServer) return 0;
    WindowWorkHold hold(*this);
    m_pServer->Unadvise();
    // A server that is gone has no driver left to stop.
    if (!m_pServer->IsServerLost()) SetDriverRunning(FALSE);
    // Asked to stop: a later activation starts the driver again, also on another
    // server after a reconnection.
    m_bDriverStarted = FALSE;
    return 0;
}

HRESULT CRyDataSource::SetDriverRunning(BOOL run) noexcept {
    return ComBoundary([&]() -> HRESULT {
        IOPCServer* server = m_pServer ? m_pServer->OPCServer() : nullptr;
        RETURN_HR_IF_NULL(E_NOINTERFACE, server);
        ComPtr<IDriverHost> driverHost;
        RETURN_IF_FAILED(server->QueryInterface(IID_IDriverHost, driverHost.put_void()));
        RETURN_HR_IF_NULL(E_NOINTERFACE, driverHost);
        return driverHost->SetDriverRunning(run);
    });
}

// ---- disconnecting ----------------------------------------------------------------------------

HRESULT CRyDataSource::DisconnectServer(ItemsOnDisconnect items) noexcept {
    WindowWorkHold hold(*this);
    if (m_bActive) DeactivateServer();
    if (!m_bConnected) return S_OK;
    // From here the data callback reaches neither this object nor an item, and
    // its worker has finished what it was applying.
    m_pServer->DetachCallback();
    // The items leave their groups while the server can still be asked.
    if (m_spDataItems) m_spDataItems->DestroyItems();
    // The driver in the server forgets its configuration. The data source keeps
    // it for the next connection, as it keeps its items, unless the host named
    // another server: that project starts afresh.
    ClearDriverConfiguration(m_bstrConfiguration.get());
    if (items == ItemsOnDisconnect::Empty) {
        if (m_spDataItems) m_spDataItems->Clear();
        if (!m_bstrConfiguration.empty()) {
            m_bstrConfiguration.reset();
            ComBoundary([&] { return StoreText(m_bstrConfiguration, nullptr); });
            SetModified();
        }
    }
    // Its groups, sinks, server reference and worker thread go with it. A server
    // in another process may keep its proxies of the sinks for as long as it
    // runs; cut them off, so that the sinks go now and nothing reaches them.
    ComPtr<IUnknown> sinks[] = {ComPtr<IUnknown>(static_cast<IOPCDataCallback*>(m_pServer->Callback())),
                                ComPtr<IUnknown>(static_cast<IRYServerEvents*>(m_pServer->ServerEvents())),
                                ComPtr<IUnknown>(static_cast<IOPCShutdown*>(m_pServer->Shutdown()))};
    m_pServer.reset();
    m_bConnected = 0;
    for (const ComPtr<IUnknown>& sink : sinks)
        if (sink) CoDisconnectObject(sink.get(), 0);
    return S_OK;
}

// ---- what the items ask of the connection --------------------------------------------------

HRESULT CRyDataSource::GetOPCServer(opc::CRyOPCServer** server) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, server);
    *server = m_pServer.get();
    return S_OK;
}

HRESULT CRyDataSource::GetServerUnknown(IUnknown** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    IOPCServer* server = m_pServer ? m_pServer->OPCServer() : nullptr;
    if (!server) return E_NOINTERFACE;
    server->AddRef();
    *out = server;
    return S_OK;
}

opc::UtcTime CRyDataSource::GetServerTime() noexcept {
    return m_pServer ? m_pServer->GetServerTime() : opc::UtcNow();
}

BOOL CRyDataSource::IsControllerAccessible() noexcept {
    IOPCServer* server = m_pServer ? m_pServer->OPCServer() : nullptr;
    if (!server) return FALSE;
    // Known to be gone: not asked again while the connection is let go.
    if (m_pServer->IsServerLost()) {
        SetControllerError(TRUE);
        return FALSE;
    }
    // The call may dispatch the window's messages: a notice that would let the
    // connection go waits for its end.
    WindowWorkHold hold(*this);
    opc::ServerStatus status;
    // A server that throws counts as one that does not answer.
    const HRESULT hr = m_pServer->NoteCallResult(ComBoundary([&] { return server->GetStatus(status.put()); }));
    // The answer sets what the write stamps know of the server's clock.
    if (hr == S_OK && status) m_pServer->Clock().SetFromStatus(opc::ToUtcTime(status->ftCurrentTime));
    SetControllerError(hr == S_OK ? FALSE : TRUE);
    return hr == S_OK ? TRUE : FALSE;
}

}  // namespace datasource
