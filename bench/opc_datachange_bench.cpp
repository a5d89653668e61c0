// OPC data changes as a host sees them, against a bare OPC client on the same
// server process: 2048 and 8192 items whose every value changes at every update
// of their group (the simulation's "ChangingGroup" load), at the fastest rate a
// data item takes. The data source delivers them as DRyDataSource ValuesChange
// events on the host's thread; the bare client is an IOPCDataCallback on a group
// of its own with the same items and rate.
//
// The server's updates begin one update rate apart, and at once when a client
// took longer than that to return from the last one, so the values per second
// are what each client takes at saturation. Latency runs from the server's time
// stamp of a value (the value is that time) to its delivery; CPU is this
// process's, per 10,000 values. The two take turns, one changing group at a
// time, the first of them swapped each repetition; each ratio is the median of
// the repetitions' own ratios.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/ComObject.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;

constexpr LONG kRateMs = 10;  // the fastest update rate of a data item
constexpr DWORD kPhaseMs = 2500;
constexpr DWORD kQuietMs = 300;  // no value for this long: the phase has drained
constexpr int kRepetitions = 7;
constexpr double kMsPerDay = 86400000.0;

double NowAsDate() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<double>(static_cast<LONGLONG>(ticks - 94353120000000000ull)) / 864000000000.0;
}

// What arrived during one phase: the count and the latency of each value.
class Arrivals {
public:
    void Reset() {
        platform::CriticalSectionLock lock(m_cs);
        m_latencies.clear();
        m_lastMs = 0;
    }
    // n values of one server update, from its time (a date) to now. Values that
    // are not the load's (the device's own value once a phase ends) do not count.
    void Add(size_t n, double serverDate, double nowDate) {
        if (serverDate < 1) return;
        platform::CriticalSectionLock lock(m_cs);
        m_latencies.insert(m_latencies.end(), n, (nowDate - serverDate) * kMsPerDay);
        m_lastMs = bench::NowMs();
    }
    size_t Count() const {
        platform::CriticalSectionLock lock(m_cs);
        return m_latencies.size();
    }
    double LastMs() const {
        platform::CriticalSectionLock lock(m_cs);
        return m_lastMs;
    }
    std::vector<double> Latencies() const {
        platform::CriticalSectionLock lock(m_cs);
        return m_latencies;
    }

private:
    mutable platform::CriticalSection m_cs;
    std::vector<double> m_latencies;
    double m_lastMs = 0;
};
Arrivals g_host, g_bare;
bool g_measuring = false;

double DateOf(const VARIANT& value) {
    platform::Variant date;
    if (FAILED(VariantChangeType(&date, const_cast<VARIANT*>(&value), 0, VT_R8))) return 0;
    return date.dblVal;
}

struct PhaseFigures {
    double valuesPerSecond = 0, p50 = 0, p99 = 0, cpuPer10k = 0;
    size_t values = 0;
};

// One group changing at every update for the phase, then drained.
PhaseFigures RunPhase(IOpcSimControl* control, const wchar_t* group, Arrivals& arrivals) {
    arrivals.Reset();
    g_measuring = true;
    const double cpu = bench::ProcessCpuMs();
    const double start = bench::NowMs();
    control->SetOption(L"ChangingGroup", platform::Variant(group));
    bench::PumpUntil(GetTickCount64() + kPhaseMs);
    control->SetOption(L"ChangingGroup", platform::Variant(L""));
    for (size_t seen = arrivals.Count();;) {
        bench::PumpUntil(GetTickCount64() + kQuietMs);
        const size_t now = arrivals.Count();
        if (now == seen) break;
        seen = now;
    }
    g_measuring = false;
    PhaseFigures figures;
    const std::vector<double> latencies = arrivals.Latencies();
    figures.values = latencies.size();
    const double seconds = (arrivals.LastMs() - start) / 1000.0;
    if (figures.values == 0 || seconds <= 0) return figures;
    figures.valuesPerSecond = figures.values / seconds;
    figures.p50 = bench::Quantile(latencies, 0.5);
    figures.p99 = bench::Quantile(latencies, 0.99);
    figures.cpuPer10k = (bench::ProcessCpuMs() - cpu) * 10000.0 / figures.values;
    return figures;
}

int Measure(DWORD items, std::vector<bench::Comparison>& rows) {
    const auto itemId = [](DWORD i) { return L"Sim.Date.Load" + std::to_wstring(i); };
    bench::ConnectedDataSource host;
    const char* step = "";
    HRESULT hr = host.Open(items, kRateMs, itemId, &step);
    if (FAILED(hr)) return bench::Failed("opc_datachange_bench", step, hr);
    // One ValuesChange carries one server update: one stamp.
    host.Sink()->onValuesChange = [](ULONG n, const VARIANT* values) {
        if (g_measuring && n) g_host.Add(n, DateOf(values[0]), NowAsDate());
    };
    IOpcSimControl* control = host.Control();
    const std::wstring hostGroup = std::to_wstring(kRateMs);  // the data source names a group by its rate
    OPCSIMGROUPINFO info{};
    if (FAILED(hr = control->GetGroupInfo(hostGroup.c_str(), &info)) || info.dwItemCount != items)
        return bench::Failed("opc_datachange_bench", "the data source's group in the server", FAILED(hr) ? hr : E_FAIL);

    bench::BareClient bare;
    if (FAILED(hr = bare.Open(items, kRateMs, itemId, L"bare")))
        return bench::Failed("opc_datachange_bench", "the bare client", hr);
    // The bare client notes each update's values with the server's time stamp
    // they carry (one update, one stamp), and nothing more, while the server waits.
    bare.Sink()->onDataChange = [](DWORD n, const VARIANT* values) {
        if (g_measuring && n) g_bare.Add(n, DateOf(values[0]), NowAsDate());
    };
    bench::PumpUntil(GetTickCount64() + 1500);  // the initial reports, not measured

    const ULONGLONG eventsBefore = host.Sink()->valuesChangeEvents;
    std::vector<PhaseFigures> ours, theirs;
    bench::TakeTurns(
        kRepetitions, [&](int) { ours.push_back(RunPhase(control, hostGroup.c_str(), g_host)); },
        [&](int) { theirs.push_back(RunPhase(control, L"bare", g_bare)); });
    const ULONGLONG events = host.Sink()->valuesChangeEvents - eventsBefore;

    const std::string n = std::to_string(items) + " items";
    bench::Comparison rate{n + ", values delivered", "values/s", {}, {}, ">= 0.97", true};
    bench::Comparison p50{n + ", latency p50", "ms", {}, {}, "", true};
    bench::Comparison p99{n + ", latency p99", "ms", {}, {}, "<= 1.15", true};
    bench::Comparison cpu{n + ", host CPU per 10,000 values", "ms", {}, {}, "<= 1.3", true};
    size_t ourValues = 0;
    for (const PhaseFigures& f : ours) {
        rate.ours.push_back(f.valuesPerSecond);
        p50.ours.push_back(f.p50);
        p99.ours.push_back(f.p99);
        cpu.ours.push_back(f.cpuPer10k);
        ourValues += f.values;
    }
    for (const PhaseFigures& f : theirs) {
        rate.bare.push_back(f.valuesPerSecond);
        p50.bare.push_back(f.p50);
        p99.bare.push_back(f.p99);
        cpu.bare.push_back(f.cpuPer10k);
    }
    rows.insert(rows.end(), {rate, p50, p99, cpu});
    std::printf("  %lu items: ValuesChange delivered %zu values in %llu events over %d phases of %lu ms\n",
                static_cast<unsigned long>(items), ourValues, events, kRepetitions,
                static_cast<unsigned long>(kPhaseMs));

    host.Sink()->onValuesChange = nullptr;
    bare.Sink()->onDataChange = nullptr;
    bare.Close();
    host.Close();
    return 0;
}

int Run() {
    std::printf("OPC data changes: every item changing at every %ld ms update, out-of-process simulation,\n"
                "data source and bare client taking turns, median of %d\n",
                static_cast<long>(kRateMs), kRepetitions);
    std::vector<bench::Comparison> rows;
    for (DWORD items : {2048u, 8192u})
        if (Measure(items, rows) != 0) return 1;
    bench::PrintComparisons("OPC data changes, data source ValuesChange vs bare IOPCDataCallback", rows);
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("opc_datachange_bench", &Run); }
