// What the simulation objects of one process share: the simulated device, the
// options, the planned failures, the call log, the server thread and the list of
// live server objects. It exists while any simulation object does and starts
// from the defaults when the next one is made after that.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "AsyncWorker.h"
#include "CallLog.h"
#include "FailurePlan.h"
#include "ItemSpace.h"
#include "OpcDa.h"
#include "SimOptions.h"
#include "SinkList.h"
#include "platform/CriticalSection.h"

namespace opcsim {

class GroupTable;

class SimRuntime {
public:
    static std::shared_ptr<SimRuntime> Acquire();
    // The server process says so at start, with what must happen before it ends
    // abruptly (its class objects withdrawn from COM, or activation of the
    // classes would keep finding the dead process). Only there may KillServer
    // end the process.
    static void SetInServerProcess(void (*beforeAbruptEnd)()) noexcept;
    static bool InServerProcess() noexcept;
    static void EndServerProcess(UINT exitCode) noexcept;

    SimRuntime();
    ~SimRuntime();
    SimRuntime(const SimRuntime&) = delete;
    SimRuntime& operator=(const SimRuntime&) = delete;

    ItemSpace& Items() noexcept { return m_items; }
    SimOptions& Options() noexcept { return m_options; }
    CallLog& Log() noexcept { return m_log; }
    FailurePlan& Failures() noexcept { return m_failures; }
    AsyncWorker& Worker() noexcept { return m_worker; }

    // Every OPC method starts here: the call is logged, and when a failure is
    // planned for it, true comes back with the result the method returns at once.
    bool Intercept(const wchar_t* method, const std::wstring& details, HRESULT* planned);

    // A server object's groups and shutdown sinks, reachable by the control
    // interface while the server object lives.
    void AddServer(const std::shared_ptr<GroupTable>& groups, const std::shared_ptr<SinkList>& shutdownSinks);
    std::vector<std::shared_ptr<GroupTable>> Servers();
    std::vector<std::shared_ptr<SinkList>> ShutdownSinks();

    DWORD NextCancelId() noexcept { return static_cast<DWORD>(InterlockedIncrement(&m_lastCancelId)); }

    void SetStatus(OPCSERVERSTATE state, bool fixedTime, const FILETIME& currentTime);
    OPCSERVERSTATE ServerState();
    FILETIME CurrentTime();
    void NoteUpdateSent();
    FILETIME LastUpdateTime();

    // Items, options, failures and the log back to their defaults.
    void Reset();

private:
    struct ServerEntry {
        std::weak_ptr<GroupTable> groups;
        std::weak_ptr<SinkList> shutdownSinks;
    };

    ItemSpace m_items;
    SimOptions m_options;
    CallLog m_log;
    FailurePlan m_failures;
    platform::CriticalSection m_cs;
    std::vector<ServerEntry> m_servers;
    volatile LONG m_lastCancelId = 0;
    OPCSERVERSTATE m_state = OPC_STATUS_RUNNING;
    bool m_fixedTime = false;
    FILETIME m_currentTime{};
    FILETIME m_lastUpdate{};
    // Last member: the thread stops first when the runtime goes.
    AsyncWorker m_worker;
};

}  // namespace opcsim
