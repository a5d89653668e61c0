// The data source and the simulation OPC server, in-process and in its server
// process: connecting by ProgID here and through a node's server list, one group
// per update rate, values as ValuesChange events, server errors and shutdown
// requests on the host's thread, disconnecting and connecting again.
#include <algorithm>
#include <thread>

#include "ConnectionFixture.h"
#include "ErrorObject.h"
#include "SimTestFixture.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace datasourcetest {
namespace {

FILETIME Now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

bool Contains(const std::wstring& line, const wchar_t* part) { return line.find(part) != std::wstring::npos; }

class DataSourceConnection : public SimConnectionTest {
protected:
    void TearDown() override {
        level.reset();
        count.reset();
        speed.reset();
        setpoint.reset();
        ConnectionFixture::TearDown();
    }

    // The server process's own control: the server list of a "remote" node lives there.
    ComPtr<IOpcSimControl> ServerProcessControl() {
        ComPtr<IOpcSimControl> processControl;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IOpcSimControl,
                                         processControl.put_void()));
        return processControl;
    }

    // Level and Count at 100 ms, Speed at 250 ms, and an internal variable.
    void AddTheItems() {
        level = AddItem(L"Level", L"Sim.R8.Level");
        count = AddItem(L"Count", L"Sim.I4.Count");
        speed = AddItem(L"Speed", L"Sim.R4.Speed", 250);
        ASSERT_EQ(S_OK, items->Add(Bstr(L"Setpoint").get(), Bstr(L"").get(), 0, setpoint.put()));
        ASSERT_TRUE(level && count && speed && setpoint);
    }
    void Connect() {
        ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        ASSERT_TRUE(Accessible());
    }
    // The items' groups as the server sees them: items and advised data callbacks.
    void ExpectBound(DWORD sinks = 1) {
        const OPCSIMGROUPINFO fast = GroupInfo(L"100");
        const OPCSIMGROUPINFO slow = GroupInfo(L"250");
        EXPECT_EQ(2u, fast.dwItemCount);
        EXPECT_EQ(2u, fast.dwActiveItemCount);
        EXPECT_EQ(1u, slow.dwItemCount);
        EXPECT_EQ(sinks, fast.dwSinkCount);
        EXPECT_EQ(sinks, slow.dwSinkCount);
    }
    bool Active() {
        VARIANT_BOOL active = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dataSource->get_Active(&active));
        return active == VARIANT_TRUE;
    }

    ComPtr<IRyDataItem> level, count, speed, setpoint;
};
INSTANTIATE_TEST_SUITE_P(Simulation, DataSourceConnection, opcsim_test::BothContexts(), opcsim_test::ContextName);

TEST_P(DataSourceConnection, ConnectsByProgIdHereAndThroughTheServerListOfANode) {
    struct Case {
        const char* what;
        const wchar_t* node;
        bool throughServerList;
    };
    const Case cases[] = {{"this computer", L"", false}, {"a node", L"plc-node", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IOpcSimControl> processControl = ServerProcessControl();
        ASSERT_TRUE(processControl);
        ASSERT_EQ(S_OK, processControl->ClearCallLog());
        ASSERT_EQ(S_OK, control->ClearCallLog());
        ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
        ASSERT_EQ(S_OK, dataSource->put_ServerNode(Bstr(c.node).get()));
        AddTheItems();

        ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        EXPECT_TRUE(Active());
        EXPECT_TRUE(Accessible());
        EXPECT_NE(nullptr, Connection());
        const auto lookups = opcsim_test::LogLines(processControl.get(), L"IOPCServerList::CLSIDFromProgID");
        ASSERT_EQ(c.throughServerList ? 1u : 0u, lookups.size());
        if (c.throughServerList) { EXPECT_TRUE(Contains(lookups[0], ProgId())) << lookups[0]; }

        // One group per rate, named by the rate in decimal; the internal variable
        // has nothing in the server.
        const auto groups = Log(L"IOPCServer::AddGroup");
        ASSERT_EQ(2u, groups.size());
        EXPECT_TRUE(Contains(groups[0], L"name=\"100\"")) << groups[0];
        EXPECT_TRUE(Contains(groups[1], L"name=\"250\"")) << groups[1];
        ExpectBound();
        EXPECT_EQ(1u, Log(L"IOPCShutdown::Advise").size());

        // Named again: nothing happens.
        ASSERT_EQ(S_OK, control->ClearCallLog());
        EXPECT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        EXPECT_TRUE(Log(L"").empty());
        // Named no server: the next case starts from an empty project.
        ASSERT_EQ(S_FALSE, dataSource->put_ServerName(Bstr(L"").get()));
        EXPECT_EQ(0, Count());
    }
}

TEST_P(DataSourceConnection, ValuesArriveAsOneValuesChangePerRecordOnTheHostsThread) {
    AddTheItems();
    Connect();
    const LONG levelCookie = CookieOf(level.get()), countCookie = CookieOf(count.get());
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(42.5), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return Reported(levelCookie, 42.5); }));
    Variant value;
    ASSERT_EQ(S_OK, level->get_Value(value.put()));
    EXPECT_EQ(VT_R8, value.vt);
    EXPECT_EQ(42.5, value.dblVal);
    EXPECT_EQ(0xC0, QualityOf(level.get()));

    // One data change of two items is one event with both.
    PumpFor(300);
    sink->calls.clear();
    ASSERT_EQ(1u, InjectDataChange(L"100", {{level.get(), Variant(7.25), OPC_QUALITY_GOOD, Now()},
                                             {count.get(), Variant(12L), OPC_QUALITY_UNCERTAIN, Now()}}));
    ASSERT_TRUE(PumpUntil([&] { return !ValuesChanges().empty(); }));
    PumpFor(100);
    const std::vector<ValuesChange> changes = ValuesChanges();
    ASSERT_EQ(1u, changes.size());
    const ValuesChange& change = changes[0];
    EXPECT_EQ(GetCurrentThreadId(), change.threadId);
    ASSERT_EQ(2u, change.values.size());
    EXPECT_EQ((std::vector<LONG>{levelCookie, countCookie}), change.cookies);
    EXPECT_EQ((std::vector<SHORT>{0xC0, 0x40}), change.qualities);
    EXPECT_EQ(VT_R8, change.values[0].vt);
    EXPECT_EQ(7.25, change.values[0].dblVal);
    // An uncertain quality brings no value: the item's own is reported.
    Variant kept;
    ASSERT_EQ(S_OK, count->get_Value(kept.put()));
    EXPECT_EQ(VARCMP_EQ, VarCmp(&kept, const_cast<Variant*>(&change.values[1]), LOCALE_USER_DEFAULT, 0));
    EXPECT_EQ(0x40, QualityOf(count.get()));
}

TEST_P(DataSourceConnection, AServerErrorReachesTheHostOnItsThreadThroughTheWindow) {
    AddTheItems();
    Connect();
    opc::CRyOPCServer* connection = Connection();
    ASSERT_TRUE(connection);
    ComPtr<IRYServerEvents> events(connection->ServerEvents());
    // As the server's COM threads call it.
    std::thread server([&] {
        events->OnServerError(17, L"PLC 3 does not answer");
        events->OnServerError(18, nullptr);
    });
    server.join();
    // The items' first values may come as ValuesChange meanwhile: only ServerError counts here.
    const auto serverErrors = [&] {
        std::vector<RecordingSink::Call> errors;
        for (const RecordingSink::Call& call : sink->calls)
            if (call.dispid == 2) errors.push_back(call);
        return errors;
    };
    EXPECT_TRUE(serverErrors().empty()) << "only the window's thread fires";
    ASSERT_TRUE(PumpUntil([&] { return serverErrors().size() >= 2; }));
    const std::vector<RecordingSink::Call> errors = serverErrors();
    ASSERT_EQ(2u, errors.size());
    const struct {
        LONG id;
        const wchar_t* text;
    } expected[] = {{17, L"PLC 3 does not answer"}, {18, L""}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RecordingSink::Call& call = errors[i];
        EXPECT_EQ(2, call.dispid);
        EXPECT_EQ(GetCurrentThreadId(), call.threadId);
        ASSERT_EQ(2u, call.args.size());
        EXPECT_EQ(VT_I4, call.args[0].vt);
        EXPECT_EQ(expected[i].id, call.args[0].lVal);
        ASSERT_EQ(VT_BSTR, call.args[1].vt);
        EXPECT_EQ(std::wstring(expected[i].text), std::wstring(call.args[1].bstrVal, SysStringLen(call.args[1].bstrVal)));
    }
    // An error is no disconnection.
    EXPECT_EQ(connection, Connection());
    EXPECT_TRUE(s_boxes.empty());
}

TEST_P(DataSourceConnection, ItemsAddedInsideAnUpdateJoinTheServerAtItsEndInOneAddItemsPerRate) {
    Connect();
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, items->BeginUpdate());
    AddTheItems();
    EXPECT_TRUE(Log(L"IOPCItemMgt::AddItems").empty());
    ASSERT_EQ(S_OK, items->EndUpdate());
    EXPECT_EQ(2u, Log(L"IOPCItemMgt::AddItems").size());
    ExpectBound();
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(2.5), OPC_QUALITY_GOOD));
    EXPECT_TRUE(PumpUntil([&] { return Reported(CookieOf(level.get()), 2.5); }));
}

TEST_P(DataSourceConnection, AWakeUpThatBringsNoNoticeDoesNothing) {
    AddTheItems();
    Connect();
    const std::vector<HWND> windows = MessageWindowsOfThisThread();
    ASSERT_EQ(1u, windows.size());
    // What any program can post to the window (WM_USER+103 and +102): the
    // message is only a wake-up, so its arguments are neither freed nor shown.
    ASSERT_TRUE(PostMessageW(windows[0], WM_USER + 103, 0x12345678, 0));
    ASSERT_TRUE(PostMessageW(windows[0], WM_USER + 102, 0x12345678, 7));
    PumpFor(200);
    EXPECT_TRUE(s_boxes.empty());
    for (const RecordingSink::Call& call : sink->calls) EXPECT_NE(2, call.dispid) << "no ServerError";
    EXPECT_NE(nullptr, Connection());
    EXPECT_TRUE(Accessible());
}

TEST_P(DataSourceConnection, AShutdownDisconnectsWarnsAndKeepsTheItemsBadUntilTheyAreBoundAgain) {
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM1").get()));
    AddTheItems();
    Connect();
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(3.5), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return Reported(CookieOf(level.get()), 3.5); }));
    ASSERT_EQ(S_OK, control->ClearCallLog());

    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"Maintenance", &called));
    EXPECT_EQ(1u, called);
    ASSERT_TRUE(PumpUntil([&] { return !s_boxes.empty(); }));
    ASSERT_EQ(1u, s_boxes.size());
    EXPECT_EQ(L"Server shutdown. Reason Maintenance.", s_boxes[0].text);
    EXPECT_EQ(L"Warning", s_boxes[0].caption);
    EXPECT_EQ(0x30u, s_boxes[0].type);
    EXPECT_EQ(host->ide->mainWindow, s_boxes[0].owner);

    // Disconnected: groups and sinks are gone from the server.
    EXPECT_EQ(nullptr, Connection());
    EXPECT_FALSE(Accessible());
    GroupInfo(L"100", OPC_E_NOTFOUND);
    GroupInfo(L"250", OPC_E_NOTFOUND);
    EXPECT_EQ(2u, Log(L"IOPCServer::RemoveGroup").size());
    EXPECT_EQ(1u, Log(L"IOPCShutdown::Unadvise").size());
    // The project is as the user made it; the connected items are bad, not connected.
    EXPECT_EQ(4, Count());
    ExpectServerAndConfigurationKept(L"Port=COM1");
    for (IRyDataItem* item : {level.get(), count.get(), speed.get()}) EXPECT_EQ(0, QualityOf(item) & 0xC0);
    EXPECT_EQ(0xC0, QualityOf(setpoint.get()));
    EXPECT_TRUE(Active());

    // Activating again connects again, and the items are in their groups once more.
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_TRUE(Active());
    EXPECT_TRUE(Accessible());
    ExpectBound();
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(4.5), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return Reported(CookieOf(level.get()), 4.5); }));
    EXPECT_EQ(0xC0, QualityOf(level.get()));
    EXPECT_EQ(1u, s_boxes.size());
}

TEST_P(DataSourceConnection, ACallThatFindsTheConnectionGoneLetsItGoAndKeepsTheItemsBadUntilNamedAgain) {
    struct Case {
        const char* what;
        const wchar_t* method;  // the call that finds the server gone
        HRESULT gone;
    };
    const Case cases[] = {
        {"the refresh timer's status request", L"IOPCServer::GetStatus", RPC_E_DISCONNECTED},
        {"a write", L"IOPCSyncIO::Write", static_cast<HRESULT>(0x800706BA)},
        {"a device read", L"IOPCSyncIO::Read", CO_E_OBJNOTCONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, control->Reset());
        ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM1").get()));
        AddTheItems();
        Connect();
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(3.5), OPC_QUALITY_GOOD));
        ASSERT_TRUE(PumpUntil([&] { return Reported(CookieOf(level.get()), 3.5); }));
        const std::vector<HWND> windows = MessageWindowsOfThisThread();
        ASSERT_EQ(1u, windows.size());
        // A live server costs one status request a tick, and stays connected.
        ASSERT_EQ(S_OK, control->ClearCallLog());
        SendMessageW(windows[0], WM_TIMER, 1, 0);
        EXPECT_EQ(1u, Log(L"IOPCServer::GetStatus").size());
        ASSERT_NE(nullptr, Connection());

        ASSERT_EQ(S_OK, control->FailCall(c.method, c.gone, 0));
        sink->calls.clear();
        if (std::wstring(c.method) == L"IOPCServer::GetStatus") {
            SendMessageW(windows[0], WM_TIMER, 1, 0);
        } else if (std::wstring(c.method) == L"IOPCSyncIO::Write") {
            EXPECT_EQ(c.gone, count->Write(Variant(5L)));
        } else {
            EXPECT_EQ(c.gone, count->Read());
        }
        ASSERT_TRUE(PumpUntil([&] { return Connection() == nullptr; }));
        PumpFor(100);
        EXPECT_TRUE(s_boxes.empty()) << "no message box";
        // The project is kept; the connected items are bad, with their ValuesChange.
        EXPECT_EQ(4, Count());
        ExpectServerAndConfigurationKept(L"Port=COM1");
        EXPECT_TRUE(Active());
        for (IRyDataItem* item : {level.get(), count.get(), speed.get()}) EXPECT_EQ(0, QualityOf(item) & 0xC0);
        EXPECT_EQ(0xC0, QualityOf(setpoint.get()));
        // Values the server sent before it died may still arrive first (out of
        // process they are slow); the death's ValuesChange comes last, and once.
        const std::vector<ValuesChange> changes = ValuesChanges();
        ASSERT_FALSE(changes.empty());
        const ValuesChange& death = changes.back();
        EXPECT_EQ(3u, death.cookies.size());
        for (SHORT quality : death.qualities) EXPECT_EQ(0, quality & 0xC0);
        for (size_t i = 0; i + 1 < changes.size(); ++i)
            for (SHORT quality : changes[i].qualities) EXPECT_NE(0, quality & 0xC0) << "bad only once";
        EXPECT_FALSE(Accessible());

        // Named again: connected, the items in their groups, good with the next value.
        ASSERT_EQ(S_OK, control->Reset());
        ASSERT_EQ(S_OK, dataSource->SetServerNameAndServerNode(Bstr(ProgId()).get(), Bstr(L"").get()));
        EXPECT_TRUE(Accessible());
        ExpectBound();
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(4.5), OPC_QUALITY_GOOD));
        ASSERT_TRUE(PumpUntil([&] { return Reported(CookieOf(level.get()), 4.5); }));
        EXPECT_EQ(0xC0, QualityOf(level.get()));
        // The next case starts from an empty project.
        ASSERT_EQ(S_FALSE, dataSource->put_ServerName(Bstr(L"").get()));
        ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
        ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"").get()));
    }
}

TEST_P(DataSourceConnection, AnItemTheServerRefusesIsBadWithAConfigurationErrorUntilTheServerSendsAValue) {
    AddTheItems();
    ComPtr<IRyDataItem> missing = AddItem(L"Missing", L"Bad.Missing");
    ASSERT_TRUE(missing);
    RecordingSink::Ptr missingSink = RecordingSink::Create();
    ComPtr<IConnectionPoint> missingEvents;
    DWORD missingCookie = 0;
    AdviseItemEvents(missing.get(), static_cast<IDispatch*>(missingSink.get()), missingEvents, missingCookie);
    const auto reportedQuality = [&](IRyDataItem* item) {
        SHORT quality = -1;
        for (const ValuesChange& change : ValuesChanges())
            for (size_t i = 0; i < change.cookies.size(); ++i)
                if (change.cookies[i] == CookieOf(item)) quality = change.qualities[i];
        return quality;
    };
    const auto errorEvents = [&] {
        size_t errors = 0;
        for (const RecordingSink::Call& call : missingSink->calls)
            if (call.dispid == 4 && call.args.size() == 1 && call.args[0].vt == VT_ERROR) ++errors;
        return errors;
    };

    // Refused in the bulk add of the connection.
    Connect();
    EXPECT_EQ(0x04, QualityOf(missing.get()));
    EXPECT_EQ(1u, errorEvents());
    EXPECT_EQ(0x04, reportedQuality(missing.get()));
    EXPECT_EQ(0xC0, QualityOf(setpoint.get())) << "an internal variable stays as it is";
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.R8.Level", Variant(3.5), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return Reported(CookieOf(level.get()), 3.5); }));
    // No value of the host's makes it good: it names nothing the server has.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, missing->put_Value(Variant(5L)));
    EXPECT_EQ(L"Couldn't set value", testfakes::TakeErrorObject().description);
    EXPECT_EQ(0x04, QualityOf(missing.get()));
    // Refused again: nothing new to tell.
    const size_t shown = errorEvents();
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, missing->CreateItem());
    EXPECT_EQ(shown, errorEvents());

    // Refused when it is added on its own (the prefix goes only into single adds).
    sink->calls.clear();
    ASSERT_EQ(S_OK, dataSource->put_ItemIdPrefix(Bstr(L"Nowhere.").get()));
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, count->CreateItem());
    EXPECT_EQ(0x04, QualityOf(count.get()));
    EXPECT_EQ(0x04, reportedQuality(count.get()));
    ASSERT_EQ(S_OK, dataSource->put_ItemIdPrefix(Bstr(L"").get()));
    // A refused new ItemID leaves the item as it was, bound to the old one.
    EXPECT_TRUE(FAILED(speed->put_ItemID(Bstr(L"Bad.Speed").get())));
    EXPECT_EQ(0xC0, QualityOf(speed.get()));

    // Good again only through a value from the server, once it knows the item.
    ASSERT_EQ(S_OK, control->DefineItem(L"Bad.Missing", VT_I4, OPC_READABLE | OPC_WRITEABLE));
    ASSERT_EQ(S_OK, missing->CreateItem());
    ASSERT_EQ(S_OK, count->CreateItem());
    ASSERT_EQ(S_OK, control->SetItemValue(L"Bad.Missing", Variant(9L), OPC_QUALITY_GOOD));
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Count", Variant(8L), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return Reported(CookieOf(missing.get()), 9) && Reported(CookieOf(count.get()), 8); }));
    EXPECT_EQ(0xC0, QualityOf(missing.get()));
    EXPECT_EQ(0xC0, QualityOf(count.get()));
    EXPECT_EQ(S_OK, missing->put_Value(Variant(10L)));
    missingEvents->Unadvise(missingCookie);
}

TEST_P(DataSourceConnection, ATextItemWithoutAGoodValueHoldsAnEmptyTextOfTheServersType) {
    // Its server item has a value of bad quality: the first report brings no value.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.Str.Label", Variant(L"broken"), OPC_QUALITY_BAD));
    ComPtr<IRyDataItem> label = AddItem(L"Label", L"Sim.Str.Label");
    ComPtr<IRyDataItem> note;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Note").get(), Bstr(L"Sim.Str.Note").get(), 0, note.put()));
    ASSERT_TRUE(label && note);
    Connect();  // the bulk add gives Label its type
    ComPtr<IRyDataItem> late;
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Late").get(), Bstr(L"Sim.Str.Late").get(), 0, late.put()));  // on its own
    for (IRyDataItem* item : {label.get(), note.get(), late.get()}) {
        RYDATATYPE type = DT_DEFAULT;
        ASSERT_EQ(S_OK, item->get_DataType(&type));
        EXPECT_EQ(DT_STRING, type);
        Variant value;
        ASSERT_EQ(S_OK, item->get_Value(value.put()));
        ASSERT_EQ(VT_BSTR, value.vt);
        EXPECT_EQ(0u, SysStringLen(value.bstrVal));
    }
    // ValuesChange carries that empty text with the bad quality.
    ASSERT_TRUE(PumpUntil([&] {
        for (const ValuesChange& change : ValuesChanges())
            for (size_t i = 0; i < change.cookies.size(); ++i)
                if (change.cookies[i] == CookieOf(label.get())) return true;
        return false;
    }));
    for (const ValuesChange& change : ValuesChanges()) {
        for (size_t i = 0; i < change.cookies.size(); ++i) {
            if (change.cookies[i] != CookieOf(label.get())) continue;
            EXPECT_EQ(0, change.qualities[i] & 0xC0);
            ASSERT_EQ(VT_BSTR, change.values[i].vt);
            EXPECT_EQ(0u, SysStringLen(change.values[i].bstrVal));
        }
    }
}

// A message box as the system shows it: modal, dispatching the thread's messages
// until the user closes it.
int g_openBoxes = 0;
int g_mostOpenBoxes = 0;
std::vector<std::wstring> g_boxTexts;
int WINAPI ModalBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
    g_mostOpenBoxes = std::max(g_mostOpenBoxes, ++g_openBoxes);
    g_boxTexts.push_back(text ? text : L"");
    PumpFor(100);
    --g_openBoxes;
    return IDOK;
}

TEST_P(DataSourceConnection, TwoShutdownRequestsWarnOneAfterTheOther) {
    AddTheItems();
    Connect();
    g_openBoxes = g_mostOpenBoxes = 0;
    g_boxTexts.clear();
    designer::MessageBoxFunction recording = designer::SetMessageBoxFunction(&ModalBox);
    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"first", &called));
    ASSERT_EQ(S_OK, control->RequestShutdown(L"second", &called));
    EXPECT_TRUE(PumpUntil([&] { return g_boxTexts.size() == 2 && g_openBoxes == 0; }));
    designer::SetMessageBoxFunction(recording);
    EXPECT_EQ((std::vector<std::wstring>{L"Server shutdown. Reason first.", L"Server shutdown. Reason second."}),
              g_boxTexts);
    EXPECT_EQ(1, g_mostOpenBoxes) << "the second waits for the first box";
    EXPECT_EQ(nullptr, Connection());
    EXPECT_EQ(4, Count());
}

TEST_P(DataSourceConnection, NamingNoServerDisconnectsRemovesTheGroupsAndUnadvisesEverything) {
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM1").get()));
    AddTheItems();
    Connect();
    ASSERT_EQ(S_OK, control->ClearCallLog());

    // No server named: Active cannot hold.
    EXPECT_EQ(S_FALSE, dataSource->SetServerNameAndServerNode(Bstr(L"").get(), Bstr(L"").get()));
    EXPECT_FALSE(Active());
    EXPECT_EQ(nullptr, Connection());
    EXPECT_EQ(2u, Log(L"IOPCDataCallback::Unadvise").size());
    const auto removed = Log(L"IOPCServer::RemoveGroup");
    ASSERT_EQ(2u, removed.size());
    for (const auto& line : removed) EXPECT_TRUE(Contains(line, L"force=1")) << line;
    EXPECT_EQ(1u, Log(L"IOPCShutdown::Unadvise").size());
    GroupInfo(L"100", OPC_E_NOTFOUND);
    GroupInfo(L"250", OPC_E_NOTFOUND);
    // Another server named (none here) starts the project afresh.
    EXPECT_EQ(0, Count());
    Bstr configuration;
    EXPECT_EQ(S_OK, dataSource->get_Configuration(configuration.put()));
    EXPECT_EQ(L"", configuration.str());
}

TEST_P(DataSourceConnection, DeactivatingUnadvisesTheServersSinksAndActivatingAdvisesThemAgain) {
    AddTheItems();
    Connect();
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    EXPECT_FALSE(Active());
    EXPECT_EQ(1u, Log(L"IOPCShutdown::Unadvise").size());
    EXPECT_NE(nullptr, Connection()) << "still connected";
    DWORD called = 0;
    ASSERT_EQ(S_OK, control->RequestShutdown(L"unheard", &called));
    EXPECT_EQ(0u, called);

    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_TRUE(Active());
    EXPECT_EQ(1u, Log(L"IOPCShutdown::Advise").size());
    ExpectBound();
}

TEST_P(DataSourceConnection, AnotherNodeTakesTheItemsAlongToTheSameServerThere) {
    AddTheItems();
    Connect();
    ASSERT_EQ(S_OK, dataSource->put_ServerNode(Bstr(L"plc-node").get()));
    EXPECT_TRUE(Active());
    EXPECT_TRUE(Accessible());
    EXPECT_EQ(4, Count());
    ExpectBound();
    // The same name with a node connects afresh, and the items come along again.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->SetServerNameAndServerNode(Bstr(ProgId()).get(), Bstr(L"").get()));
    EXPECT_EQ(2u, Log(L"IOPCServer::RemoveGroup").size());
    EXPECT_EQ(4, Count());
    ExpectBound();
}

TEST_P(DataSourceConnection, AServerWithoutConnectionPointsIsConnectedButNotActivated) {
    AddTheItems();
    ASSERT_EQ(S_OK, control->SetOption(L"Server.IConnectionPointContainer", Variant(false)));
    EXPECT_EQ(E_NOINTERFACE, dataSource->put_ServerName(Bstr(ProgId()).get()));
    EXPECT_NE(nullptr, Connection());
    EXPECT_TRUE(Accessible());
    EXPECT_TRUE(Active()) << "not activated, so not deactivated either";
    ExpectBound(0);
    // Activating advises the groups all the same, and fails for the server's sinks.
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    EXPECT_FALSE(Active());
    ExpectBound(1);
}

TEST_P(DataSourceConnection, AFailedConnectionLeavesTheDataSourceUnconnectedWithItsProject) {
    struct Case {
        const char* what;
        const wchar_t* name;
        const wchar_t* node;
        const wchar_t* failing;  // a call of the server process that fails
        HRESULT expected;
    };
    const Case cases[] = {
        {"an object that is no OPC server", L"Quarvix.OpcSimControl.1", L"", nullptr, E_NOINTERFACE},
        {"a ProgID nobody registered", L"Quarvix.NoSuchServer.1", L"", nullptr, CO_E_CLASSSTRING},
        {"a server list that does not know it", nullptr, L"plc-node", L"IOPCServerList::CLSIDFromProgID", E_FAIL},
    };
    ASSERT_EQ(S_OK, dataSource->put_Configuration(Bstr(L"Port=COM1").get()));
    AddTheItems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IOpcSimControl> processControl = ServerProcessControl();
        ASSERT_TRUE(processControl);
        if (c.failing) { ASSERT_EQ(S_OK, processControl->FailCall(c.failing, E_ACCESSDENIED, 1)); }
        EXPECT_EQ(c.expected, dataSource->SetServerNameAndServerNode(Bstr(c.name ? c.name : ProgId()).get(),
                                                                     Bstr(c.node).get()));
        EXPECT_EQ(nullptr, Connection());
        EXPECT_FALSE(Accessible());
        EXPECT_EQ(4, Count());
        Bstr configuration;
        EXPECT_EQ(S_OK, dataSource->get_Configuration(configuration.put()));
        EXPECT_EQ(L"Port=COM1", configuration.str());
        ASSERT_EQ(S_OK, processControl->Reset());
    }
    // And the right server, reached, takes them all.
    ASSERT_EQ(S_OK, dataSource->SetServerNameAndServerNode(Bstr(ProgId()).get(), Bstr(L"").get()));
    ExpectBound();
}

}  // namespace
}  // namespace datasourcetest
