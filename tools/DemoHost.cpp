// The demo host: registers the component and the bundled simulation OPC server,
// creates a data source by its ProgID the way a host does, fills its item
// collection, connects it to the simulation ("Quarvix.OpcSim.1"), pumps messages
// for two seconds while the simulated values move and prints every event it
// receives, writes and reads values, then shuts the data source down.
#include <objbase.h>
#include <ocidl.h>

#include <cstdio>

#include "DemoEventSink.h"
#include "OpcSimControl.h"
#include "RyDataSource2.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

const wchar_t* const kItemEvents[] = {nullptr, L"ValueChange", L"ValueOn", L"ValueOff", L"ValueChangeOrError"};
const wchar_t* const kDataSourceEvents[] = {nullptr, nullptr, L"ServerError", L"BatchCommitAsyncComplete",
                                            L"ValuesChange"};

void Check(const wchar_t* what, HRESULT hr) {
    if (SUCCEEDED(hr)) {
        wprintf(L"%ls: ok\n", what);
        return;
    }
    std::wstring reason;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        Bstr text;
        info->GetDescription(text.put());
        reason = text.str();
    }
    wprintf(L"%ls: failed 0x%08lX %ls\n", what, static_cast<unsigned long>(hr), reason.c_str());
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
    Connection(IUnknown* source, REFIID events, IDispatch* sink) {
        ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(source->QueryInterface(IID_IConnectionPointContainer, container.put_void())))
            container->FindConnectionPoint(events, m_point.put());
        m_hr = m_point ? m_point->Advise(sink, &m_cookie) : E_NOINTERFACE;
    }
    ~Connection() {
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
    return registerServer ? registerServer() : HRESULT_FROM_WIN32(GetLastError());
}

// The simulation server beside this program, registered in-process as its own
// DllRegisterServer does (regsvr32 OpcSim.dll).
HRESULT RegisterSimulation() {
    HMODULE sim = LoadLibraryW(L"OpcSim.dll");
    if (!sim) return HRESULT_FROM_WIN32(GetLastError());
    const HRESULT hr = RegisterModule(sim);
    FreeLibrary(sim);
    return hr;
}

// A connected item, active, at update rate 100 ms.
HRESULT AddItem(IRyDataItems* items, const wchar_t* name, const wchar_t* itemId, ComPtr<IRyDataItem>& item) {
    HRESULT hr = items->Add(Bstr(name).get(), Bstr(itemId).get(), 0, item.put());
    if (FAILED(hr) || !item) return hr;
    if (!*itemId) return hr;
    hr = item->put_UpdateRate(100);
    return SUCCEEDED(hr) ? item->put_Active(ACTIVE_TRUE) : hr;
}

// Runs this thread's messages for ms milliseconds: the data source's events come
// on this thread, from its hidden window. step runs every 250 ms.
template <class Step>
void PumpFor(DWORD ms, Step&& step) {
    const ULONGLONG end = GetTickCount64() + ms;
    ULONGLONG nextStep = GetTickCount64();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        if (now >= nextStep) {
            step();
            nextStep = now + 250;
        }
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
        if (member.vt == VT_DISPATCH && member.pdispVal) member.pdispVal->QueryInterface(IID_IRyDataItem, item.put_void());
        Bstr name;
        if (item && SUCCEEDED(item->get_Name(name.put()))) PrintValue(name.c_str(), item.get());
    }
}

int RunDataSourceDemo(HMODULE dll) {
    wprintf(L"== Registration\n");
    HRESULT hr = RegisterModule(dll);
    Check(L"DllRegisterServer", hr);
    if (FAILED(hr)) return 1;
    hr = RegisterSimulation();
    Check(L"DllRegisterServer of the simulation OPC server (OpcSim.dll)", hr);
    if (FAILED(hr)) return 1;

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
    Check(L"Setpoint.Value = 21.5", setpoint->put_Value(Variant(21.5)));
    PumpFor(500, [] {});
    PrintItems(items.get());

    wprintf(L"== Shutting down\n");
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
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    int result = 1;
    HMODULE dll = LoadLibraryW(L"RyDataSource.dll");
    if (!dll) {
        wprintf(L"cannot load RyDataSource.dll (error %lu)\n", GetLastError());
    } else {
        result = RunDataSourceDemo(dll);
        auto canUnload = reinterpret_cast<ExportFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
        if (canUnload) {
            HRESULT hr = canUnload();
            wprintf(L"DllCanUnloadNow after the release: %ls\n", hr == S_OK ? L"S_OK (nothing left alive)" : L"S_FALSE");
        }
    }
    CoUninitialize();
    return result;
}
