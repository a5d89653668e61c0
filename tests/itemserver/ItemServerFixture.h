// Data items and their collection, as a host uses them through IRyDataItem and
// IRyDataItems, bound through the real OPC client to the simulation server (in
// its process and in the server process). A fake data source holds the
// connection, as the data source does once it is connected.
#pragma once
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ErrorObject.h"
#include "FakeServerDataSource.h"
#include "SimClientFixture.h"
#include "dataitems/DataItemsFactory.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

namespace itemserver_test {

using opcsim_test::PumpFor;
using opcsim_test::PumpUntil;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

using ErrorText = testfakes::ErrorObject;

// The error object the last call left; "<none>" when it left none.
inline ErrorText TakeError() { return testfakes::TakeErrorObject(); }

class ItemServerTest : public opc_test::SimClientTest {
protected:
    void SetUp() override {
        opc_test::SimClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(S_OK, wrapper->Advise());
        dataSource = FakeServerDataSource::Create();
        ASSERT_TRUE(dataSource);
        dataSource->server = wrapper.get();
        owner = std::make_unique<FakeItemsOwner>(static_cast<IRyDataSource*>(dataSource.get()));
        ASSERT_EQ(S_OK, dataitems::CreateRyDataItems(nullptr, IID_IRyDataItems, items.put_void()));
        static_cast<dataitems::CRyDataItems*>(items.get())->SetOwner(owner.get());
        dataSource->collection = static_cast<dataitems::CRyDataItems*>(items.get());
        ASSERT_EQ(S_OK, control->ClearCallLog());
        SetErrorInfo(0, nullptr);
    }

    void TearDown() override {
        // The data source's order: the items leave the server, then the connection goes.
        if (items) items->Clear();
        if (dataSource) dataSource->collection = nullptr;
        items.reset();
        if (dataSource) dataSource->server = nullptr;
    }

    // A new item of the collection with its ItemID (created in the server when
    // the data source is connected).
    ComPtr<IRyDataItem> Add(const wchar_t* itemId, HRESULT expected = S_OK) {
        ComPtr<IRyDataItem> item;
        EXPECT_EQ(expected, items->Add(nullptr, Bstr(itemId).get(), 0, item.put())) << "adding an item";
        return item;
    }

    void Disconnect() { dataSource->server = nullptr; }
    void Reconnect() { dataSource->server = wrapper.get(); }

    // The items the server has in its group of that name (none without the group).
    DWORD ItemsIn(const wchar_t* group) {
        OPCSIMGROUPINFO info{};
        return SUCCEEDED(control->GetGroupInfo(group, &info)) ? info.dwItemCount : 0;
    }
    DWORD ActiveItemsIn(const wchar_t* group) {
        OPCSIMGROUPINFO info{};
        return SUCCEEDED(control->GetGroupInfo(group, &info)) ? info.dwActiveItemCount : 0;
    }

    // The lines of the call log that start with method ("IOPCItemMgt::AddItems").
    std::vector<std::wstring> Calls(const wchar_t* method) { return Log(method); }
    static bool Contains(const std::wstring& line, const std::wstring& part) {
        return line.find(part) != std::wstring::npos;
    }

    static std::wstring ItemIdOf(IRyDataItem* item) {
        Bstr id;
        item->get_ItemID(id.put());
        return id.str();
    }
    static LONG DataTypeOf(IRyDataItem* item) {
        RYDATATYPE type = DT_DEFAULT;
        item->get_DataType(&type);
        return type;
    }
    static SHORT QualityOf(IRyDataItem* item) {
        SHORT quality = -1;
        item->get_Quality(&quality);
        return quality;
    }
    static bool HasValue(IRyDataItem* item, long expected) {
        Variant value;
        if (FAILED(item->get_Value(value.put())) || FAILED(VariantChangeType(&value, &value, 0, VT_I4))) return false;
        return value.lVal == expected;
    }

    ComPtr<platform::ComObject<FakeServerDataSource>> dataSource;
    std::unique_ptr<FakeItemsOwner> owner;
    ComPtr<IRyDataItems> items;
};

}  // namespace itemserver_test
