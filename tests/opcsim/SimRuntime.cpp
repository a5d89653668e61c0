/*
 * Keeps the state that the simulation objects of one process share and hands it out through one
 * SimRuntime. Intercept logs a call and fetches its planned failure; m_cs guards the status values
 * and the server list. That list holds weak references, so it does not keep a server's groups or
 * sinks alive.
 */
#include "SimRuntime.h"

#include <algorithm>
#include <atomic>

#include "FileTime.h"

namespace opcsim {

namespace {

std::atomic<bool> g_inServerProcess{false};
void (*g_beforeAbruptEnd)() = nullptr;

}  // namespace

// Only a weak reference is kept here, so the runtime ends with its last owner and the next call
// makes a fresh one. The lock keeps two first callers from making one each.
std::shared_ptr<SimRuntime> SimRuntime::Acquire() {
    static platform::CriticalSection cs;
    static std::weak_ptr<SimRuntime> current;
    platform::CriticalSectionLock lock(cs);
    std::shared_ptr<SimRuntime> runtime = current.lock();
    if (!runtime) {
        runtime = std::make_shared<SimRuntime>();
        current = runtime;
    }
    return runtime;
}

void SimRuntime::SetInServerProcess(void (*beforeAbruptEnd)()) noexcept {
    // Set before the flag, so a thread that sees the flag true also sees the function.
    g_beforeAbruptEnd = beforeAbruptEnd;
    g_inServerProcess = true;
}

void SimRuntime::EndServerProcess(UINT exitCode) noexcept {
    if (g_beforeAbruptEnd) g_beforeAbruptEnd();
    // TerminateProcess runs no destructors, so cleanup that must still happen belongs in the
    // function called before it.
    TerminateProcess(GetCurrentProcess(), exitCode);
}

bool SimRuntime::InServerProcess() noexcept { return g_inServerProcess; }

SimRuntime::SimRuntime() = default;

SimRuntime::~SimRuntime() { m_worker.Stop(); }

bool SimRuntime::Intercept(const wchar_t* method, const std::wstring& details, HRESULT* planned) {
    std::wstring line(method);
    if (!details.empty()) line += L' ' + details;
    // Logged before the plan is asked, so a call that is made to fail shows up too.
    m_log.Record(std::move(line));
    return m_failures.Take(method, planned);
}

void SimRuntime::AddServer(const std::shared_ptr<GroupTable>& groups, const std::shared_ptr<SinkList>& shutdownSinks) {
    platform::CriticalSectionLock lock(m_cs);
    m_servers.erase(std::remove_if(m_servers.begin(), m_servers.end(),
                                   [](const ServerEntry& e) { return e.groups.expired(); }),
                    m_servers.end());
    m_servers.push_back(ServerEntry{groups, shutdownSinks});
}

// The strong references keep the tables alive for the caller after the lock is released; entries
// of dead servers are skipped here and dropped at the next AddServer.
std::vector<std::shared_ptr<GroupTable>> SimRuntime::Servers() {
    platform::CriticalSectionLock lock(m_cs);
    std::vector<std::shared_ptr<GroupTable>> live;
    for (const ServerEntry& e : m_servers)
        if (auto groups = e.groups.lock()) live.push_back(std::move(groups));
    return live;
}

std::vector<std::shared_ptr<SinkList>> SimRuntime::ShutdownSinks() {
    platform::CriticalSectionLock lock(m_cs);
    std::vector<std::shared_ptr<SinkList>> live;
    for (const ServerEntry& e : m_servers)
        if (auto sinks = e.shutdownSinks.lock()) live.push_back(std::move(sinks));
    return live;
}

void SimRuntime::SetStatus(OPCSERVERSTATE state, bool fixedTime, const FILETIME& currentTime) {
    platform::CriticalSectionLock lock(m_cs);
    m_state = state;
    m_fixedTime = fixedTime;
    m_currentTime = currentTime;
}

OPCSERVERSTATE SimRuntime::ServerState() {
    platform::CriticalSectionLock lock(m_cs);
    return m_state;
}

FILETIME SimRuntime::CurrentTime() {
    platform::CriticalSectionLock lock(m_cs);
    return m_fixedTime ? m_currentTime : UtcNow();
}

void SimRuntime::NoteUpdateSent() {
    platform::CriticalSectionLock lock(m_cs);
    m_lastUpdate = UtcNow();
}

FILETIME SimRuntime::LastUpdateTime() {
    platform::CriticalSectionLock lock(m_cs);
    return m_lastUpdate;
}

// The server list, the cancel ids and the last update time stay as they are. No lock spans the
// steps, so a call running meanwhile can see some parts reset and others not.
void SimRuntime::Reset() {
    m_items.Reset();
    m_options.Reset();
    m_failures.Clear();
    m_log.Clear();
    SetStatus(OPC_STATUS_RUNNING, false, FILETIME{});
}

}  // namespace opcsim
