// A data item's own writes and reads against the simulation OPC server,
// in-process and in its server process, through the interfaces a host uses: the
// raw value put with one value waiting behind the outstanding write, the
// synchronous fallback, the completion and its events on the host's thread, the
// device read and the cache read.
#include <string>

#include "ConnectionFixture.h"
#include "ErrorObject.h"
#include "SimTestFixture.h"
#include "dataitems/CRyDataItem.h"
#include "opc/TransactionIds.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using testfakes::TakeErrorObject;

namespace datasourcetest {
namespace {

constexpr DISPID kValueChange = 1;
constexpr DISPID kValueChangeOrError = 4;
// The group reports no data change during a test: only the item's own traffic
// moves its value and quality.
constexpr LONG kQuietRate = 10000;

// The "transid=" of each call-log line.
std::vector<DWORD> TransactionIds(const std::vector<std::wstring>& lines) { return NumbersOf(lines, L"transid="); }

class ItemWrite : public SimConnectionTest {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        // Made after the fixture counted the objects alive, and gone before it counts again.
        itemSink = RecordingSink::Create();
        SetUpConnection(GetParam());
    }
    void TearDown() override {
        Unbind();
        dataitems::CRyDataItem::SetLostWriteLimit(0);
        itemSink.reset();
        ConnectionFixture::TearDown();
    }

    // item: itemId at the quiet rate, active, its events recorded; the data source
    // connected (options that the groups read at their creation are set before).
    void Bind(const wchar_t* itemId = L"Sim.I4.W") {
        Unbind();
        item = AddItem(L"W", itemId, kQuietRate);
        ASSERT_TRUE(item);
        Advise(item.get());
        // Naming no server left the data source inactive.
        ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
        ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        ASSERT_TRUE(Accessible());
        ASSERT_EQ(S_OK, control->ClearCallLog());
    }
    // Disconnects, which also empties the collection. The completions still on
    // their way arrive first: under Wine a server thread that delivers one while
    // the data source cuts its sinks off may fault in the marshalling layer.
    void Unbind() {
        if (item) PumpFor(150);
        if (m_itemEvents) m_itemEvents->Unadvise(m_itemCookie);
        m_itemEvents.reset();
        item.reset();
        dataSource->put_ServerName(Bstr(L"").get());
        if (itemSink) itemSink->calls.clear();
    }
    void Advise(IRyDataItem* target) {
        AdviseItemEvents(target, static_cast<IDispatch*>(itemSink.get()), m_itemEvents, m_itemCookie);
    }

    HRESULT Put(LONG value) { return item->put_RawValue(Variant(value)); }
    LONG ItemValue() {
        Variant value;
        EXPECT_EQ(S_OK, item->get_Value(value.put()));
        return LongOf(value);
    }
    Variant ServerValue(const wchar_t* itemId = L"Sim.I4.W") {
        Variant value;
        WORD quality = 0;
        FILETIME stamp{};
        EXPECT_EQ(S_OK, control->GetItemValue(itemId, value.put(), &quality, &stamp));
        return value;
    }
    // The values of the item's events of dispid, each checked to come on this thread.
    std::vector<Variant> EventValues(DISPID dispid) const {
        std::vector<Variant> values;
        for (const RecordingSink::Call& call : itemSink->calls) {
            if (call.dispid != dispid) continue;
            EXPECT_EQ(GetCurrentThreadId(), call.threadId) << "item events come on the host's thread";
            values.push_back(call.args.empty() ? Variant() : call.args[0]);
        }
        return values;
    }
    std::vector<LONG> ValueChanges() const {
        std::vector<LONG> values;
        for (const Variant& value : EventValues(kValueChange)) values.push_back(LongOf(value));
        return values;
    }
    bool AwaitValueChanges(size_t count) {
        return PumpUntil([&] { return ValueChanges().size() >= count; });
    }
    std::vector<std::wstring> AsyncWrites() { return Log(L"IOPCAsyncIO2::Write"); }
    std::vector<std::wstring> SyncWrites() { return Log(L"IOPCSyncIO::Write"); }
    void SetOption(const wchar_t* name, const Variant& value) { ASSERT_EQ(S_OK, control->SetOption(name, value)); }

    ComPtr<IRyDataItem> item;
    RecordingSink::Ptr itemSink;

private:
    ComPtr<IConnectionPoint> m_itemEvents;
    DWORD m_itemCookie = 0;
};
INSTANTIATE_TEST_SUITE_P(Simulation, ItemWrite, opcsim_test::BothContexts(), opcsim_test::ContextName);

TEST_P(ItemWrite, WhileAWriteIsOutstandingOnlyTheLastValuePutWaitsAndGoesOutWhenItCompletes) {
    Bind();
    SetOption(L"AsyncDelay", Variant(300L));
    EXPECT_EQ(S_OK, Put(1));
    EXPECT_EQ(S_FALSE, Put(2));
    EXPECT_EQ(S_FALSE, Put(3));
    EXPECT_EQ(1u, AsyncWrites().size());
    EXPECT_TRUE(itemSink->calls.empty()) << "the completion stores the value";

    ASSERT_TRUE(AwaitValueChanges(2));
    PumpFor(100);
    EXPECT_EQ((std::vector<LONG>{1, 3}), ValueChanges());
    EXPECT_EQ((std::vector<DWORD>{opc::ItemWriteTransactionId(1), opc::ItemWriteTransactionId(2)}),
              TransactionIds(AsyncWrites()));
    EXPECT_TRUE(SyncWrites().empty());
    EXPECT_EQ(3, LongOf(ServerValue()));
    EXPECT_EQ(3, ItemValue());
    EXPECT_EQ(0x40, QualityOf(item.get()));
}

TEST_P(ItemWrite, AnInactiveDataSourceSendsEveryValueAtOnce) {
    Bind();
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_FALSE));
    ASSERT_EQ(S_OK, control->ClearCallLog());
    SetOption(L"AsyncDelay", Variant(100L));
    for (LONG value : {4L, 5L, 6L}) EXPECT_EQ(S_OK, Put(value)) << value;
    EXPECT_EQ((std::vector<DWORD>{opc::ItemWriteTransactionId(1), opc::ItemWriteTransactionId(2),
                                  opc::ItemWriteTransactionId(3)}),
              TransactionIds(AsyncWrites()));
    // Only the latest write says what the item holds: the earlier completions are stale.
    ASSERT_TRUE(AwaitValueChanges(1));
    PumpFor(300);
    EXPECT_EQ((std::vector<LONG>{6}), ValueChanges());
    EXPECT_EQ(6, LongOf(ServerValue()));
}

TEST_P(ItemWrite, AValueForNoItemOfTheServerStaysWithTheItemWithItsEvents) {
    struct Case {
        const char* what;
        const wchar_t* itemId;
        bool connect;
        bool offline;
    };
    const Case cases[] = {
        {"an internal variable", L"", true, false},
        {"an offline item", L"Sim.I4.W", true, true},
        {"an item of a data source without a server", L"Sim.I4.W", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unbind();
        item = AddItem(L"L", c.itemId, kQuietRate);
        ASSERT_TRUE(item);
        Advise(item.get());
        if (c.connect) {
            ASSERT_EQ(S_OK, dataSource->put_ServerName(Bstr(ProgId()).get()));
        }
        if (c.offline) {
            ASSERT_EQ(S_OK, item->put_Offline(VARIANT_TRUE));
        }
        ASSERT_EQ(S_OK, control->ClearCallLog());

        EXPECT_EQ(S_OK, Put(7));
        EXPECT_EQ(S_OK, Put(8)) << "nothing is outstanding";
        EXPECT_EQ((std::vector<LONG>{7, 8}), ValueChanges());
        Variant raw;
        EXPECT_EQ(S_OK, item->get_RawValue(raw.put()));
        EXPECT_EQ(8, LongOf(raw));
        EXPECT_TRUE(Log(L"IOPCSyncIO::").empty());
        EXPECT_TRUE(Log(L"IOPCAsyncIO2::").empty());
    }
    // The first value put into an item of the default type fixes its type.
    ComPtr<IRyDataItem> variable = AddItem(L"D", L"", kQuietRate);
    ASSERT_TRUE(variable);
    ASSERT_EQ(S_OK, variable->put_RawValue(Variant(2.5)));
    ASSERT_EQ(S_OK, variable->put_RawValue(Variant(L"3")));
    RYDATATYPE type = DT_DEFAULT;
    ASSERT_EQ(S_OK, variable->get_DataType(&type));
    EXPECT_EQ(DT_REAL8, type);
    Variant raw;
    ASSERT_EQ(S_OK, variable->get_RawValue(raw.put()));
    EXPECT_EQ(VT_R8, raw.vt);
    EXPECT_EQ(3.0, raw.dblVal);
}

TEST_P(ItemWrite, ABitItemSendsABooleanAndKeepsZeroOrOne) {
    Bind(L"Sim.Bool.B");
    RYDATATYPE type = DT_DEFAULT;
    ASSERT_EQ(S_OK, item->get_DataType(&type));
    ASSERT_EQ(DT_BIT, type);
    struct Case {
        LONG put;
        VARIANT_BOOL sent;
        LONG kept;
    };
    const Case cases[] = {{5, VARIANT_TRUE, 1}, {0, VARIANT_FALSE, 0}};
    size_t changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.put);
        ASSERT_EQ(S_OK, Put(c.put));
        ASSERT_TRUE(AwaitValueChanges(++changes));
        const Variant sent = ServerValue(L"Sim.Bool.B");
        EXPECT_EQ(VT_BOOL, sent.vt);
        EXPECT_EQ(c.sent, sent.boolVal);
        EXPECT_EQ(c.kept, ItemValue());
        Variant raw;
        ASSERT_EQ(S_OK, item->get_RawValue(raw.put()));
        EXPECT_EQ(VT_I2, raw.vt);
        EXPECT_EQ(c.kept, raw.iVal);
    }
}

TEST_P(ItemWrite, AWriteThatCannotStartGoesSynchronouslyAndNothingWaitsForIt) {
    struct Case {
        const char* what;
        bool asyncInterface;
        bool syncInterface;
        HRESULT asyncStart;  // S_OK: not refused
        HRESULT syncWrite;
        HRESULT expected;
        size_t syncCalls;
    };
    const Case cases[] = {
        {"a group without asynchronous calls", false, true, S_OK, S_OK, S_OK, 1},
        {"a refused start", true, true, E_FAIL, S_OK, S_OK, 1},
        {"a refused start and a refused write", true, true, E_FAIL, E_ACCESSDENIED, E_ACCESSDENIED, 1},
        // Nothing could be sent: not written, whatever the group's S_FALSE says.
        {"a refused start and no synchronous calls", true, false, E_FAIL, S_OK, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unbind();
        ASSERT_EQ(S_OK, control->Reset());
        SetOption(L"Group.IOPCAsyncIO2", Variant(c.asyncInterface));
        SetOption(L"Group.IOPCSyncIO", Variant(c.syncInterface));
        Bind();
        if (FAILED(c.asyncStart)) {
            ASSERT_EQ(S_OK, control->FailCall(L"IOPCAsyncIO2::Write", c.asyncStart, 1));
        }
        if (FAILED(c.syncWrite)) {
            ASSERT_EQ(S_OK, control->FailCall(L"IOPCSyncIO::Write", c.syncWrite, 1));
        }
        SetErrorInfo(0, nullptr);

        const HRESULT hr = Put(9);
        EXPECT_EQ(c.expected, hr);
        EXPECT_EQ(c.syncCalls, SyncWrites().size());
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(9, LongOf(ServerValue()));
            EXPECT_EQ((std::vector<LONG>{9}), ValueChanges()) << "stored at once";
        } else {
            EXPECT_EQ(L"Couldn't set value", TakeErrorObject().description);
            EXPECT_TRUE(ValueChanges().empty());
            EXPECT_EQ(0, ItemValue());
        }
        // The item is not left waiting for a completion: the next value goes out too.
        EXPECT_NE(S_FALSE, Put(10));
        // An id is never sent twice, also after a start the server refused.
        if (c.asyncInterface) {
            EXPECT_EQ((std::vector<DWORD>{opc::ItemWriteTransactionId(1), opc::ItemWriteTransactionId(2)}),
                      TransactionIds(AsyncWrites()));
        }
    }
}

TEST_P(ItemWrite, ACompletionStoresTheWrittenValueOrLeavesTheItemBadOnTheHostsThread) {
    struct Case {
        const char* what;
        HRESULT device;  // what the device answers the write
        bool batch;      // a batch write of the collection instead of the item's own
        LONG value;
        SHORT quality;
    };
    const Case cases[] = {
        {"written", S_OK, false, 5, 0x40},
        {"refused by the device", E_FAIL, false, 0, 0},
        // The batch stored its value when it sent it; its failure makes the item bad.
        {"a refused batch write", E_FAIL, true, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unbind();
        ASSERT_EQ(S_OK, control->Reset());
        Bind();
        ASSERT_EQ(S_OK, control->SetItemErrors(L"Sim.I4.W", S_OK, c.device));
        SetOption(L"AsyncDelay", Variant(100L));
        if (c.batch) {
            ASSERT_EQ(S_OK, dataSource->BatchStart());
            ASSERT_EQ(S_OK, item->BatchWrite(Variant(5L)));
            ASSERT_EQ(S_OK, dataSource->BatchCommitAsync());
            itemSink->calls.clear();
        } else {
            ASSERT_EQ(S_OK, Put(5));
            EXPECT_TRUE(itemSink->calls.empty()) << "nothing fires before the completion";
        }
        ASSERT_TRUE(PumpUntil([&] { return !EventValues(kValueChangeOrError).empty(); }));
        PumpFor(100);
        const std::vector<Variant> reports = EventValues(kValueChangeOrError);
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(c.device == S_OK ? VT_I4 : VT_ERROR, reports[0].vt);
        EXPECT_EQ(c.device == S_OK ? std::vector<LONG>{5} : std::vector<LONG>{}, ValueChanges());
        EXPECT_EQ(c.value, ItemValue());
        EXPECT_EQ(c.quality, QualityOf(item.get()));
        // The item sends its next value at once.
        EXPECT_EQ(S_OK, Put(6));
    }
}

TEST_P(ItemWrite, AValueThatDoesNotConvertIsRefusedAndNothingIsSent) {
    Bind();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, item->put_RawValue(Variant(L"not a number")));
    EXPECT_EQ(L"Couldn't set value", TakeErrorObject().description);
    EXPECT_TRUE(AsyncWrites().empty());
    EXPECT_TRUE(SyncWrites().empty());
    EXPECT_TRUE(itemSink->calls.empty());
    EXPECT_EQ(S_OK, Put(1)) << "nothing is outstanding";
}

TEST_P(ItemWrite, OnlyAValueThatDoesNotFitGetsTheRangeTextAFailedWriteAnswersItsOwnFailure) {
    Bind(L"Sim.I2.W");
    // The server refuses the write, asynchronously and synchronously.
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCAsyncIO2::Write", E_FAIL, 1));
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCSyncIO::Write", OPC_E_BADRIGHTS, 1));
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(OPC_E_BADRIGHTS, item->put_Value(Variant(2001L)));
    EXPECT_EQ(L"Couldn't set value", TakeErrorObject().description);
    EXPECT_EQ(1u, SyncWrites().size());
    // A value that does not fit the item's type is refused before anything is sent.
    ASSERT_EQ(S_OK, control->ClearCallLog());
    EXPECT_EQ(E_INVALIDARG, item->put_Value(Variant(40000L)));
    EXPECT_EQ(L"Value should be between  (-32768  - 32767)", TakeErrorObject().description);
    EXPECT_TRUE(AsyncWrites().empty());
    EXPECT_TRUE(SyncWrites().empty());
    // And one that fits goes out.
    EXPECT_EQ(S_OK, item->put_Value(Variant(2001L)));
    EXPECT_EQ(1u, AsyncWrites().size());
}

TEST_P(ItemWrite, AWriteNeverCompletedCountsAsLostAndItsLateCompletionIsStale) {
    dataitems::CRyDataItem::SetLostWriteLimit(100);
    Bind();
    SetOption(L"AsyncDelay", Variant(500L));
    ASSERT_EQ(S_OK, Put(1));
    EXPECT_EQ(S_FALSE, Put(2)) << "within the limit the value waits";
    PumpFor(150);
    SetOption(L"AsyncDelay", Variant(0L));
    EXPECT_EQ(S_OK, Put(3)) << "past the limit the value goes out on its own";
    ASSERT_TRUE(AwaitValueChanges(1));
    // The first write completes last: it no longer says anything about the item.
    PumpFor(600);
    EXPECT_EQ(2u, AsyncWrites().size());
    EXPECT_EQ((std::vector<LONG>{3}), ValueChanges());
    EXPECT_EQ(1u, EventValues(kValueChangeOrError).size());
    EXPECT_EQ(3, ItemValue());
}

TEST_P(ItemWrite, AnItemThatLeavesTheServerDropsTheValueWaitingAndWaitsForNothing) {
    Bind();
    SetOption(L"AsyncDelay", Variant(300L));
    ASSERT_EQ(S_OK, Put(1));
    ASSERT_EQ(S_FALSE, Put(2));
    ASSERT_EQ(S_OK, item->DestroyItem());
    ASSERT_EQ(S_OK, item->CreateItem());
    EXPECT_EQ(S_OK, Put(5));
    ASSERT_TRUE(AwaitValueChanges(1));
    PumpFor(500);
    EXPECT_EQ((std::vector<LONG>{5}), ValueChanges());
    EXPECT_EQ(2u, AsyncWrites().size()) << "2 never went out";
    EXPECT_EQ(5, LongOf(ServerValue()));
}

TEST_P(ItemWrite, ReadsStoreWhatTheServerHasAndAFailedReadLosesNothing) {
    Bind();
    ComPtr<IRyDataItem> variable = AddItem(L"V", L"", kQuietRate);
    ASSERT_TRUE(variable);
    EXPECT_EQ(S_FALSE, variable->Read()) << "no item of the server";

    // From the device, with the item events.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.W", Variant(42L), OPC_QUALITY_GOOD));
    EXPECT_EQ(S_OK, item->Read());
    EXPECT_EQ((std::vector<LONG>{42}), ValueChanges());
    EXPECT_EQ(42, ItemValue());

    // From the cache, silently.
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.W", Variant(43L), OPC_QUALITY_GOOD));
    Variant raw;
    EXPECT_EQ(S_OK, item->get_RawValue(raw.put()));
    EXPECT_EQ(43, LongOf(raw));
    EXPECT_EQ(1u, ValueChanges().size());

    // A device read that fails stores nothing.
    ASSERT_EQ(S_OK, control->FailCall(L"IOPCSyncIO::Read", E_FAIL, 1));
    EXPECT_EQ(E_FAIL, item->Read());
    EXPECT_EQ(43, ItemValue());

    struct Case {
        const char* what;
        HRESULT call;  // what the read call answers
        WORD quality;  // of the server's value 44
        HRESULT expected;
    };
    const Case cases[] = {
        {"a failed read", E_FAIL, OPC_QUALITY_GOOD, E_INVALIDARG},
        {"an uncertain value", S_OK, OPC_QUALITY_UNCERTAIN, S_OK},
        {"a bad value", S_OK, OPC_QUALITY_BAD, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.W", Variant(44L), c.quality));
        if (FAILED(c.call)) {
            ASSERT_EQ(S_OK, control->FailCall(L"IOPCSyncIO::Read", c.call, 1));
        }
        SetErrorInfo(0, nullptr);
        Variant kept;
        EXPECT_EQ(c.expected, item->get_RawValue(kept.put()));
        if (FAILED(c.expected))
            EXPECT_EQ(L"Failed to get value", TakeErrorObject().description);
        else
            EXPECT_EQ(43, LongOf(kept)) << "a quality without a value is no value";
        EXPECT_EQ(43, ItemValue());
    }
    EXPECT_EQ(1u, ValueChanges().size());
}

}  // namespace
}  // namespace datasourcetest
