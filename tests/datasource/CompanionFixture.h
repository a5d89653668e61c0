// A data source on the fake designer host, in front of the fake companion server
// ("Vellmark.InprocessTev.1", CompanionSim.dll beside the test program) and its
// drivers. The suite registers the companion for its run and removes it again,
// so that other programs see a computer without it.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "CompanionControl.h"
#include "DriverInterfaces.h"
#include "ConnectionFixture.h"
#include "platform/ComObject.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

namespace datasourcetest {

constexpr const wchar_t* kCompanionProgId = L"Vellmark.InprocessTev.1";

// A host's bag that takes every write as it comes (objects by reference only),
// so that a save always succeeds and clears the dirty flag.
class AcceptingBag : public IPropertyBag, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(AcceptingBag)
    INTERFACE_ENTRY(IPropertyBag)
    END_INTERFACE_TABLE()

    STDMETHOD(Read)(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_INVALIDARG; }
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override {
        if (!name || !value) return E_POINTER;
        return VariantCopy(&values[name], value);
    }
    std::map<std::wstring, platform::Variant> values;
};

// CompanionSim.dll's own registration (as regsvr32 would call it).
HRESULT RegisterCompanion(bool doRegister);

class CompanionFixture : public ConnectionFixture {
protected:
    static void SetUpTestSuite() { s_registered = RegisterCompanion(true); }
    static void TearDownTestSuite() { RegisterCompanion(false); }
    void SetUp() override {
        ConnectionFixture::SetUp();
        ASSERT_EQ(S_OK, s_registered) << "CompanionSim.dll DllRegisterServer";
        SetUpConnection(CLSCTX_INPROC_SERVER);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CompanionControl, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_ICompanionControl, companion.put_void()));
        ASSERT_EQ(S_OK, companion->Reset());
    }
    void TearDown() override {
        // The loaded driver goes with the companion's state.
        if (companion) companion->Reset();
        companion.reset();
        ConnectionFixture::TearDown();
    }

    // Connected to the companion, its log cleared.
    void ConnectCompanion() {
        ASSERT_EQ(S_OK, dataSource->put_ServerName(platform::Bstr(kCompanionProgId).get()));
        ASSERT_TRUE(Accessible());
        ASSERT_EQ(S_OK, companion->ClearCallLog());
    }
    // Connected with driver loaded, the log cleared and the data source clean.
    void ConnectWithDriver(const wchar_t* driver = L"RYDemo.Demo") {
        ConnectCompanion();
        ASSERT_EQ(S_OK, dataSource->LoadDriver(platform::Bstr(driver).get()));
        MarkClean();
        ASSERT_EQ(S_OK, companion->ClearCallLog());
    }

    // The companion's log lines (driver calls end in " driver=<ProgID>").
    std::vector<std::wstring> Calls(const std::wstring& prefix = L"") {
        platform::Bstr log;
        EXPECT_EQ(S_OK, companion->GetCallLog(log.put()));
        std::vector<std::wstring> lines;
        const std::wstring text = log.str();
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find(L'\n', start);
            std::wstring line = text.substr(start, end - start);
            if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
        return lines;
    }
    // The calls the drivers received, in order.
    std::vector<std::wstring> DriverCalls() {
        std::vector<std::wstring> lines;
        for (std::wstring& line : Calls())
            if (line.find(L" driver=") != std::wstring::npos) lines.push_back(std::move(line));
        return lines;
    }
    std::wstring CompanionState(const wchar_t* name) {
        platform::Variant value;
        EXPECT_EQ(S_OK, companion->GetState(name, value.put()));
        platform::Variant text;
        if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return L"?";
        return text.bstrVal;
    }
    std::wstring Configuration() {
        platform::Bstr configuration;
        EXPECT_EQ(S_OK, dataSource->get_Configuration(configuration.put()));
        return configuration.str();
    }
    bool Dirty() {
        platform::ComPtr<IPersistStreamInit> persist = dataSource.query<IPersistStreamInit>();
        return persist && persist->IsDirty() == S_OK;
    }
    // A save that clears the dirty flag, as a host's save does; the bag it wrote.
    platform::ComPtr<platform::ComObject<AcceptingBag>> Save() {
        platform::ComPtr<IPersistPropertyBag> persist = dataSource.query<IPersistPropertyBag>();
        platform::ComObject<AcceptingBag>* raw = nullptr;
        platform::ComObject<AcceptingBag>::CreateInstance(&raw);
        platform::ComPtr<platform::ComObject<AcceptingBag>> bag(raw);
        EXPECT_TRUE(persist && bag);
        if (persist && bag) {
            EXPECT_EQ(S_OK, persist->Save(bag.get(), TRUE, TRUE));
        }
        return bag;
    }
    void MarkClean() {
        Save();
        ASSERT_FALSE(Dirty());
    }

    platform::ComPtr<ICompanionControl> companion;
    static inline HRESULT s_registered = E_FAIL;
};

// The description the data source's error object holds for the last call.
inline std::wstring ErrorText() {
    platform::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return L"";
    platform::Bstr text;
    info->GetDescription(text.put());
    return text.str();
}

}  // namespace datasourcetest
