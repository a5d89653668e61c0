// How the item collection scales: adding unnamed items (each gets the next
// generated name), looking every item up by name, and removing every item by name
// from the front, for 2048 and 8192 items. Growth close to linear shows as time
// ratios near 4 between the two sizes.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RyDataSource2.h"
#include "dataitems/DataItemsFactory.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Drives one item collection through three timed passes: adding, finding by name and removing by
// name. Run makes a new collection for each size and stores seconds in a Timings; main prints them
// as milliseconds with the ratio of the two sizes. The passes must keep their order, since the
// lookups and removals rely on the names that the adds generated.
struct Timings {
    double add = 0, lookup = 0, remove = 0;
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Ticks divided by ticks per second: 30,000 ticks at 10,000,000 per second are 0.003 s,
    // printed as 3.00 ms.
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool Run(int count, Timings& t) {
    ComPtr<IRyDataItems> items;
    if (FAILED(dataitems::CreateRyDataItems(nullptr, IID_IRyDataItems, items.put_void()))) return false;
    Bstr empty(L"");
    LARGE_INTEGER start, end;

    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
        // The reference is dropped at the end of each pass, so its release is part of the time.
        ComPtr<IRyDataItem> item;
        if (FAILED(items->Add(nullptr, empty.get(), 0, item.put()))) return false;
    }
    QueryPerformanceCounter(&end);
    t.add = Seconds(start, end);

    std::vector<Variant> names;
    names.reserve(static_cast<size_t>(count));
    // Generated names count from 1, so 2048 items are dataitem1 to dataitem2048. They are built
    // before the clock starts, and a name that doesn't match makes the run fail.
    for (int i = 1; i <= count; ++i) names.emplace_back((L"dataitem" + std::to_wstring(i)).c_str());

    QueryPerformanceCounter(&start);
    for (const Variant& name : names) {
        ComPtr<IRyDataItem> item;
        if (FAILED(items->get_Item(name, item.put()))) return false;
    }
    QueryPerformanceCounter(&end);
    t.lookup = Seconds(start, end);

    QueryPerformanceCounter(&start);
    for (const Variant& name : names) {
        if (FAILED(items->Remove(name))) return false;
    }
    QueryPerformanceCounter(&end);
    t.remove = Seconds(start, end);

    // Starting at -1 means a count that was never written can't pass for an empty collection.
    long left = -1;
    items->get_Count(&left);
    return left == 0;
}

}  // namespace

int main() {
    // Exit code 2 means COM could not be started, 1 that a run failed.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    const int sizes[] = {2048, 8192};
    Timings timings[2];
    for (int i = 0; i < 2; ++i) {
        if (!Run(sizes[i], timings[i])) {
            std::printf("collections: run with %d items failed\n", sizes[i]);
            // Run has returned, so its COM pointers are already released here.
            CoUninitialize();
            return 1;
        }
    }
    std::printf("collections: item collection, unnamed adds, lookups and removals by name\n");
    std::printf("%8s %12s %12s %12s\n", "items", "add ms", "lookup ms", "remove ms");
    for (int i = 0; i < 2; ++i)
        std::printf("%8d %12.2f %12.2f %12.2f\n", sizes[i], timings[i].add * 1e3, timings[i].lookup * 1e3,
                    timings[i].remove * 1e3);
    std::printf("%8s %12.2f %12.2f %12.2f   (8192 / 2048; 4 is linear)\n", "ratio", timings[1].add / timings[0].add,
                timings[1].lookup / timings[0].lookup, timings[1].remove / timings[0].remove);
    CoUninitialize();
    return 0;
}
