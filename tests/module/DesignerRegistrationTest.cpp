// The designer registration table's walk: the pairs it yields for the
// registration script and the record it keeps.
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DesignerRegistration.h"
#include "RegistryTestSupport.h"
#include "RyDataSource2.h"

using namespace module;
using platform::RegMapEntry;

namespace {

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// Copies a pair list into a comparable vector, up to but without the end pair, which is the one
// with a null key. A null list gives an empty vector, and a null value becomes "(null)", since a
// std::wstring cannot be built from a null pointer.
Pairs ToPairs(const RegMapEntry* list) {
    Pairs result;
    for (const RegMapEntry* p = list; p && p->key; ++p) result.emplace_back(p->key, p->value ? p->value : L"(null)");
    return result;
}

const GUID kToolboxClsid = {0x2b1f5a10, 0x7c3e, 0x4d21, {0x9a, 0x44, 0x51, 0x0e, 0x6d, 0x2c, 0x8b, 0x01}};
// Rows pass this block with its size in bytes, and the toolbox test reads the same bytes back from
// the registry, so size and content must stay in step through sizeof.
const BYTE kHelpBlock[] = {1, 0, 0, 0, 7, 0, 0, 0};

TEST(DesignerRegistration, TheDataSourceTableYieldsFourPairsAndTheEndPair) {
    ULONG count = 0;
    // The count leaves out the end pair, so a buffer for the walk needs count + 1 entries: five
    // here.
    ASSERT_EQ(S_OK, CountDesignerRegEntries(&count));
    EXPECT_EQ(4u, count);

    ReplacementMap map;
    ASSERT_EQ(S_OK, BuildDesignerReplacementMap(true, map.put()));
    EXPECT_EQ((Pairs{{L"InstanceClsid", L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}"},
                     {L"Typelibid", L"{1D363E47-8466-11D7-BB97-0002A555A627}"},
                     {L"RequiredDesignerFeatures", L"8"},
                     {L"MiscStatus", L"132096"}}),
              ToPairs(map.get()));
    // The end pair follows directly after the four counted ones, with both pointers null; ToPairs
    // stops at it and so cannot show it.
    EXPECT_EQ(nullptr, map.get()[4].key);
    EXPECT_EQ(nullptr, map.get()[4].value);
}

// Without a buffer the walk only fills the shared record. The order of the two walks matters: the
// first leaves optional features 3 and a help block, and the second, over the module's own table,
// must reset both although it has no such rows.
TEST(DesignerRegistration, AWalkWithoutABufferKeepsTheTablesValues) {
    const REGENTRY other[] = {{DRE_OPTIONAL_FEATURES, 3, nullptr, 0, nullptr},
                              {DRE_TOOLBOX_HELP, sizeof kHelpBlock, &kToolboxClsid, 0, kHelpBlock},
                              {DRE_END, -1, nullptr, 0, nullptr}};
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0, other));
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0));
    const DESIGNERREGINFO& info = DesignerRegistrationInfo;
    EXPECT_EQ(8u, info.requiredFeatures);
    EXPECT_EQ(0u, info.optionalFeatures);  // the record holds the last walk only
    EXPECT_EQ(0x20400u, info.miscStatus);
    EXPECT_TRUE(IsEqualGUID(CLSID_RYDataSource, info.instanceClsid));
    EXPECT_TRUE(IsEqualGUID(LIBID_RyDataSource2, info.typelibId));
    EXPECT_EQ(nullptr, info.helpContextBlock);
    EXPECT_EQ(nullptr, info.toolboxClsid);
}

TEST(DesignerRegistration, CountsAndPairsOfOtherTables) {
    const GUID guid = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    // The rows leave out the end row, which the loop appends. Count and pairs are separate because
    // they can differ: an optional-features row of 0 gives count 1 and no pair. In the first case
    // 1 | 2 gives one pair "3", so four rows count as 3, and the bit-set pairs come as required,
    // optional, misc although the misc row stands before the optional one.
    const struct {
        const char* what;
        std::vector<REGENTRY> rows;
        ULONG count;
        Pairs pairs;
    } cases[] = {
        {"bit sets OR together, one pair each",
         {{DRE_REQUIRED_FEATURES, 1, nullptr, 0, nullptr},
          {DRE_MISC_STATUS, 4, nullptr, 0, nullptr},
          {DRE_REQUIRED_FEATURES, 2, nullptr, 0, nullptr},
          {DRE_OPTIONAL_FEATURES, 0x10, nullptr, 0, nullptr}},
         3,
         {{L"RequiredDesignerFeatures", L"3"}, {L"OptionalDesignerFeatures", L"16"}, {L"MiscStatus", L"4"}}},
        {"an optional-features row of 0 counts but yields no pair",
         {{DRE_OPTIONAL_FEATURES, 0, nullptr, 0, nullptr}},
         1,
         {}},
        {"numbers as signed decimals, in table order",
         {{DRE_START_ID, 12, nullptr, 0, nullptr},
          {DRE_ITEM_COUNT, 5, nullptr, 0, nullptr},
          {DRE_NAME_ID, -7, nullptr, 0, nullptr}},
         3,
         {{L"StartID", L"12"}, {L"ItemCt", L"5"}, {L"NameID", L"-7"}}},
        {"GUIDs as braced upper-case text",
         {{DRE_TYPELIB_ID, -1, &guid, 0, nullptr}, {DRE_INSTANCE_CLSID, -1, &guid, 0, nullptr}},
         2,
         {{L"Typelibid", L"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
          {L"InstanceClsid", L"{01234567-89AB-CDEF-0123-456789ABCDEF}"}}},
        {"a toolbox block yields no pair",
         {{DRE_TOOLBOX_HELP, sizeof kHelpBlock, &kToolboxClsid, 0, kHelpBlock}},
         0,
         {}},
        {"an empty table", {}, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<REGENTRY> table = c.rows;
        // The calls get no table length, so this row is what ends the walk; without it the walk
        // would read past the vector.
        table.push_back({DRE_END, -1, nullptr, 0, nullptr});
        // Starts at a value no case expects, so a count of 0 shows that the function really wrote
        // it.
        ULONG count = 99;
        ASSERT_EQ(S_OK, CountDesignerRegEntries(&count, table.data())) << c.what;
        EXPECT_EQ(c.count, count) << c.what;
        ReplacementMap map;
        ASSERT_EQ(S_OK, BuildDesignerReplacementMap(true, map.put(), table.data())) << c.what;
        EXPECT_EQ(c.pairs, ToPairs(map.get())) << c.what;
    }
}

// Counting and walking treat an unknown type differently: the count passes over the row of type 10
// and succeeds with 1, while the walk fails, with or without pairs to build.
TEST(DesignerRegistration, ARowOfAnUnknownTypeFailsTheWalk) {
    const REGENTRY table[] = {{DRE_REQUIRED_FEATURES, 8, nullptr, 0, nullptr},
                              {10, 0, nullptr, 0, nullptr},
                              {DRE_END, -1, nullptr, 0, nullptr}};
    ULONG count = 0;
    EXPECT_EQ(S_OK, CountDesignerRegEntries(&count, table));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(E_FAIL, ParseDesignerRegEntries(nullptr, 0, table));
    // A non-null start value shows that the builder clears the caller's pointer when it fails. The
    // value is no real address and must never be read or freed.
    RegMapEntry* list = reinterpret_cast<RegMapEntry*>(1);
    EXPECT_EQ(E_FAIL, BuildDesignerReplacementMap(true, &list, table));
    EXPECT_EQ(nullptr, list);
}

TEST(DesignerRegistration, TheWalkWritesNoPairBeyondItsBuffer) {
    const REGENTRY table[] = {{DRE_ITEM_COUNT, 1, nullptr, 0, nullptr},
                              {DRE_NAME_ID, 2, nullptr, 0, nullptr},
                              {DRE_END, -1, nullptr, 0, nullptr}};
    const wchar_t sentinel[] = L"untouched";
    // The walk is told of two entries, and the third is a guard behind them. The guard is compared
    // by address, so any write to its key shows, even one with equal text.
    RegMapEntry buffer[3] = {{nullptr, nullptr}, {nullptr, nullptr}, {sentinel, sentinel}};
    // Room for one pair and the end pair only.
    EXPECT_EQ(E_FAIL, ParseDesignerRegEntries(buffer, 2, table));
    EXPECT_EQ(sentinel, buffer[2].key);
    // The buffer lives on the stack, so its two entries are copied to a heap array that can be
    // handed to FreeReplacementMap. The copies take over the strings; the pointers left in buffer
    // dangle afterwards and must not be used.
    RegMapEntry* written = new RegMapEntry[2]{buffer[0], buffer[1]};
    FreeReplacementMap(written);  // frees the one pair that was written
    EXPECT_EQ(nullptr, written);
}

// Each output pointer is refused with E_POINTER, and so are a null key name and a null GUID.
TEST(DesignerRegistration, NullPointersAreRefused) {
    RegMapEntry pair = {nullptr, nullptr};
    EXPECT_EQ(E_POINTER, CountDesignerRegEntries(nullptr));
    EXPECT_EQ(E_POINTER, BuildDesignerReplacementMap(true, nullptr));
    EXPECT_EQ(E_POINTER, MakeNumberRegMapEntry(nullptr, "Key", 1));
    EXPECT_EQ(E_POINTER, MakeNumberRegMapEntry(&pair, nullptr, 1));
    EXPECT_EQ(E_POINTER, MakeGuidRegMapEntry(&pair, "Key", nullptr));
    // A refused call leaves the pair as it was, so there is nothing to free here.
    EXPECT_EQ(nullptr, pair.key);
    RegMapEntry* none = nullptr;
    // Freeing a null list is allowed and leaves the pointer null.
    FreeReplacementMap(none);
    EXPECT_EQ(nullptr, none);
}

// Runs the toolbox registration against a scratch classes root. Googletest builds a new fixture
// object for each test, so each one starts with its own root; the tests assert ok() before they
// register anything, as they go through HKEY_CLASSES_ROOT.
class DesignerToolbox : public testing::Test {
protected:
    // The braced GUID takes 38 characters and a terminator, so 40 are enough. The result is
    // CLSID\{2B1F5A10-7C3E-4D21-9A44-510E6D2C8B01}\DesignerToolbox.
    std::wstring ToolboxKey() const {
        wchar_t text[40];
        StringFromGUID2(kToolboxClsid, text, 40);
        return std::wstring(L"CLSID\\") + text + L"\\DesignerToolbox";
    }
    regtest::ScratchClassesRoot m_root{L"DesignerToolbox"};
};

TEST_F(DesignerToolbox, TheDataSourceTableWritesNoToolboxKey) {
    ASSERT_TRUE(m_root.ok());
    // RegisterDesignerToolbox takes no table: it works from the record the last walk left, so a
    // walk has to come first.
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0));
    EXPECT_EQ(S_OK, RegisterDesignerToolbox(true));
    HKEY clsid = nullptr;
    // Not even the parent key CLSID may appear, which also shows that the scratch root starts
    // without one.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &clsid));
}

TEST_F(DesignerToolbox, AHelpBlockIsWrittenOnRegistrationAndRemovedOnUnregistration) {
    ASSERT_TRUE(m_root.ok());
    const REGENTRY table[] = {{DRE_TOOLBOX_HELP, sizeof kHelpBlock, &kToolboxClsid, 0, kHelpBlock},
                              {DRE_END, -1, nullptr, 0, nullptr}};
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0, table));
    ASSERT_EQ(S_OK, RegisterDesignerToolbox(true));
    auto value = regtest::ReadValue(HKEY_CLASSES_ROOT, ToolboxKey(), L"HelpContextIDs");
    // Must stop the test when the value is missing, because the next lines dereference it.
    ASSERT_TRUE(value);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), value->type);
    EXPECT_EQ(std::vector<BYTE>(std::begin(kHelpBlock), std::end(kHelpBlock)), value->bytes);

    EXPECT_EQ(S_OK, RegisterDesignerToolbox(false));
    // Unregistration removes the whole key, not just the HelpContextIDs value.
    EXPECT_FALSE(regtest::KeyExists(HKEY_CLASSES_ROOT, ToolboxKey()));
    EXPECT_EQ(S_OK, RegisterDesignerToolbox(false));  // already gone
    // Walks the module's own table again, so that the record holds no help block or toolbox class
    // when later tests in this process use it.
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0));
}

// The walk accepts a help block without a class; only the registration fails, because the class
// GUID is part of the key's path.
TEST_F(DesignerToolbox, AHelpBlockWithoutAToolboxClassFails) {
    ASSERT_TRUE(m_root.ok());
    const REGENTRY table[] = {{DRE_TOOLBOX_HELP, sizeof kHelpBlock, nullptr, 0, kHelpBlock},
                              {DRE_END, -1, nullptr, 0, nullptr}};
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0, table));
    EXPECT_EQ(E_FAIL, RegisterDesignerToolbox(true));
    ASSERT_EQ(S_OK, ParseDesignerRegEntries(nullptr, 0));
}

}  // namespace
