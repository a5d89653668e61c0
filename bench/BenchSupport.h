// What the benchmarks share: the simulation registered beside them, a data source
// made through COM as a host makes it, connected to the simulation's server process
// with many items at one update rate, and small measuring helpers.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DataSourceEventSink.h"
#include "OpcSimControl.h"
#include "RyDataSource2.h"
#include "designer/IRYObject.h"
#include "OpcDa.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace bench {

// The data source's ProgID of the simulation in its server process.
inline constexpr wchar_t kSimLocalProgId[] = L"Quarvix.OpcSimLocal.1";

// OpcSimRegister.exe beside this program ("" registers, "/stop" ends the server process).
bool RunSimTool(const wchar_t* arguments);

// DllRegisterServer of RyDataSource.dll beside this program; the module stays loaded.
HRESULT RegisterDataSourceModule();

// A benchmark's main: registers the simulation and the data-source module, runs
// run() in a single-threaded apartment and ends the simulation's server process.
int RunBenchmark(const char* name, int (*run)());

// Runs this thread's messages until the time (GetTickCount64) or until done() says so.
void PumpUntil(ULONGLONG until);
bool PumpUntil(ULONGLONG until, const std::function<bool()>& done);

double NowMs();  // a monotonic clock in ms

// "<benchmark>: <what> failed: 0x..." on stdout; returns 1, the benchmark's exit code.
int Failed(const char* benchmark, const char* what, HRESULT hr);

// An IOPCDataCallback that does nothing with what it receives; a benchmark's
// bare sink overrides what it looks at.
class SilentDataCallback : public IOPCDataCallback, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(SilentDataCallback)
    INTERFACE_ENTRY(IOPCDataCallback)
    END_INTERFACE_TABLE()

    STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
        return S_OK;
    }
    STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                              HRESULT*) override {
        return S_OK;
    }
    STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
    STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }
};

// The p-quantile (0..1) of samples (0 without samples).
double Quantile(std::vector<double> samples, double p);

// The simulation's call log, one line per OPC call received.
std::vector<std::wstring> CallLogLines(IOpcSimControl* control);
// The client handle each item id was added with, as the server's log shows it.
std::map<std::wstring, OPCHANDLE> ClientHandlesOfAddedItems(const std::vector<std::wstring>& lines);

// This process's CPU time so far (user and kernel), in ms.
double ProcessCpuMs();

// Runs the two turns of each repetition, the data source's first in even ones and
// the bare client's first in odd ones, so that neither always comes first.
void TakeTurns(int repetitions, const std::function<void(int repetition)>& host,
               const std::function<void(int repetition)>& bare);

// One row of a comparison: the same work through the data source and through a
// bare OPC client, each the median of its repetitions.
struct Comparison {
    std::string work;
    std::string unit;
    std::vector<double> ours, bare;
    std::string goal;  // what the ratio should be, as text
    // ours[i] and bare[i] are the two turns of repetition i, run one after the
    // other: the ratio is the median of the repetitions' own ratios, which a
    // machine whose load changes between repetitions moves least.
    bool paired = false;
};
// Prints a table of the rows with the ratio ours / bare; a paired row also
// shows the lowest and highest ratio of its repetitions.
void PrintComparisons(const char* title, const std::vector<Comparison>& rows);

// A bare client's data callback: hands each data change's values to a callback
// (on the client's thread, while the server waits) and counts write completions.
class BareSink : public SilentDataCallback {
public:
    std::function<void(DWORD count, const VARIANT* values)> onDataChange;
    LONG writeCompletions = 0;

    STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE*, VARIANT* pvValues, WORD*,
                            FILETIME*, HRESULT*) override;
    STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override;
};

// A bare OPC client: a server object of the simulation's server process with
// one group holding the items (client handle = index), added in one AddItems,
// and its data callback advised.
class BareClient {
public:
    ~BareClient();
    HRESULT Open(DWORD count, LONG updateRate, const std::function<std::wstring(DWORD)>& itemId,
                 const wchar_t* groupName);
    void Close();
    IOPCServer* Server() const { return m_server.get(); }
    IOPCItemMgt* Group() const { return m_group.get(); }
    BareSink* Sink() const { return m_sink.get(); }
    const std::vector<OPCHANDLE>& ServerHandles() const { return m_handles; }

private:
    platform::ComPtr<platform::ComObject<BareSink>> m_sink;
    platform::ComPtr<IOPCServer> m_server;
    platform::ComPtr<IOPCItemMgt> m_group;
    OPCHANDLE m_groupHandle = 0;
    platform::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    std::vector<OPCHANDLE> m_handles;
};

// One AddItems of the ids on group (client handle = index); the server handles
// come back, 0 for refused items.
HRESULT AddItemsBare(IOPCItemMgt* group, const std::vector<std::wstring>& ids, std::vector<OPCHANDLE>& handles);

// The client handle of each of count items, itemId(i) in turn, from the server's
// log of the connection (ConnectLog); false when one of them is not there.
bool ClientHandlesOf(const std::vector<std::wstring>& connectLog, DWORD count,
                     const std::function<std::wstring(DWORD)>& itemId, std::vector<OPCHANDLE>& handles);

// A bare sink on a group of its own (no items), on a server object of the
// simulation's server process: the server calls the sink for whatever is
// injected into the group by name.
class BareGroup {
public:
    ~BareGroup();
    // What failed, with its HRESULT, or S_OK.
    HRESULT Open(const wchar_t* name, LONG updateRate, IOPCDataCallback* sink, const char** failedStep);
    void Close();

private:
    platform::ComPtr<IOPCServer> m_server;
    platform::ComPtr<IUnknown> m_group;
    OPCHANDLE m_handle = 0;
    platform::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

// A data source created by its class, its events advised, with items named
// Item<i> bound to itemId(i) at one update rate, active, connected to the
// simulation in its server process.
class ConnectedDataSource {
public:
    ~ConnectedDataSource();
    // What failed, with its HRESULT, or S_OK.
    HRESULT Open(DWORD count, LONG updateRate, const std::function<std::wstring(DWORD)>& itemId,
                 const char** failedStep);
    void Close();

    IRyDataSource* DataSource() const { return m_dataSource.get(); }
    IRyDataItem* Item(DWORD i) const { return m_items[i].get(); }
    DWORD Count() const { return static_cast<DWORD>(m_items.size()); }
    platform::ComObject<DataSourceEventSink>* Sink() const { return m_sink.get(); }
    // The simulation's log of the connection's calls, taken right after connecting.
    const std::vector<std::wstring>& ConnectLog() const { return m_connectLog; }
    IOpcSimControl* Control() const { return m_control.get(); }

private:
    platform::ComPtr<IOpcSimControl> m_control;
    platform::ComPtr<IRyDataSource> m_dataSource;
    platform::ComPtr<IRYObject> m_lifecycle;
    platform::ComPtr<IRyDataItems> m_collection;
    std::vector<platform::ComPtr<IRyDataItem>> m_items;
    platform::ComPtr<platform::ComObject<DataSourceEventSink>> m_sink;
    platform::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    std::vector<std::wstring> m_connectLog;
};

}  // namespace bench
