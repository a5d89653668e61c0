// The server wrapper: it accepts only OPC servers, keeps one group per rate, and
// advises, unadvises and disconnects the sinks as the connection asks.
#include "DriverHostServer.h"
#include "EagerServer.h"
#include "SimClientFixture.h"
#include "opc/OpcMessages.h"

namespace opc_test {
namespace {

class ServerWrapperTest : public ClientFixture, public testing::Test {};

// A refused server must leave the wrapper as empty as it was: no group can be made and Advise
// fails, while Unadvise succeeds because there is nothing to undo.
TEST_F(ServerWrapperTest, AnObjectThatIsNoOpcServerIsRefused) {
    ASSERT_TRUE(wrapper);
    FakeItemPtr notAServer = FakeOpcItem::Create();
    EXPECT_EQ(E_NOINTERFACE, wrapper->SetServer(static_cast<IOpcItem*>(notAServer.get())));
    EXPECT_EQ(nullptr, wrapper->OPCServer());
    EXPECT_EQ(nullptr, wrapper->GetGroup(100));
    EXPECT_TRUE(FAILED(wrapper->Advise()));
    EXPECT_FALSE(wrapper->IsAdvised());
    EXPECT_EQ(S_OK, wrapper->Unadvise());
}

TEST_F(ServerWrapperTest, ItemsReportedBeforeTheirAddReturnsGetTheirValues) {
    ASSERT_TRUE(wrapper);
    ComPtr<IUnknown> eager = EagerServer::Create();
    ASSERT_EQ(S_OK, wrapper->SetServer(eager.get()));
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    wrapper->Advise();  // the server has no connection points of its own; the group is advised
    // Without an advised group no value could come in while an item is being added, and the rest
    // would test nothing.
    ASSERT_TRUE(group->IsAdvised());

    FakeItemPtr single = FakeOpcItem::Create(), first = FakeOpcItem::Create(), second = FakeOpcItem::Create();
    platform::Bstr id(L"Any.Single");
    VARTYPE type = VT_EMPTY;
    OPCHANDLE handle = 0;
    ASSERT_EQ(S_OK, group->AddItem(single.get(), id.get(), single->ClientHandle(), &type, &handle, 1, TRUE));
    IOpcItem* items[] = {first.get(), second.get()};
    // The arrays run in parallel: entry i of each belongs to the same item.
    OPCHANDLE clients[] = {first->ClientHandle(), second->ClientHandle()}, servers[2] = {};
    VARTYPE types[2] = {};
    SHORT sizes[2] = {1, 1};
    BOOL actives[2] = {TRUE, TRUE};
    platform::SafeArray ids = platform::SafeArray::create_vector(VT_BSTR, 2);
    for (LONG i = 0; i < 2; ++i) {
        // Both items get the same ID, so only their client handles tell them apart.
        // SafeArrayPutElement copies the string, so name may go at the end of each turn.
        platform::Bstr name(L"Any.Bulk");
        SafeArrayPutElement(ids.get(), &i, name.get());
    }
    ASSERT_EQ(S_OK, group->AddItems(items, ids.get(), 2, clients, types, servers, sizes, actives));
    // Only the last item of the last add is waited for; the other values are expected to be there
    // by then.
    ASSERT_TRUE(PumpUntil([&] { return second->StoreCount() == 1; }));
    EXPECT_EQ(100, single->Value().lVal);
    EXPECT_EQ(100, first->Value().lVal);
    // The first item of each add is expected to get 100 and the second 101, so values swapped
    // within the bulk add would show.
    EXPECT_EQ(101, second->Value().lVal);
}

class ServerTest : public SimClientTest {};
// The parameter is the class context that SetUp and the tests pass to CoCreateInstance, so each
// test runs against both kinds of server.
INSTANTIATE_TEST_SUITE_P(Simulation, ServerTest, BothContexts(), ContextName);

TEST_P(ServerTest, TheWrapperHoldsOneServer) {
    // SetUp has already set this server; setting the same one again is accepted, while a different
    // one is refused as long as this one is held.
    EXPECT_EQ(S_OK, wrapper->SetServer(server.get()));
    ComPtr<IUnknown> other;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServer, nullptr, GetParam(), IID_IUnknown, other.put_void()));
    EXPECT_EQ(E_UNEXPECTED, wrapper->SetServer(other.get()));
    // Pointers to different interfaces of one object can differ, so the identity is compared and
    // not the addresses.
    EXPECT_TRUE(platform::SameObject(wrapper->OPCServer(), server.get()));
    EXPECT_FALSE(wrapper->IsDriverHost());
}

// GetGroup makes a group the first time a rate is asked for and returns the same one afterwards.
// FindGroup only looks: asking for 500 gives null, and the server has still seen just two AddGroup
// calls.
TEST_P(ServerTest, EachRateHasOneGroupInCreationOrder) {
    opc::COPCGroup* fast = wrapper->GetGroup(100);
    opc::COPCGroup* slow = wrapper->GetGroup(1000);
    ASSERT_TRUE(fast);
    ASSERT_TRUE(slow);
    EXPECT_EQ(fast, wrapper->GetGroup(100));
    EXPECT_EQ(fast, wrapper->FindGroup(100));
    EXPECT_EQ(nullptr, wrapper->FindGroup(500));
    ASSERT_EQ(2u, wrapper->Groups().size());
    EXPECT_EQ(fast, wrapper->Groups().front().get());
    EXPECT_EQ(slow, wrapper->Groups().back().get());
    EXPECT_EQ(2u, Log(L"IOPCServer::AddGroup").size());
}

// The group for 100 exists before Advise and gets its sink from it; the one for 200 gets its sink
// when it is made, because the wrapper is advised by then. The second Advise adds nothing, which
// leaves two data callback advises, one for each group, and one for shutdown.
TEST_P(ServerTest, AdviseReachesGroupsMadeBeforeAndAfterAndTheShutdownSinkOnce) {
    opc::COPCGroup* before = wrapper->GetGroup(100);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->IsAdvised());
    EXPECT_EQ(S_OK, wrapper->Advise());
    EXPECT_EQ(S_OK, wrapper->Advise());
    opc::COPCGroup* after = wrapper->GetGroup(200);
    ASSERT_TRUE(after);
    EXPECT_TRUE(wrapper->IsAdvised());
    EXPECT_EQ(1u, GroupInfo(L"100").dwSinkCount);
    EXPECT_EQ(1u, GroupInfo(L"200").dwSinkCount);
    EXPECT_EQ(2u, Log(L"IOPCDataCallback::Advise").size());
    EXPECT_EQ(1u, Log(L"IOPCShutdown::Advise").size());
}

TEST_P(ServerTest, UnadviseWithoutAdviseCallsNothing) {
    // SetUp's own calls are cleared away, so whatever the log holds afterwards comes from
    // Unadvise.
    control->ClearCallLog();
    EXPECT_EQ(S_OK, wrapper->Unadvise());
    EXPECT_TRUE(Log(L"").empty());
}

// Advise fails as a whole and the wrapper does not count as advised, yet the group that exists,
// 100, has its sink. The group for 200 is made later under a wrapper that is not advised and so
// gets none.
TEST_P(ServerTest, AServerWithoutConnectionPointsStillGetsItsGroupsAdvised) {
    ASSERT_EQ(S_OK, control->SetOption(L"Server.IConnectionPointContainer", platform::Variant(false)));
    ASSERT_TRUE(wrapper->GetGroup(100));
    EXPECT_EQ(E_NOINTERFACE, wrapper->Advise());
    EXPECT_FALSE(wrapper->IsAdvised());
    EXPECT_EQ(1u, GroupInfo(L"100").dwSinkCount);
    ASSERT_TRUE(wrapper->GetGroup(200));
    EXPECT_EQ(0u, GroupInfo(L"200").dwSinkCount);
}

// The injected failure hits one call, so the second Advise succeeds, and the log shows both
// attempts. That a shutdown request then calls one sink proves that the retry left exactly one
// connection behind.
TEST_P(ServerTest, AFailedSinkAdviseIsReportedAndTriedAgain) {
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCShutdown::Advise", CONNECT_E_ADVISELIMIT, 1));
    EXPECT_EQ(CONNECT_E_ADVISELIMIT, wrapper->Advise());
    EXPECT_EQ(S_OK, wrapper->Advise());
    EXPECT_EQ(2u, Log(L"IOPCShutdown::Advise").size());
    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"once", &called));
    EXPECT_EQ(1u, called);
}

TEST_P(ServerTest, AShutdownRequestReachesTheWindowWithItsReason) {
    ASSERT_EQ(S_OK, wrapper->Advise());
    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"Maintenance", &called));
    EXPECT_EQ(1u, called);
    // The sink only posts a wake-up, so the notice shows up once this thread has pumped its
    // messages.
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() == 1; }));
    EXPECT_EQ(1u, window.CountOf(opc::WM_OPCSERVERSHUTDOWN));
    EXPECT_EQ(opc::ServerNotice::Kind::Shutdown, window.Notices()[0].kind);
    EXPECT_EQ(L"Maintenance", window.Notices()[0].text);

    EXPECT_EQ(S_OK, wrapper->Unadvise());
    // The count is the number of sinks the server called, so 0 shows that it no longer holds the
    // wrapper's sink.
    ASSERT_EQ(S_OK, control->RequestShutdown(L"again", &called));
    EXPECT_EQ(0u, called);
}

TEST_P(ServerTest, DisconnectingRemovesTheGroupsAndUnadvisesEverything) {
    opc::COPCGroup* fast = wrapper->GetGroup(100);
    ASSERT_TRUE(fast);
    ASSERT_EQ(S_OK, wrapper->Advise());
    // This group is made after Advise, so Disconnect has to clean up groups that were advised in
    // either way.
    ASSERT_TRUE(wrapper->GetGroup(200));
    Added item = Add(fast, L"Sim.I4.D");
    ASSERT_EQ(S_OK, item.hr);
    control->ClearCallLog();
    EXPECT_EQ(0, wrapper->Disconnect());

    const auto lines = Log(L"");
    // Returns the index of the first line that starts with prefix, or lines.size() when there is
    // none. The two ASSERT_LT checks rule out that end value before the indices are compared.
    const auto position = [&](const std::wstring& prefix, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
        return lines.size();
    };
    const size_t firstUnadvise = position(L"IOPCDataCallback::Unadvise");
    const size_t firstRemove = position(L"IOPCServer::RemoveGroup");
    ASSERT_LT(firstUnadvise, lines.size());
    ASSERT_LT(firstRemove, lines.size());
    // The callbacks have to go while the groups still exist. Only the first line of each kind is
    // compared; the counts below cover the rest.
    EXPECT_LT(firstUnadvise, firstRemove);
    EXPECT_EQ(2u, Log(L"IOPCDataCallback::Unadvise").size());
    const auto removed = Log(L"IOPCServer::RemoveGroup");
    ASSERT_EQ(2u, removed.size());
    // A forced removal makes the server drop the group even if references to it are still held.
    for (const auto& line : removed) EXPECT_NE(std::wstring::npos, line.find(L"force=1"));
    EXPECT_EQ(1u, Log(L"IOPCShutdown::Unadvise").size());
    GroupInfo(L"100", OPC_E_NOTFOUND);
    GroupInfo(L"200", OPC_E_NOTFOUND);
    EXPECT_TRUE(wrapper->Groups().empty());
    // The item was never removed by itself; it has to leave the table together with its group.
    EXPECT_EQ(0u, wrapper->Items().Size());
    EXPECT_EQ(nullptr, wrapper->OPCServer());
    EXPECT_FALSE(wrapper->IsAdvised());
}

TEST_P(ServerTest, WriteStampsRunOnFromTheServersLastStatusWithoutAskingAgain) {
    // An hour behind this computer, so a time taken from the local clock by mistake could not pass
    // the checks below.
    const opc::UtcTime fixed = opc::UtcNow() - 3600 * kSecond;
    ASSERT_EQ(S_OK, control->SetStatus(OPC_STATUS_RUNNING, TRUE, Stamp(fixed)));
    control->ClearCallLog();
    EXPECT_EQ(fixed, wrapper->GetServerTime());
    // The lower bound below is 40 * 10000, which is 40 ms in units of 100 ns. Sleeping 50 ms
    // leaves room for a coarse system timer.
    Sleep(50);
    opc::UtcTime later = 0;
    for (int i = 0; i < 10; ++i) later = wrapper->GetServerTime();
    // The server's clock stands still; what the wrapper knows of it runs on locally.
    EXPECT_GE(later, fixed + 40 * 10000);
    EXPECT_LT(later, fixed + 5 * kSecond);
    // Eleven calls of GetServerTime, one before the sleep and ten after it, have asked the server
    // once.
    EXPECT_EQ(1u, Log(L"IOPCServer::GetStatus").size());

    // Another server (here: the same one again) has told nothing yet; one that
    // gives no status leaves this computer's clock.
    wrapper->ReleaseServer();
    ASSERT_EQ(S_OK, wrapper->SetServer(server.get()));
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCServer::GetStatus", E_FAIL, 1));
    // The server's clock is still set an hour back, so a result within five seconds of now must be
    // the local time. It is read before now, which is why it may not be later.
    const opc::UtcTime local = wrapper->GetServerTime();
    const opc::UtcTime now = opc::UtcNow();
    EXPECT_LE(local, now);
    EXPECT_LT(now - local, 5 * kSecond);
}

TEST_P(ServerTest, DataChangesMoveWhatIsKnownOfTheServersClockForwardOnly) {
    const opc::UtcTime fixed = opc::UtcNow() - 3600 * kSecond;
    ASSERT_EQ(S_OK, control->SetStatus(OPC_STATUS_RUNNING, TRUE, Stamp(fixed)));
    EXPECT_EQ(fixed, wrapper->GetServerTime());
    ASSERT_EQ(S_OK, wrapper->Advise());
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    Added item = Add(group, L"Sim.I4.Clock");
    ASSERT_EQ(S_OK, item.hr);
    ASSERT_TRUE(PumpUntil([&] { return item.item->StoreCount() == 1; }));
    // The first value, stamped by the server's device now, is newer than the status.
    opc::UtcTime known = wrapper->GetServerTime();
    // The status alone would give a time about an hour ago, so passing this check takes the stamp
    // of the data change.
    EXPECT_GE(known, item.item->DataChangeTime());

    const opc::UtcTime ahead = opc::UtcNow() + 3600 * kSecond;
    ASSERT_EQ(S_OK, control->SetItemTimeStamp(L"Sim.I4.Clock", Stamp(ahead)));
    ASSERT_TRUE(PumpUntil([&] { return item.item->DataChangeTime() == ahead; }));
    known = wrapper->GetServerTime();
    EXPECT_GE(known, ahead);
    // The known time runs on locally from the new stamp, so it may lie a little past ahead but not
    // far.
    EXPECT_LT(known, ahead + 5 * kSecond);

    // An older stamp does not take it back.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Clock", I4(2), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return item.item->Value().lVal == 2; }));
    // known lies about an hour in the future; had the older stamp been taken over, this time would
    // fall short of it.
    EXPECT_GE(wrapper->GetServerTime(), known);
}

// The driver host interface has no proxy: the companion server is reached in-process.
class CompanionServerTest : public SimClientTest {};
INSTANTIATE_TEST_SUITE_P(Simulation, CompanionServerTest, testing::Values(DWORD(CLSCTX_INPROC_SERVER)), ContextName);

TEST_P(CompanionServerTest, TheCompanionServerGetsEachItemsSizeAsItsBlobSize) {
    std::unique_ptr<opc::CRyOPCServer> companion;
    // The fixture's wrapper already holds the plain server, so the companion gets a wrapper of its
    // own on the same window.
    ASSERT_EQ(S_OK, opc::CRyOPCServer::Create(window.Handle(), companion));
    // The companion wraps the simulation's server, so its calls still end up in the log that
    // control reads.
    ComPtr<IUnknown> wrapped = DriverHostServer::Wrap(server.query<IOPCServer>().get());
    ASSERT_EQ(S_OK, companion->SetServer(wrapped.get()));
    EXPECT_TRUE(companion->IsDriverHost());
    opc::COPCGroup* group = companion->GetGroup(100);
    ASSERT_TRUE(group);
    control->ClearCallLog();
    FakeItemPtr item = FakeOpcItem::Create();
    platform::Bstr id(L"Sim.Str.Name");
    VARTYPE type = VT_BSTR;
    OPCHANDLE handle = 0;
    ASSERT_EQ(S_OK, group->AddItem(item.get(), id.get(), item->ClientHandle(), &type, &handle, 8, TRUE));
    const auto lines = Log(L"IOPCItemMgt::AddItems");
    ASSERT_EQ(1u, lines.size());
    // The 8 is the size passed to AddItem above, where the other tests pass 1.
    EXPECT_NE(std::wstring::npos, lines[0].find(L"blob=8"));
    companion->ReleaseServer();
    // Being a driver host is a property of the server that is held, so it ends with the release.
    EXPECT_FALSE(companion->IsDriverHost());
}

}  // namespace
}  // namespace opc_test
