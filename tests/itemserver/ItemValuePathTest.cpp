// What ValuesChange reports of an item whose values come through the OPC worker:
// the scaled value with the item's quality, also when only the quality changed.
#include "ItemServerFixture.h"
#include "SimClient.h"

namespace itemserver_test {
namespace {

class ItemValuePathTest : public ItemServerTest {};
INSTANTIATE_TEST_SUITE_P(Simulation, ItemValuePathTest, opc_test::BothContexts(), opc_test::ContextName);

// The item's entries in ValuesChange so far, in order: value as a double, quality.
std::vector<std::pair<double, SHORT>> EntriesOf(const opc_test::FakeOpcHost& host, LONG cookie) {
    std::vector<std::pair<double, SHORT>> entries;
    for (const opc_test::ValuesChangeEvent& e : host.ValuesChanges())
        for (size_t i = 0; i < e.cookies.size(); ++i) {
            if (e.cookies[i] != cookie) continue;
            Variant number;
            const double x =
                SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(e.values[i].ptr()), 0, VT_R8)) ? number.dblVal
                                                                                                         : -1.0;
            entries.emplace_back(x, e.qualities[i]);
        }
    return entries;
}

TEST_P(ItemValuePathTest, ValuesChangeCarriesTheScaledValueAlsoWhenOnlyTheQualityChanged) {
    ComPtr<IRyDataItem> item = Add(L"Sim.I4.Scaled");
    ASSERT_EQ(S_OK, item->put_Gain(Variant(2.0)));
    ASSERT_EQ(S_OK, item->put_Offset(Variant(1.0)));
    ASSERT_EQ(S_OK, item->put_Active(ACTIVE_TRUE));
    LONG cookie = 0;
    ASSERT_EQ(S_OK, item->get_Cookie(&cookie));

    struct Step {
        const char* what;
        long value;
        WORD quality;
        double gain;  // set before the value is sent
        double reported;
        SHORT reportedQuality;
    };
    const Step steps[] = {
        {"a good value", 7, OPC_QUALITY_GOOD, 2.0, 15.0, 0xC0},
        // An uncertain value is no value: the item keeps 7 and shows it scaled.
        {"the same value, uncertain", 7, OPC_QUALITY_UNCERTAIN, 2.0, 15.0, 0x40},
        // Good again without a new value: the value that stayed, with the gain of now.
        {"the same value, good again after a new gain", 7, OPC_QUALITY_GOOD, 3.0, 22.0, 0xC0},
        {"a bad value", 8, OPC_QUALITY_BAD, 3.0, 22.0, 0x00},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const size_t before = EntriesOf(host, cookie).size();
        ASSERT_EQ(S_OK, item->put_Gain(Variant(s.gain)));
        ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Scaled", opcsim_test::I4(s.value), s.quality));
        ASSERT_TRUE(PumpUntil([&] { return EntriesOf(host, cookie).size() > before; }));
        PumpFor(100);
        const auto entries = EntriesOf(host, cookie);
        // One entry for the one change.
        ASSERT_EQ(before + 1, entries.size());
        EXPECT_DOUBLE_EQ(s.reported, entries.back().first);
        EXPECT_EQ(s.reportedQuality, entries.back().second);
    }
    // The same value with the same quality again changes nothing: no entry.
    const size_t settled = EntriesOf(host, cookie).size();
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Scaled", opcsim_test::I4(9), OPC_QUALITY_GOOD));
    ASSERT_TRUE(PumpUntil([&] { return EntriesOf(host, cookie).size() > settled; }));
    ASSERT_EQ(S_OK, control->SetItemValue(L"Sim.I4.Scaled", opcsim_test::I4(9), OPC_QUALITY_GOOD));
    PumpFor(300);
    const auto entries = EntriesOf(host, cookie);
    ASSERT_EQ(settled + 1, entries.size());
    EXPECT_DOUBLE_EQ(28.0, entries.back().first);
}

}  // namespace
}  // namespace itemserver_test
