// Adding items as a host adds them, against a bare OPC client on the same server
// process: 2048 and 8192 items added to the collection of a connected data source
// between BeginUpdate and EndUpdate, timed from BeginUpdate until the server's
// group holds all of them, beside one IOPCItemMgt::AddItems of the same items on
// a group made before. The two take turns, the first swapped each repetition;
// each of the data source's turns starts from a newly connected data source
// holding one item of the same rate, so that, as for the bare client, the group
// is there before the clock starts.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Bstr.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

constexpr LONG kItemRate = 200;  // a new item's update rate: its group's name
constexpr int kRepetitions = 7;
constexpr DWORD kServerWaitMs = 60000;

std::wstring ItemId(DWORD i) { return L"Sim.I4.Add" + std::to_wstring(i); }

// The data source's turn: ms until the server has every item, or a negative
// value; addsMs: the part spent in the Add calls, before EndUpdate.
double AddThroughDataSource(DWORD count, size_t* addCalls, double* addsMs) {
    bench::ConnectedDataSource host;
    const char* step = "";
    if (FAILED(host.Open(0, kItemRate, ItemId, &step))) {
        std::printf("  opening the data source failed at %s\n", step);
        return -1;
    }
    ComPtr<IRyDataItems> items;
    if (FAILED(host.DataSource()->get_DataItems(items.put())) || !items) return -1;
    IOpcSimControl* control = host.Control();
    ComPtr<IRyDataItem> first;
    if (FAILED(items->Add(Bstr(L"Placeholder").get(), Bstr(ItemId(count)).get(), 0, first.put()))) return -1;
    control->ClearCallLog();
    const std::wstring group = std::to_wstring(kItemRate);
    const double start = bench::NowMs();
    items->BeginUpdate();
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IRyDataItem> item;
        if (FAILED(items->Add(Bstr(L"Item" + std::to_wstring(i)).get(), Bstr(ItemId(i)).get(), 0, item.put())))
            return -1;
    }
    *addsMs = bench::NowMs() - start;
    items->EndUpdate();
    const bool all = bench::PumpUntil(GetTickCount64() + kServerWaitMs, [&] {
        OPCSIMGROUPINFO info{};
        return SUCCEEDED(control->GetGroupInfo(group.c_str(), &info)) && info.dwItemCount >= count + 1;
    });
    const double end = bench::NowMs();
    size_t calls = 0;
    for (const std::wstring& line : bench::CallLogLines(control))
        if (line.compare(0, 21, L"IOPCItemMgt::AddItems") == 0) ++calls;
    *addCalls = calls;
    host.Close();
    return all ? end - start : -1;
}

// The bare client's turn: one AddItems on a new group.
double AddBare(IOPCServer* server, DWORD count) {
    std::vector<std::wstring> ids(count);
    for (DWORD i = 0; i < count; ++i) ids[i] = ItemId(i);
    ComPtr<IOPCItemMgt> group;
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    if (FAILED(server->AddGroup(L"bare", TRUE, kItemRate, kItemRate, nullptr, nullptr, 0, &handle, &revised,
                                IID_IOPCItemMgt, group.put_unknown())))
        return -1;
    std::vector<OPCHANDLE> handles;
    const double start = bench::NowMs();
    const HRESULT hr = bench::AddItemsBare(group.get(), ids, handles);
    const double end = bench::NowMs();
    group.reset();
    server->RemoveGroup(handle, TRUE);
    return hr == S_OK ? end - start : -1;
}

int Run() {
    ComPtr<IOPCServer> server;
    HRESULT hr = CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                  server.put_void());
    if (FAILED(hr)) {
        std::printf("item_add_bench: reaching the simulation failed: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    std::printf("Adding items: out-of-process simulation, taking turns, median of %d\n", kRepetitions);
    std::vector<bench::Comparison> rows;
    for (DWORD count : {2048u, 8192u}) {
        bench::Comparison row{"adding " + std::to_string(count) + " items in BeginUpdate/EndUpdate vs one AddItems",
                              "ms", {}, {}, "<= 3"};
        size_t calls = 0;
        bool failed = false;
        std::vector<double> addsMs;
        bench::TakeTurns(
            kRepetitions,
            [&](int) {
                double adds = 0;
                const double ms = failed ? -1 : AddThroughDataSource(count, &calls, &adds);
                addsMs.push_back(adds);
                failed = failed || ms < 0;
                row.ours.push_back(ms);
            },
            [&](int) {
                const double ms = failed ? -1 : AddBare(server.get(), count);
                failed = failed || ms < 0;
                row.bare.push_back(ms);
            });
        if (failed) {
            std::printf("  %lu items: adding failed\n", static_cast<unsigned long>(count));
            return 1;
        }
        std::printf("  %lu items: the data source made %zu AddItems calls; the Add calls took %.2f ms of it\n",
                    static_cast<unsigned long>(count), calls, bench::Quantile(addsMs, 0.5));
        rows.push_back(row);
    }
    bench::PrintComparisons("Adding items, data source vs bare client", rows);
    const auto scale = [&](bool ours) {
        const double small = bench::Quantile(ours ? rows[0].ours : rows[0].bare, 0.5);
        const double large = bench::Quantile(ours ? rows[1].ours : rows[1].bare, 0.5);
        return small > 0 ? large / small : 0.0;
    };
    std::printf("  time for 8192 / time for 2048: data source %.2f, bare %.2f (goal for the data source: <= 4.5)\n",
                scale(true), scale(false));
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("item_add_bench", &Run); }
