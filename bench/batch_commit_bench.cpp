// Batch commits as a host makes them: 2048 items of one update rate of a data
// source connected to the out-of-process simulation server; BatchStart, BatchWrite
// of every item, then BatchCommit (synchronous), timed until it returns, or
// BatchCommitAsync, timed until BatchCommitAsyncComplete arrives on the host's
// thread. Prints the median time per commit and the OPC calls the server received
// per batch (from its call log), by method.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Variant.h"

namespace {

constexpr DWORD kItems = 2048;
constexpr LONG kUpdateRate = 100;
constexpr int kRepeats = 5;
constexpr DWORD kAsyncTimeoutMs = 20000;

int Fail(const char* what, HRESULT hr) {
    std::printf("batch_commit_bench: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

struct BatchFigures {
    std::vector<double> commitMs;
    std::vector<size_t> calls;
    std::vector<std::wstring> lastCalls;
};

// "IOPCSyncIO::Write x2 (count=1024,1024)": the calls of one batch by method,
// with the items of each.
std::wstring DescribeCalls(const std::vector<std::wstring>& lines) {
    struct Calls {
        size_t made = 0;
        std::wstring counts;
    };
    std::map<std::wstring, Calls> byMethod;
    for (const std::wstring& line : lines) {
        Calls& calls = byMethod[line.substr(0, line.find(L' '))];
        ++calls.made;
        const size_t at = line.find(L" count=");
        if (at == std::wstring::npos) continue;
        const size_t from = at + 7;
        if (!calls.counts.empty()) calls.counts += L',';
        calls.counts += line.substr(from, line.find(L' ', from) - from);
    }
    std::wstring text;
    for (const auto& method : byMethod) {
        text += L" " + method.first + L" x" + std::to_wstring(method.second.made);
        if (!method.second.counts.empty()) text += L" (count=" + method.second.counts + L")";
    }
    return text;
}

// One batch; S_OK with its figures added, or the failure (and where) that ended it.
HRESULT OneBatch(bench::ConnectedDataSource& host, bool async, long base, BatchFigures& figures, const char** where) {
    IRyDataSource* dataSource = host.DataSource();
    IOpcSimControl* control = host.Control();
    control->ClearCallLog();
    HRESULT hr = dataSource->BatchStart();
    if (FAILED(hr)) {
        *where = "BatchStart";
        return hr;
    }
    for (DWORD i = 0; i < host.Count(); ++i) {
        hr = host.Item(i)->BatchWrite(platform::Variant(base + static_cast<long>(i)));
        if (FAILED(hr)) {
            *where = "BatchWrite";
            dataSource->BatchCancel();
            return hr;
        }
    }
    const LONG completionsBefore = host.Sink()->asyncCompletions;
    const double start = bench::NowMs();
    hr = async ? dataSource->BatchCommitAsync() : dataSource->BatchCommit();
    double end = bench::NowMs();
    if (FAILED(hr)) {
        *where = async ? "BatchCommitAsync" : "BatchCommit";
        dataSource->BatchCancel();
        return hr;
    }
    if (async) {
        if (!bench::PumpUntil(GetTickCount64() + kAsyncTimeoutMs,
                              [&] { return host.Sink()->asyncCompletions > completionsBefore; })) {
            *where = "waiting for BatchCommitAsyncComplete";
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        end = host.Sink()->lastAsyncCompletionMs;
    }
    const std::vector<std::wstring> calls = bench::CallLogLines(control);
    figures.commitMs.push_back(end - start);
    figures.calls.push_back(calls.size());
    figures.lastCalls = calls;
    return S_OK;
}

void Measure(bench::ConnectedDataSource& host, bool async, long& base) {
    const char* name = async ? "batch commit async" : "batch commit";
    BatchFigures figures;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const char* where = "";
        const HRESULT hr = OneBatch(host, async, base, figures, &where);
        base += static_cast<long>(kItems);
        if (hr == E_NOTIMPL) {
            std::printf("  %s: not available (0x%08lX from %s)\n", name, static_cast<unsigned long>(hr), where);
            return;
        }
        if (FAILED(hr)) {
            std::printf("  %s: failed (0x%08lX from %s)\n", name, static_cast<unsigned long>(hr), where);
            return;
        }
        // The data changes of the writes come back before the next batch.
        bench::PumpUntil(GetTickCount64() + 3 * kUpdateRate);
    }
    std::vector<double> calls(figures.calls.begin(), figures.calls.end());
    std::printf("  %-22s %12.2f %12.0f   %ls\n", name, bench::Quantile(figures.commitMs, 0.5),
                bench::Quantile(calls, 0.5), DescribeCalls(figures.lastCalls).c_str());
}

int Run() {
    bench::ConnectedDataSource host;
    const char* step = "";
    const HRESULT hr =
        host.Open(kItems, kUpdateRate, [](DWORD i) { return L"Sim.I4.Batch" + std::to_wstring(i); }, &step);
    if (FAILED(hr)) return Fail(step, hr);
    bench::PumpUntil(GetTickCount64() + 1000);  // the initial reports

    std::printf("Batch commits: %lu items at %ld ms, BatchWrite of each, out-of-process simulation, median of %d\n",
                static_cast<unsigned long>(kItems), static_cast<long>(kUpdateRate), kRepeats);
    std::printf("  %-22s %12s %12s    %s\n", "path", "ms/commit", "calls/commit", "calls of the last batch");
    long base = 1000;
    Measure(host, false, base);
    Measure(host, true, base);
    host.Close();
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("batch_commit_bench", &Run); }
