// How values reach an item: the event store and its order of events, the silent
// store, quality words and Refresh.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataItemFixture.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace dataitems_test {
namespace {

// The tests here start with a connected item of type I2. Events from the item and from its data
// source land in the same log, so their relative order can be checked.
class DataItemEvents : public DataItemFixture {
protected:
    void SetUp() override {
        DataItemFixture::SetUp();
        UseDataType(DT_INTEGER2);
        Connect();
    }
};

TEST_F(DataItemEvents, RealChangeFiresChangeOrErrorOnOffChangeThenValuesChange) {
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 5)", "ValueOn", "ValueChange(I2 5)", ValuesChange("I2 5"));

    // An equal value fires nothing at all.
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    EXPECT_NO_EVENTS(log);

    // A long is converted to the item's I2 before it is compared and stored; zero turns the item
    // off.
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(0L)));
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 0)", "ValueOff", "ValueChange(I2 0)", ValuesChange("I2 0"));

    // Text is converted as well, and a negative number counts as on, like any value other than
    // zero.
    ASSERT_EQ(S_OK, item->SetRawValue(Text(L"-3")));
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 -3)", "ValueOn", "ValueChange(I2 -3)", ValuesChange("I2 -3"));
}

TEST_F(DataItemEvents, OnlyValueChangeIsFiredWithoutAResultVariable) {
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    std::vector<LoggedEvent> events = log.Take();
    // The four events are those of a first change: ValueChangeOrError, ValueOn, ValueChange and
    // the data source's ValuesChange. The last one is not examined.
    ASSERT_EQ(4u, events.size());
    EXPECT_TRUE(events[0].resultPassed) << events[0].text;
    EXPECT_TRUE(events[1].resultPassed) << events[1].text;
    EXPECT_FALSE(events[2].resultPassed) << events[2].text;
}

TEST_F(DataItemEvents, ValueBackFromUncertainFiresChangeOrErrorAlone) {
    // Needed because put_Quality leaves an unbound item's quality as it is.
    BindToServerItem();
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    log.Take();
    ASSERT_EQ(S_OK, item->put_Quality(0x40));
    EXPECT_EVENTS(log, "ValueChangeOrError(EMPTY)");
    EXPECT_EQ(0x40, Quality());
    // The value is still 5, so ValueOn, ValueChange and ValuesChange stay away. Only the quality's
    // return from 0x40 to 0xC0 is reported.
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 5)");
    EXPECT_EQ(0xC0, Quality());
}

TEST_F(DataItemEvents, MarkersSetTheQualityAndKeepTheValue) {
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    log.Take();
    // An empty variant is no value but a marker for uncertain quality. The DISP_E_PARAMNOTFOUND
    // error below marks bad quality in the same way, and the 5 stored before survives both.
    ASSERT_EQ(S_OK, item->SetRawValue(Variant()));
    EXPECT_EVENTS(log, "ValueChangeOrError(EMPTY)");
    EXPECT_EQ(0x40, Quality());
    ASSERT_EQ(S_OK, item->SetRawValue(ErrorValue(DISP_E_PARAMNOTFOUND)));
    EXPECT_EVENTS(log, "ValueChangeOrError(ERROR)");
    EXPECT_EQ(0x00, Quality());
    EXPECT_EQ("I2 5", Describe(Raw()));
}

TEST_F(DataItemEvents, ValueOfTheWrongTypeKeepsValueAndQuality) {
    BindToServerItem();
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    // Starting from uncertain makes the last check meaningful: a refused store that still set the
    // quality to good would show up as 0xC0.
    ASSERT_EQ(S_OK, item->put_Quality(0x40));
    log.Take();
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->SetRawValue(Text(L"abc")), L"Wrong datatype", GUID_NULL);
    // 1e9 is a number but lies outside the I2 range of -32768 to 32767. The silent store has to
    // refuse it just as the normal one does.
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->SetRawValueSilent(Variant(1e9)), L"Wrong datatype", GUID_NULL);
    LONG* nowhere = nullptr;
    Variant nullReference;
    // A reference variant whose pointer is null must be reported as a wrong type, not followed.
    nullReference.vt = VT_I4 | VT_BYREF;
    nullReference.plVal = nowhere;
    EXPECT_ITEM_ERROR(E_INVALIDARG, item->SetRawValue(nullReference), L"Wrong datatype", GUID_NULL);
    EXPECT_NO_EVENTS(log);
    EXPECT_EQ("I2 5", Describe(Raw()));
    EXPECT_EQ(0x40, Quality());
}

TEST_F(DataItemEvents, BooleanTrueIsHeldAsMinusOne) {
    ComPtr<IRyDataItem> flag = NewItem();
    ASSERT_EQ(S_OK, flag->put_DataType(DT_BOOLEAN));
    AdviseItemEvents(flag.get(), sink.get());
    Variant one;
    one.vt = VT_BOOL;
    // 1 is not the VARIANT_TRUE value of -1. The item normalises it, which is why storing a proper
    // true afterwards counts as no change.
    one.boolVal = 1;
    ASSERT_EQ(S_OK, flag->SetRawValue(one));
    EXPECT_EVENTS(log, "ValueChangeOrError(BOOL -1)", "ValueOn", "ValueChange(BOOL -1)");
    ASSERT_EQ(S_OK, flag->SetRawValue(Variant(true)));
    EXPECT_NO_EVENTS(log);
}

TEST_F(DataItemEvents, SameTextFiresOnceArraysFireEveryTimeWithoutOnOrOff) {
    ComPtr<IRyDataItem> text = NewItem();
    ASSERT_EQ(S_OK, text->put_DataType(DT_STRING));
    AdviseItemEvents(text.get(), sink.get());
    ASSERT_EQ(S_OK, text->SetRawValue(Text(L"open")));
    ASSERT_EQ(S_OK, text->SetRawValue(Text(L"open")));
    // Two stores give one pair of events, and text never fires ValueOn or ValueOff.
    EXPECT_EVENTS(log, "ValueChangeOrError(BSTR open)", "ValueChange(BSTR open)");

    ComPtr<IRyDataItem> list = NewItem();
    ASSERT_EQ(S_OK, list->put_DataType(static_cast<RYDATATYPE>(VT_ARRAY | VT_I4)));
    AdviseItemEvents(list.get(), sink.get());
    // One element with lower bound 0, logged as "ARRAY I4 1".
    SAFEARRAYBOUND bound{1, 0};
    Variant array;
    array.vt = VT_ARRAY | VT_I4;
    array.parray = SafeArrayCreate(VT_I4, 1, &bound);
    ASSERT_EQ(S_OK, list->SetRawValue(array));
    // The very same array fires again, so a store of an array always counts as a change.
    ASSERT_EQ(S_OK, list->SetRawValue(array));
    EXPECT_EVENTS(log, "ValueChangeOrError(ARRAY I4 1)", "ValueChange(ARRAY I4 1)", "ValueChangeOrError(ARRAY I4 1)",
                  "ValueChange(ARRAY I4 1)");
}

TEST_F(DataItemEvents, ScaledItemFiresScaledValuesAndSwitchesOnItsRawValue) {
    // Scaled value = raw * 2 + 10, so raw 3 is reported as 16.
    UseScaling(2, 10);
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(3))));
    EXPECT_EVENTS(log, "ValueChangeOrError(R8 16)", "ValueOn", "ValueChange(R8 16)", ValuesChange("R8 16"));
    // The scaled value is 10, yet ValueOff fires, because on and off follow the raw 0.
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(0))));
    EXPECT_EVENTS(log, "ValueChangeOrError(R8 10)", "ValueOff", "ValueChange(R8 10)", ValuesChange("R8 10"));
}

TEST_F(DataItemEvents, SilentStoreFiresNothingButTheValueFollows) {
    UseScaling(2, 0);
    ASSERT_EQ(S_OK, item->SetRawValueSilent(Variant(5L)));
    EXPECT_NO_EVENTS(log);
    EXPECT_EQ("I2 5", Describe(Raw()));
    // The scaled value is worked out from the silently stored raw value: 5 * 2 + 0 = 10.
    EXPECT_EQ("R8 10", Describe(Value()));
    // The uncertain marker and the way back to good also work through the silent store, again
    // without an event.
    ASSERT_EQ(S_OK, item->SetRawValueSilent(Variant()));
    EXPECT_EQ(0x40, Quality());
    ASSERT_EQ(S_OK, item->SetRawValueSilent(Variant(5L)));
    EXPECT_EQ(0xC0, Quality());
    EXPECT_NO_EVENTS(log);
}

TEST_F(DataItemEvents, ItemWithoutDataSourceFiresItsOwnEventsOnly) {
    ASSERT_EQ(S_OK, item->put_RYDataSource(nullptr));
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(1))));
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 1)", "ValueOn", "ValueChange(I2 1)");

    // The final true makes the data source a foreign one, as the Foreign case of the quality test
    // does.
    FakeDataSourceRef foreign = FakeDataSource::Create(log, L"Sim.Server.1", true);
    ASSERT_EQ(S_OK, item->put_RYDataSource(foreign.get()));
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(2))));
    // From 1 to 2 the item stays on, so there is no ValueOn. The foreign data source adds no
    // ValuesChange either, though the item still returns it as its parent.
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 2)", "ValueChange(I2 2)");
    ComPtr<IRyDataSource> parent;
    ASSERT_EQ(S_OK, item->get_RYDataSource(parent.put()));
    EXPECT_EQ(foreign.get(), parent.get());
}

TEST_F(DataItemEvents, UnadvisedSinkHearsNothing) {
    UnadviseItemEvents(item.get(), adviseCookie);
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(1))));
    // ValuesChange still arrives because it comes from the data source, not through the sink that
    // was taken off.
    EXPECT_EVENTS(log, ValuesChange("I2 1"));
}

// One row of the quality test: put is the word passed to put_Quality, quality the word read back
// afterwards, and events what the sink must have logged. bound says whether the item gets an item
// id.
struct QualityCase {
    const char* name;
    bool bound;
    enum Parent { Ours, NoServerName, UnreadableServerName, Foreign, None } parent;
    SHORT put;
    SHORT quality;
    std::vector<std::string> events;
};

// The top two bits decide. 0x44 & 0xC0 is 0x40, so it is stored as plain uncertain, and 8 becomes
// 0x00; both drop their low bits. 0xD8 has both top bits set and is kept whole, and 0x80 is stored
// as it is; neither fires an event. Without an item id, or with a data source that is foreign or
// has no readable server name, the call succeeds but changes nothing.
TEST(DataItemQuality, PutQualityJudgesTheTopTwoBits) {
    const QualityCase cases[] = {
        {"unbound item keeps its quality", false, QualityCase::Ours, 0x40, 0xC0, {}},
        {"data source names no server", true, QualityCase::NoServerName, 0x40, 0xC0, {}},
        {"server name unreadable", true, QualityCase::UnreadableServerName, 0x00, 0xC0, {}},
        {"foreign data source", true, QualityCase::Foreign, 0x40, 0xC0, {}},
        {"uncertain", true, QualityCase::Ours, 0x40, 0x40, {"ValueChangeOrError(EMPTY)"}},
        {"uncertain with low bits", true, QualityCase::Ours, 0x44, 0x40, {"ValueChangeOrError(EMPTY)"}},
        {"bad", true, QualityCase::Ours, 8, 0x00, {"ValueChangeOrError(ERROR)"}},
        {"good with low bits is stored", true, QualityCase::Ours, 0xD8, 0xD8, {}},
        {"neither uncertain nor bad", true, QualityCase::Ours, 0x80, 0x80, {}},
        {"the same word", true, QualityCase::Ours, 0xC0, 0xC0, {}},
        {"no data source", true, QualityCase::None, 0x40, 0x40, {"ValueChangeOrError(EMPTY)"}},
    };
    // Each case gets its own log, item and data source, so no quality or event carries over.
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        ComPtr<IRyDataItem> item = NewItem();
        FakeDataSourceRef source =
            FakeDataSource::Create(log, c.parent == QualityCase::NoServerName ? L"" : L"Sim.Server.1",
                                   c.parent == QualityCase::Foreign);
        source->failServerName = c.parent == QualityCase::UnreadableServerName;
        // For None the source is created but never attached, so the item has no parent.
        if (c.parent != QualityCase::None) {
            ASSERT_EQ(S_OK, item->put_RYDataSource(source.get()));
        }
        if (c.bound) {
            ASSERT_EQ(S_OK, item->put_ItemID(Bstr(L"Device.Tag1").get()));
        }
        ComPtr<ItemEventSink> sink = ItemEventSink::Create(log);
        // The sink is attached last, so events from the setup calls cannot reach it.
        AdviseItemEvents(item.get(), sink.get());
        EXPECT_EQ(S_OK, item->put_Quality(c.put));
        // -1 appears in no row, so a getter that wrote nothing would be noticed.
        SHORT quality = -1;
        ASSERT_EQ(S_OK, item->get_Quality(&quality));
        EXPECT_EQ(c.quality, quality);
        EXPECT_EQ(c.events, log.TakeTexts());
    }
}

TEST_F(DataItemEvents, RefreshRefiresTheCurrentValueOfActiveItemsOnly) {
    BindToServerItem();
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    log.Take();
    // The item has a good value but is not active yet, so Refresh stays silent.
    ASSERT_EQ(S_OK, item->Refresh());
    EXPECT_NO_EVENTS(log);
    // Activating makes the good item uncertain until its value comes again.
    ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
    EXPECT_EVENTS(log, "ValueChangeOrError(EMPTY)");
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    log.Take();
    // Refresh repeats ValueChangeOrError alone, and its argument follows the quality: the value
    // when good, ERROR when bad, EMPTY when uncertain.
    ASSERT_EQ(S_OK, item->Refresh());
    EXPECT_EVENTS(log, "ValueChangeOrError(I2 5)");
    ASSERT_EQ(S_OK, item->put_Quality(0x00));
    log.Take();
    ASSERT_EQ(S_OK, item->Refresh());
    EXPECT_EVENTS(log, "ValueChangeOrError(ERROR)");
    ASSERT_EQ(S_OK, item->put_Quality(0x40));
    log.Take();
    ASSERT_EQ(S_OK, item->Refresh());
    EXPECT_EVENTS(log, "ValueChangeOrError(EMPTY)");
}

// Carries the item to the thread and the result back. It lives on the test's stack, so the thread
// has to finish before the test returns. hr starts as a failure, so a store that never ran cannot
// pass for a success.
struct CallFromOtherThread {
    IRyDataItem* item;
    HRESULT hr = E_UNEXPECTED;
    static DWORD WINAPI Run(void* self) {
        auto* call = static_cast<CallFromOtherThread*>(self);
        call->hr = call->item->SetRawValueSilent(Variant(short(9)));
        return 0;
    }
};

TEST_F(DataItemEvents, EventsReachTheSinksWithTheItemLockReleased) {
    // Another thread stores into the item while a sink handles its event: were the
    // item still locked, that thread would wait for the sink that waits for it.
    bool otherThreadFinished = false;
    CallFromOtherThread call{item.get()};
    sink->onEvent = [&](DISPID member) {
        // Reacts to one event member only, so a single thread is started. That thread stores
        // silently and therefore does not call the sink again.
        if (member != 1) return;
        HANDLE thread = CreateThread(nullptr, 0, &CallFromOtherThread::Run, &call, 0, nullptr);
        // Inside the lambda a failed ASSERT leaves only the lambda. otherThreadFinished then stays
        // false, and the ASSERT_TRUE below ends the test.
        ASSERT_NE(nullptr, thread);
        // The limit of ten seconds turns a deadlock into a failed test instead of a hang.
        otherThreadFinished = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
        CloseHandle(thread);
    };
    ASSERT_EQ(S_OK, item->SetRawValue(Variant(short(5))));
    // The callback refers to local variables of this test and must not outlive them.
    sink->onEvent = nullptr;
    ASSERT_TRUE(otherThreadFinished);
    EXPECT_EQ(S_OK, call.hr);
    // The 9 stored during the event stays: the outer store of 5 does not write its value again
    // after firing.
    EXPECT_EQ("I2 9", Describe(Raw()));
}

}  // namespace
}  // namespace dataitems_test
