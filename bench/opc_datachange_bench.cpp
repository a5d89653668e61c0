// OPC data changes: 2048 items changing every 100 ms in the out-of-process
// simulation server, delivered through the OPC client (data callback, queue,
// worker thread, ValuesChange) and, in the same run from the same server calls,
// to a bare IOPCDataCallback sink. Prints the values delivered per second and the
// median and 99th-percentile latency from each change's time stamp to its delivery.
//
// Each period the server is given one data change of every item for each sink's
// group (the simulation's control interface injects it from the server's own
// thread), stamped as it is handed over; the two go in alternating order, so that
// neither sink always waits for the other.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "OpcSimControl.h"
#include "opc/CRyOPCServer.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/CriticalSection.h"
#include "platform/SafeArray.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;

constexpr DWORD kItems = 2048;
constexpr DWORD kPeriodMs = 100;
constexpr DWORD kRounds = 100;  // 10 s
constexpr double kTicksPerMs = 10000.0;

// Latencies in ms, one per delivered value.
class LatencyLog {
public:
    void Add(double ms) {
        platform::CriticalSectionLock lock(m_cs);
        m_samples.push_back(ms);
    }
    size_t Count() const {
        platform::CriticalSectionLock lock(m_cs);
        return m_samples.size();
    }
    // The p-quantile (0..1) of the samples.
    double Quantile(double p) const {
        platform::CriticalSectionLock lock(m_cs);
        if (m_samples.empty()) return 0;
        std::vector<double> sorted = m_samples;
        const size_t k = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5));
        std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
        return sorted[k];
    }

private:
    mutable platform::CriticalSection m_cs;
    std::vector<double> m_samples;
};

// The time stamp of each round's change, per sink.
struct RoundStamps {
    std::vector<opc::UtcTime> stamps = std::vector<opc::UtcTime>(kRounds + 1, 0);
    // The value of an injected change is its round; its latency runs from that round's stamp.
    double LatencyOf(const VARIANT& value, opc::UtcTime now) const {
        if (value.vt != VT_I4 || value.lVal < 1 || value.lVal > static_cast<LONG>(kRounds)) return -1;
        return static_cast<double>(now - stamps[value.lVal]) / kTicksPerMs;
    }
};
RoundStamps g_clientRounds, g_bareRounds;

// An item as the benchmark keeps it: what the data item keeps, no more.
class BenchItem : public IOpcItem, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(BenchItem)
    INTERFACE_ENTRY(IOpcItem)
    END_INTERFACE_TABLE()

    BOOL STDMETHODCALLTYPE IsOffline() override { return FALSE; }
    BOOL STDMETHODCALLTYPE GetWriteTime(opc::UtcTime*) override { return FALSE; }
    void STDMETHODCALLTYPE NoteDataChange(opc::UtcTime stamp, WORD quality) override {
        m_stamp = stamp;
        m_quality = quality;
    }
    WORD STDMETHODCALLTYPE ExchangeLastServerQuality(WORD quality) override { return m_lastQuality.exchange(quality); }
    HRESULT STDMETHODCALLTYPE StoreSilently(const VARIANT& value, BOOL* unchanged) override {
        platform::CriticalSectionLock lock(m_cs);
        *unchanged = value.vt == m_value.vt && value.vt == VT_I4 && value.lVal == m_value.lVal;
        m_value = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValuesChangeEntry(VARIANT* value, SHORT* quality, LONG* cookie) override {
        platform::CriticalSectionLock lock(m_cs);
        *quality = static_cast<SHORT>(m_quality & 0xC0);
        *cookie = static_cast<LONG>(reinterpret_cast<INT_PTR>(this));
        return m_value.copy_to(value);
    }
    void STDMETHODCALLTYPE OnWriteComplete(DWORD, HRESULT) override {}

private:
    platform::CriticalSection m_cs;
    platform::Variant m_value;
    std::atomic<opc::UtcTime> m_stamp{0};
    std::atomic<WORD> m_quality{0};
    std::atomic<WORD> m_lastQuality{0};
};

// The data source's side: ValuesChange, on the worker thread.
class BenchHost : public opc::IOpcClientHost {
public:
    void QueueServerNotice(opc::ServerNotice) noexcept override {}
    bool OnTransactionComplete(DWORD) noexcept override { return false; }
    void FireValuesChange(ULONG count, const VARIANT* values, const LONG*, const SHORT*) noexcept override {
        const opc::UtcTime now = opc::UtcNow();
        for (ULONG i = 0; i < count; ++i) {
            const double ms = g_clientRounds.LatencyOf(values[i], now);
            if (ms >= 0) latencies.Add(ms);
        }
    }
    void SetControllerError(BOOL) noexcept override {}

    LatencyLog latencies;
};

// A bare sink: what a client without queue and worker would measure.
class BareSink : public IOPCDataCallback, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(BareSink)
    INTERFACE_ENTRY(IOPCDataCallback)
    END_INTERFACE_TABLE()

    STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE*, VARIANT* pvValues, WORD*,
                            FILETIME*, HRESULT*) override {
        const opc::UtcTime now = opc::UtcNow();
        for (DWORD i = 0; i < dwCount; ++i) {
            const double ms = g_bareRounds.LatencyOf(pvValues[i], now);
            if (ms >= 0) latencies->Add(ms);
        }
        return S_OK;
    }
    STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                              HRESULT*) override {
        return S_OK;
    }
    STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
    STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }

    LatencyLog* latencies = nullptr;
};

void Pump(ULONGLONG until) {
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    }
}

// The simulation is registered (and its server process ended) by its own tool beside us.
bool RunTool(const wchar_t* arguments) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring tool(path);
    tool = tool.substr(0, tool.find_last_of(L"\\/") + 1) + L"OpcSimRegister.exe";
    std::wstring command = L"\"" + tool + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(tool.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode == 0;
}

int Fail(const char* what, HRESULT hr) {
    std::printf("opc_datachange_bench: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

void Print(const char* name, const LatencyLog& log, double seconds) {
    std::printf("  %-30s %12.0f %12.2f %12.2f\n", name, log.Count() / seconds, log.Quantile(0.5), log.Quantile(0.99));
}

int Run() {
    ComPtr<IUnknown> server;
    HRESULT hr = CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  server.put_void());
    if (FAILED(hr)) return Fail("creating the simulation server", hr);
    ComPtr<IOpcSimControl> control = server.query<IOpcSimControl>();
    if (!control) return Fail("the control interface", E_NOINTERFACE);
    control->Reset();

    // The OPC client, as a data source would use it.
    BenchHost host;
    std::unique_ptr<opc::CRyOPCServer> client;
    if (FAILED(hr = opc::CRyOPCServer::Create(nullptr, client))) return Fail("creating the client", hr);
    client->SetHost(&host);
    if (FAILED(hr = client->SetServer(server.get()))) return Fail("attaching the server", hr);
    opc::COPCGroup* group = client->GetGroup(kPeriodMs);
    if (!group) return Fail("creating the group", E_FAIL);
    if (FAILED(hr = client->Advise())) return Fail("advising", hr);

    std::vector<ComPtr<platform::ComObject<BenchItem>>> items(kItems);
    std::vector<IOpcItem*> itemPointers(kItems);
    std::vector<OPCHANDLE> clients(kItems), servers(kItems, 0);
    std::vector<VARTYPE> types(kItems, VT_EMPTY);
    std::vector<SHORT> sizes(kItems, 1);
    std::vector<BOOL> actives(kItems, TRUE);
    platform::SafeArray ids = platform::SafeArray::create_vector(VT_BSTR, kItems);
    for (DWORD i = 0; i < kItems; ++i) {
        platform::ComObject<BenchItem>* item = nullptr;
        platform::ComObject<BenchItem>::CreateInstance(&item);
        items[i] = item;
        itemPointers[i] = item;
        clients[i] = static_cast<OPCHANDLE>(reinterpret_cast<UINT_PTR>(item));
        platform::Bstr id(L"Sim.I4.Bench" + std::to_wstring(i));
        LONG index = static_cast<LONG>(i);
        SafeArrayPutElement(ids.get(), &index, id.get());
    }
    hr = group->AddItems(itemPointers.data(), ids.get(), kItems, clients.data(), types.data(), servers.data(),
                         sizes.data(), actives.data());
    if (hr != S_OK) return Fail("adding the items", hr);

    // The bare sink on a group of its own.
    LatencyLog bareLatencies;
    ComPtr<platform::ComObject<BareSink>> bare;
    {
        platform::ComObject<BareSink>* sink = nullptr;
        platform::ComObject<BareSink>::CreateInstance(&sink);
        bare = sink;
        bare->latencies = &bareLatencies;
    }
    ComPtr<IOPCServer> bareOpc = server.query<IOPCServer>();
    ComPtr<IUnknown> bareGroup;
    OPCHANDLE bareGroupHandle = 0;
    DWORD revised = 0;
    const std::wstring clientGroupName = std::to_wstring(kPeriodMs);
    const wchar_t bareGroupName[] = L"bare";
    hr = bareOpc->AddGroup(bareGroupName, TRUE, kPeriodMs, kPeriodMs, nullptr, nullptr, 0, &bareGroupHandle,
                           &revised, IID_IOPCItemMgt, bareGroup.put());
    if (FAILED(hr)) return Fail("creating the bare group", hr);
    ComPtr<IConnectionPointContainer> container = bareGroup.query<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!container || FAILED(container->FindConnectionPoint(IID_IOPCDataCallback, point.put())) ||
        FAILED(hr = point->Advise(static_cast<IOPCDataCallback*>(bare.get()), &cookie)))
        return Fail("advising the bare sink", hr);

    Pump(GetTickCount64() + 1000);  // the initial reports (value 0: not measured)

    std::vector<platform::Variant> values(kItems);
    std::vector<WORD> qualities(kItems, OPC_QUALITY_GOOD);
    std::vector<FILETIME> stamps(kItems);
    std::vector<HRESULT> errors(kItems, S_OK);
    const ULONGLONG start = GetTickCount64();
    const auto inject = [&](const wchar_t* group, RoundStamps& rounds, DWORD round) {
        rounds.stamps[round] = opc::UtcNow();
        const FILETIME stamp = opc::ToFileTime(rounds.stamps[round]);
        for (DWORD i = 0; i < kItems; ++i) {
            values[i] = platform::Variant(static_cast<long>(round));
            stamps[i] = stamp;
        }
        DWORD reached = 0;
        const HRESULT injected = control->InjectCallback(OPCSIM_DATACHANGE, group, 0, kItems, clients.data(),
                                                         values.data(), qualities.data(), stamps.data(),
                                                         errors.data(), FALSE, &reached);
        return FAILED(injected) ? injected : reached == 1 ? S_OK : E_FAIL;
    };
    for (DWORD round = 1; round <= kRounds; ++round) {
        Pump(start + (round - 1) * kPeriodMs);
        const bool clientFirst = round % 2 == 1;
        hr = inject(clientFirst ? clientGroupName.c_str() : bareGroupName, clientFirst ? g_clientRounds : g_bareRounds,
                    round);
        if (SUCCEEDED(hr))
            hr = inject(clientFirst ? bareGroupName : clientGroupName.c_str(),
                        clientFirst ? g_bareRounds : g_clientRounds, round);
        if (FAILED(hr)) return Fail("injecting the changes", hr);
    }
    Pump(start + kRounds * kPeriodMs + 2000);  // what is still on its way
    const double seconds = kRounds * kPeriodMs / 1000.0;

    const size_t expected = static_cast<size_t>(kItems) * kRounds;
    std::printf("OPC data changes: %lu items changing every %lu ms for %.0f s, out-of-process simulation\n",
                static_cast<unsigned long>(kItems), static_cast<unsigned long>(kPeriodMs), seconds);
    std::printf("  %-30s %12s %12s %12s\n", "sink", "values/s", "median ms", "p99 ms");
    Print("ValuesChange (queue, worker)", host.latencies, seconds);
    Print("bare IOPCDataCallback", bareLatencies, seconds);
    std::printf("  delivered: ValuesChange %zu of %zu, bare %zu of %zu\n", host.latencies.Count(), expected,
                bareLatencies.Count(), expected);

    point->Unadvise(cookie);
    bareOpc->RemoveGroup(bareGroupHandle, TRUE);
    client.reset();
    return 0;
}

}  // namespace

int main() {
    if (!RunTool(L"")) {
        std::printf("opc_datachange_bench: registering the simulation failed\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int result = Run();
    CoUninitialize();
    RunTool(L"/stop");
    return result;
}
