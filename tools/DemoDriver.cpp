/*
 * Shows the data source working through a driver of another server. RunDriverDemo registers that
 * server, runs the session in DemoConnectedDataSource and takes the registration away after the
 * session's own COM pointers are gone. Within the session the order counts: the server name first,
 * then the driver, then its configuration and the address calls, which go through the loaded
 * driver. Show prints each outcome, and a failed step does not stop the session unless there is no
 * data source at all.
 */
#include "DemoDriver.h"

#include <objbase.h>

#include <cstdio>
#include <string>

#include "RyDataSource2.h"
#include "common/DllEntry.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/SafeArray.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

constexpr const wchar_t* kCompanion = L"Vellmark.InprocessTev.1";

// An empty result prints as ok, and a failed hr prints its code and ignores result. Callers can
// therefore build the text without looking at hr first.
void Show(const wchar_t* what, HRESULT hr, const std::wstring& result = std::wstring()) {
    if (FAILED(hr))
        wprintf(L"  %ls: failed 0x%08lX\n", what, static_cast<unsigned long>(hr));
    else
        wprintf(L"  %ls: %ls\n", what, result.empty() ? L"ok" : result.c_str());
}

// CompanionSim.dll beside this program, registered (or not) as regsvr32 would.
HRESULT RegisterCompanion(bool doRegister) {
    return testserver::CallDllEntry(L"CompanionSim.dll", doRegister ? "DllRegisterServer" : "DllUnregisterServer");
}

std::wstring JoinNames(const VARIANT& names) {
    // The elements are read as BSTRs below, so an array of another type, even one of variants, is
    // turned away here.
    if (names.vt != (VT_ARRAY | VT_BSTR)) return L"(no list)";
    platform::SafeArrayData<BSTR> data(names.parray);
    if (FAILED(data.status())) return L"(unreadable)";
    std::wstring text;
    const ULONG count = platform::SafeArray::Count(names.parray);
    // The separator goes before each name but the first: two names A and B give "A, B". A null
    // BSTR is a valid empty string, but std::wstring cannot be built from a null pointer.
    for (ULONG i = 0; i < count; ++i) text += (i ? L", " : L"") + std::wstring(data[i] ? data[i] : L"");
    return text;
}

void DemoAddresses(IRyDataSource* dataSource) {
    for (const wchar_t* address : {L"d007", L"Tank.Level", L"Motor[3].Speed", L"??"}) {
        Bstr valid;
        VARIANT_BOOL isValid = VARIANT_FALSE;
        const HRESULT hr = dataSource->ValidateIO(Bstr(address).get(), valid.put(), &isValid);
        const std::wstring what = std::wstring(L"ValidateIO(\"") + address + L"\")";
        // hr tells whether the call worked and isValid what it answered, so a rejected address
        // prints as not valid and not as a failure.
        Show(what.c_str(), hr, isValid ? L"valid as \"" + valid.str() + L"\"" : std::wstring(L"not valid"));
    }
    RYDATATYPE type = DT_DEFAULT;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    const HRESULT typed = dataSource->GetDefaultDataType(Bstr(L"F12").get(), &type, &parsed);
    Show(L"GetDefaultDataType(\"F12\")", typed, parsed ? L"data type " + std::to_wstring(type) : L"no type");

    ULONG handle = 0;
    Bstr next;
    VARIANT_BOOL stepped = VARIANT_FALSE;
    HRESULT hr = dataSource->GetNextAddress(Bstr(L"D7").get(), 1, DT_INTEGER2, &handle, next.put(), &stepped);
    Show(L"GetNextAddress(\"D7\")", hr, stepped ? L"\"" + next.str() + L"\"" : std::wstring(L"no next address"));
    hr = dataSource->AddAddress(Bstr(L"D7").get(), 2, DT_INTEGER4, 10, &handle, next.put(), &stepped);
    Show(L"AddAddress(\"D7\", size 2, 10 on)", hr, stepped ? L"\"" + next.str() + L"\"" : std::wstring(L"none"));
}

void DemoConnectedDataSource() {
    CLSID clsid{};
    ComPtr<IRyDataSource> dataSource;
    HRESULT hr = CLSIDFromProgID(L"Quarvix.RyDataSource", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRyDataSource, dataSource.put_void());
    Show(L"a data source, created by its ProgID", hr);
    // Covers both a ProgID that is not found and a failed creation; the caller still unregisters
    // the companion.
    if (!dataSource) return;

    Show(L"ServerName = \"Vellmark.InprocessTev.1\"", dataSource->put_ServerName(Bstr(kCompanion).get()));
    platform::Variant names;
    hr = dataSource->GetDriverNames(names.put());
    Show(L"GetDriverNames", hr, SUCCEEDED(hr) ? JoinNames(names) : std::wstring());
    Show(L"LoadDriver(\"RYDemo.Serial\")", dataSource->LoadDriver(Bstr(L"RYDemo.Serial").get()));
    Bstr loaded, configuration;
    hr = dataSource->GetLoadedDriverName(loaded.put());
    Show(L"GetLoadedDriverName", hr, loaded.str());
    hr = dataSource->get_Configuration(configuration.put());
    Show(L"Configuration (the driver's own)", hr, L"\"" + configuration.str() + L"\"");
    Show(L"Configuration = \"Port=COM4;Baud=38400\"",
         dataSource->put_Configuration(Bstr(L"Port=COM4;Baud=38400").get()));
    hr = dataSource->get_Configuration(configuration.put());
    Show(L"Configuration, read back from the driver", hr, L"\"" + configuration.str() + L"\"");
    DemoAddresses(dataSource.get());

    ComPtr<IRYObject> lifecycle;
    // Terminate comes while dataSource still holds its reference; both pointers are released when
    // the function returns.
    if (SUCCEEDED(dataSource->QueryInterface(IID_IRYObject, lifecycle.put_void()))) Show(L"Terminate", lifecycle->Terminate());
}

}  // namespace

void RunDriverDemo() {
    wprintf(L"== The companion server's drivers\n");
    HRESULT hr = RegisterCompanion(true);
    Show(L"DllRegisterServer of the companion server (CompanionSim.dll)", hr);
    if (FAILED(hr)) return;
    DemoConnectedDataSource();
    // Only for this section: a new data source elsewhere finds no companion.
    Show(L"DllUnregisterServer of the companion server", RegisterCompanion(false));
}
