// The demo host: registers the component and the bundled simulation OPC server,
// creates a data source by its ProgID the way a host does, fills its item
// collection, connects it to the simulation ("Quarvix.OpcSim.1"), pumps messages
// for two seconds while the simulated values move and prints every event it
// receives, writes and reads values, writes a value to an item and waits for its
// completion, commits a batch of writes synchronously and asynchronously, then
// shuts the data source down.
#include <objbase.h>
#include <ocidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DemoBulkAdd.h"
#include "DemoDriver.h"
#include "DemoEventSink.h"
#include "DemoPersistence.h"
#include "OpcSimControl.h"
#include "RyDataSource2.h"
#include "common/DllEntry.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/MessagePump.h"
#include "platform/SafeArray.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// The position is the event's DISPID, and null marks one without a name here. The sinks keep
// pointers to these tables, so the tables must have static lifetime, and the count of 5 passed to
// NewSink must follow their length.
const wchar_t* const kItemEvents[] = {nullptr, L"ValueChange", L"ValueOn", L"ValueOff", L"ValueChangeOrError"};
const wchar_t* const kDataSourceEvents[] = {nullptr, nullptr, L"ServerError", L"BatchCommitAsyncComplete",
                                            L"ValuesChange"};
// This constant and the next must match the positions of the same names in kDataSourceEvents.
constexpr DISPID kBatchCommitAsyncComplete = 3;
constexpr DISPID kValuesChange = 4;
// How long the demo waits for the completion of a write or an asynchronous commit.
constexpr DWORD kCompletionTimeoutMs = 3000;

std::wstring ErrorDescription() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object away from the thread, so the text can be fetched once,
    // right after the failed call. With no object it returns S_FALSE, which SUCCEEDED would let
    // pass.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return std::wstring();
    Bstr text;
    info->GetDescription(text.put());
    return text.str();
}

void Check(const wchar_t* what, HRESULT hr) {
    if (SUCCEEDED(hr)) {
        wprintf(L"%ls: ok\n", what);
        return;
    }
    const std::wstring reason = ErrorDescription();
    wprintf(L"%ls: failed 0x%08lX %ls\n", what, static_cast<unsigned long>(hr), reason.c_str());
}

// "<what> failed: 0x80004001 <description>" when hr failed; true when it did not.
bool Succeeded(const wchar_t* what, HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    const std::wstring reason = ErrorDescription();
    wprintf(L"  %ls failed: 0x%08lX %ls\n", what, static_cast<unsigned long>(hr), reason.c_str());
    return false;
}

void PrintValue(const wchar_t* name, IRyDataItem* item) {
    Variant value, raw;
    short quality = 0;
    item->get_Value(value.put());
    item->get_RawValue(raw.put());
    item->get_Quality(&quality);
    wprintf(L"  %ls: Value = %ls, RawValue = %ls, Quality = 0x%02X\n", name, DescribeVariant(value).c_str(),
            DescribeVariant(raw).c_str(), static_cast<unsigned>(quality) & 0xFF);
}

ComPtr<platform::ComObject<DemoEventSink>> NewSink(const wchar_t* label, const wchar_t* const* names, size_t count) {
    platform::ComObject<DemoEventSink>* raw = nullptr;
    platform::ComObject<DemoEventSink>::CreateInstance(&raw);
    ComPtr<platform::ComObject<DemoEventSink>> sink(raw);
    if (sink) sink->SetSource(label, names, count);
    return sink;
}

// One advised connection, unadvised when it goes.
class Connection {
public:
    // A source without connection points, or without this event interface, leaves m_point null and
    // is reported as E_NOINTERFACE; otherwise the result is that of Advise. A constructor cannot
    // return it, so callers ask result().
    Connection(IUnknown* source, REFIID events, IDispatch* sink) {
        ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(source->QueryInterface(IID_IConnectionPointContainer, container.put_void())))
            container->FindConnectionPoint(events, m_point.put());
        m_hr = m_point ? m_point->Advise(sink, &m_cookie) : E_NOINTERFACE;
    }
    ~Connection() {
        // A cookie of 0 means that no connection was made, so there is nothing to undo. Callers
        // declare the Connection after its sink, so it is destroyed before their pointer to the
        // sink.
        if (m_point && m_cookie) m_point->Unadvise(m_cookie);
    }
    HRESULT result() const { return m_hr; }

private:
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    HRESULT m_hr = E_FAIL;
};

// DllRegisterServer, DllCanUnloadNow: exports without arguments.
using ExportFn = HRESULT(STDAPICALLTYPE*)();

HRESULT RegisterModule(HMODULE dll) {
    auto registerServer = reinterpret_cast<ExportFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    // A missing export becomes an HRESULT made from the GetProcAddress error.
    return registerServer ? registerServer() : HRESULT_FROM_WIN32(GetLastError());
}

// The simulation server beside this program, registered in-process as an OPC
// installation is: the proxy/stub DLL of the OPC interfaces first (the server
// calls its clients' sinks from threads of its own, through marshalled
// pointers, which need it even in one process), then its control interface's,
// then the server itself (regsvr32 of each).
const wchar_t* const kSimulationDlls[] = {L"OpcDaProxy.dll", L"OpcSimControlProxy.dll", L"OpcSim.dll"};

// A connected item, active, at update rate 100 ms.
HRESULT AddItem(IRyDataItems* items, const wchar_t* name, const wchar_t* itemId, ComPtr<IRyDataItem>& item) {
    HRESULT hr = items->Add(Bstr(name).get(), Bstr(itemId).get(), 0, item.put());
    // A success without an item is passed on as it is, so callers must test the pointer too, as
    // RunDataSourceDemo does.
    if (FAILED(hr) || !item) return hr;
    // An empty id makes an internal variable, which has no server item to poll or activate.
    if (!*itemId) return hr;
    // The rate is set before activation, so it is in place when the item goes active.
    hr = item->put_UpdateRate(100);
    return SUCCEEDED(hr) ? item->put_Active(ACTIVE_TRUE) : hr;
}

// Runs this thread's messages for ms milliseconds: the data source's events come
// on this thread, from its hidden window. step runs every 250 ms.
template <class Step>
void PumpFor(DWORD ms, Step&& step) {
    const ULONGLONG end = GetTickCount64() + ms;
    // nextStep starts at the present time, so step runs on the first pass. With ms = 2000 it runs
    // at about 0, 250, 500 and so on to 1750, eight times at most; a late pass moves the following
    // steps back instead of making up for lost ones.
    ULONGLONG nextStep = GetTickCount64();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        // Tested after the queue is emptied, so messages waiting at the start are dispatched even
        // when ms is 0.
        if (now >= end) return;
        if (now >= nextStep) {
            step();
            nextStep = now + 250;
        }
        // Sleeps until a message arrives or 10 ms pass, which keeps the loop from spinning and
        // lets it notice the next step or the end in time.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PrintItems(IRyDataItems* items) {
    ComPtr<IUnknown> walker;
    ComPtr<IEnumVARIANT> members;
    if (FAILED(items->get__NewEnum(walker.put())) || !walker ||
        FAILED(walker->QueryInterface(IID_IEnumVARIANT, members.put_void())))
        return;
    Variant member;
    ULONG fetched = 0;
    while (members->Next(1, member.put(), &fetched) == S_OK && fetched == 1) {
        ComPtr<IRyDataItem> item;
        // item is new in each pass, so a member that is no data item is skipped rather than
        // printed as the one before it.
        if (member.vt == VT_DISPATCH && member.pdispVal) member.pdispVal->QueryInterface(IID_IRyDataItem, item.put_void());
        Bstr name;
        if (item && SUCCEEDED(item->get_Name(name.put()))) PrintValue(name.c_str(), item.get());
    }
}

// The entry of one item (by cookie) in a ValuesChange's arguments (last first:
// qualities, cookies, values).
bool FindValuesChangeEntry(const DISPPARAMS& params, LONG cookie, Variant& value, SHORT& quality) {
    // The exact types are tested before the arrays are opened as VARIANT, LONG and SHORT below; an
    // event of another shape counts as not found.
    if (params.cArgs != 3 || params.rgvarg[2].vt != (VT_ARRAY | VT_VARIANT) ||
        params.rgvarg[1].vt != (VT_ARRAY | VT_I4) || params.rgvarg[0].vt != (VT_ARRAY | VT_I2))
        return false;
    platform::SafeArrayData<VARIANT> values(params.rgvarg[2].parray);
    platform::SafeArrayData<LONG> cookies(params.rgvarg[1].parray);
    platform::SafeArrayData<SHORT> qualities(params.rgvarg[0].parray);
    if (FAILED(values.status()) || FAILED(cookies.status()) || FAILED(qualities.status())) return false;
    // The three arrays run in parallel: the entries at i belong to the same item, and the cookies
    // give the length for all of them.
    const ULONG n = platform::SafeArray::Count(params.rgvarg[1].parray);
    for (ULONG i = 0; i < n; ++i) {
        if (cookies[i] != cookie) continue;
        value = Variant(values[i]);
        quality = qualities[i];
        return true;
    }
    return false;
}

// Runs this thread's messages until done() or the timeout; true when done.
template <class Done>
bool PumpUntil(DWORD timeoutMs, Done&& done) {
    return platform::PumpMessagesUntil(GetTickCount64() + timeoutMs, done);
}

// Reads through the simulation's control, not the data source, so it shows what a write left at
// the server. Prints nothing when the read fails.
void PrintServerValue(IOpcSimControl* simulation, const wchar_t* itemId) {
    Variant value;
    WORD quality = 0;
    FILETIME stamp{};
    if (SUCCEEDED(simulation->GetItemValue(itemId, value.put(), &quality, &stamp)))
        wprintf(L"  the server's %ls = %ls, quality 0x%02X\n", itemId, DescribeVariant(value).c_str(),
                static_cast<unsigned>(quality));
}

// A write through the item's Value: the item's own events, then the ValuesChange
// that brings the written value back from the server, with its quality.
void DemoWrite(DemoEventSink& dataSourceSink, IOpcSimControl* simulation, IRyDataItem* count) {
    wprintf(L"== Writing a value: Count.Value = 42\n");
    auto countSink = NewSink(L"Count", kItemEvents, 5);
    Connection countEvents(count, DIID__IRyDataItemEvents, static_cast<IDispatch*>(countSink.get()));
    Check(L"advise Count's events", countEvents.result());
    LONG cookie = 0;
    count->get_Cookie(&cookie);
    bool reported = false;
    Variant reportedValue;
    SHORT reportedQuality = 0;
    // The callback is set before the write, so a report that arrives during put_Value is not
    // missed. It waits for a ValuesChange that carries this cookie and the value 42; a late report
    // of the earlier 100 is passed over. It holds references to locals of this function.
    dataSourceSink.onEvent = [&](DISPID dispid, const DISPPARAMS& params) {
        Variant value;
        SHORT quality = 0;
        if (dispid != kValuesChange || !FindValuesChangeEntry(params, cookie, value, quality)) return;
        Variant number;
        // Compared as VT_I4, so 42 is also recognized when it arrives in another numeric type,
        // such as the double 42.0.
        if (FAILED(VariantChangeType(&number, &value, 0, VT_I4)) || number.lVal != 42) return;
        reported = true;
        reportedValue = value;
        reportedQuality = quality;
    };
    const ULONGLONG start = GetTickCount64();
    if (Succeeded(L"write", count->put_Value(Variant(42L)))) {
        wprintf(L"  Count.Value = 42: ok, waiting for its completion\n");
        if (PumpUntil(kCompletionTimeoutMs, [&] { return reported; }))
            wprintf(L"  write completed: ValuesChange brought Count = %ls, quality 0x%02X, after %llu ms\n",
                    DescribeVariant(reportedValue).c_str(), static_cast<unsigned>(reportedQuality) & 0xFF,
                    GetTickCount64() - start);
        else
            wprintf(L"  no ValuesChange with the written value within %lu ms\n",
                    static_cast<unsigned long>(kCompletionTimeoutMs));
    }
    // The sink outlives this function while the callback refers to its locals, so it must be
    // cleared before returning, also after a timeout.
    dataSourceSink.onEvent = nullptr;
    PrintValue(L"Count", count);
    PrintServerValue(simulation, L"Sim.I4.Count");
    wprintf(L"  after the server's next report:\n");
    PumpFor(300, [] {});
    PrintValue(L"Count", count);
}

struct BatchEntry {
    const wchar_t* name;
    IRyDataItem* item;
    Variant value;
};

// BatchStart, BatchWrite of each entry, then BatchCommit or BatchCommitAsync;
// the asynchronous one ends with BatchCommitAsyncComplete on this thread.
void CommitBatch(IRyDataSource* dataSource, DemoEventSink& dataSourceSink, const std::vector<BatchEntry>& entries,
                 bool async) {
    if (!Succeeded(L"BatchStart", dataSource->BatchStart())) return;
    wprintf(L"  BatchStart: ok\n");
    for (const BatchEntry& entry : entries) {
        const std::wstring what = std::wstring(entry.name) + L".BatchWrite(" + DescribeVariant(entry.value) + L")";
        if (!Succeeded(what.c_str(), entry.item->BatchWrite(entry.value))) {
            // One refused write gives up the whole batch, so that the entries already accepted are
            // not left in an open batch.
            dataSource->BatchCancel();
            return;
        }
        wprintf(L"  %ls: ok\n", what.c_str());
    }
    if (!async) {
        if (Succeeded(L"BatchCommit", dataSource->BatchCommit()))
            wprintf(L"  BatchCommit: ok\n");
        else
            dataSource->BatchCancel();
        return;
    }
    bool completed = false;
    // Set before the commit is started, for the same reason as in DemoWrite: the completion may
    // come early. The event's arguments are not looked at; its DISPID is enough.
    dataSourceSink.onEvent = [&](DISPID dispid, const DISPPARAMS&) {
        if (dispid == kBatchCommitAsyncComplete) completed = true;
    };
    const ULONGLONG start = GetTickCount64();
    if (Succeeded(L"BatchCommitAsync", dataSource->BatchCommitAsync())) {
        wprintf(L"  BatchCommitAsync: ok, waiting for BatchCommitAsyncComplete\n");
        if (PumpUntil(kCompletionTimeoutMs, [&] { return completed; }))
            wprintf(L"  BatchCommitAsyncComplete arrived after %llu ms\n", GetTickCount64() - start);
        else
            wprintf(L"  no BatchCommitAsyncComplete within %lu ms\n", static_cast<unsigned long>(kCompletionTimeoutMs));
    } else {
        // A commit that did not start is cancelled. One that started but timed out is only
        // reported.
        dataSource->BatchCancel();
    }
    // completed is about to go out of scope, and a late completion event would otherwise write to
    // it.
    dataSourceSink.onEvent = nullptr;
}

void DemoBatches(IRyDataSource* dataSource, DemoEventSink& dataSourceSink, IOpcSimControl* simulation,
                 IRyDataItem* level, IRyDataItem* count, IRyDataItem* pump) {
    const auto printServer = [&] {
        PumpFor(300, [] {});  // the data changes of the writes
        PrintServerValue(simulation, L"Sim.R8.Level");
        PrintServerValue(simulation, L"Sim.I4.Count");
        PrintServerValue(simulation, L"Sim.Bool.Pump");
    };
    // The item values turn back into raw ones by (value - 10) / 0.5, from the gain and offset set
    // on Level: 30 gives 40 and 35 gives 50. The two batches differ in all three values, so the
    // output of printServer can tell whether the second one arrived.
    wprintf(L"== A batch of writes, committed synchronously (Level 30 is raw 40)\n");
    CommitBatch(dataSource, dataSourceSink,
                {{L"Level", level, Variant(30.0)}, {L"Count", count, Variant(7L)}, {L"Pump", pump, Variant(0L)}},
                false);
    printServer();
    wprintf(L"== A batch of writes, committed asynchronously (Level 35 is raw 50)\n");
    CommitBatch(dataSource, dataSourceSink,
                {{L"Level", level, Variant(35.0)}, {L"Count", count, Variant(9L)}, {L"Pump", pump, Variant(1L)}},
                true);
    printServer();
}

// Runs the parts in the order they depend on: registration before the lookup by ProgID, the
// simulation's control before the items bound to its values, and the persistence and bulk parts
// before Terminate. Returns 1 as soon as one of the tested essentials is missing, and 0 otherwise,
// even if single steps printed a failure.
int RunDataSourceDemo(HMODULE dll) {
    wprintf(L"== Registration\n");
    HRESULT hr = RegisterModule(dll);
    Check(L"DllRegisterServer", hr);
    if (FAILED(hr)) return 1;
    for (const wchar_t* simulationDll : kSimulationDlls) {
        hr = testserver::CallDllEntry(simulationDll, "DllRegisterServer");
        const std::wstring what = std::wstring(L"DllRegisterServer of the simulation's ") + simulationDll;
        Check(what.c_str(), hr);
        if (FAILED(hr)) return 1;
    }

    wprintf(L"== The simulation OPC server's control, to move its values\n");
    ComPtr<IOpcSimControl> simulation;
    hr = CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_INPROC_SERVER, IID_IOpcSimControl,
                          simulation.put_void());
    Check(L"CoCreateInstance(\"Quarvix.OpcSimControl.1\")", hr);
    if (FAILED(hr)) return 1;
    simulation->Reset();
    simulation->SetItemValue(L"Sim.R8.Level", Variant(50.0), OPC_QUALITY_GOOD);
    simulation->SetItemValue(L"Sim.I4.Count", Variant(0L), OPC_QUALITY_GOOD);
    simulation->SetItemValue(L"Sim.Bool.Pump", Variant(true), OPC_QUALITY_GOOD);

    wprintf(L"== A data source, created by its ProgID\n");
    CLSID clsid{};
    hr = CLSIDFromProgID(L"Quarvix.RyDataSource", &clsid);
    Check(L"CLSIDFromProgID(\"Quarvix.RyDataSource\")", hr);
    if (FAILED(hr)) return 1;
    ComPtr<IRyDataSource> dataSource;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRyDataSource, dataSource.put_void());
    Check(L"CoCreateInstance", hr);
    if (FAILED(hr)) return 1;
    auto dataSourceSink = NewSink(L"data source", kDataSourceEvents, 5);
    // Advised before Initialize and before the connection is made, so events raised by those steps
    // are printed too.
    Connection dataSourceEvents(dataSource.get(), DIID_DRyDataSource, static_cast<IDispatch*>(dataSourceSink.get()));
    Check(L"advise DRyDataSource", dataSourceEvents.result());
    ComPtr<IRYObject> lifecycle;
    Check(L"the lifecycle interface", dataSource->QueryInterface(IID_IRYObject, lifecycle.put_void()));
    if (lifecycle) Check(L"Initialize (no host: design mode)", lifecycle->Initialize());

    wprintf(L"== Items in DataItems, bound to the simulation's item ids\n");
    ComPtr<IRyDataItems> items;
    Check(L"DataItems", dataSource->get_DataItems(items.put()));
    if (!items) return 1;
    ComPtr<IRyDataItem> level, count, pump, setpoint;
    Check(L"Add(\"Level\", \"Sim.R8.Level\")", AddItem(items.get(), L"Level", L"Sim.R8.Level", level));
    Check(L"Add(\"Count\", \"Sim.I4.Count\")", AddItem(items.get(), L"Count", L"Sim.I4.Count", count));
    Check(L"Add(\"Pump\", \"Sim.Bool.Pump\")", AddItem(items.get(), L"Pump", L"Sim.Bool.Pump", pump));
    Check(L"Add(\"Setpoint\", \"\") - an internal variable", AddItem(items.get(), L"Setpoint", L"", setpoint));
    if (!level || !count || !pump || !setpoint) return 1;
    // Value is raw times gain plus offset, here raw * 0.5 + 10: the starting raw value 50 shows as
    // 35.
    Check(L"Level.Gain = 0.5", level->put_Gain(Variant(0.5)));
    Check(L"Level.Offset = 10", level->put_Offset(Variant(10L)));
    Check(L"Level.Decimals = 1", level->put_Decimals(1));
    auto itemSink = NewSink(L"Level", kItemEvents, 5);
    Connection itemEvents(level.get(), DIID__IRyDataItemEvents, static_cast<IDispatch*>(itemSink.get()));
    Check(L"advise Level's events", itemEvents.result());

    wprintf(L"== Connecting to the simulation OPC server\n");
    Check(L"ServerName = \"Quarvix.OpcSim.1\"", dataSource->put_ServerName(Bstr(L"Quarvix.OpcSim.1").get()));
    VARIANT_BOOL accessible = VARIANT_FALSE;
    dataSource->ControllerAccessible(&accessible);
    wprintf(L"  ControllerAccessible = %ls\n", accessible ? L"TRUE" : L"FALSE");

    wprintf(L"== Two seconds of live values (raw Level 50 .. 90, Count 1 .. 8)\n");
    int step = 0;
    PumpFor(2000, [&] {
        // Counted up first, so the first call sets 55 and 1, and the eighth, if the timing allows
        // it, sets 90 and 8.
        ++step;
        simulation->SetItemValue(L"Sim.R8.Level", Variant(50.0 + 5.0 * step), OPC_QUALITY_GOOD);
        simulation->SetItemValue(L"Sim.I4.Count", Variant(static_cast<long>(step)), OPC_QUALITY_GOOD);
    });
    PrintItems(items.get());

    wprintf(L"== Writing and reading through the items\n");
    Check(L"Count.Write(100) - synchronous", count->Write(Variant(100L)));
    Check(L"Count.Read() - from the device", count->Read());
    Variant written;
    WORD quality = 0;
    FILETIME stamp{};
    if (SUCCEEDED(simulation->GetItemValue(L"Sim.I4.Count", written.put(), &quality, &stamp)))
        wprintf(L"  the server's Sim.I4.Count = %ls\n", DescribeVariant(written).c_str());
    // Setpoint was added without an item id, so there is no server value to compare with this one.
    Check(L"Setpoint.Value = 21.5", setpoint->put_Value(Variant(21.5)));
    PumpFor(500, [] {});
    PrintItems(items.get());

    DemoWrite(*dataSourceSink.get(), simulation.get(), count.get());
    DemoBatches(dataSource.get(), *dataSourceSink.get(), simulation.get(), level.get(), count.get(), pump.get());
    PrintItems(items.get());
    RunPersistenceDemo(dataSource.get(), simulation.get());
    DemoBulkAdd(dataSource.get(), simulation.get());

    wprintf(L"== Shutting down\n");
    // Terminate is called while items is still held, so the count can be asked afterwards; the
    // pointers are released when the function returns.
    if (lifecycle) Check(L"Terminate", lifecycle->Terminate());
    long left = 0;
    items->get_Count(&left);
    wprintf(L"  Count after Terminate = %ld\n", left);
    return 0;
}

}  // namespace

int wmain() {
    // Every line as it happens, also when the output goes to a pipe or a file.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // A single-threaded apartment, since the events reach this thread as window messages and the
    // pumping loops dispatch them. Exit code 2 marks a failure here, 1 a failure of the load or
    // the main demo.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    int result = 1;
    // Loaded directly for its exports: registration must come before COM can find the class by its
    // ProgID, and DllCanUnloadNow is called at the end.
    HMODULE dll = LoadLibraryW(L"RyDataSource.dll");
    if (!dll) {
        wprintf(L"cannot load RyDataSource.dll (error %lu)\n", GetLastError());
    } else {
        result = RunDataSourceDemo(dll);
        // The driver part creates its data source by ProgID too, which needs the registration made
        // in RunDataSourceDemo.
        if (result == 0) RunDriverDemo();
        auto canUnload = reinterpret_cast<ExportFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
        if (canUnload) {
            // Asked after the demos have returned and released their local pointers, so S_FALSE
            // here points to an object or lock that is still counted.
            HRESULT hr = canUnload();
            wprintf(L"DllCanUnloadNow after the release: %ls\n", hr == S_OK ? L"S_OK (nothing left alive)" : L"S_FALSE");
        }
    }
    CoUninitialize();
    return result;
}
