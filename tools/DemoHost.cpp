// The demo host: registers the component, creates a data source by its ProgID the
// way a host does, fills its item collection, configures the items, writes and
// reads values and prints every event it receives, then shuts the data source down.
#include <objbase.h>
#include <ocidl.h>

#include <cstdio>

#include "DemoEventSink.h"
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

HRESULT RegisterModule(HMODULE dll) {
    using RegisterFn = HRESULT(STDAPICALLTYPE*)();
    auto registerServer = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    return registerServer ? registerServer() : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT AddItem(IRyDataItems* items, const wchar_t* name, const wchar_t* itemId, ComPtr<IRyDataItem>& item) {
    return items->Add(Bstr(name).get(), Bstr(itemId).get(), 0, item.put());
}

int RunDataSourceDemo(HMODULE dll) {
    wprintf(L"== Registration\n");
    HRESULT hr = RegisterModule(dll);
    Check(L"DllRegisterServer", hr);
    if (FAILED(hr)) return 1;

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
    Check(L"ServerName = \"Vellmark.InprocessTev.1\"",
          dataSource->put_ServerName(Bstr(L"Vellmark.InprocessTev.1").get()));
    ComPtr<IRYObject> lifecycle;
    Check(L"the lifecycle interface", dataSource->QueryInterface(IID_IRYObject, lifecycle.put_void()));
    if (lifecycle) Check(L"Initialize (no host: design mode)", lifecycle->Initialize());

    wprintf(L"== Items in DataItems\n");
    ComPtr<IRyDataItems> items;
    Check(L"DataItems", dataSource->get_DataItems(items.put()));
    if (!items) return 1;
    ComPtr<IRyDataItem> level, setpoint;
    Check(L"Add(\"Tank1Level\", \"Tank1.Level\")", AddItem(items.get(), L"Tank1Level", L"Tank1.Level", level));
    Check(L"Add(\"Setpoint\", \"\") - an internal variable", AddItem(items.get(), L"Setpoint", L"", setpoint));
    if (!level || !setpoint) return 1;
    long count = 0;
    items->get_Count(&count);
    wprintf(L"  Count = %ld\n", count);

    auto itemSink = NewSink(L"Tank1Level", kItemEvents, 5);
    Connection itemEvents(level.get(), DIID__IRyDataItemEvents, static_cast<IDispatch*>(itemSink.get()));
    Check(L"advise Tank1Level's events", itemEvents.result());

    Check(L"Tank1Level.DataType = DT_INTEGER2", level->put_DataType(DT_INTEGER2));
    Check(L"Tank1Level.Gain = 0.5", level->put_Gain(Variant(0.5)));
    Check(L"Tank1Level.Offset = 10", level->put_Offset(Variant(10L)));
    Check(L"Tank1Level.Decimals = 1", level->put_Decimals(1));
    Check(L"Tank1Level.MaximumValue = 1000", level->put_MaximumValue(Variant(1000L)));
    Check(L"Setpoint.DataType = DT_REAL8", setpoint->put_DataType(DT_REAL8));
    PrintValue(L"Tank1Level", level.get());

    wprintf(L"-- the server side stores raw 0, then 200\n");
    Check(L"Tank1Level.SetRawValue(0)", level->SetRawValue(Variant(0L)));
    Check(L"Tank1Level.SetRawValue(200)", level->SetRawValue(Variant(200L)));
    PrintValue(L"Tank1Level", level.get());

    wprintf(L"-- write Tank1Level.Value = 60.4 (raw = (60.4 - 10) / 0.5)\n");
    Check(L"Tank1Level.Value = 60.4", level->put_Value(Variant(60.4)));
    PrintValue(L"Tank1Level", level.get());

    wprintf(L"-- a value outside the raw type's range\n");
    Check(L"Tank1Level.Value = 40000", level->put_Value(Variant(40000.0)));
    PrintValue(L"Tank1Level", level.get());

    wprintf(L"-- the internal variable\n");
    Check(L"Setpoint.SetRawValue(21.5)", setpoint->SetRawValue(Variant(21.5)));
    PrintValue(L"Setpoint", setpoint.get());

    wprintf(L"-- every item, as a host walks the collection\n");
    ComPtr<IUnknown> walker;
    ComPtr<IEnumVARIANT> members;
    if (SUCCEEDED(items->get__NewEnum(walker.put())) && walker &&
        SUCCEEDED(walker->QueryInterface(IID_IEnumVARIANT, members.put_void()))) {
        Variant member;
        ULONG fetched = 0;
        while (members->Next(1, member.put(), &fetched) == S_OK && fetched == 1) {
            ComPtr<IRyDataItem> item;
            if (member.vt == VT_DISPATCH && member.pdispVal)
                member.pdispVal->QueryInterface(IID_IRyDataItem, item.put_void());
            if (!item && member.vt == VT_DISPATCH) item = reinterpret_cast<IRyDataItem*>(member.pdispVal);
            Bstr name;
            if (item) item->get_Name(name.put());
            if (item) PrintValue(name.c_str(), item.get());
        }
    }

    wprintf(L"== Shutting down\n");
    if (lifecycle) Check(L"Terminate", lifecycle->Terminate());
    items->get_Count(&count);
    wprintf(L"  Count after Terminate = %ld\n", count);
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
        using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
        auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
        if (canUnload) {
            HRESULT hr = canUnload();
            wprintf(L"DllCanUnloadNow after the release: %ls\n", hr == S_OK ? L"S_OK (nothing left alive)" : L"S_FALSE");
        }
    }
    CoUninitialize();
    return result;
}
