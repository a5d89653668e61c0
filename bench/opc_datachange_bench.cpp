// OPC data changes as a host sees them: 2048 items of a data source (created
// through COM from RyDataSource.dll) changing every 100 ms in the out-of-process
// simulation server, delivered as DRyDataSource ValuesChange events on the host's
// thread; and, in the same run from the same server calls, to a bare
// IOPCDataCallback sink on a group of that server (the floor COM sets). Prints the
// entries delivered per second and the median and 99th-percentile latency from
// each change's time stamp to its delivery.
//
// Each period the server is given one data change of every item for each sink's
// group (the simulation's control interface injects it from the server's own
// thread), stamped as it is handed over; the two go in alternating order, so that
// neither sink always waits for the other.
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;

constexpr DWORD kItems = 2048;
constexpr LONG kPeriodMs = 100;
constexpr DWORD kRounds = 100;  // 10 s
constexpr double kTicksPerMs = 10000.0;

ULONGLONG UtcTicks() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The time stamp of each round's change, per sink, and the latencies of what arrived.
class Rounds {
public:
    // The value of an injected change is its round; its latency runs from that round's stamp.
    void Arrived(const VARIANT& value, ULONGLONG now) {
        platform::Variant round;
        if (FAILED(VariantChangeType(&round, const_cast<VARIANT*>(&value), 0, VT_I4))) return;
        if (round.lVal < 1 || round.lVal > static_cast<LONG>(kRounds)) return;
        platform::CriticalSectionLock lock(m_cs);
        m_latencies.push_back(static_cast<double>(static_cast<LONGLONG>(now - m_stamps[round.lVal])) / kTicksPerMs);
    }
    FILETIME Stamp(DWORD round) {
        platform::CriticalSectionLock lock(m_cs);
        m_stamps[round] = UtcTicks();
        return FILETIME{static_cast<DWORD>(m_stamps[round]), static_cast<DWORD>(m_stamps[round] >> 32)};
    }
    std::vector<double> Latencies() const {
        platform::CriticalSectionLock lock(m_cs);
        return m_latencies;
    }

private:
    mutable platform::CriticalSection m_cs;
    std::vector<ULONGLONG> m_stamps = std::vector<ULONGLONG>(kRounds + 1, 0);
    std::vector<double> m_latencies;
};
Rounds g_hostRounds, g_bareRounds;

// A bare sink: what a client without queue, worker and window would measure.
class BareSink : public bench::SilentDataCallback {
public:
    STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE*, VARIANT* pvValues, WORD*,
                            FILETIME*, HRESULT*) override {
        const ULONGLONG now = UtcTicks();
        for (DWORD i = 0; i < dwCount; ++i) g_bareRounds.Arrived(pvValues[i], now);
        return S_OK;
    }
};

int Fail(const char* what, HRESULT hr) {
    std::printf("opc_datachange_bench: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

void Print(const char* name, const std::vector<double>& latencies, double seconds) {
    std::printf("  %-34s %12.0f %12.2f %12.2f\n", name, latencies.size() / seconds, bench::Quantile(latencies, 0.5),
                bench::Quantile(latencies, 0.99));
}

int Run() {
    bench::ConnectedDataSource host;
    const char* step = "";
    HRESULT hr = host.Open(kItems, kPeriodMs, [](DWORD i) { return L"Sim.I4.Bench" + std::to_wstring(i); }, &step);
    if (FAILED(hr)) return Fail(step, hr);
    host.Sink()->onEntry = [](const VARIANT& value, LONG, SHORT) { g_hostRounds.Arrived(value, UtcTicks()); };
    IOpcSimControl* control = host.Control();

    // The data source's items as the server knows them, from the server's own log.
    std::vector<OPCHANDLE> clients;
    if (!bench::ClientHandlesOf(host.ConnectLog(), kItems,
                                [](DWORD i) { return L"Sim.I4.Bench" + std::to_wstring(i); }, clients))
        return Fail("finding the items in the server's log", E_FAIL);
    const std::wstring hostGroup = std::to_wstring(kPeriodMs);  // the data source names a group by its rate
    OPCSIMGROUPINFO info{};
    if (FAILED(hr = control->GetGroupInfo(hostGroup.c_str(), &info)) || info.dwItemCount != kItems)
        return Fail("the data source's group in the server", FAILED(hr) ? hr : E_FAIL);

    // The bare sink on a group of its own, on a server object of the same process.
    ComPtr<platform::ComObject<BareSink>> bare;
    {
        platform::ComObject<BareSink>* sink = nullptr;
        platform::ComObject<BareSink>::CreateInstance(&sink);
        bare = sink;
    }
    const wchar_t bareGroupName[] = L"bare";
    bench::BareGroup bareGroup;
    if (FAILED(hr = bareGroup.Open(bareGroupName, kPeriodMs, bare.get(), &step))) return Fail(step, hr);

    bench::PumpUntil(GetTickCount64() + 1000);  // the initial reports (value 0: not measured)

    std::vector<platform::Variant> values(kItems);
    std::vector<WORD> qualities(kItems, OPC_QUALITY_GOOD);
    std::vector<FILETIME> stamps(kItems);
    std::vector<HRESULT> errors(kItems, S_OK);
    const auto inject = [&](const wchar_t* group, Rounds& rounds, DWORD round) {
        const FILETIME stamp = rounds.Stamp(round);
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
    const ULONGLONG start = GetTickCount64();
    for (DWORD round = 1; round <= kRounds; ++round) {
        bench::PumpUntil(start + (round - 1) * kPeriodMs);
        const bool hostFirst = round % 2 == 1;
        hr = inject(hostFirst ? hostGroup.c_str() : bareGroupName, hostFirst ? g_hostRounds : g_bareRounds, round);
        if (SUCCEEDED(hr))
            hr = inject(hostFirst ? bareGroupName : hostGroup.c_str(), hostFirst ? g_bareRounds : g_hostRounds, round);
        if (FAILED(hr)) return Fail("injecting the changes", hr);
    }
    bench::PumpUntil(start + kRounds * kPeriodMs + 2000);  // what is still on its way
    const double seconds = kRounds * kPeriodMs / 1000.0;

    const std::vector<double> hostLatencies = g_hostRounds.Latencies();
    const std::vector<double> bareLatencies = g_bareRounds.Latencies();
    const size_t expected = static_cast<size_t>(kItems) * kRounds;
    std::printf("OPC data changes: %lu items changing every %ld ms for %.0f s, out-of-process simulation\n",
                static_cast<unsigned long>(kItems), static_cast<long>(kPeriodMs), seconds);
    std::printf("  %-34s %12s %12s %12s\n", "path", "changes/s", "median ms", "p99 ms");
    Print("data source ValuesChange (host)", hostLatencies, seconds);
    Print("bare IOPCDataCallback", bareLatencies, seconds);
    std::printf("  delivered: ValuesChange %zu of %zu in %llu events, bare %zu of %zu\n", hostLatencies.size(),
                expected, host.Sink()->valuesChangeEvents, bareLatencies.size(), expected);

    host.Sink()->onEntry = nullptr;
    bareGroup.Close();
    host.Close();
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("opc_datachange_bench", &Run); }
