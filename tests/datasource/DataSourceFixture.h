// A data source made through its creator, as the object map makes it, and the
// host around it: the fake designer host with the IDE service, and the message-
// box seam, which records the boxes instead of showing them.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSourceTestSupport.h"
#include "FakeDesignerHost.h"
#include "RyDataSource2.h"
#include "datasource/DataSourceFactory.h"
#include "datasource/DataSourceList.h"
#include "designer/IRYObject.h"
#include "designer/RYMessageBox.h"
#include "platform/ComPtr.h"
#include "platform/Module.h"

namespace datasourcetest {

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

class DataSourceFixture : public testing::Test {
protected:
    void SetUp() override {
        s_boxes.clear();
        m_previousBox = designer::SetMessageBoxFunction(&RecordBox);
        m_locks = platform::GetModule().LockCount();
        m_listed = datasource::g_DataSources.Size();
        m_windows = MessageWindowsOfThisThread().size();
        host->ide->mainWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x4242));
    }
    void TearDown() override { designer::SetMessageBoxFunction(m_previousBox); }

    static platform::ComPtr<IRyDataSource> NewDataSource() {
        platform::ComPtr<IRyDataSource> dataSource;
        EXPECT_EQ(S_OK, datasource::CreateRyDataSource(nullptr, IID_IRyDataSource, dataSource.put_void()));
        return dataSource;
    }
    static platform::ComPtr<IRyDataItems> ItemsOf(IRyDataSource* dataSource) {
        platform::ComPtr<IRyDataItems> items;
        EXPECT_EQ(S_OK, dataSource->get_DataItems(items.put()));
        return items;
    }
    static platform::ComPtr<IRYObject> LifecycleOf(IRyDataSource* dataSource) {
        platform::ComPtr<IRYObject> lifecycle;
        EXPECT_EQ(S_OK, dataSource->QueryInterface(IID_IRYObject, lifecycle.put_void()));
        return lifecycle;
    }
    static void SetSite(IRyDataSource* dataSource, IOleClientSite* site) {
        platform::ComPtr<IOleObject> ole;
        ASSERT_EQ(S_OK, dataSource->QueryInterface(IID_IOleObject, ole.put_void()));
        ASSERT_EQ(S_OK, ole->SetClientSite(site));
    }
    static HWND WindowOf(IRyDataSource* dataSource);

    // Nothing of the data sources made since SetUp is left: no COM object of this
    // module, no hidden window, no entry in the list.
    void ExpectNothingLeft() {
        EXPECT_EQ(m_locks, platform::GetModule().LockCount()) << "live objects";
        EXPECT_EQ(m_windows, MessageWindowsOfThisThread().size()) << "hidden windows";
        EXPECT_EQ(m_listed, datasource::g_DataSources.Size()) << "listed data sources";
    }
    static datasource::ItemCounts Totals() { return datasource::g_DataSources.Totals(); }

    testfakes::FakeDesignerHost::Ptr host = testfakes::FakeDesignerHost::Create();
    static inline std::vector<ShownBox> s_boxes;

private:
    static int WINAPI RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
        s_boxes.push_back(ShownBox{owner, text ? text : L"", caption ? caption : L"", type});
        return IDOK;
    }
    designer::MessageBoxFunction m_previousBox = nullptr;
    LONG m_locks = 0;
    size_t m_listed = 0;
    size_t m_windows = 0;
};

}  // namespace datasourcetest
