// A server process that dies under a live connection: the calls fail with RPC
// errors, no completion is invented, and the connection still ends, in bounded
// time, without touching what is gone.
#include "OpcClientFixture.h"
#include "OpcSimControl.h"
#include "platform/Bstr.h"

namespace opc_test {
namespace {

using opcsim_test::I4;

class ProcessDeathTest : public ClientFixture, public testing::Test {};

TEST_F(ProcessDeathTest, AKilledServerFailsTheCallsAndTheConnectionStillEnds) {
    ASSERT_TRUE(wrapper);
    const LONG locksBefore = platform::GetModule().LockCount();
    ComPtr<IUnknown> server;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                     server.put_void()));
    ComPtr<IOpcSimControl> control = server.query<IOpcSimControl>();
    ASSERT_TRUE(control);
    ASSERT_EQ(S_OK, control->Reset());
    ASSERT_EQ(S_OK, wrapper->SetServer(server.get()));
    ASSERT_EQ(S_OK, wrapper->Advise());
    opc::COPCGroup* group = wrapper->GetGroup(100);
    ASSERT_TRUE(group);
    FakeItemPtr item = FakeOpcItem::Create();
    platform::Bstr id(L"Sim.I4.Doomed");
    VARTYPE type = VT_EMPTY;
    OPCHANDLE handle = 0;
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Doomed", I4(4), OPC_QUALITY_GOOD));
    ASSERT_EQ(S_OK, group->AddItem(item.get(), id.get(), item->ClientHandle(), &type, &handle, 1, TRUE));
    ASSERT_TRUE(PumpUntil([&] { return item->Value().lVal == 4; }));

    ASSERT_EQ(S_OK, control->KillServer(0));
    PumpFor(500);
    const HRESULT sync = group->SyncWriteItem(handle, I4(1));
    const HRESULT async = group->AsyncWriteItem(handle, I4(1), 3);
    EXPECT_TRUE(FAILED(sync)) << std::hex << sync;
    EXPECT_TRUE(FAILED(async)) << std::hex << async;
    platform::Variant value;
    EXPECT_TRUE(FAILED(group->SyncReadItem(handle, value.put(), OPC_DS_DEVICE)));
    // Without the server's clock the write stamps come from this computer's.
    const opc::UtcTime serverTime = wrapper->GetServerTime();
    const opc::UtcTime now = opc::UtcNow();
    EXPECT_LE(serverTime, now);
    EXPECT_LT(now - serverTime, 5 * kSecond);
    PumpFor(200);
    EXPECT_TRUE(item->WriteCompletions().empty());

    const ULONGLONG start = GetTickCount64();
    wrapper.reset();
    control.reset();
    server.reset();
    EXPECT_LT(GetTickCount64() - start, 20000u);
    EXPECT_TRUE(PumpUntil([&] { return platform::GetModule().LockCount() == locksBefore; }));
    EXPECT_EQ(4, item->Value().lVal);
}

}  // namespace
}  // namespace opc_test
