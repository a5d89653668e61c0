// A server process killed under a connected data source: how long until the data
// source has noticed and every item shows bad quality, when the host makes no call
// at all (the refresh timer's status request, once every 5 s, finds it) and when
// the host writes a value right after the kill (the failed write finds it). Ten
// kills each (TerminateProcess from outside, as a crash ends a server), median and
// worst. Beside it, in the same runs, what a bare OPC client pays to learn of the
// death by asking: one IOPCServer::GetStatus of its own, from the kill to its
// failure.
//
// Wine's rpcss keeps a killed server's class objects, so before each new server
// process the prefix's rpcss is ended (it starts again on demand).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "OpcDa.h"
#include "PrefixProcesses.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;

constexpr DWORD kItems = 256;
constexpr LONG kRateMs = 100;
constexpr int kKills = 10;
constexpr ULONGLONG kGiveUpMs = 20000;

int Fail(const char* what, HRESULT hr) { return bench::Failed("server_death_bench", what, hr); }

bool AllItemsBad(const bench::ConnectedDataSource& host) {
    for (DWORD i = 0; i < host.Count(); ++i) {
        SHORT quality = 0xC0;
        host.Item(i)->get_Quality(&quality);
        if ((quality & 0xC0) != 0) return false;
    }
    return true;
}

struct Samples {
    std::vector<double> noticed;  // ms from the kill until every item is bad
    std::vector<double> bare;     // ms from the kill until the bare client's GetStatus failed
};

// One kill: a server process, the data source on it with a bare client beside it,
// then the kill and the wait for the items. write: the host writes right after it.
HRESULT MeasureOneKill(bool write, int kill, Samples& samples) {
    opcsim_test::RestartRpcss();
    bench::ConnectedDataSource host;
    const char* step = "";
    HRESULT hr = host.Open(kItems, kRateMs, [](DWORD i) { return L"Sim.I4.Death" + std::to_wstring(i); }, &step);
    if (FAILED(hr)) {
        std::printf("  %s: 0x%08lX\n", step, static_cast<unsigned long>(hr));
        return hr;
    }
    ComPtr<IOPCServer> bare;
    if (FAILED(hr = CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                     bare.put_void())))
        return hr;
    // The items are live: the first values have arrived. The kills fall at
    // different points of the refresh timer's period.
    bench::PumpUntil(GetTickCount64() + 500 + static_cast<ULONGLONG>(kill) * 500);

    const double killed = bench::NowMs();
    if (opcsim_test::TerminateProcessesOf(L"OpcSimServer.exe") < 1) return E_FAIL;
    OPCSERVERSTATUS* status = nullptr;
    const HRESULT asked = bare->GetStatus(&status);
    samples.bare.push_back(bench::NowMs() - killed);
    if (status) {
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
    }
    if (SUCCEEDED(asked)) return E_UNEXPECTED;
    if (write) host.Item(0)->put_Value(platform::Variant(1L));
    if (!bench::PumpUntil(GetTickCount64() + kGiveUpMs, [&] { return AllItemsBad(host); })) return E_FAIL;
    samples.noticed.push_back(bench::NowMs() - killed);
    bare.reset();
    host.Close();
    return S_OK;
}

void Print(const char* what, const std::vector<double>& samples) {
    double worst = 0.0;
    for (double s : samples) worst = s > worst ? s : worst;
    std::printf("  %-44s %10.1f %10.1f\n", what, bench::Quantile(samples, 0.5), worst);
}

int Run() {
    Samples quiet, writing;
    for (int kill = 0; kill < kKills; ++kill) {
        const HRESULT hr = MeasureOneKill(false, kill, quiet);
        if (FAILED(hr)) return Fail("a kill with a quiet host", hr);
    }
    for (int kill = 0; kill < kKills; ++kill) {
        const HRESULT hr = MeasureOneKill(true, kill, writing);
        if (FAILED(hr)) return Fail("a kill with a writing host", hr);
    }
    opcsim_test::RestartRpcss();
    std::printf("A killed server process: %lu items at %ld ms, %d kills each, out-of-process simulation\n",
                static_cast<unsigned long>(kItems), static_cast<long>(kRateMs), kKills);
    std::printf("  %-44s %10s %10s\n", "until every item is bad", "median ms", "worst ms");
    Print("data source, the host makes no call", quiet.noticed);
    Print("data source, the host writes after the kill", writing.noticed);
    std::vector<double> bare = quiet.bare;
    bare.insert(bare.end(), writing.bare.begin(), writing.bare.end());
    Print("bare client: its GetStatus fails after", bare);
    std::printf("  (the quiet host waits for the refresh timer's tick, every 5000 ms)\n");
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("server_death_bench", &Run); }
