// The data source in a host's property bag, as a designer saves a project and
// opens it again: the bag is the test host's (objects as nested bags, data items
// by their properties), printed key by key; the second data source is created by
// its ProgID, loaded from the bag, connects by itself and receives values.
#include "DemoPersistence.h"

#include <objbase.h>
#include <ocidl.h>

#include <cstdio>
#include <string>

#include "FakeItemProperties.h"
#include "FakePropertyBag.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/MessagePump.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::FakePropertyBag;

namespace {

// Upper limit only: the wait further down ends as soon as the expected value is there.
constexpr DWORD kValueTimeoutMs = 3000;

// Any success code prints as ok, S_FALSE included, so callers that need to stop test hr
// themselves.
void Report(const wchar_t* what, HRESULT hr) {
    if (SUCCEEDED(hr))
        wprintf(L"  %ls: ok\n", what);
    else
        wprintf(L"  %ls failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
}

// The bag's text with every line indented by two more blanks.
void PrintIndented(const std::wstring& text) {
    // For "a\nb" the first pass prints "a" and moves start to 2; the second finds no line break,
    // so end is npos, substr clamps the length to what is left and "b" is printed. The break is
    // then essential: npos + 1 wraps to 0 and the loop would begin again. A final line break adds
    // no empty line, because start then equals the size.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L'\n', start);
        wprintf(L"    %ls\n", text.substr(start, end - start).c_str());
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
}

// "Name=..., ItemID=..., ..." from the settings the host stores of an item.
std::wstring SettingsOf(IRyDataItem* item) {
    // A fresh bag for each call keeps the settings of different items apart.
    FakePropertyBag::Ptr settings = FakePropertyBag::Create();
    if (!settings || FAILED(testfakes::SaveItemProperties(item, settings.get()))) return L"?";
    std::wstring text = settings->Describe();
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\n') {
            line += L", ";
        } else {
            line += c;
        }
    }
    // Relies on the text ending with a line break: "A=1\nB=2\n" has become "A=1, B=2, ", and the
    // last two characters are the surplus separator.
    if (line.size() >= 2) line.resize(line.size() - 2);
    return line;
}

// Positions start at 1. The HRESULT is dropped, so callers test the returned pointer instead.
ComPtr<IRyDataItem> ItemAt(IRyDataItems* items, long position) {
    ComPtr<IRyDataItem> item;
    items->get_Item(Variant(position), item.put());
    return item;
}

double NumberOf(IRyDataItem* item) {
    Variant value, number;
    if (FAILED(item->get_Value(value.put())) || FAILED(value.change_type_to(number, VT_R8))) return -1.0;
    return number.dblVal;
}

void PrintValues(IRyDataItems* items) {
    long count = 0;
    items->get_Count(&count);
    for (long position = 1; position <= count; ++position) {
        ComPtr<IRyDataItem> item = ItemAt(items, position);
        if (!item) continue;
        Bstr name;
        Variant value, text;
        short quality = 0;
        item->get_Name(name.put());
        item->get_Value(value.put());
        item->get_Quality(&quality);
        // An unconvertible value still gets its line, with "?" in place of the text.
        if (FAILED(value.change_type_to(text, VT_BSTR))) text = Variant(L"?");
        // A null BSTR is a valid empty string, but %ls needs a real pointer. The mask keeps the
        // low byte of the quality and drops the bits that sign extension of a negative short would
        // add.
        wprintf(L"  %ls: Value = %ls, Quality = 0x%02X\n", name.c_str(), text.bstrVal ? text.bstrVal : L"",
                static_cast<unsigned>(quality) & 0xFF);
    }
}

}  // namespace

// COM must already be initialised on the calling thread. A failed save, creation or load ends the
// step early, since each later part needs the result of the one before.
void RunPersistenceDemo(IRyDataSource* dataSource, IOpcSimControl* simulation) {
    wprintf(L"== Saving the data source into a host's property bag\n");
    FakePropertyBag::Ptr bag = FakePropertyBag::Create();
    ComPtr<IPersistPropertyBag> persist;
    HRESULT hr = dataSource->QueryInterface(IID_IPersistPropertyBag, persist.put_void());
    // TRUE lets the object clear its dirty flag; FALSE lets it leave out properties that still
    // have their defaults.
    if (SUCCEEDED(hr)) hr = persist->Save(bag.get(), TRUE, FALSE);
    Report(L"IPersistPropertyBag::Save", hr);
    if (FAILED(hr)) return;
    wprintf(L"  the bag holds:\n");
    PrintIndented(bag->Describe());

    wprintf(L"== Loading the bag into a second data source\n");
    ComPtr<IRyDataSource> loaded;
    CLSID clsid{};
    hr = CLSIDFromProgID(L"Quarvix.RyDataSource", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRyDataSource, loaded.put_void());
    Report(L"CoCreateInstance of the second data source", hr);
    if (FAILED(hr)) return;
    ComPtr<IPersistPropertyBag> loader;
    hr = loaded->QueryInterface(IID_IPersistPropertyBag, loader.put_void());
    // The same bag serves as property source and as error log, which is why its errors can be
    // listed afterwards.
    if (SUCCEEDED(hr)) hr = loader->Load(bag.get(), bag.get());
    Report(L"IPersistPropertyBag::Load", hr);
    // Printed before hr is tested, so that the entries also show when Load fails. The two lists
    // are read in parallel by one index.
    for (size_t i = 0; i < bag->errors.size(); ++i)
        wprintf(L"  the error log was told: %ls 0x%08lX %ls\n", bag->errors[i].first.c_str(),
                static_cast<unsigned long>(bag->errors[i].second), bag->errorTexts[i].c_str());
    if (FAILED(hr)) return;

    Bstr server, prefix;
    // Preset to false because the results of the getters below are not checked.
    VARIANT_BOOL active = VARIANT_FALSE, accessible = VARIANT_FALSE;
    loaded->get_ServerName(server.put());
    loaded->get_ItemIdPrefix(prefix.put());
    loaded->get_Active(&active);
    loaded->ControllerAccessible(&accessible);
    wprintf(L"  ServerName = \"%ls\", ItemIdPrefix = \"%ls\", Active = %ls, ControllerAccessible = %ls\n",
            server.c_str(), prefix.c_str(), active ? L"TRUE" : L"FALSE", accessible ? L"TRUE" : L"FALSE");
    ComPtr<IRyDataItems> items;
    if (FAILED(loaded->get_DataItems(items.put())) || !items) return;
    long count = 0;
    items->get_Count(&count);
    wprintf(L"  %ld items came back:\n", count);
    for (long position = 1; position <= count; ++position) {
        ComPtr<IRyDataItem> item = ItemAt(items.get(), position);
        if (item) wprintf(L"    %ls\n", SettingsOf(item.get()).c_str());
    }

    wprintf(L"== The loaded items receive the server's values (raw Level 120 is 70 scaled)\n");
    simulation->SetItemValue(L"Sim.R8.Level", Variant(120.0), OPC_QUALITY_GOOD);
    simulation->SetItemValue(L"Sim.I4.Count", Variant(77L), OPC_QUALITY_GOOD);
    // The first item is taken to be the one that follows Sim.R8.Level; with an empty collection
    // the pointer stays null and the wait is skipped.
    ComPtr<IRyDataItem> level = count >= 1 ? ItemAt(items.get(), 1) : nullptr;
    // Pumps messages while polling, up to an absolute tick count. Only the level is watched; the
    // count of 77 is not waited for.
    const bool arrived = level && platform::PumpMessagesUntil(GetTickCount64() + kValueTimeoutMs,
                                                              [&] { return NumberOf(level.get()) == 70.0; });
    wprintf(arrived ? L"  the new values arrived:\n" : L"  no new value within the time:\n");
    PrintValues(items.get());

    // Terminate has to come while the references are still held.
    ComPtr<IRYObject> lifecycle;
    if (SUCCEEDED(loaded->QueryInterface(IID_IRYObject, lifecycle.put_void())) && lifecycle) lifecycle->Terminate();
    // Released by hand, because the destructors would run only on return, after the last pumping.
    // That pumping always takes its full 500 ms, as its condition never becomes true.
    lifecycle.reset();
    level.reset();
    items.reset();
    loader.reset();
    loaded.reset();
    // The second data source's connection ends its worker thread on its own.
    platform::PumpMessagesUntil(GetTickCount64() + 500, [] { return false; });
}
