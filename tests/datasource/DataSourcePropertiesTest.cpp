// What a data source keeps for its host before it has a server: the server's
// names, the configuration, the item-id prefix and Active, with the property
// notifications and the dirty flag a designer host relies on. The server they
// name is installed nowhere, so each name is kept although it cannot connect.
#include "DataSourceFixture.h"
#include "PropertyNotifyRecorder.h"
#include "platform/Bstr.h"

using platform::Bstr;
using platform::ComPtr;

namespace datasourcetest {
namespace {

// What connecting to a ProgID that nothing registered answers: on this computer
// the ProgID's own failure, through a server list on another one only that it failed.
constexpr HRESULT kNotInstalled = CO_E_CLASSSTRING;
constexpr HRESULT kNotInstalledRemotely = E_FAIL;

class DataSourceProperties : public DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        dataSource = NewDataSource();
        ASSERT_TRUE(dataSource);
        ComPtr<IConnectionPointContainer> points = dataSource.query<IConnectionPointContainer>();
        ASSERT_EQ(S_OK, points->FindConnectionPoint(IID_IPropertyNotifySink, m_point.put()));
        ASSERT_EQ(S_OK, m_point->Advise(static_cast<IPropertyNotifySink*>(notifications.get()), &m_cookie));
        persist = dataSource.query<IPersistStreamInit>();
        ASSERT_TRUE(persist);
    }
    void TearDown() override {
        if (m_point) m_point->Unadvise(m_cookie);
        DataSourceFixture::TearDown();
    }
    bool Dirty() { return persist->IsDirty() == S_OK; }
    std::wstring ServerName() {
        Bstr name;
        EXPECT_EQ(S_OK, dataSource->get_ServerName(name.put()));
        return name.str();
    }

    ComPtr<IRyDataSource> dataSource;
    ComPtr<IPersistStreamInit> persist;
    testfakes::PropertyNotifyRecorder::Ptr notifications = testfakes::PropertyNotifyRecorder::Create();

private:
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

TEST_F(DataSourceProperties, ANewDataSourceNamesTheCompanionServerAndIsActiveAndClean) {
    EXPECT_FALSE(Dirty());
    VARIANT_BOOL active = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dataSource->get_Active(&active));
    EXPECT_EQ(VARIANT_TRUE, active);
    EXPECT_EQ(L"", ServerName());
    EXPECT_EQ(S_OK, persist->InitNew());
    EXPECT_EQ(L"Vellmark.InprocessTev.1", ServerName());
    VARIANT_BOOL accessible = VARIANT_TRUE;
    EXPECT_EQ(S_OK, dataSource->ControllerAccessible(&accessible));
    EXPECT_EQ(VARIANT_FALSE, accessible) << "no server yet";
}

TEST_F(DataSourceProperties, ServerNameAsksLeaveTellsTheChangeAndMarksDirty) {
    ASSERT_EQ(kNotInstalled, dataSource->put_ServerName(Bstr(L"Sim.Server.1").get()));
    EXPECT_EQ(L"Sim.Server.1", ServerName());
    EXPECT_EQ(std::vector<DISPID>{3}, notifications->editRequests);
    EXPECT_EQ(std::vector<DISPID>{3}, notifications->changed);
    EXPECT_TRUE(Dirty());

    // The same name (case and all) changes nothing; another case is another name.
    notifications->changed.clear();
    ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(L"Sim.Server.1").get()));
    EXPECT_TRUE(notifications->changed.empty());
    ASSERT_EQ(kNotInstalled, dataSource->put_ServerName(Bstr(L"sim.server.1").get()));
    EXPECT_EQ(std::vector<DISPID>{3}, notifications->changed);

    // A property browser that refuses the edit keeps the old name.
    notifications->refuseEdits = true;
    EXPECT_EQ(S_OK, dataSource->put_ServerName(Bstr(L"Other.Server").get()));
    EXPECT_EQ(L"sim.server.1", ServerName());
}

TEST_F(DataSourceProperties, TheStoredTextsKeepWhatTheHostGaveThem) {
    ASSERT_EQ(S_OK, dataSource->put_ServerNode(Bstr(L"plc-host").get()));
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM1").get()));
    ASSERT_EQ(S_OK, dataSource->put_ItemIdPrefix(Bstr(L"Line1.").get()));
    Bstr node, configuration, prefix;
    EXPECT_EQ(S_OK, dataSource->get_ServerNode(node.put()));
    EXPECT_EQ(S_OK, dataSource->get_Configuration(configuration.put()));
    EXPECT_EQ(S_OK, dataSource->get_ItemIdPrefix(prefix.put()));
    EXPECT_EQ(L"plc-host", node.str());
    EXPECT_EQ(L"Port=COM1", configuration.str());
    EXPECT_EQ(L"Line1.", prefix.str());
    EXPECT_TRUE(Dirty());
    EXPECT_TRUE(notifications->changed.empty()) << "only ServerName notifies";

    // "Design" is a command to the data source, never a configuration.
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Design").get()));
    EXPECT_EQ(S_OK, dataSource->get_Configuration(configuration.put()));
    EXPECT_EQ(L"Port=COM1", configuration.str());

    // Name and node at once: the name is taken again even when it is the same.
    ASSERT_EQ(kNotInstalledRemotely, dataSource->put_ServerName(Bstr(L"Sim.Server.1").get()));
    notifications->changed.clear();
    ASSERT_EQ(kNotInstalled, dataSource->SetServerNameAndServerNode(Bstr(L"Sim.Server.1").get(), Bstr(L"").get()));
    EXPECT_EQ(std::vector<DISPID>{3}, notifications->changed);
    EXPECT_EQ(S_OK, dataSource->get_ServerNode(node.put()));
    EXPECT_EQ(L"", node.str());
}

TEST_F(DataSourceProperties, ActiveFollowsItsPutsAndTheStreamFormKeepsNothing) {
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    VARIANT_BOOL active = VARIANT_TRUE;
    EXPECT_EQ(S_OK, dataSource->get_Active(&active));
    EXPECT_EQ(VARIANT_FALSE, active);
    EXPECT_TRUE(Dirty());
    ASSERT_EQ(S_OK, dataSource->put_Active(5));
    EXPECT_EQ(S_OK, dataSource->get_Active(&active));
    EXPECT_EQ(VARIANT_TRUE, active) << "any non-zero value is TRUE";

    // The stream form writes nothing and leaves the control dirty.
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    EXPECT_EQ(S_OK, persist->Save(stream.get(), TRUE));
    ULARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_END, &size);
    EXPECT_EQ(0u, size.QuadPart);
    EXPECT_TRUE(Dirty());
}

}  // namespace
}  // namespace datasourcetest
