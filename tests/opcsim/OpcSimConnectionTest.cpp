// Reaching the simulation as a client of the component would: by ProgID, in the
// server process, through the stand-in OPC server list of a "remote" node, and
// the control object of the process that serves it; and the shutdown request.
#include "SimTestFixture.h"

#include <comcat.h>

namespace opcsim_test {
namespace {

using Kind = CallbackEvent::Kind;

// Checks the ways a client reaches a server and how it is asked to leave. The ProgID test creates
// the server and the control object separately, then shows through an item value, the group
// information and the call log that both work on the same state. The server list test resolves a
// ProgID on a named node and creates the server from the class ID it got. Because a server process
// can already hold state from earlier clients, the ProgID test calls Reset before anything else.
class ConnectionTest : public SimTest {};
INSTANTIATE_TEST_SUITE_P(Simulation, ConnectionTest, BothContexts(), ContextName);

TEST_P(ConnectionTest, ShutdownRequestReachesEveryAdvisedSinkOnItsThread) {
    SinkPtr sink = RecordingSink::Create();
    ComPtr<IConnectionPointContainer> container = server.query<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IOPCShutdown, point.put()));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, point->Advise(static_cast<IOPCShutdown*>(sink.get()), &cookie));

    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"maintenance", &called));
    EXPECT_EQ(1u, called);
    // The sink is read without pumping first: RequestShutdown has to return only after the advised
    // sink was called.
    const auto requests = sink->EventsOf(Kind::Shutdown);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(L"maintenance", requests[0].reason);
    EXPECT_EQ(GetCurrentThreadId(), requests[0].threadId);

    ASSERT_EQ(S_OK, point->Unadvise(cookie));
    // The cookie is used up by the first Unadvise, so a second one finds no connection.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
    // With nobody advised the request still succeeds and reports zero sinks called.
    ASSERT_EQ(S_OK, control->RequestShutdown(L"again", &called));
    EXPECT_EQ(0u, called);
}

// How the component connects: CLSIDFromProgID and a creation with context 0x17,
// then the control object of the process that got the server.
struct ProgIdCase {
    const wchar_t* progId;
    DWORD controlContext;
};

class ProgIdTest : public testing::TestWithParam<ProgIdCase> {};
INSTANTIATE_TEST_SUITE_P(Simulation, ProgIdTest,
                         testing::Values(ProgIdCase{L"Quarvix.OpcSim.1", CLSCTX_INPROC_SERVER},
                                         ProgIdCase{L"Quarvix.OpcSimLocal.1", CLSCTX_LOCAL_SERVER}),
                         [](const testing::TestParamInfo<ProgIdCase>& info) {
                             return info.param.controlContext == CLSCTX_INPROC_SERVER ? "InProcess" : "OutOfProcess";
                         });

TEST_P(ProgIdTest, ControlObjectSteersTheServerTheProgIdReaches) {
    ComPtr<IOpcSimControl> control;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, GetParam().controlContext, IID_IOpcSimControl,
                                     control.put_void()));
    ASSERT_EQ(S_OK, control->Reset());
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(GetParam().progId, &clsid));
    ComPtr<IUnknown> created;
    // Both cases pass the same context, so it is the class behind the ProgID, not the flags, that
    // decides whether the server runs in this process or in its own.
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, 0x17, IID_IUnknown, created.put_void()));
    ComPtr<IOPCServer> server = created.query<IOPCServer>();
    ASSERT_TRUE(server);

    ComPtr<IOPCItemMgt> group;
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    ASSERT_EQ(S_OK, server->AddGroup(L"250", TRUE, 250, 250, nullptr, nullptr, 0, &handle, &revised, IID_IOPCItemMgt,
                                     group.put_unknown()));
    SinkPtr sink = RecordingSink::Create();
    ComPtr<IConnectionPointContainer> container = group.query<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IOPCDataCallback, point.put()));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, point->Advise(static_cast<IOPCDataCallback*>(sink.get()), &cookie));
    // The value is set through the control object before the item is added through the server. The
    // 9 in the first data change therefore proves that both use the same simulated device.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Shared", I4(9), OPC_QUALITY_GOOD));
    // The second item is added inactive, so the group information must count two items but only
    // one active.
    AddedItems added = AddItems(group.get(), {{L"Sim.I4.Shared", VT_EMPTY, 1}, {L"Sim.I4.Other", VT_EMPTY, 2, FALSE}});
    ASSERT_EQ(S_OK, added.hr);

    OPCSIMGROUPINFO info{};
    ASSERT_EQ(S_OK, control->GetGroupInfo(L"250", &info));
    EXPECT_EQ(handle, info.hServerGroup);
    EXPECT_EQ(250u, info.hClientGroup);
    EXPECT_EQ(250u, info.dwUpdateRate);
    EXPECT_EQ(2u, info.dwItemCount);
    EXPECT_EQ(1u, info.dwActiveItemCount);
    EXPECT_EQ(1u, info.dwSinkCount);
    ASSERT_TRUE(PumpUntil([&] { return sink->CountOf(Kind::DataChange) > 0; }));
    EXPECT_EQ(9, sink->EventsOf(Kind::DataChange)[0].values[0].lVal);

    // The removal below is not forced, and a group that is still referenced would then not go away
    // at once. The connection and all pointers that keep the group alive are therefore given up
    // first.
    ASSERT_EQ(S_OK, point->Unadvise(cookie));
    point = nullptr;
    container = nullptr;
    group = nullptr;
    ASSERT_EQ(S_OK, server->RemoveGroup(handle, FALSE));
    EXPECT_EQ(OPC_E_NOTFOUND, control->GetGroupInfo(L"250", &info));
    EXPECT_EQ(1u, LogLines(control.get(), L"IOPCServer::RemoveGroup").size());
}

// The remote path: the server list of the node names the server's class.
TEST(ServerListTest, ServerListOfTheNodeResolvesTheSimulation) {
    COSERVERINFO node{0, const_cast<LPWSTR>(L"remotenode"), nullptr, 0};
    MULTI_QI query{&IID_IOPCServerList, nullptr, S_OK};
    ASSERT_EQ(S_OK, CoCreateInstanceEx(CLSID_OpcServerList, nullptr, 0x17, &node, 1, &query));
    ASSERT_EQ(S_OK, query.hr);
    ComPtr<IOPCServerList> list;
    // CoCreateInstanceEx returns pItf with a reference the caller owns; attach takes it over, so
    // no further Release is written here.
    list.attach(static_cast<IOPCServerList*>(query.pItf));

    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, list->CLSIDFromProgID(L"Quarvix.OpcSim.1", &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_OpcSimServer, clsid));
    CLSID unknown;
    EXPECT_TRUE(FAILED(list->CLSIDFromProgID(L"No.Such.Server.1", &unknown)));
    LPOLESTR progId = nullptr, userType = nullptr;
    ASSERT_EQ(S_OK, list->GetClassDetails(CLSID_OpcSimServerLocal, &progId, &userType));
    EXPECT_STREQ(L"Quarvix.OpcSimLocal.1", progId);
    EXPECT_NE(nullptr, userType);
    CoTaskMemFree(progId);
    CoTaskMemFree(userType);

    CATID category = CATID_OPCDAServer20;
    ComPtr<IEnumGUID> classes;
    // One implemented category is asked for and zero required ones; with that count the second
    // pointer to category is not used as a filter.
    ASSERT_EQ(S_OK, list->EnumClassesOfCategories(1, &category, 0, &category, classes.put()));
    bool foundServer = false, foundLocal = false;
    GUID found;
    // Next answers S_FALSE at the end of the list, which stops the loop. Other registered servers
    // may appear in between, so both classes are searched for rather than expected at a position.
    for (ULONG fetched = 0; classes->Next(1, &found, &fetched) == S_OK && fetched == 1;) {
        foundServer = foundServer || IsEqualCLSID(found, CLSID_OpcSimServer);
        foundLocal = foundLocal || IsEqualCLSID(found, CLSID_OpcSimServerLocal);
    }
    EXPECT_TRUE(foundServer);
    EXPECT_TRUE(foundLocal);

    MULTI_QI serverQuery{&IID_IOPCServer, nullptr, S_OK};
    // The class ID comes from the server list, not from a constant, so this completes the path a
    // remote client takes.
    ASSERT_EQ(S_OK, CoCreateInstanceEx(clsid, nullptr, 0x17, &node, 1, &serverQuery));
    ComPtr<IOPCServer> server;
    server.attach(static_cast<IOPCServer*>(serverQuery.pItf));
    ASSERT_TRUE(server);

    // The list lives in the server process; its log shows the look-up.
    ComPtr<IOpcSimControl> control;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IOpcSimControl,
                                     control.put_void()));
    // The search text includes the ProgID, so the failed look-up of the unknown name is not
    // counted.
    EXPECT_EQ(1u, LogLines(control.get(), L"IOPCServerList::CLSIDFromProgID progid=\"Quarvix.OpcSim.1\"").size());
}

}  // namespace
}  // namespace opcsim_test
