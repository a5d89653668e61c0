// The demo host: creates the component's objects the way a host does, configures
// them, writes and reads values and prints every event it receives.
#include <objbase.h>
#include <ocidl.h>

#include <cstdio>

#include "DemoEventSink.h"
#include "RyDataSource2.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

const wchar_t* const kItemEvents[] = {nullptr, L"ValueChange", L"ValueOn", L"ValueOff", L"ValueChangeOrError"};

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

void PrintValue(IRyDataItem* item) {
    Variant value, raw;
    short quality = 0;
    item->get_Value(value.put());
    item->get_RawValue(raw.put());
    item->get_Quality(&quality);
    wprintf(L"  Value = %ls, RawValue = %ls, Quality = 0x%02X\n", DescribeVariant(value).c_str(),
            DescribeVariant(raw).c_str(), static_cast<unsigned>(quality) & 0xFF);
}

// The host reaches the class object through the module's export, as COM does for an
// in-process server.
HRESULT CreateThroughClassFactory(HMODULE dll, REFCLSID clsid, REFIID iid, void** out) {
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(dll, "DllGetClassObject"));
    if (!getClassObject) return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, out);
}

int RunItemDemo(HMODULE dll) {
    wprintf(L"== A data item as an internal variable\n");
    ComPtr<IRyDataItem> item;
    HRESULT hr = CreateThroughClassFactory(dll, CLSID_RyDataItem, IID_IRyDataItem, item.put_void());
    Check(L"create RyDataItem through its class factory", hr);
    if (FAILED(hr)) return 1;

    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ComPtr<IConnectionPointContainer> container = item.query<IConnectionPointContainer>();
    if (container) container->FindConnectionPoint(DIID__IRyDataItemEvents, point.put());
    ComPtr<platform::ComObject<DemoEventSink>> sink;
    platform::ComObject<DemoEventSink>* rawSink = nullptr;
    platform::ComObject<DemoEventSink>::CreateInstance(&rawSink);
    sink = rawSink;
    sink->SetSource(L"item", kItemEvents, 5);
    Check(L"advise the item's events", point ? point->Advise(static_cast<IDispatch*>(sink.get()), &cookie) : E_NOINTERFACE);

    Check(L"Name = \"Tank1Level\"", item->put_Name(Bstr(L"Tank1Level").get()));
    Check(L"DataType = DT_INTEGER2", item->put_DataType(DT_INTEGER2));
    Check(L"Gain = 0.5", item->put_Gain(Variant(0.5)));
    Check(L"Offset = 10", item->put_Offset(Variant(10L)));
    Check(L"Decimals = 1", item->put_Decimals(1));
    Check(L"MinimumValue = 0", item->put_MinimumValue(Variant(0L)));
    Check(L"MaximumValue = 1000", item->put_MaximumValue(Variant(1000L)));
    PrintValue(item.get());

    wprintf(L"-- write Value = 60.4 (raw = (60.4 - 10) / 0.5)\n");
    Check(L"Value = 60.4", item->put_Value(Variant(60.4)));
    PrintValue(item.get());

    wprintf(L"-- the server side stores raw 0, then 200\n");
    Check(L"SetRawValue(0)", item->SetRawValue(Variant(0L)));
    Check(L"SetRawValue(200)", item->SetRawValue(Variant(200L)));
    PrintValue(item.get());

    wprintf(L"-- a value outside the raw type's range\n");
    Check(L"Value = 40000", item->put_Value(Variant(40000.0)));
    PrintValue(item.get());

    wprintf(L"-- a text that is no number\n");
    Check(L"SetRawValue(\"abc\")", item->SetRawValue(Variant(L"abc")));
    PrintValue(item.get());

    if (point) point->Unadvise(cookie);
    return 0;
}

}  // namespace

int wmain() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    int result = 1;
    HMODULE dll = LoadLibraryW(L"RyDataSource.dll");
    if (!dll) {
        wprintf(L"cannot load RyDataSource.dll (error %lu)\n", GetLastError());
    } else {
        result = RunItemDemo(dll);
    }
    CoUninitialize();
    return result;
}
