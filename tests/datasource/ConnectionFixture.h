// A data source on the fake designer host, connected to the simulation OPC server
// through its COM interfaces, with a recording sink on its events; the test
// thread is the data source's single-threaded apartment and pumps while it waits.
#pragma once
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "DataSourceFixture.h"
#include "OpcSimControl.h"
#include "SimClient.h"
#include "dataitems/RyDataSourceServer.h"
#include "opc/CRyOPCServer.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

namespace datasourcetest {

using opcsim_test::PumpFor;
using opcsim_test::PumpUntil;

// The simulation in-process ("Quarvix.OpcSim.1") or in its server process
// ("Quarvix.OpcSimLocal.1", registered only there).
inline const wchar_t* SimProgId(DWORD context) {
    return context == CLSCTX_INPROC_SERVER ? L"Quarvix.OpcSim.1" : L"Quarvix.OpcSimLocal.1";
}

// One ValuesChange as the sink received it.
struct ValuesChange {
    std::vector<platform::Variant> values;
    std::vector<LONG> cookies;
    std::vector<SHORT> qualities;
    DWORD threadId = 0;
};

// The value as a 32-bit integer; -9999 when it is none.
inline LONG LongOf(const VARIANT& value) {
    platform::Variant number;
    if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_I4))) return -9999;
    return number.lVal;
}

// The number after key ("count=", "transid=") in each call-log line; 0 where it is missing.
inline std::vector<DWORD> NumbersOf(const std::vector<std::wstring>& lines, const std::wstring& key) {
    std::vector<DWORD> numbers;
    for (const std::wstring& line : lines) {
        const size_t at = line.find(key);
        numbers.push_back(at == std::wstring::npos ? 0 : std::wcstoul(line.c_str() + at + key.size(), nullptr, 10));
    }
    return numbers;
}

class ConnectionFixture : public DataSourceFixture {
protected:
    void SetUpConnection(DWORD simContext) {
        context = simContext;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, context, IID_IOpcSimControl,
                                         control.put_void()));
        ASSERT_EQ(S_OK, control->Reset());
        dataSource = NewDataSource();
        ASSERT_TRUE(dataSource);
        SetSite(dataSource.get(), host->Site());
        items = ItemsOf(dataSource.get());
        platform::ComPtr<IConnectionPointContainer> points = dataSource.query<IConnectionPointContainer>();
        ASSERT_TRUE(points);
        ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_DRyDataSource, m_events.put()));
        ASSERT_EQ(S_OK, m_events->Advise(static_cast<IDispatch*>(sink.get()), &m_cookie));
    }
    void TearDown() override {
        if (m_events) m_events->Unadvise(m_cookie);
        m_events.reset();
        items.reset();
        dataSource.reset();
        // The worker of a connection ends on its own once it is told to.
        EXPECT_TRUE(PumpUntil([&] { return platform::GetModule().LockCount() == m_lockCountAtStart; }));
        ExpectNothingLeft();
        DataSourceFixture::TearDown();
    }

    // A connected item, active, at rate; created on the server when one is connected.
    platform::ComPtr<IRyDataItem> AddItem(const wchar_t* name, const wchar_t* itemId, LONG rate = 100) {
        platform::ComPtr<IRyDataItem> item;
        EXPECT_EQ(S_OK, items->Add(platform::Bstr(name).get(), platform::Bstr(itemId).get(), 0, item.put()));
        if (item) {
            EXPECT_EQ(S_OK, item->put_UpdateRate(rate));
            EXPECT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
        }
        return item;
    }
    static LONG CookieOf(IRyDataItem* item) {
        LONG cookie = 0;
        EXPECT_EQ(S_OK, item->get_Cookie(&cookie));
        return cookie;
    }
    static SHORT QualityOf(IRyDataItem* item) {
        SHORT quality = -1;
        EXPECT_EQ(S_OK, item->get_Quality(&quality));
        return quality;
    }
    // Names the simulation and activates: naming no server before has left the data source inactive.
    void ConnectToSimulation() {
        ASSERT_EQ(S_OK, dataSource->put_ServerName(platform::Bstr(ProgId()).get()));
        ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
        ASSERT_TRUE(Accessible());
    }
    // The simulation's value of itemId as a 32-bit integer.
    LONG ServerLong(const wchar_t* itemId) {
        platform::Variant value;
        WORD quality = 0;
        FILETIME stamp{};
        EXPECT_EQ(S_OK, control->GetItemValue(itemId, value.put(), &quality, &stamp));
        return LongOf(value);
    }
    bool Accessible() {
        VARIANT_BOOL accessible = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dataSource->ControllerAccessible(&accessible));
        return accessible == VARIANT_TRUE;
    }
    long Count() {
        long count = -1;
        EXPECT_EQ(S_OK, items->get_Count(&count));
        return count;
    }
    // The project as the user made it: still naming this server, with configuration.
    void ExpectServerAndConfigurationKept(const wchar_t* configuration) {
        platform::Bstr name, kept;
        EXPECT_EQ(S_OK, dataSource->get_ServerName(name.put()));
        EXPECT_EQ(S_OK, dataSource->get_Configuration(kept.put()));
        EXPECT_EQ(ProgId(), name.str());
        EXPECT_EQ(configuration, kept.str());
    }
    // item's _IRyDataItemEvents advised to sink; point and cookie to unadvise with.
    static void AdviseItemEvents(IRyDataItem* item, IDispatch* sink, platform::ComPtr<IConnectionPoint>& point,
                                 DWORD& cookie) {
        platform::ComPtr<IConnectionPointContainer> points;
        ASSERT_EQ(S_OK, item->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
        ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID__IRyDataItemEvents, point.put()));
        ASSERT_EQ(S_OK, point->Advise(sink, &cookie));
    }

    std::vector<ValuesChange> ValuesChanges() const {
        std::vector<ValuesChange> changes;
        for (const RecordingSink::Call& call : sink->calls) {
            if (call.dispid != 4 || call.args.size() != 3) continue;
            ValuesChange change;
            change.values = ArrayElements(call.args[0]);
            for (const platform::Variant& cookie : ArrayElements(call.args[1])) change.cookies.push_back(cookie.lVal);
            for (const platform::Variant& quality : ArrayElements(call.args[2]))
                change.qualities.push_back(quality.iVal);
            change.threadId = call.threadId;
            changes.push_back(std::move(change));
        }
        return changes;
    }
    // Whether some ValuesChange reported value (as a double) for the item of cookie.
    bool Reported(LONG cookie, double value) const {
        for (const ValuesChange& change : ValuesChanges()) {
            for (size_t i = 0; i < change.cookies.size(); ++i) {
                if (change.cookies[i] != cookie) continue;
                platform::Variant number;
                if (SUCCEEDED(VariantChangeType(&number, const_cast<platform::Variant*>(&change.values[i]), 0, VT_R8)) &&
                    number.dblVal == value)
                    return true;
            }
        }
        return false;
    }

    // One entry of a data change that the simulation's thread hands to the group's callback.
    struct InjectedChange {
        IRyDataItem* item;
        platform::Variant value;
        WORD quality;
        FILETIME stamp;
    };
    // Calls the data callback of group groupName with these entries (the item's
    // pointer is its client handle) and returns once it has returned; how many
    // groups it reached.
    DWORD InjectDataChange(const wchar_t* groupName, const std::vector<InjectedChange>& changes) {
        std::vector<OPCHANDLE> handles;
        std::vector<VARIANT> values;
        std::vector<WORD> qualities;
        std::vector<FILETIME> stamps;
        for (const InjectedChange& change : changes) {
            handles.push_back(static_cast<OPCHANDLE>(reinterpret_cast<UINT_PTR>(change.item)));
            values.push_back(change.value);  // a shallow view: changes own them
            qualities.push_back(change.quality);
            stamps.push_back(change.stamp);
        }
        std::vector<HRESULT> errors(changes.size(), S_OK);
        DWORD reached = 0;
        EXPECT_EQ(S_OK, control->InjectCallback(OPCSIM_DATACHANGE, groupName, 0, static_cast<DWORD>(changes.size()),
                                                handles.data(), values.data(), qualities.data(), stamps.data(),
                                                errors.data(), TRUE, &reached));
        return reached;
    }

    // The simulation's call log lines that begin with prefix.
    std::vector<std::wstring> Log(const std::wstring& prefix) { return opcsim_test::LogLines(control.get(), prefix); }
    OPCSIMGROUPINFO GroupInfo(const wchar_t* name, HRESULT expected = S_OK) {
        OPCSIMGROUPINFO info{};
        EXPECT_EQ(expected, control->GetGroupInfo(name, &info)) << "group " << std::string(name, name + wcslen(name));
        return info;
    }
    const wchar_t* ProgId() const { return SimProgId(context); }

    DWORD context = CLSCTX_INPROC_SERVER;
    platform::ComPtr<IOpcSimControl> control;
    platform::ComPtr<IRyDataSource> dataSource;
    platform::ComPtr<IRyDataItems> items;
    RecordingSink::Ptr sink = RecordingSink::Create();

private:
    LONG m_lockCountAtStart = platform::GetModule().LockCount();
    platform::ComPtr<IConnectionPoint> m_events;
    DWORD m_cookie = 0;
};

// A ConnectionFixture for the simulation in-process and in its server process
// (the test's parameter). The server process runs for the whole suite: a process
// that ends with its last object may still be on its way out when the next test
// asks for one.
class SimConnectionTest : public ConnectionFixture, public testing::WithParamInterface<DWORD> {
protected:
    static void SetUpTestSuite() {
        CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IOpcSimControl,
                         s_serverProcess.put_void());
    }
    static void TearDownTestSuite() { s_serverProcess.reset(); }
    void SetUp() override {
        ConnectionFixture::SetUp();
        SetUpConnection(GetParam());
    }

    // The data source's connection to its server; null while it has none.
    opc::CRyOPCServer* Connection() {
        platform::ComPtr<IRyDataSourceServer> server;
        EXPECT_EQ(S_OK, dataSource->QueryInterface(IID_IRyDataSourceServer, server.put_void()));
        opc::CRyOPCServer* connection = nullptr;
        if (server) {
            EXPECT_EQ(S_OK, server->GetOPCServer(&connection));
        }
        return connection;
    }

    static inline platform::ComPtr<IOpcSimControl> s_serverProcess;
};

}  // namespace datasourcetest
