// A connection to the simulation server, in-process and in the server process:
// the wrapper holds the simulation's server, the test steers it through the
// control interface and reads its call log.
#pragma once
#include <string>
#include <vector>

#include "OpcClientFixture.h"
#include "OpcSimControl.h"
#include "SimTestFixture.h"
#include "platform/Bstr.h"
#include "platform/SafeArray.h"

namespace opc_test {

using opcsim_test::BothContexts;
using opcsim_test::ContextName;
using opcsim_test::I4;

class SimClientTest : public ClientFixture, public testing::TestWithParam<DWORD> {
protected:
    void SetUp() override {
        ASSERT_TRUE(wrapper);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServer, nullptr, GetParam(), IID_IUnknown, server.put_void()));
        control = server.query<IOpcSimControl>();
        ASSERT_TRUE(control);
        ASSERT_EQ(S_OK, control->Reset());
        ASSERT_EQ(S_OK, wrapper->SetServer(server.get()));
    }

    std::vector<std::wstring> Log(const std::wstring& prefix) { return opcsim_test::LogLines(control.get(), prefix); }

    // An item added to group through AddItem; 0 when the server refused it.
    struct Added {
        FakeItemPtr item;
        OPCHANDLE serverHandle = 0;
        VARTYPE type = VT_EMPTY;
        HRESULT hr = E_FAIL;
    };
    Added Add(opc::COPCGroup* group, const wchar_t* itemId, VARTYPE type = VT_EMPTY, BOOL active = TRUE) {
        Added added;
        added.item = FakeOpcItem::Create();
        added.type = type;
        platform::Bstr id(itemId);
        added.hr = group->AddItem(added.item.get(), id.get(), added.item->ClientHandle(), &added.type,
                                  &added.serverHandle, 1, active);
        return added;
    }

    // A SAFEARRAY of item IDs as the collection builds it.
    static platform::SafeArray ItemIds(const std::vector<const wchar_t*>& ids) {
        platform::SafeArray array = platform::SafeArray::create_vector(VT_BSTR, static_cast<ULONG>(ids.size()));
        for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) {
            platform::Bstr id(ids[i]);
            SafeArrayPutElement(array.get(), &i, id.get());
        }
        return array;
    }

    OPCSIMGROUPINFO GroupInfo(const wchar_t* name, HRESULT expected = S_OK) {
        OPCSIMGROUPINFO info{};
        EXPECT_EQ(expected, control->GetGroupInfo(name, &info));
        return info;
    }

    ComPtr<IUnknown> server;
    ComPtr<IOpcSimControl> control;
};

}  // namespace opc_test
