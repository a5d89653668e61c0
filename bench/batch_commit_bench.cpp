// Batch commits as a host makes them, against a bare OPC client on the same
// server process: 2048 items of one update rate of a data source connected to the
// out-of-process simulation server; BatchStart, BatchWrite of every item, then
// BatchCommit, timed from BatchStart until the commit returns, beside one
// IOPCSyncIO::Write of the same 2048 items; and BatchCommitAsync until
// BatchCommitAsyncComplete arrives, beside one IOPCAsyncIO2::Write until its
// OnWriteComplete. The two take turns, the first swapped each repetition. Prints
// the OPC calls the server received per batch and the ValuesChange events the
// commit fired. Since a commit must send its items in calls of at most 1000, the
// bare client also writes them so, in the same turns, which shows what the calls
// alone cost beside the one call.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/ComObject.h"
#include "platform/Variant.h"

namespace {

constexpr DWORD kItems = 2048;
// Slow enough that the data changes of one client's writes (both groups hold the
// same items) come between the turns, not into the other's calls.
constexpr LONG kUpdateRate = 1000;
constexpr int kRepeats = 7;
constexpr DWORD kCommitChunk = 1000;  // the most items a commit sends in one call
using platform::ComPtr;
constexpr DWORD kAsyncTimeoutMs = 20000;

struct BatchFigures {
    std::vector<double> commitMs;
    std::vector<size_t> calls;
    std::vector<std::wstring> lastCalls;
    std::vector<double> events, entries;  // ValuesChange fired while committing
    std::vector<double> writesMs;          // of commitMs: BatchStart and the BatchWrite calls
};

ULONG g_entries = 0;  // ValuesChange entries so far

// A Write of every item of the bare client, in one call (chunk 0) or in calls of
// at most chunk items one after the other (asynchronous: until every call has
// completed); its time in ms, or a negative value.
double BareWrite(bench::BareClient& bare, bool async, long base, DWORD chunk) {
    const bench::BareSink& sink = *bare.Sink();
    const std::vector<OPCHANDLE>& handles = bare.ServerHandles();
    const DWORD n = static_cast<DWORD>(handles.size());
    std::vector<platform::Variant> values(n);
    for (DWORD i = 0; i < n; ++i) values[i] = platform::Variant(base + static_cast<long>(i));
    if (chunk == 0) chunk = n;
    ComPtr<IOPCAsyncIO2> asyncIo = ComPtr<IOPCItemMgt>(bare.Group()).query<IOPCAsyncIO2>();
    ComPtr<IOPCSyncIO> syncIo = ComPtr<IOPCItemMgt>(bare.Group()).query<IOPCSyncIO>();
    if (async ? !asyncIo : !syncIo) return -1;
    HRESULT hr = S_OK;
    LONG calls = 0;
    const LONG completionsBefore = sink.writeCompletions;
    const double start = bench::NowMs();
    for (DWORD first = 0; first < n && SUCCEEDED(hr); first += chunk, ++calls) {
        const DWORD count = std::min(chunk, n - first);
        OPCHANDLE* callHandles = const_cast<OPCHANDLE*>(handles.data()) + first;
        HRESULT* errors = nullptr;
        DWORD cancelId = 0;
        hr = async ? asyncIo->Write(count, callHandles, values.data() + first, 1, &cancelId, &errors)
                   : syncIo->Write(count, callHandles, values.data() + first, &errors);
        CoTaskMemFree(errors);
    }
    if (SUCCEEDED(hr) && async &&
        !bench::PumpUntil(GetTickCount64() + kAsyncTimeoutMs,
                          [&] { return sink.writeCompletions >= completionsBefore + calls; }))
        hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    const double end = bench::NowMs();
    return FAILED(hr) ? -1 : end - start;
}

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
    const ULONGLONG eventsBefore = host.Sink()->valuesChangeEvents;
    const ULONG entriesBefore = g_entries;
    const double start = bench::NowMs();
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
    figures.writesMs.push_back(bench::NowMs() - start);
    hr = async ? dataSource->BatchCommitAsync() : dataSource->BatchCommit();
    double end = bench::NowMs();
    figures.events.push_back(static_cast<double>(host.Sink()->valuesChangeEvents - eventsBefore));
    figures.entries.push_back(static_cast<double>(g_entries - entriesBefore));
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

bool Measure(bench::ConnectedDataSource& host, bench::BareClient& bare, bool async, long& base,
             std::vector<bench::Comparison>& rows) {
    const char* name = async ? "batch commit async" : "batch commit";
    BatchFigures figures;
    std::vector<double> bareMs, bareChunkedMs;
    bool failed = false;
    bench::TakeTurns(
        kRepeats,
        [&](int) {
            if (failed) return;
            const char* where = "";
            const HRESULT hr = OneBatch(host, async, base, figures, &where);
            base += static_cast<long>(kItems);
            if (FAILED(hr)) {
                std::printf("  %s: failed (0x%08lX from %s)\n", name, static_cast<unsigned long>(hr), where);
                failed = true;
            }
            // The data changes of the writes come back before the next turn.
            bench::PumpUntil(GetTickCount64() + kUpdateRate + 200);
        },
        [&](int repetition) {
            // Both forms of the bare Write, the first of them swapped each repetition.
            for (int form = 0; form < 2 && !failed; ++form) {
                const bool chunked = (form + repetition) % 2 == 1;
                const double ms = BareWrite(bare, async, base, chunked ? kCommitChunk : 0);
                base += static_cast<long>(kItems);
                if (ms < 0) {
                    std::printf("  %s: the bare Write failed\n", name);
                    failed = true;
                }
                (chunked ? bareChunkedMs : bareMs).push_back(ms);
                bench::PumpUntil(GetTickCount64() + kUpdateRate + 200);
            }
        });
    if (failed) return false;
    std::vector<double> calls(figures.calls.begin(), figures.calls.end());
    std::printf("  %s: per batch %0.f OPC calls:%ls; ValuesChange fired while committing: %.0f events, %.0f entries;"
                " BatchStart and BatchWrite calls %.2f ms of it\n",
                name, bench::Quantile(calls, 0.5), DescribeCalls(figures.lastCalls).c_str(),
                bench::Quantile(figures.events, 0.5), bench::Quantile(figures.entries, 0.5),
                bench::Quantile(figures.writesMs, 0.5));
    rows.push_back({async ? "2048 BatchWrite, BatchCommitAsync vs AsyncIO2::Write, to completion"
                          : "BatchStart, 2048 BatchWrite, BatchCommit vs one SyncIO::Write",
                    "ms", figures.commitMs, bareMs, async ? "" : "<= 2"});
    rows.push_back({async ? "  the same vs AsyncIO2::Write in calls of <= 1000, to completion"
                          : "  the same vs SyncIO::Write in calls of at most 1000",
                    "ms", figures.commitMs, bareChunkedMs, ""});
    return true;
}

int Run() {
    const auto itemId = [](DWORD i) { return L"Sim.I4.Batch" + std::to_wstring(i); };
    bench::ConnectedDataSource host;
    const char* step = "";
    HRESULT hr = host.Open(kItems, kUpdateRate, itemId, &step);
    if (FAILED(hr)) return bench::Failed("batch_commit_bench", step, hr);
    host.Sink()->onValuesChange = [](ULONG n, const VARIANT*) { g_entries += n; };
    bench::BareClient bare;
    if (FAILED(hr = bare.Open(kItems, kUpdateRate, itemId, L"bare")))
        return bench::Failed("batch_commit_bench", "the bare client", hr);
    bench::PumpUntil(GetTickCount64() + 1000);  // the initial reports

    std::printf("Batch commits: %lu items at %ld ms, out-of-process simulation, taking turns, median of %d\n",
                static_cast<unsigned long>(kItems), static_cast<long>(kUpdateRate), kRepeats);
    std::vector<bench::Comparison> rows;
    long base = 1000;
    Measure(host, bare, false, base, rows);
    Measure(host, bare, true, base, rows);
    bench::PrintComparisons("Batch commits, data source vs bare client", rows);
    host.Sink()->onValuesChange = nullptr;
    bare.Close();
    host.Close();
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("batch_commit_bench", &Run); }
