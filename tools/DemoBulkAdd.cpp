/*
 * Walks one bulk add from start to end and prints each result. Eight parallel arrays, with one
 * slot per item, go to AddDataItems, and the cookies that come back are the handles for what
 * follows: batch activation, reads, a write and a removal. The cookies that are not zero are kept
 * in live, whose order the later steps rely on. Messages are pumped after the activation and after
 * the write, before their effects are read.
 */
#include "DemoBulkAdd.h"

#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Bstr.h"
#include "platform/MessagePump.h"
#include "platform/Variant.h"

namespace {

using platform::Bstr;
using platform::Variant;

void Report(const wchar_t* what, HRESULT hr) {
    if (SUCCEEDED(hr)) {
        wprintf(L"  %ls: ok\n", what);
    } else {
        wprintf(L"  %ls failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    }
}

// A one-dimensional array of vt holding values, each converted to vt.
Variant ArrayOf(VARTYPE vt, const std::vector<Variant>& values) {
    Variant array;
    array.parray = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    if (!array.parray) return array;
    // The type is set once the array exists, so a failed creation does not return a variant that
    // claims to hold one.
    array.vt = VT_ARRAY | vt;
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
        Variant element;
        // A value that cannot be converted is skipped. Its slot keeps the zero or null that
        // SafeArrayCreateVector put there, so later values keep their positions.
        if (FAILED(VariantChangeType(&element, const_cast<Variant*>(&values[static_cast<size_t>(i)]), 0, vt)))
            continue;
        // SafeArrayPutElement wants a BSTR itself, but the address of other types. The members of
        // the VARIANT union share one address, so &element.lVal also serves for VT_R8.
        void* data = vt == VT_BSTR ? static_cast<void*>(element.bstrVal) : static_cast<void*>(&element.lVal);
        SafeArrayPutElement(array.parray, &i, data);
    }
    return array;
}

std::wstring TextOf(const VARIANT& value) {
    Variant text;
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)) || !text.bstrVal) return L"?";
    return text.bstrVal;
}

void PumpFor(DWORD ms) {
    // The condition is never met, so the deadline alone ends the pumping.
    platform::PumpMessagesUntil(GetTickCount64() + ms, [] { return false; });
}

}  // namespace

void DemoBulkAdd(IRyDataSource* dataSource, IOpcSimControl* simulation) {
    wprintf(L"== Adding items in bulk through AddDataItems\n");
    simulation->SetItemValue(L"Sim.R8.Tank1", Variant(1200.0), 0xC0);
    simulation->SetItemValue(L"Sim.R8.Tank2", Variant(800.0), 0xC0);
    simulation->SetItemValue(L"Sim.I4.Valves", Variant(3L), 0xC0);
    const wchar_t* names[] = {L"Tank1", L"Tank2", L"Valves", L"Nowhere"};
    const wchar_t* ids[] = {L"Sim.R8.Tank1", L"Sim.R8.Tank2", L"Sim.I4.Valves", L"Other.Unknown"};
    std::vector<Variant> nameList, idList, zeros, rates, sizes, types, gains, offsets;
    for (size_t i = 0; i < 4; ++i) {
        nameList.emplace_back(names[i]);
        idList.emplace_back(ids[i]);
        zeros.emplace_back(0L);
        rates.emplace_back(100L);
        sizes.emplace_back(1L);
        types.emplace_back(static_cast<LONG>(i == 2 ? DT_INTEGER4 : DT_REAL8));
        gains.emplace_back(i == 2 ? 1.0 : 0.5);  // the tanks scaled to half
        offsets.emplace_back(0.0);
    }
    Variant cookies = ArrayOf(VT_I4, zeros);
    const HRESULT hr = dataSource->AddDataItems(ArrayOf(VT_BSTR, nameList), ArrayOf(VT_BSTR, idList),
                                                ArrayOf(VT_I4, zeros), ArrayOf(VT_I4, rates), ArrayOf(VT_I4, sizes),
                                                ArrayOf(VT_I4, types), ArrayOf(VT_R8, gains), ArrayOf(VT_R8, offsets),
                                                &cookies);
    Report(L"AddDataItems of 4 items, one of them unknown to the server", hr);
    if (FAILED(hr)) return;
    std::vector<LONG> live;
    for (LONG i = 0; i < 4; ++i) {
        LONG cookie = 0;
        // cookie starts at 0, so an element that cannot be read counts as not added.
        SafeArrayGetElement(cookies.parray, &i, &cookie);
        wprintf(L"  %-8ls %-14ls cookie %ld%ls\n", names[i], ids[i], static_cast<long>(cookie),
                cookie ? L"" : L" (not added: the server refused it)");
        if (cookie) live.push_back(cookie);
    }
    // Below, live[0], live[1] and live[2] stand for Tank1, Tank2 and Valves. The pairing holds
    // when Nowhere is the one refused: four items less the last leave three cookies in the order
    // of names.
    if (live.size() < 3) return;

    wprintf(L"== Switching them active together: BatchActivationStart, BatchActivate, commit\n");
    Report(L"BatchActivationStart", dataSource->BatchActivationStart());
    std::vector<Variant> liveList(live.begin(), live.end());
    VARIANT_BOOL done = VARIANT_FALSE;
    Report(L"BatchActivate(cookies, ACTIVE_TRUE)", dataSource->BatchActivate(ArrayOf(VT_I4, liveList), ACTIVE_TRUE, &done));
    UINT transaction = 0;
    Report(L"BatchActivationCommitTransaction", dataSource->BatchActivationCommitTransaction(&transaction));
    wprintf(L"  transaction id %u; the activated items are read back at once\n", transaction);
    PumpFor(500);

    wprintf(L"== Through the cookies\n");
    for (size_t i = 0; i < live.size(); ++i) {
        Variant value;
        SHORT quality = 0;
        dataSource->GetValue(live[i], value.put());
        dataSource->GetQuality(live[i], &quality);
        // The mask drops the sign extension of SHORT and keeps the low byte.
        wprintf(L"  GetValue(%ls) = %ls, quality 0x%02X\n", names[i], TextOf(value).c_str(), quality & 0xFF);
    }
    Report(L"SetValue(Valves, 5)", dataSource->SetValue(live[2], Variant(5L)));
    PumpFor(300);
    Variant server;
    WORD serverQuality = 0;
    FILETIME stamp{};
    // Asks the simulation directly, past the data source, to show whether the 5 arrived there.
    if (SUCCEEDED(simulation->GetItemValue(L"Sim.I4.Valves", server.put(), &serverQuality, &stamp)))
        wprintf(L"  the server's Sim.I4.Valves = %ls\n", TextOf(server).c_str());
    SHORT quality = 0;
    wprintf(L"  GetQuality(12345), a cookie of no item: 0x%08lX\n",
            static_cast<unsigned long>(dataSource->GetQuality(12345, &quality)));
    Report(L"Remove(Tank2)", dataSource->Remove(live[1]));
    RYACTIVETYPE active = ACTIVE_AUTO;
    // The stale cookie is passed again to show the result code it gets.
    wprintf(L"  GetActive(Tank2) after its removal: 0x%08lX\n",
            static_cast<unsigned long>(dataSource->GetActive(live[1], &active)));
}
