// Bulk adding and batch activation as a host makes them, on a data source
// connected to the out-of-process simulation server: AddDataItems of 2048 and of
// 8192 items (timed until it returns, the items then cleared again), and the
// activation of 2048 items by BatchActivate inside batch-activation mode with its
// commit, and outside it. Beside each, a bare OPC client on a group of its own in
// the same server process makes the same server calls without a data source:
// AddItems of the same items, and SetActiveState of all handles in one call.
// Prints the median times and their ratios.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "OpcDa.h"
#include "OpcSimControl.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

namespace {

using platform::ComPtr;
using platform::Variant;

// Times the same items added and activated two ways, through the data source and through plain OPC
// calls. BulkArrays holds the parallel arrays of one add call and receives its cookies, while
// BareClient keeps the server handles that its later calls work on. MeasureAdd lets the two sides
// alternate and removes the items after each turn, so the turns don't pile up. Run opens both
// sides, measures two sizes, then adds one more set for the activation part, and prints ratios of
// medians.
constexpr LONG kUpdateRate = 100;
constexpr int kRepeats = 3;
constexpr DWORD kActivationItems = 2048;

int Fail(const char* what, HRESULT hr) {
    std::printf("bulk_add_bench: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

std::wstring ItemId(DWORD i) { return L"Sim.I4.Bulk" + std::to_wstring(i); }

// The array is one-dimensional and starts at index 0, so element i can stand for item i in each
// array. The type flag must name the element type too: VT_I4 gives VT_ARRAY | VT_I4.
Variant Vector(VARTYPE vt, DWORD count) {
    Variant v;
    v.parray = SafeArrayCreateVector(vt, 0, count);
    v.vt = VT_ARRAY | vt;
    return v;
}

// The arrays of one AddDataItems call for count items.
struct BulkArrays {
    // Element i of each input array describes item i, so all must have the same length: element 5
    // gets the name Bulk5 and the ID Sim.I4.Bulk5. The cookies are left for AddTo to fill.
    explicit BulkArrays(DWORD count)
        : names(Vector(VT_BSTR, count)), itemIds(Vector(VT_BSTR, count)), indexes(Vector(VT_I4, count)),
          rates(Vector(VT_I4, count)), sizes(Vector(VT_I4, count)), types(Vector(VT_I4, count)),
          gains(Vector(VT_R8, count)), offsets(Vector(VT_R8, count)), cookies(Vector(VT_I4, count)) {
        for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
            const platform::Bstr name(L"Bulk" + std::to_wstring(i)), id(ItemId(static_cast<DWORD>(i)));
            // SafeArrayPutElement copies the string, so name and id may free theirs at the end of
            // the pass. A BSTR is passed as itself, the numbers below by address.
            SafeArrayPutElement(names.parray, &i, name.get());
            SafeArrayPutElement(itemIds.parray, &i, id.get());
            LONG zero = 0, one = 1, rate = kUpdateRate, type = DT_INTEGER4;
            double gain = 1.0, offset = 0.0;
            SafeArrayPutElement(indexes.parray, &i, &zero);
            SafeArrayPutElement(rates.parray, &i, &rate);
            SafeArrayPutElement(sizes.parray, &i, &one);
            SafeArrayPutElement(types.parray, &i, &type);
            SafeArrayPutElement(gains.parray, &i, &gain);
            SafeArrayPutElement(offsets.parray, &i, &offset);
        }
    }
    // The cookies go by address because the call writes them. Success of the call doesn't tell how
    // many items were kept; Cookies() does.
    HRESULT AddTo(IRyDataSource* dataSource) {
        return dataSource->AddDataItems(names, itemIds, indexes, rates, sizes, types, gains, offsets, &cookies);
    }
    // The cookies that are not 0.
    std::vector<LONG> Cookies() const {
        std::vector<LONG> live;
        LONG* data = nullptr;
        // The array stays locked while its data pointer is in use. If it can't be locked the
        // result is empty, just as when no item got a cookie.
        if (FAILED(SafeArrayAccessData(cookies.parray, reinterpret_cast<void**>(&data)))) return live;
        // The length comes from the array itself, not from the requested count, so the loop fits
        // whatever array the call left here.
        for (ULONG i = 0; i < cookies.parray->rgsabound[0].cElements; ++i)
            if (data[i] != 0) live.push_back(data[i]);
        SafeArrayUnaccessData(cookies.parray);
        return live;
    }
    Variant names, itemIds, indexes, rates, sizes, types, gains, offsets, cookies;
};

// A group of the bare client's own on its own server object.
struct BareClient {
    HRESULT Open() {
        // Asking for a local server puts the object in another process, so the bare calls cross a
        // process boundary too.
        HRESULT hr = CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                      server.put_void());
        if (FAILED(hr)) return hr;
        DWORD revised = 0;
        // The first kUpdateRate is the requested rate; the second only serves as the client's own
        // handle for the group.
        return server->AddGroup(L"bare", TRUE, kUpdateRate, kUpdateRate, nullptr, nullptr, 0, &group, &revised,
                                IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(items.put_void()));
    }
    // The item interface belongs to the group, so it is released before the group is removed. If
    // Open failed early, group is still 0 and there is nothing to remove.
    ~BareClient() {
        items.reset();
        if (server && group) server->RemoveGroup(group, TRUE);
    }
    // AddItems of count items, timed; the handles kept in handles.
    double Add(DWORD count, bool active) {
        // The definitions point into these strings, so ids must live until AddItems returns and
        // must not be resized after the pointers are taken.
        std::vector<std::wstring> ids(count);
        std::vector<OPCITEMDEF> defs(count);
        for (DWORD i = 0; i < count; ++i) {
            ids[i] = ItemId(i);
            // Client handles run from 1 to count, so none is 0.
            defs[i] = OPCITEMDEF{nullptr, &ids[i][0], active ? TRUE : FALSE, i + 1, 0, nullptr, VT_I4, 0};
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        // Only the server call lies between the two clock readings; building the definitions and
        // sorting out the results stay outside.
        const double start = bench::NowMs();
        const HRESULT hr = items->AddItems(count, defs.data(), &results, &errors);
        const double ms = bench::NowMs() - start;
        handles.clear();
        // A call can succeed while single items fail, so each item's own error decides whether its
        // handle is kept. If the call itself failed, the loop doesn't run and handles stays empty.
        for (DWORD i = 0; SUCCEEDED(hr) && results && errors && i < count; ++i)
            if (SUCCEEDED(errors[i])) handles.push_back(results[i].hServer);
        // The server's result arrays are the caller's to free with COM's allocator, which also
        // accepts null.
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        return ms;
    }
    void RemoveAll() {
        // Nothing is sent for an empty list, and clearing it below makes a second call harmless.
        if (handles.empty()) return;
        HRESULT* errors = nullptr;
        items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors);
        CoTaskMemFree(errors);
        handles.clear();
    }
    // Works on the handles kept by the last Add, all in one server call.
    double SetActive(BOOL active) {
        HRESULT* errors = nullptr;
        const double start = bench::NowMs();
        items->SetActiveState(static_cast<DWORD>(handles.size()), handles.data(), active, &errors);
        const double ms = bench::NowMs() - start;
        CoTaskMemFree(errors);
        return ms;
    }

    ComPtr<IOPCServer> server;
    ComPtr<IOPCItemMgt> items;
    OPCHANDLE group = 0;
    std::vector<OPCHANDLE> handles;
};

// The times are medians over the repetitions; kept is the count from the last one.
struct AddFigures {
    double hostMs = 0, bareMs = 0;
    size_t kept = 0;
};

// AddDataItems of count items and the bare AddItems of the same, kRepeats times each.
HRESULT MeasureAdd(bench::ConnectedDataSource& host, BareClient& bare, DWORD count, AddFigures& figures) {
    std::vector<double> hostMs, bareMs;
    ComPtr<IRyDataItems> collection;
    HRESULT hr = host.DataSource()->get_DataItems(collection.put());
    if (FAILED(hr)) return hr;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const auto bareTurn = [&] {
            // Only the adding is recorded; the removal follows untimed.
            bareMs.push_back(bare.Add(count, true));
            bare.RemoveAll();
        };
        // Who goes first changes every repetition.
        if (repeat % 2 == 1) bareTurn();
        // New arrays for each turn keep cookies of an earlier turn from being counted, and they
        // are filled before the clock starts.
        BulkArrays arrays(count);
        const double start = bench::NowMs();
        hr = arrays.AddTo(host.DataSource());
        hostMs.push_back(bench::NowMs() - start);
        if (FAILED(hr)) return hr;
        figures.kept = arrays.Cookies().size();
        collection->Clear();
        // With three repetitions the bare client goes second in 0 and 2, and first in 1.
        if (repeat % 2 == 0) bareTurn();
    }
    figures.hostMs = bench::Quantile(hostMs, 0.5);
    figures.bareMs = bench::Quantile(bareMs, 0.5);
    return S_OK;
}

int Run() {
    bench::ConnectedDataSource host;
    const char* step = "";
    // Opened with 0 items, so the measured ones all come from AddTo.
    HRESULT hr = host.Open(0, kUpdateRate, ItemId, &step);
    if (FAILED(hr)) return Fail(step, hr);
    BareClient bare;
    if (FAILED(hr = bare.Open())) return Fail("the bare client's group", hr);

    std::printf("AddDataItems on a connected data source, out-of-process simulation, median of %d\n", kRepeats);
    std::printf("  %-8s %14s %14s %12s %8s\n", "items", "AddDataItems", "bare AddItems", "host/bare", "kept");
    AddFigures small, large;
    if (FAILED(hr = MeasureAdd(host, bare, 2048, small))) return Fail("AddDataItems of 2048", hr);
    if (FAILED(hr = MeasureAdd(host, bare, 8192, large))) return Fail("AddDataItems of 8192", hr);
    for (const auto& row : {std::make_pair(2048, small), std::make_pair(8192, large)}) {
        std::printf("  %-8d %11.1f ms %11.1f ms %12.2f %8zu\n", row.first, row.second.hostMs, row.second.bareMs,
                    row.second.hostMs / row.second.bareMs, row.second.kept);
    }
    // For example, 10 ms for 2048 items and 50 ms for 8192 prints 5.00, worse than linear.
    std::printf("  8192/2048: AddDataItems %.2f, bare AddItems %.2f (4.00 is linear)\n", large.hostMs / small.hostMs,
                large.bareMs / small.bareMs);

    // Activation: 2048 inactive items, switched on and off again.
    BulkArrays arrays(kActivationItems);
    if (FAILED(hr = arrays.AddTo(host.DataSource()))) return Fail("adding the items to activate", hr);
    // Items without a cookie are left out, so the array passed to BatchActivate may be shorter
    // than kActivationItems.
    const std::vector<LONG> live = arrays.Cookies();
    Variant cookies = Vector(VT_I4, static_cast<DWORD>(live.size()));
    for (LONG i = 0; i < static_cast<LONG>(live.size()); ++i)
        SafeArrayPutElement(cookies.parray, &i, const_cast<LONG*>(&live[static_cast<size_t>(i)]));
    // Added inactive, so that the first SetActive(TRUE) has a state to change; the time is not
    // used.
    bare.Add(kActivationItems, false);
    std::vector<double> inMode, outside, bareMs;
    VARIANT_BOOL ok = VARIANT_FALSE;
    IRyDataSource* dataSource = host.DataSource();
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        double start = bench::NowMs();
        dataSource->BatchActivationStart();
        dataSource->BatchActivate(cookies, ACTIVE_TRUE, &ok);
        // The commit is inside the timed span, so work put off until then counts as well.
        dataSource->BatchActivationCommit();
        inMode.push_back(bench::NowMs() - start);
        bench::PumpUntil(GetTickCount64() + 300);  // the re-reads come back
        // Switches the items off untimed, so that the next timed activation starts from inactive
        // items again.
        dataSource->BatchActivationStart();
        dataSource->BatchActivate(cookies, ACTIVE_FALSE, &ok);
        dataSource->BatchActivationCommit();
        start = bench::NowMs();
        dataSource->BatchActivate(cookies, ACTIVE_TRUE, &ok);
        outside.push_back(bench::NowMs() - start);
        dataSource->BatchActivate(cookies, ACTIVE_FALSE, &ok);
        bareMs.push_back(bare.SetActive(TRUE));
        bare.SetActive(FALSE);
    }
    const double mode = bench::Quantile(inMode, 0.5), each = bench::Quantile(outside, 0.5),
                 one = bench::Quantile(bareMs, 0.5);
    std::printf("Activation of %zu items, median of %d\n", live.size(), kRepeats);
    std::printf("  %-52s %10.1f ms %8.2f x bare\n", "BatchActivate in batch-activation mode + commit", mode, mode / one);
    std::printf("  %-52s %10.1f ms %8.2f x bare\n", "BatchActivate outside the mode (one call per item)", each,
                each / one);
    std::printf("  %-52s %10.1f ms\n", "bare SetActiveState of all handles in one call", one);
    bare.RemoveAll();
    host.Close();
    return 0;
}

}  // namespace

int main() { return bench::RunBenchmark("bulk_add_bench", &Run); }
