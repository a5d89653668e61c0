// A data item from the DLL, a fake data source and a recording sink, not yet
// connected to each other.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "EventLog.h"
#include "FakeDataSource.h"
#include "ItemEventSink.h"
#include "ItemTestSupport.h"

namespace dataitems_test {

class DataItemFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(item); }

    // The item becomes the data source's and the sink hears its events.
    void Connect() {
        ASSERT_EQ(S_OK, item->put_RYDataSource(source.get()));
        ListenToEvents();
    }
    void ListenToEvents() { adviseCookie = AdviseItemEvents(item.get(), sink.get()); }

    // A data type set before any value arrives (the raw value is converted to it).
    void UseDataType(LONG dataType) { ASSERT_EQ(S_OK, item->put_DataType(static_cast<RYDATATYPE>(dataType))); }
    void UseScaling(double gain, double offset) {
        ASSERT_EQ(S_OK, item->put_Gain(platform::Variant(gain)));
        ASSERT_EQ(S_OK, item->put_Offset(platform::Variant(offset)));
    }
    // As an item bound to the server's item: quality puts reach it.
    void BindToServerItem() { ASSERT_EQ(S_OK, item->put_ItemID(platform::Bstr(L"Device.Tag1").get())); }

    platform::Variant Value() {
        platform::Variant v;
        EXPECT_EQ(S_OK, item->get_Value(v.put()));
        return v;
    }
    platform::Variant Raw() {
        platform::Variant v;
        EXPECT_EQ(S_OK, item->get_RawValue(v.put()));
        return v;
    }
    SHORT Quality() {
        SHORT q = -1;
        EXPECT_EQ(S_OK, item->get_Quality(&q));
        return q;
    }
    LONG Cookie() {
        LONG cookie = 0;
        EXPECT_EQ(S_OK, item->get_Cookie(&cookie));
        return cookie;
    }
    std::string ValuesChange(const std::string& value, int quality = 192) {
        return "ValuesChange(" + value + ", cookie " + std::to_string(Cookie()) + ", quality " +
               std::to_string(quality) + ")";
    }

    EventLog log;
    platform::ComPtr<IRyDataItem> item = NewItem();
    FakeDataSourceRef source = FakeDataSource::Create(log);
    platform::ComPtr<ItemEventSink> sink = ItemEventSink::Create(log);
    DWORD adviseCookie = 0;
};

}  // namespace dataitems_test
