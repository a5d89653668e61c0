// The simulation as a synchronous OPC DA 2.0 server: status, groups, items,
// reads and writes, and the control interface's log, failures and switches.
#include "SimTestFixture.h"

#include "platform/Bstr.h"

namespace opcsim_test {
namespace {

// Calls the server's synchronous interfaces and checks the answers, using the control object to
// look at the device from the other side and to switch behaviour. Two levels of result are kept
// apart throughout: the call as a whole answers S_FALSE as soon as one item is refused, and the
// error array says which one and why. Strings and arrays returned by the server belong to the
// caller and are released with CoTaskMemFree. Options are set before the calls or objects they are
// meant to affect.
class ServerTest : public SimTest {};
INSTANTIATE_TEST_SUITE_P(Simulation, ServerTest, BothContexts(), ContextName);

// Releases a status block even when a failed ASSERT leaves the test early. The vendor text goes
// first, since its pointer is stored in the block itself.
struct StatusHolder {
    ~StatusHolder() {
        if (status) CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
    }
    OPCSERVERSTATUS* status = nullptr;
};

// Joins both halves into one count of 100 ns units that can be compared and subtracted; a high
// part of 1 with a low part of 0 gives 4294967296.
ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

TEST_P(ServerTest, StatusReportsStateVendorGroupsAndTheSettableClock) {
    StatusHolder before;
    ASSERT_EQ(S_OK, server->GetStatus(&before.status));
    EXPECT_EQ(OPC_STATUS_RUNNING, before.status->dwServerState);
    EXPECT_EQ(0u, before.status->dwGroupCount);
    ASSERT_NE(nullptr, before.status->szVendorInfo);
    EXPECT_NE(nullptr, wcsstr(before.status->szVendorInfo, L"Quarvix"));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_LE(Ticks(before.status->ftStartTime), Ticks(before.status->ftCurrentTime));
    // 600000000 units of 100 ns are 60 seconds. The subtraction is unsigned, so a server clock
    // ahead of now would wrap to a huge number and fail; that is why now is taken after the
    // status.
    EXPECT_LT(Ticks(now) - Ticks(before.status->ftCurrentTime), 600000000ull);  // within a minute, UTC

    // Texts come back through the proxy too (a string returned through LPWSTR*).
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, server->GetErrorString(OPC_E_UNKNOWNITEMID, 0x409, &text));
    ASSERT_NE(nullptr, text);
    EXPECT_NE(nullptr, wcsstr(text, L"address space"));
    CoTaskMemFree(text);

    // The returned pointer is dropped at once, yet the group is expected in the count below: a
    // group exists until RemoveGroup, not until its last client reference goes.
    AddGroup(1000);
    const FILETIME fixed{0x12345678, 0x01D00000};
    // The time passed here replaces the running clock, so the status must report exactly this
    // value.
    ASSERT_EQ(S_OK, control->SetStatus(OPC_STATUS_SUSPENDED, TRUE, fixed));
    StatusHolder after;
    ASSERT_EQ(S_OK, server->GetStatus(&after.status));
    EXPECT_EQ(OPC_STATUS_SUSPENDED, after.status->dwServerState);
    EXPECT_EQ(1u, after.status->dwGroupCount);
    EXPECT_EQ(Ticks(fixed), Ticks(after.status->ftCurrentTime));
}

TEST_P(ServerTest, GroupsHaveUniqueNamesRevisedRatesAndEndWithRemoveGroup) {
    OPCHANDLE handle = 0;
    ComPtr<IOPCItemMgt> group = AddGroup(250, &handle);
    ASSERT_TRUE(group);
    ComPtr<IUnknown> byName;
    ASSERT_EQ(S_OK, server->GetGroupByName(L"250", IID_IUnknown, byName.put()));
    EXPECT_TRUE(platform::SameObject(group.get(), byName.get()));

    ComPtr<IOPCGroupStateMgt> state = group.query<IOPCGroupStateMgt>();
    ASSERT_TRUE(state);
    // Rate, active state and handles start with values other than the expected ones, so an output
    // that GetState did not fill in would be noticed.
    DWORD rate = 0, lcid = 1;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 1;
    FLOAT deadband = 1;
    OPCHANDLE clientGroup = 0, serverGroup = 0;
    ASSERT_EQ(S_OK, state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &clientGroup, &serverGroup));
    EXPECT_STREQ(L"250", name);
    CoTaskMemFree(name);
    EXPECT_EQ(250u, rate);
    EXPECT_TRUE(active);
    EXPECT_EQ(250u, clientGroup);
    EXPECT_EQ(handle, serverGroup);

    ComPtr<IUnknown> other;
    OPCHANDLE h = 0;
    DWORD revised = 0;
    EXPECT_EQ(OPC_E_DUPLICATENAME, server->AddGroup(L"250", TRUE, 500, 1, nullptr, nullptr, 0, &h, &revised,
                                                    IID_IUnknown, other.put()));
    EXPECT_FALSE(other);
    // OPC_S_UNSUPPORTEDRATE is a success code: the group is created, but with another rate than
    // asked for. A request for 0 is raised to 10 ms here.
    EXPECT_EQ(OPC_S_UNSUPPORTEDRATE, server->AddGroup(L"fastest", TRUE, 0, 2, nullptr, nullptr, 0, &h, &revised,
                                                      IID_IUnknown, other.put()));
    EXPECT_EQ(10u, revised);
    EXPECT_EQ(S_OK, server->AddGroup(L"", TRUE, 100, 3, nullptr, nullptr, 0, &h, &revised, IID_IUnknown,
                                     other.put()));
    ASSERT_EQ(S_OK, control->SetOption(L"MinUpdateRate", I4(100)));
    // With the minimum now at 100 ms, a request for 50 is raised to 100.
    EXPECT_EQ(OPC_S_UNSUPPORTEDRATE, server->AddGroup(L"slowed", TRUE, 50, 4, nullptr, nullptr, 0, &h, &revised,
                                                      IID_IUnknown, other.put()));
    EXPECT_EQ(100u, revised);

    EXPECT_EQ(S_OK, server->RemoveGroup(handle, TRUE));
    // The handle ended with the group, so using it again is an invalid argument.
    EXPECT_EQ(E_INVALIDARG, server->RemoveGroup(handle, TRUE));
    EXPECT_TRUE(FAILED(server->GetGroupByName(L"250", IID_IUnknown, byName.put())));
    // A group removed by force is gone for the client that still holds it.
    OPCHANDLE one = 1;
    HRESULT* errors = nullptr;
    EXPECT_EQ(E_FAIL, group->RemoveItems(1, &one, &errors));
    EXPECT_EQ(nullptr, errors);
}

TEST_P(ServerTest, AddItemsAcceptsKnownItemsAndRefusesEachBadOneWithItsError) {
    struct Case {
        const wchar_t* itemId;
        VARTYPE requested;
        HRESULT error;
        VARTYPE canonical;
        DWORD rights;
    };
    // The ID decides type and rights: R8 in the second part gives VT_R8, a name without a type
    // part gives VT_I4, and SimRO makes the item read-only. The requested type leaves the
    // canonical one alone, as Sim.Plain shows with VT_BOOL asked and VT_I4 reported. The zeros in
    // refused rows are placeholders the loop does not compare.
    const Case cases[] = {
        {L"Sim.I4.Level", VT_EMPTY, S_OK, VT_I4, OPC_READABLE | OPC_WRITEABLE},
        {L"Sim.R8.Speed", VT_BSTR, S_OK, VT_R8, OPC_READABLE | OPC_WRITEABLE},
        {L"SimRO.Str.Name", VT_EMPTY, S_OK, VT_BSTR, OPC_READABLE},
        {L"Sim.Plain", VT_BOOL, S_OK, VT_I4, OPC_READABLE | OPC_WRITEABLE},
        {L"Bad.Missing", VT_EMPTY, OPC_E_UNKNOWNITEMID, 0, 0},
        {L"", VT_EMPTY, OPC_E_INVALIDITEMID, 0, 0},
        {L"Sim.has space", VT_EMPTY, OPC_E_INVALIDITEMID, 0, 0},
        {L"Sim..Empty", VT_EMPTY, OPC_E_INVALIDITEMID, 0, 0},
        {L"Sim.I2.Object", VT_DISPATCH, OPC_E_BADTYPE, 0, 0},
        {L"Sim.I2.Array", VT_ARRAY | VT_I2, OPC_E_BADTYPE, 0, 0},
    };
    ComPtr<IOPCItemMgt> group = AddGroup(1000);
    std::vector<ItemSpec> specs;
    // Client handles follow the position, 100 for the first item, 101 for the second and so on.
    for (const Case& c : cases) specs.push_back(ItemSpec{c.itemId, c.requested, OPCHANDLE(specs.size() + 100)});
    // Only the first item carries a blob, which must come back unchanged.
    specs[0].blob = {1, 2, 3, 4, 5, 6, 7, 8};
    AddedItems added = AddItems(group.get(), specs);
    ASSERT_EQ(S_FALSE, added.hr);
    ASSERT_EQ(specs.size(), added.errors.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        EXPECT_EQ(cases[i].error, added.errors[i]);
        if (FAILED(cases[i].error)) continue;
        EXPECT_NE(0u, added.results[i].hServer);
        EXPECT_EQ(cases[i].canonical, added.results[i].vtCanonicalDataType);
        EXPECT_EQ(cases[i].rights, added.results[i].dwAccessRights);
    }
    EXPECT_EQ(specs[0].blob, added.blobs[0]);
    EXPECT_NE(added.results[0].hServer, added.results[1].hServer);

    // The same ID twice gets two handles; an all-good call answers S_OK.
    AddedItems again = AddItems(group.get(), {{L"Sim.I4.Level"}});
    EXPECT_EQ(S_OK, again.hr);
    EXPECT_NE(added.results[0].hServer, again.results[0].hServer);

    // Items defined by the test exist as defined; refused items may carry garbage.
    ASSERT_EQ(S_OK, control->DefineItem(L"Plant.Line1.Valve", VT_BOOL, OPC_READABLE));
    ASSERT_EQ(S_OK, control->SetOption(L"GarbageHandleOnFailedAdd", platform::Variant(true)));
    AddedItems defined = AddItems(group.get(), {{L"Plant.Line1.Valve"}, {L"Plant.Line2.Valve"}});
    EXPECT_EQ(S_FALSE, defined.hr);
    EXPECT_EQ((std::vector<HRESULT>{S_OK, OPC_E_UNKNOWNITEMID}), defined.errors);
    EXPECT_EQ(VT_BOOL, defined.results[0].vtCanonicalDataType);
    EXPECT_EQ(DWORD(OPC_READABLE), defined.results[0].dwAccessRights);
    // With the option on, even the refused item has a handle that is not zero. A client may
    // therefore judge an item only by its error, not by its handle.
    EXPECT_NE(0u, defined.results[1].hServer);

    // 9999 was not handed out by the group; the valid handle beside it must still be processed in
    // both calls.
    OPCHANDLE handles[] = {added.results[0].hServer, 9999};
    HRESULT* errors = nullptr;
    VARTYPE types[] = {VT_BSTR, VT_I2};
    EXPECT_EQ(S_FALSE, group->SetDatatypes(2, handles, types, &errors));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, OPC_E_INVALIDHANDLE}), TakeErrors(errors, 2));
    EXPECT_EQ(S_FALSE, group->RemoveItems(2, handles, &errors));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, OPC_E_INVALIDHANDLE}), TakeErrors(errors, 2));
}

TEST_P(ServerTest, SyncWritesReachTheDeviceAndReadsReturnItInTheRequestedType) {
    ComPtr<IOPCItemMgt> group = AddGroup(1000);
    AddedItems added = AddItems(group.get(), {{L"Sim.I4.Target", VT_EMPTY, 1},
                                              {L"SimRO.I4.Fixed", VT_EMPTY, 2},
                                              {L"Sim.I2.Small", VT_EMPTY, 3},
                                              {L"Sim.R8.Speed", VT_BSTR, 4}});
    ASSERT_EQ(S_OK, added.hr);
    std::vector<OPCHANDLE> h;
    for (const OPCITEMRESULT& r : added.results) h.push_back(r.hServer);
    ComPtr<IOPCSyncIO> io = group.query<IOPCSyncIO>();
    ASSERT_TRUE(io);

    // The values match the items in order. 42 fits, the second item is read-only, 70000 exceeds
    // the 32767 that VT_I2 can hold, and 2.5 suits the VT_R8 item. The refused writes must not
    // keep the others from reaching the device.
    platform::Variant values[] = {I4(42), I4(1), I4(70000), platform::Variant(2.5)};
    HRESULT* errors = nullptr;
    ASSERT_EQ(S_FALSE, io->Write(4, h.data(), values, &errors));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, OPC_E_BADRIGHTS, OPC_E_RANGE, S_OK}), TakeErrors(errors, 4));
    platform::Variant device;
    WORD quality = 0;
    FILETIME stamp{};
    ASSERT_EQ(S_OK, control->GetItemValue(L"Sim.I4.Target", device.put(), &quality, &stamp));
    EXPECT_EQ(VT_I4, device.vt);
    EXPECT_EQ(42, device.lVal);

    ReadValues read = SyncRead(io.get(), OPC_DS_DEVICE, h);
    ASSERT_EQ(S_OK, read.hr);
    EXPECT_EQ((std::vector<OPCHANDLE>{1, 2, 3, 4}), read.clientHandles);
    EXPECT_EQ(42, read.values[0].lVal);
    // The refused write of 1 left the read-only item at 0.
    EXPECT_EQ(0, read.values[1].lVal);
    ASSERT_EQ(VT_BSTR, read.values[3].vt);
    // The item is VT_R8 but was added with VT_BSTR as requested type, so the read converts the
    // number to text.
    EXPECT_STREQ(L"2.5", read.values[3].bstrVal);
    for (WORD q : read.qualities) EXPECT_EQ(OPC_QUALITY_GOOD, q);
    const FILETIME early{1000, 30000000};
    ASSERT_EQ(S_OK, control->SetItemTimeStamp(L"Sim.I4.Target", early));
    EXPECT_EQ(Ticks(early), Ticks(SyncRead(io.get(), OPC_DS_DEVICE, {h[0]}).timeStamps[0]));

    // The cache of an inactive item is out of service; the device still reads.
    HRESULT* activeErrors = nullptr;
    ASSERT_EQ(S_OK, group->SetActiveState(1, &h[0], FALSE, &activeErrors));
    TakeErrors(activeErrors, 1);
    EXPECT_EQ(OPC_QUALITY_OUT_OF_SERVICE, SyncRead(io.get(), OPC_DS_CACHE, {h[0]}).qualities[0]);
    EXPECT_EQ(OPC_QUALITY_GOOD, SyncRead(io.get(), OPC_DS_DEVICE, {h[0]}).qualities[0]);

    // A device failure: the item's error, bad quality, no value.
    ASSERT_EQ(S_OK, control->SetItemErrors(L"Sim.I4.Target", E_ABORT, S_OK));
    // One item fails on the device and the other handle is unknown; both are item errors, so the
    // call itself still answers S_FALSE rather than failing.
    ReadValues failed = SyncRead(io.get(), OPC_DS_DEVICE, {h[0], 12345});
    EXPECT_EQ(S_FALSE, failed.hr);
    EXPECT_EQ((std::vector<HRESULT>{E_ABORT, OPC_E_INVALIDHANDLE}), failed.errors);
    EXPECT_EQ(OPC_QUALITY_BAD, failed.qualities[0]);
    EXPECT_EQ(VT_EMPTY, failed.values[0].vt);
}

TEST_P(ServerTest, CallLogListsCallsInOrderAndPlannedFailuresEndThemEarly) {
    // Clearing first makes the AddGroup below the first line, so the whole log can be compared by
    // position.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    OPCHANDLE handle = 0;
    ComPtr<IOPCItemMgt> group = AddGroup(500, &handle);
    ASSERT_EQ(S_OK, AddItems(group.get(), {{L"Sim.A", VT_BOOL, 7}, {L"Sim.B"}}).hr);
    // The failure is planned for one call only: the next AddItems fails, and the same request
    // succeeds when repeated.
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCItemMgt::AddItems", E_OUTOFMEMORY, 1));
    EXPECT_EQ(E_OUTOFMEMORY, AddItems(group.get(), {{L"Sim.C"}}).hr);
    EXPECT_EQ(S_OK, AddItems(group.get(), {{L"Sim.C"}}).hr);
    EXPECT_EQ(S_OK, server->RemoveGroup(handle, TRUE));

    // Each entry is only the beginning of its log line, compared with find at position 0. The
    // AddItems for Sim.C appears twice because the call that was made to fail is logged as well.
    // The client handle is in hexadecimal: 500 is 0x000001F4.
    const std::vector<std::wstring> expected = {
        L"IOPCServer::AddGroup name=\"500\" active=1 rate=500 client=0x000001F4 timebias=null deadband=null",
        L"IOPCItemMgt::AddItems count=2 [Sim.A vt=11 blob=0 active=1 client=0x00000007] [Sim.B vt=0",
        L"IOPCItemMgt::AddItems count=1 [Sim.C",
        L"IOPCItemMgt::AddItems count=1 [Sim.C",
        L"IOPCServer::RemoveGroup handle=" + std::to_wstring(handle) + L" force=1",
    };
    const std::vector<std::wstring> lines = LogLines(control.get(), L"");
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(0u, lines[i].find(expected[i])) << lines[i];
}

TEST_P(ServerTest, SwitchedOffInterfacesAndConnectionPointsAreNotOffered) {
    // Each row sets exactly one of the two interface pointers, and that choice decides how the
    // object is asked.
    struct Case {
        const wchar_t* option;
        bool onGroup;
        const IID* iid;          // asked by QueryInterface, or
        const IID* pointIid;     // looked for as a connection point
    };
    const Case cases[] = {
        {L"Group.IOPCAsyncIO2", true, &IID_IOPCAsyncIO2, nullptr},
        {L"Group.IOPCSyncIO", true, &IID_IOPCSyncIO, nullptr},
        {L"Group.IOPCGroupStateMgt", true, &IID_IOPCGroupStateMgt, nullptr},
        {L"Group.IConnectionPointContainer", true, &IID_IConnectionPointContainer, nullptr},
        {L"Group.DataCallbackPoint", true, nullptr, &IID_IOPCDataCallback},
        {L"Server.IOPCCommon", false, &IID_IOPCCommon, nullptr},
        {L"Server.IConnectionPointContainer", false, &IID_IConnectionPointContainer, nullptr},
        {L"Server.ShutdownPoint", false, nullptr, &IID_IOPCShutdown},
    };
    for (const Case& c : cases) {
        // Off comes before on, so every switch is left on again for the rows that follow.
        for (bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.option << (on ? " on" : " off"));
            ASSERT_EQ(S_OK, control->SetOption(c.option, platform::Variant(on)));
            // Fresh objects: a proxy remembers the interfaces it was once given.
            ComPtr<IOPCServer> fresh;
            ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServer, nullptr, GetParam(), IID_IOPCServer, fresh.put_void()));
            ComPtr<IUnknown> object = fresh.query<IUnknown>();
            if (c.onGroup) object = AddGroup(1000, nullptr, fresh.get()).query<IUnknown>();
            ASSERT_TRUE(object);
            if (c.iid) {
                ComPtr<IUnknown> itf;
                EXPECT_EQ(on ? S_OK : E_NOINTERFACE, object->QueryInterface(*c.iid, itf.put_void()));
            } else {
                ComPtr<IConnectionPointContainer> container = object.query<IConnectionPointContainer>();
                ASSERT_TRUE(container);
                ComPtr<IConnectionPoint> point;
                // The container itself is still offered; only the search for the switched-off
                // point fails.
                EXPECT_EQ(on ? S_OK : CONNECT_E_NOCONNECTION, container->FindConnectionPoint(*c.pointIid, point.put()));
            }
        }
    }
    // An unknown option is refused, so a misspelt name in the table above would fail its ASSERT
    // instead of quietly switching nothing.
    EXPECT_EQ(E_INVALIDARG, control->SetOption(L"No.Such.Option", platform::Variant(true)));
}

}  // namespace
}  // namespace opcsim_test
