// Batch activation against the simulation OPC server: the mode, the commit per
// group in SetActiveState calls of at most 1000 items with one re-read each,
// changes the server refused sent again, the abort of the latest commit (its
// own re-reads only, never the writes of an open batch), and BatchActivate.
#include <string>

#include "BulkArrays.h"
#include "ConnectionFixture.h"
#include "ErrorObject.h"
#include "SimTestFixture.h"
#include "dataitems/RyDataSourceServer.h"
#include "opc/COPCGroup.h"
#include "opc/CRyOPCServer.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::TakeErrorObject;

namespace datasourcetest {
namespace {

// Each test adds its items first, connects, records activation changes and then judges the data
// source by the call log the simulation keeps. activationItems holds the items in the order they
// were added, so index i is item "A<i>" and the tests can tell from an index which call of a
// commit an item belongs to.
class DataSourceActivation : public SimConnectionTest {
protected:
    void TearDown() override {
        // The fixture's own item references go before the base class tears down the connection
        // they were used with.
        activationItems.clear();
        ConnectionFixture::TearDown();
    }
    // count items "A<i>" at rate 100, inactive, bound once connected.
    void AddInactiveItems(int count) {
        // A failed ASSERT here leaves only this helper, not the calling test, and activationItems
        // is then shorter than count.
        for (int i = 0; i < count; ++i) {
            const std::wstring name = L"A" + std::to_wstring(i);
            ComPtr<IRyDataItem> item;
            ASSERT_EQ(S_OK, items->Add(Bstr(name).get(), Bstr(L"Sim.I4." + name).get(), 0, item.put()));
            ASSERT_EQ(S_OK, item->put_UpdateRate(100));
            ASSERT_EQ(S_OK, item->put_Active(ACTIVE_FALSE));
            activationItems.push_back(item);
        }
    }
    // Builds a VT_I4 array from the cookies of count consecutive items: CookiesOf(0, 3) names A0,
    // A1 and A2. There is no range check, so first + count must not exceed the number of items
    // added. lower is the array's lower bound.
    Variant CookiesOf(size_t first, size_t count, LONG lower = 0) {
        std::vector<Variant> cookies;
        for (size_t i = first; i < first + count; ++i) cookies.emplace_back(CookieOf(activationItems[i].get()));
        return ArrayOf(VT_I4, cookies, lower);
    }
    // Supplies a result variable when the caller has no interest in it. A null result therefore
    // never gets through this helper, and a test of the null case has to call dataSource directly.
    HRESULT BatchActivate(const Variant& cookies, RYACTIVETYPE type, VARIANT_BOOL* result = nullptr) {
        VARIANT_BOOL ignored = VARIANT_FALSE;
        return dataSource->BatchActivate(cookies, type, result ? result : &ignored);
    }
    // Ends the mode and returns the id that an abort needs. It uses EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    UINT Commit() {
        UINT id = 0;
        EXPECT_EQ(S_OK, dataSource->BatchActivationCommitTransaction(&id));
        return id;
    }
    // Finds the live group behind an update rate through the data source's internal interface. The
    // result is a bare pointer on which no reference is taken here, and it is null when there is
    // no connection.
    opc::COPCGroup* Group(DWORD rate) {
        ComPtr<IRyDataSourceServer> server;
        EXPECT_EQ(S_OK, dataSource->QueryInterface(IID_IRyDataSourceServer, server.put_void()));
        opc::CRyOPCServer* connection = nullptr;
        EXPECT_EQ(S_OK, server->GetOPCServer(&connection));
        return connection ? connection->FindGroup(rate) : nullptr;
    }
    std::vector<ComPtr<IRyDataItem>> activationItems;
};
INSTANTIATE_TEST_SUITE_P(Simulation, DataSourceActivation, opcsim_test::BothContexts(), opcsim_test::ContextName);

TEST_P(DataSourceActivation, TheModeDoesNotNestAndItsIdsShareTheBatchCommitsCounter) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "no server involved";
    VARIANT_BOOL inMode = VARIANT_TRUE;
    EXPECT_EQ(E_POINTER, dataSource->get_InBatchActivationMode(nullptr));
    // The 77 must be overwritten with 0, which shows that the id is written even when there is
    // nothing to commit.
    UINT id = 77;
    EXPECT_EQ(S_OK, dataSource->BatchActivationCommitTransaction(&id));
    EXPECT_EQ(0u, id) << "no commit outside the mode";
    EXPECT_EQ(S_FALSE, dataSource->BatchActivationAbortTransaction(0));

    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    // The second start adds no depth: the single commit below ends the mode, unlike the nested
    // BatchStart of ordinary batches.
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    ASSERT_EQ(S_OK, dataSource->get_InBatchActivationMode(&inMode));
    EXPECT_EQ(VARIANT_TRUE, inMode);
    // The id is 1, so the commit made outside the mode above used up no number.
    EXPECT_EQ(1u, Commit());
    ASSERT_EQ(S_OK, dataSource->get_InBatchActivationMode(&inMode));
    EXPECT_EQ(VARIANT_FALSE, inMode) << "one commit ends the mode";
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    // The counter is shared: the activation took 1, BatchCommit took 2, so this commit gets 3.
    EXPECT_EQ(3u, Commit());
    EXPECT_EQ(S_FALSE, dataSource->BatchActivationAbortTransaction(3)) << "not connected";
    EXPECT_EQ(S_FALSE, dataSource->BatchActivationAbortTransaction(1)) << "not the latest";
}

TEST_P(DataSourceActivation, ACommitSendsEachGroupsChangesInCallsOfAtMost1000WithOneReReadEach) {
    // One item is switched back off below, which leaves 1500 changes: one full call of 1000 and a
    // partial one of 500.
    AddInactiveItems(1501);
    ConnectToSimulation();
    // Cleared after connecting, so that the calls made while connecting are not counted.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    // The cookie array starts at index 1 here, so the elements have to be read from the array's
    // own lower bound rather than from 0.
    ASSERT_EQ(S_OK, BatchActivate(CookiesOf(0, 1501, 1), ACTIVE_TRUE));
    // Switched on and off again inside the mode: nothing to send for it, 1500 changed items left.
    ASSERT_EQ(S_OK, activationItems[7]->put_Active(ACTIVE_FALSE));
    EXPECT_TRUE(Log(L"IOPCItemMgt::SetActiveState").empty()) << "only recorded";
    Commit();
    const std::vector<std::wstring> states = Log(L"IOPCItemMgt::SetActiveState");
    EXPECT_EQ((std::vector<DWORD>{1000, 500}), NumbersOf(states, L"count="));
    EXPECT_EQ((std::vector<DWORD>{1, 1}), NumbersOf(states, L"active="));
    EXPECT_EQ((std::vector<DWORD>{1000, 500}), NumbersOf(Log(L"IOPCAsyncIO2::Read"), L"count="));
    // The wider filter takes in the other OPC interfaces too: two SetActiveState calls and two
    // reads make 4, leaving room for nothing else.
    const std::vector<std::wstring> calls = Log(L"IOPC");
    ASSERT_EQ(4u, calls.size());
    // A position of 0 means the line begins with that name. A read as the second call rules out
    // sending both state changes first and both reads afterwards.
    EXPECT_EQ(0u, calls[1].find(L"IOPCAsyncIO2::Read")) << "each call followed by its re-read";
    // Item 1500 is the last of the second call, so its good quality shows that the partial call
    // took effect as well.
    ASSERT_TRUE(PumpUntil([&] { return QualityOf(activationItems[1500].get()) == 0xC0; }));

    // Nothing changed since: nothing sent. Deactivations get no re-read.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    Commit();
    EXPECT_TRUE(Log(L"IOPC").empty());
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    // These three were active since the first commit, so each is a real change and all three fit
    // in one call.
    ASSERT_EQ(S_OK, BatchActivate(CookiesOf(0, 3), ACTIVE_FALSE));
    Commit();
    EXPECT_EQ((std::vector<DWORD>{3}), NumbersOf(Log(L"IOPCItemMgt::SetActiveState"), L"count="));
    EXPECT_EQ((std::vector<DWORD>{0}), NumbersOf(Log(L"IOPCItemMgt::SetActiveState"), L"active="));
    EXPECT_TRUE(Log(L"IOPCAsyncIO2::Read").empty());
}

TEST_P(DataSourceActivation, AChangeTheServerRefusedIsSentAgainByTheNextCommit) {
    AddInactiveItems(2);
    ConnectToSimulation();
    // Only the next SetActiveState fails. The one after it, made by the second commit, goes
    // through.
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCItemMgt::SetActiveState", E_FAIL, 1));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    ASSERT_EQ(S_OK, BatchActivate(CookiesOf(0, 2), ACTIVE_TRUE));
    // The commit itself still returns S_OK, which Commit checks, although the server refused the
    // call.
    Commit();
    EXPECT_TRUE(Log(L"IOPCAsyncIO2::Read").empty()) << "nothing was activated";
    // Nothing is recorded in this second round, so whatever it sends is left over from the first.
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    Commit();
    // The log was not cleared in between and holds both attempts, each with the same 2 items.
    EXPECT_EQ((std::vector<DWORD>{2, 2}), NumbersOf(Log(L"IOPCItemMgt::SetActiveState"), L"count="));
    EXPECT_EQ(2u, GroupInfo(L"100").dwActiveItemCount);
}

TEST_P(DataSourceActivation, AnAbortCancelsEveryReReadOfTheLatestCommitOnly) {
    AddInactiveItems(1500);
    ConnectToSimulation();
    // The delay keeps the re-reads unanswered long enough for the abort to find them outstanding.
    ASSERT_EQ(S_OK, control->SetOption(L"AsyncDelay", Variant(400L)));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    ASSERT_EQ(S_OK, BatchActivate(CookiesOf(0, 1500), ACTIVE_TRUE));
    const UINT id = Commit();
    ASSERT_EQ(2u, Log(L"IOPCAsyncIO2::Read").size());

    EXPECT_EQ(S_FALSE, dataSource->BatchActivationAbortTransaction(id - 1)) << "a stale id";
    EXPECT_TRUE(Log(L"IOPCAsyncIO2::Cancel2").empty());
    EXPECT_EQ(S_OK, dataSource->BatchActivationAbortTransaction(id));
    const std::vector<DWORD> cancelled = NumbersOf(Log(L"IOPCAsyncIO2::Cancel2"), L"cancelid=");
    ASSERT_EQ(2u, cancelled.size()) << "the re-read of every chunk";
    // The group keeps the second re-read's id; the simulation numbers the
    // transactions it opens one after another.
    EXPECT_EQ(Group(100)->CancelId(), cancelled[1]);
    EXPECT_EQ(cancelled[1] - 1, cancelled[0]);
    // Pumping for 600 outlasts the delay of 400, so late answers are in before the state is
    // checked.
    PumpFor(600);
    // The abort undoes no state: the server items stay active.
    EXPECT_EQ(1500u, GroupInfo(L"100").dwActiveItemCount);

    // A batch commit since moves the counter on: the activation can no longer be aborted.
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    ASSERT_EQ(S_OK, BatchActivate(CookiesOf(0, 1), ACTIVE_FALSE));
    // If this commit gets id N, the BatchCommit below takes N + 1. Neither can be aborted then: N
    // is no longer the latest, and N + 1 belongs to no activation.
    const UINT later = Commit();
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    ASSERT_EQ(S_OK, control->ClearCallLog());
    EXPECT_EQ(S_FALSE, dataSource->BatchActivationAbortTransaction(later));
    EXPECT_EQ(S_FALSE, dataSource->BatchActivationAbortTransaction(later + 1)) << "a batch commit is no activation";
    EXPECT_TRUE(Log(L"IOPCAsyncIO2::Cancel2").empty());
}

TEST_P(DataSourceActivation, AnAbortLeavesTheWritesOfAnOpenBatchWaiting) {
    AddInactiveItems(3);
    ConnectToSimulation();
    ASSERT_EQ(S_OK, dataSource->BatchStart());
    // Batch and activation mode are open together here. A2 has only a waiting write and is left
    // out of the activation of A0 and A1.
    ASSERT_EQ(S_OK, activationItems[2]->BatchWrite(Variant(42L)));
    ASSERT_EQ(S_OK, dataSource->BatchActivationStart());
    ASSERT_EQ(S_OK, BatchActivate(CookiesOf(0, 2), ACTIVE_TRUE));
    const UINT id = Commit();
    EXPECT_EQ(S_OK, dataSource->BatchActivationAbortTransaction(id));
    ASSERT_EQ(S_OK, dataSource->BatchCommit());
    EXPECT_EQ(42, ServerLong(L"Sim.I4.A2")) << "no write lost";
}

TEST_P(DataSourceActivation, BatchActivateChecksEveryCookieAndSendsAtOnceOutsideTheMode) {
    if (GetParam() != CLSCTX_INPROC_SERVER) GTEST_SKIP() << "the same in both";
    AddInactiveItems(3);
    ConnectToSimulation();
    ASSERT_EQ(S_OK, control->ClearCallLog());
    VARIANT_BOOL result = VARIANT_TRUE;
    // Called directly, because the helper would replace the null pointer.
    EXPECT_EQ(E_POINTER, dataSource->BatchActivate(CookiesOf(0, 1), ACTIVE_TRUE, nullptr));
    // A forged cookie among live ones: refused before any item changes.
    Variant forged = ArrayOf(VT_I4, {Variant(CookieOf(activationItems[0].get())), Variant(0x1000L)});
    // Clears the thread's error object, so the text checked below can only come from the next
    // call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(E_INVALIDARG, BatchActivate(forged, ACTIVE_TRUE, &result));
    // result went in as VARIANT_TRUE, so the refusal must have written it.
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(L"The cookie names no data item of this data source", TakeErrorObject().description);
    // Three shapes are refused alike: a plain number, an array of strings and an array with two
    // dimensions.
    for (const Variant& notCookies : {Variant(5L), ArrayOf(VT_BSTR, {Variant(L"x")}), TwoDimensional(VT_I4, 1, 1)}) {
        result = VARIANT_TRUE;
        EXPECT_EQ(E_INVALIDARG, BatchActivate(notCookies, ACTIVE_TRUE, &result));
        EXPECT_EQ(VARIANT_FALSE, result);
    }
    // This covers the forged array too: its first cookie was valid, yet A0 was not switched on.
    EXPECT_TRUE(Log(L"IOPCItemMgt::SetActiveState").empty());

    // Zero cookies are skipped; -1 activates; each changed item goes at once, alone.
    Variant some = ArrayOf(VT_VARIANT, {Variant(0L), Variant(CookieOf(activationItems[0].get())), Variant(0L),
                                        Variant(CookieOf(activationItems[2].get()))});
    result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, BatchActivate(some, static_cast<RYACTIVETYPE>(-1), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // Two calls of one item each, where a commit of the mode would have sent one call with count
    // 2.
    EXPECT_EQ((std::vector<DWORD>{1, 1}), NumbersOf(Log(L"IOPCItemMgt::SetActiveState"), L"count="));
    // A1 was not named in the array. The variable starts at another value, so the check cannot
    // pass on an unwritten result.
    RYACTIVETYPE active = ACTIVE_AUTO;
    EXPECT_EQ(S_OK, activationItems[1]->get_Active(&active));
    EXPECT_EQ(ACTIVE_FALSE, active);

    // Deactivating cancels the timer's outstanding refresh reads first.
    ASSERT_EQ(S_OK, control->SetOption(L"AsyncDelay", Variant(400L)));
    // Uncertain quality on an active item makes A0 due for the timer's refresh read.
    ASSERT_EQ(S_OK, activationItems[0]->put_Quality(0x40));
    const std::vector<HWND> windows = MessageWindowsOfThisThread();
    ASSERT_EQ(1u, windows.size());
    // SendMessageW to a window of the same thread runs the window procedure directly, so the tick
    // is finished on return and no real timer has to elapse.
    SendMessageW(windows[0], WM_TIMER, 1, 0);
    ASSERT_EQ(1u, Log(L"IOPCAsyncIO2::Read").size());
    ASSERT_EQ(S_OK, control->ClearCallLog());
    // All three are named but only A0 and A2 are active, so three calls are expected: the cancel,
    // then one state change for each of the two.
    EXPECT_EQ(S_OK, BatchActivate(CookiesOf(0, 3), ACTIVE_FALSE));
    const std::vector<std::wstring> calls = Log(L"IOPC");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(0u, calls[0].find(L"IOPCAsyncIO2::Cancel2"));
    PumpFor(600);
}

}  // namespace
}  // namespace datasourcetest
