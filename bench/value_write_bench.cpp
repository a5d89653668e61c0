// Writing values as a host writes them, against a bare OPC client on the same
// server process: put_Value of an item of a connected data source (which starts
// an asynchronous OPC write), timed until the call returns, beside one
// IOPCAsyncIO2::Write of one item of the bare client's group. Each turn writes
// every item once (so no write waits behind a pending one) and then lets the
// completions come in; the two take turns, the first swapped each repetition.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/ComObject.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;

constexpr DWORD kItems = 256;
constexpr LONG kUpdateRate = 100;
constexpr int kRepetitions = 3;
constexpr DWORD kSettleMs = 1000;

int Run() {
    const auto itemId = [](DWORD i) { return L"Sim.I4.Put" + std::to_wstring(i); };
    bench::ConnectedDataSource host;
    const char* step = "";
    HRESULT hr = host.Open(kItems, kUpdateRate, itemId, &step);
    if (FAILED(hr)) return bench::Failed("value_write_bench", step, hr);
    bench::BareClient bare;
    if (FAILED(hr = bare.Open(kItems, kUpdateRate, itemId, L"bare")))
        return bench::Failed("value_write_bench", "the bare client", hr);
    ComPtr<IOPCAsyncIO2> io = ComPtr<IOPCItemMgt>(bare.Group()).query<IOPCAsyncIO2>();
    if (!io) return bench::Failed("value_write_bench", "IOPCAsyncIO2 of the bare group", E_NOINTERFACE);
    bench::PumpUntil(GetTickCount64() + 1000);  // the initial reports

    IOpcSimControl* control = host.Control();
    std::vector<double> ours, theirs;
    std::vector<double> statusCalls;  // per put_Value, per turn
    long base = 1000;
    bool failed = false;
    bench::TakeTurns(
        kRepetitions,
        [&](int) {
            std::vector<double> calls;
            control->ClearCallLog();
            for (DWORD i = 0; i < kItems && !failed; ++i) {
                const platform::Variant value(base + static_cast<long>(i));
                const double start = bench::NowMs();
                failed = FAILED(host.Item(i)->put_Value(value));
                calls.push_back(bench::NowMs() - start);
            }
            size_t status = 0;
            for (const std::wstring& line : bench::CallLogLines(control))
                if (line.compare(0, 21, L"IOPCServer::GetStatus") == 0) ++status;
            statusCalls.push_back(static_cast<double>(status) / kItems);
            base += kItems;
            ours.push_back(bench::Quantile(calls, 0.5));
            bench::PumpUntil(GetTickCount64() + kSettleMs);
        },
        [&](int) {
            std::vector<double> calls;
            const std::vector<OPCHANDLE>& handles = bare.ServerHandles();
            for (DWORD i = 0; i < kItems && !failed; ++i) {
                platform::Variant value(base + static_cast<long>(i));
                OPCHANDLE handle = handles[i];
                DWORD cancelId = 0;
                HRESULT* errors = nullptr;
                const double start = bench::NowMs();
                failed = FAILED(io->Write(1, &handle, &value, i + 1, &cancelId, &errors));
                calls.push_back(bench::NowMs() - start);
                CoTaskMemFree(errors);
            }
            base += kItems;
            theirs.push_back(bench::Quantile(calls, 0.5));
            bench::PumpUntil(GetTickCount64() + kSettleMs);
        });
    if (failed) return bench::Failed("value_write_bench", "a write", E_FAIL);
    std::printf("Writing values: %lu items at %ld ms, out-of-process simulation, taking turns, median of %d\n",
                static_cast<unsigned long>(kItems), static_cast<long>(kUpdateRate), kRepetitions);
    std::printf("  put_Value: %.2f GetStatus calls per write\n", bench::Quantile(statusCalls, 0.5));
    bench::PrintComparisons("Writing values, data source vs bare client",
                            {{"put_Value vs one IOPCAsyncIO2::Write, per call (median)", "ms", ours, theirs, "<= 1.2"}});
    bare.Close();
    host.Close();
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("value_write_bench", &Run); }
