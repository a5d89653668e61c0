// A data item's write whose completion no data source applies (its data source
// offers no completion queue): the item's write still ends when it completes.
#include "ItemServerFixture.h"

namespace itemserver_test {
namespace {

LONG ServerValue(IOpcSimControl* control, const wchar_t* itemId) {
    Variant value;
    WORD quality = 0;
    FILETIME stamp{};
    if (FAILED(control->GetItemValue(itemId, value.put(), &quality, &stamp)) ||
        FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
        return -1;
    return value.lVal;
}

using ItemWriteServerTest = ItemServerTest;
INSTANTIATE_TEST_SUITE_P(Simulation, ItemWriteServerTest, opc_test::BothContexts(), opc_test::ContextName);

TEST_P(ItemWriteServerTest, AWriteWhoseCompletionNobodyAppliesStillEndsWhenItCompletes) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.W");
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, control->SetOption(L"AsyncDelay", opc_test::I4(200)));
    ASSERT_EQ(S_OK, item->put_RawValue(Variant(1L)));
    EXPECT_EQ(S_FALSE, item->put_RawValue(Variant(2L))) << "waits behind the first";
    ASSERT_TRUE(PumpUntil([&] { return ServerValue(control.get(), L"Sim.I4.W") == 1; }));
    PumpFor(200);
    // The write is over: the next value goes out at once, the one that waited never.
    EXPECT_EQ(S_OK, item->put_RawValue(Variant(3L)));
    ASSERT_TRUE(PumpUntil([&] { return ServerValue(control.get(), L"Sim.I4.W") == 3; }));
    EXPECT_EQ(2u, Calls(L"IOPCAsyncIO2::Write").size());
    PumpFor(300);
}

}  // namespace
}  // namespace itemserver_test
