// Memory of the host process per value received, with the simulation server out of
// process: 2048 items changing in rounds, delivered once to a data source (its
// ValuesChange path) and once to a bare, do-nothing IOPCDataCallback on a group of
// the same server; beside them the same process with no callbacks at all, and the
// bare sink receiving OnWriteComplete (the same kind of call with no VARIANT
// array). Prints the growth of the process's private memory per 100,000 values
// (per 100,000 entries for the write completions) in each case, and what is left
// after the data source has been released: the bytes in use in the process's heaps.
//
// The callbacks come from the server's own thread (the simulation's control
// interface injects them) and are unmarshalled in this process by the stubs of
// OpcDaProxy.dll, the proxy/stub DLL that widl makes from our OPC IDL.
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/ComObject.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;

constexpr DWORD kItems = 2048;
constexpr LONG kRateMs = 100;
constexpr DWORD kRounds = 100;  // 204,800 values a case
constexpr double kPer = 100000.0;

using SilentSink = bench::SilentDataCallback;

int Fail(const char* what, HRESULT hr) { return bench::Failed("callback_memory_bench", what, hr); }

// The bytes in use in every heap of the process (what COM's task allocator and the
// marshalling layer allocate from): Wine reports no private bytes of its own.
double PrivateBytes() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    double busy = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heap);
    }
    return busy;
}

// kRounds callbacks of kind with kItems entries each into group, each round's
// values new; the growth of private memory over them per kPer entries.
HRESULT Measure(IOpcSimControl* control, OPCSIMCALLBACK kind, const wchar_t* group,
                const std::vector<OPCHANDLE>& clients, double& growthPer) {
    std::vector<platform::Variant> values(kItems);
    std::vector<WORD> qualities(kItems, OPC_QUALITY_GOOD);
    std::vector<FILETIME> stamps(kItems);
    std::vector<HRESULT> errors(kItems, S_OK);
    const auto round = [&](DWORD r) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        for (DWORD i = 0; i < kItems; ++i) {
            values[i] = platform::Variant(static_cast<long>(r * 7 + i));
            stamps[i] = now;
        }
        DWORD reached = 0;
        const HRESULT hr = control->InjectCallback(kind, group, 0, kItems, const_cast<OPCHANDLE*>(clients.data()),
                                                   values.data(), qualities.data(), stamps.data(), errors.data(),
                                                   TRUE, &reached);
        bench::PumpUntil(GetTickCount64() + 5);
        return FAILED(hr) ? hr : reached == 1 ? S_OK : E_FAIL;
    };
    // A few rounds first, so that caches and pools the path uses have grown.
    for (DWORD r = 1; r <= 10; ++r) { const HRESULT step = round(r); if (FAILED(step)) return step; };
    bench::PumpUntil(GetTickCount64() + 500);
    const double before = PrivateBytes();
    for (DWORD r = 11; r <= 10 + kRounds; ++r) { const HRESULT step = round(r); if (FAILED(step)) return step; };
    bench::PumpUntil(GetTickCount64() + 1000);
    growthPer = (PrivateBytes() - before) / (static_cast<double>(kItems) * kRounds) * kPer;
    return S_OK;
}

int Run() {
    bench::ConnectedDataSource host;
    const char* step = "";
    HRESULT hr = host.Open(kItems, kRateMs, [](DWORD i) { return L"Sim.I4.Mem" + std::to_wstring(i); }, &step);
    if (FAILED(hr)) return Fail(step, hr);
    IOpcSimControl* control = host.Control();
    std::vector<OPCHANDLE> clients;
    if (!bench::ClientHandlesOf(host.ConnectLog(), kItems, [](DWORD i) { return L"Sim.I4.Mem" + std::to_wstring(i); },
                                clients))
        return Fail("finding the items in the server's log", E_FAIL);
    const std::wstring hostGroup = std::to_wstring(kRateMs);

    platform::ComObject<SilentSink>* created = nullptr;
    platform::ComObject<SilentSink>::CreateInstance(&created);
    ComPtr<platform::ComObject<SilentSink>> silent(created);
    bench::BareGroup bare;
    if (FAILED(hr = bare.Open(L"silent", kRateMs, silent.get(), &step))) return Fail(step, hr);
    bench::PumpUntil(GetTickCount64() + 1000);

    const double idleBefore = PrivateBytes();
    bench::PumpUntil(GetTickCount64() + 3000);
    const double idle = PrivateBytes() - idleBefore;

    double bareChanges = 0, bareWrites = 0, hostChanges = 0;
    if (FAILED(hr = Measure(control, OPCSIM_DATACHANGE, L"silent", clients, bareChanges)))
        return Fail("the bare sink's data changes", hr);
    if (FAILED(hr = Measure(control, OPCSIM_WRITECOMPLETE, L"silent", clients, bareWrites)))
        return Fail("the bare sink's write completions", hr);
    if (FAILED(hr = Measure(control, OPCSIM_DATACHANGE, hostGroup.c_str(), clients, hostChanges)))
        return Fail("the data source's data changes", hr);

    bare.Close();
    const double beforeRelease = PrivateBytes();
    host.Close();
    bench::PumpUntil(GetTickCount64() + 1000);
    const double released = PrivateBytes() - beforeRelease;

    std::printf("Host process memory, out-of-process simulation: %lu items, %lu rounds a case\n",
                static_cast<unsigned long>(kItems), static_cast<unsigned long>(kRounds));
    std::printf("  %-52s %14s\n", "case", "bytes/100,000");
    std::printf("  %-52s %14.0f\n", "data source, OnDataChange to ValuesChange", hostChanges);
    std::printf("  %-52s %14.0f\n", "bare do-nothing IOPCDataCallback, OnDataChange", bareChanges);
    std::printf("  %-52s %14.0f\n", "bare do-nothing IOPCDataCallback, OnWriteComplete", bareWrites);
    std::printf("  no callbacks: %+.0f bytes in 3 s; releasing the data source: %+.0f bytes\n", idle, released);
    if (bareChanges > 0)
        std::printf("  data source / bare OnDataChange: %.2f\n", hostChanges / bareChanges);
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("callback_memory_bench", &Run); }
