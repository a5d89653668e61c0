/*
 * Holds the registry content expected of each registration script as a table, and checks a
 * registry root against it. The rows carry a script number, and both check functions pick out
 * those of the script they are given: one compares keys and values after registration, the other
 * makes sure that the script's top keys are gone after unregistration. ServedScripts tells a
 * caller which scripts this build can be asked about. The checks only read the registry and report
 * through non-fatal expectations, so one run lists every row that differs. A change to what a
 * script writes needs the matching change in the tables here.
 */
#include "ExpectedRegistry.h"

#include <gtest/gtest.h>

#include "RegistryTestSupport.h"

namespace regtest {

namespace {

// Chooses how a row is compared and which of its fields count: text for String and Module, number
// for Dword, neither for Key.
enum class Kind {
    Key,     // the key exists and has no default value
    String,  // REG_SZ text
    Module,  // REG_SZ: the module's path followed by text
    Dword,
};

struct Row {
    int script;
    const wchar_t* key;
    const wchar_t* name;  // null: the default value
    Kind kind;
    // Null for Key and Dword rows, which never read it. String and Module rows need a non-null
    // text; an empty one in a Module row means the path alone.
    const wchar_t* text;
    DWORD number;
};

// These are macros, not constants, so that the compiler can join them with a subkey literal, as in
// DS L"\\TypeLib". The mixed case of the GUIDs does no harm in key names, which the registry
// compares without regard to case.
#define DS L"CLSID\\{11D0AC6B-8A3B-49b5-998A-78BE293258E0}"
#define DS2 L"CLSID\\{C4EDD7E4-10D5-48d7-B98F-97E4928A3E64}"
#define ITEM L"CLSID\\{754FC16A-2665-40da-91AF-5DC0E2B38602}"
#define ITEMS L"CLSID\\{9F43F1C6-180B-4d3c-A184-C1DBD2E0548F}"
// Used as the text of values, not as a key, so here the case of the letters counts.
#define LIBID L"{1D363E47-8466-11D7-BB97-0002A555A627}"

// Values are compared exactly, case included. That is why the "Instance CLSID" text has 49B5 where
// the CLSID values have 49b5: it is the upper-case form that the designer registration table
// yields as its InstanceClsid pair. The "Required" number 8 and the 132096 under DS MiscStatus\1
// equal pairs of that table too, so a change there must be repeated here. Script 101 covers two
// classes, DS and DS2, which share their ProgIDs.
const Row kRows[] = {
    {101, L"Quarvix.RyDataSource.1", nullptr, Kind::String, L"RyDataSource class", 0},
    {101, L"Quarvix.RyDataSource.1\\CLSID", nullptr, Kind::String, L"{11D0AC6B-8A3B-49b5-998A-78BE293258E0}", 0},
    {101, L"Quarvix.RyDataSource", nullptr, Kind::String, L"RyDataSource class", 0},
    // Script hosts find the class of a version-independent ProgID only under its CLSID key.
    {101, L"Quarvix.RyDataSource\\CLSID", nullptr, Kind::String, L"{11D0AC6B-8A3B-49b5-998A-78BE293258E0}", 0},
    {101, L"Quarvix.RyDataSource\\CurVer", nullptr, Kind::String, L"Quarvix.RyDataSource.1", 0},
    {101, DS, nullptr, Kind::String, L"RyDataSource class", 0},
    {101, DS L"\\Instance CLSID", nullptr, Kind::String, L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}", 0},
    {101, DS L"\\DesignerFeatures", nullptr, Kind::Key, nullptr, 0},
    {101, DS L"\\DesignerFeatures", L"Required", Kind::Dword, nullptr, 8},
    {101, DS L"\\MiscStatus", nullptr, Kind::String, L"0", 0},
    {101, DS L"\\MiscStatus\\1", nullptr, Kind::String, L"132096", 0},
    {101, DS L"\\TypeLib", nullptr, Kind::String, LIBID, 0},
    {101, DS L"\\Implemented Categories", nullptr, Kind::Key, nullptr, 0},
    {101, DS L"\\Implemented Categories\\{4EB304D0-7555-11cf-A0C2-00AA0062BE57}", nullptr, Kind::Key, nullptr, 0},
    {101, DS L"\\ProgID", nullptr, Kind::String, L"Quarvix.RyDataSource.1", 0},
    {101, DS L"\\UserName", nullptr, Kind::String, L"Controller", 0},
    {101, DS L"\\DisplayName", nullptr, Kind::String, L"Controller", 0},
    {101, DS L"\\FolderName", nullptr, Kind::String, L"Controllers", 0},
    {101, DS L"\\VersionIndependentProgID", nullptr, Kind::String, L"Quarvix.RyDataSource", 0},
    {101, DS L"\\InprocServer32", nullptr, Kind::Module, L"", 0},
    {101, DS L"\\InprocServer32", L"ThreadingModel", Kind::String, L"both", 0},
    {101, DS L"\\ToolboxBitmap32", nullptr, Kind::Module, L", 201", 0},
    {101, DS L"\\DefaultIcon", nullptr, Kind::Module, L", -206", 0},
    {101, DS L"\\Version", nullptr, Kind::String, L"1.0", 0},
    {101, DS2, nullptr, Kind::String, L"RyDataSource class", 0},
    {101, DS2 L"\\ProgID", nullptr, Kind::String, L"Quarvix.RyDataSource.1", 0},
    {101, DS2 L"\\VersionIndependentProgID", nullptr, Kind::String, L"Quarvix.RyDataSource", 0},
    {101, DS2 L"\\Programmable", nullptr, Kind::Key, nullptr, 0},
    {101, DS2 L"\\InprocServer32", nullptr, Kind::Module, L"", 0},
    {101, DS2 L"\\InprocServer32", L"ThreadingModel", Kind::String, L"both", 0},
    {101, DS2 L"\\ToolboxBitmap32", nullptr, Kind::Module, L", 202", 0},
    {101, DS2 L"\\MiscStatus", nullptr, Kind::String, L"0", 0},
    {101, DS2 L"\\MiscStatus\\1", nullptr, Kind::String, L"132096", 0},
    {101, DS2 L"\\TypeLib", nullptr, Kind::String, LIBID, 0},
    {101, DS2 L"\\Version", nullptr, Kind::String, L"1.0", 0},

    {107, L"Quarvix.RyDataItem.1", nullptr, Kind::String, L"RyDataItem Class", 0},
    {107, L"Quarvix.RyDataItem.1\\CLSID", nullptr, Kind::String, L"{754FC16A-2665-40da-91AF-5DC0E2B38602}", 0},
    {107, L"Quarvix.RyDataItem", nullptr, Kind::String, L"RyDataItem Class", 0},
    {107, L"Quarvix.RyDataItem\\CLSID", nullptr, Kind::String, L"{754FC16A-2665-40da-91AF-5DC0E2B38602}", 0},
    {107, L"Quarvix.RyDataItem\\CurVer", nullptr, Kind::String, L"Quarvix.RyDataItem.1", 0},
    {107, ITEM, nullptr, Kind::String, L"RyDataItem Class", 0},
    {107, ITEM L"\\ProgID", nullptr, Kind::String, L"Quarvix.RyDataItem.1", 0},
    {107, ITEM L"\\VersionIndependentProgID", nullptr, Kind::String, L"Quarvix.RyDataItem", 0},
    {107, ITEM L"\\Programmable", nullptr, Kind::Key, nullptr, 0},
    {107, ITEM L"\\InprocServer32", nullptr, Kind::Module, L"", 0},
    {107, ITEM L"\\InprocServer32", L"ThreadingModel", Kind::String, L"Apartment", 0},
    {107, ITEM L"\\ToolboxBitmap32", nullptr, Kind::Module, L", 301", 0},
    {107, ITEM L"\\TypeLib", nullptr, Kind::String, LIBID, 0},

    {108, L"Quarvix.RyDataitems.1", nullptr, Kind::String, L"RyDataitems Class", 0},
    {108, L"Quarvix.RyDataitems.1\\CLSID", nullptr, Kind::String, L"{9F43F1C6-180B-4d3c-A184-C1DBD2E0548F}", 0},
    {108, L"Quarvix.RyDataitems", nullptr, Kind::String, L"RyDataitems Class", 0},
    {108, L"Quarvix.RyDataitems\\CLSID", nullptr, Kind::String, L"{9F43F1C6-180B-4d3c-A184-C1DBD2E0548F}", 0},
    {108, L"Quarvix.RyDataitems\\CurVer", nullptr, Kind::String, L"Quarvix.RyDataitems.1", 0},
    {108, ITEMS, nullptr, Kind::String, L"RyDataitems Class", 0},
    {108, ITEMS L"\\ProgID", nullptr, Kind::String, L"Quarvix.RyDataitems.1", 0},
    {108, ITEMS L"\\VersionIndependentProgID", nullptr, Kind::String, L"Quarvix.RyDataitems", 0},
    {108, ITEMS L"\\Programmable", nullptr, Kind::Key, nullptr, 0},
    {108, ITEMS L"\\InprocServer32", nullptr, Kind::Module, L"", 0},
    {108, ITEMS L"\\InprocServer32", L"ThreadingModel", Kind::String, L"Apartment", 0},
    {108, ITEMS L"\\TypeLib", nullptr, Kind::String, LIBID, 0},
};

// Keys that unregistration removes with their trees; CLSID itself is never removed.
const struct {
    int script;
    const wchar_t* key;
} kRemoved[] = {
    {101, L"Quarvix.RyDataSource.1"}, {101, L"Quarvix.RyDataSource"}, {101, DS}, {101, DS2},
    {107, L"Quarvix.RyDataItem.1"},   {107, L"Quarvix.RyDataItem"},   {107, ITEM},
    {108, L"Quarvix.RyDataitems.1"},  {108, L"Quarvix.RyDataitems"},  {108, ITEMS},
};

}  // namespace

// Decided at compile time: a script is listed only if the header of its class's factory is found
// on the include path. The list can therefore be shorter than the tables below cover, or empty,
// and a caller's loop over it then checks nothing.
std::vector<int> ServedScripts() {
    std::vector<int> scripts;
#if __has_include("datasource/DataSourceFactory.h")
    scripts.push_back(kDataSourceScript);
#endif
#if __has_include("dataitems/DataItemFactory.h")
    scripts.push_back(kDataItemScript);
#endif
#if __has_include("dataitems/DataItemsFactory.h")
    scripts.push_back(kDataItemsScript);
#endif
    return scripts;
}

// Checks all rows of one script under root. modulePath must be spelled exactly as the registration
// wrote it, since Module rows compare the full text.
void ExpectScriptRegistered(HKEY root, int script, const std::wstring& modulePath) {
    // Counts the rows that matched, so that a script number without any rows fails at the end
    // instead of passing with nothing checked.
    int rows = 0;
    for (const Row& row : kRows) {
        if (row.script != script) continue;
        ++rows;
        // Names key and value in a failure message, for example "CLSID\{...}\InprocServer32
        // [ThreadingModel]". It goes through PrintToString because a wide string cannot be
        // streamed into a message directly.
        std::wstring where = std::wstring(row.key) + L" [" + (row.name ? row.name : L"(default)") + L"]";
        switch (row.kind) {
        case Kind::Key:
            // Existence is checked on its own, because a missing key has no default value either
            // and would satisfy the second expectation alone.
            EXPECT_TRUE(KeyExists(root, row.key)) << "script " << script << ": " << testing::PrintToString(where);
            EXPECT_FALSE(ReadValue(root, row.key, nullptr)) << testing::PrintToString(where);
            break;
        case Kind::String:
            EXPECT_EQ(std::wstring(row.text), ReadString(root, row.key, row.name)) << testing::PrintToString(where);
            break;
        case Kind::Module:
            // With the module at C:\m.dll, the text ", 201" expects "C:\m.dll, 201".
            EXPECT_EQ(modulePath + row.text, ReadString(root, row.key, row.name)) << testing::PrintToString(where);
            break;
        case Kind::Dword:
            EXPECT_EQ(row.number, ReadDword(root, row.key, row.name)) << testing::PrintToString(where);
            break;
        }
    }
    EXPECT_GT(rows, 0) << "no rows for script " << script;
}

// Looks only at the top keys: a registry key cannot outlive its parent, so their absence covers
// all subkeys.
void ExpectScriptRemoved(HKEY root, int script) {
    for (const auto& removed : kRemoved) {
        if (removed.script == script) {
            EXPECT_FALSE(KeyExists(root, removed.key)) << testing::PrintToString(std::wstring(removed.key));
        }
    }
    // Guards against an unregistration that deletes too much, as CLSID is shared by all classes.
    // The key must therefore exist in root before the unregistration, or this fails for a script
    // that removed just its own keys.
    EXPECT_TRUE(KeyExists(root, L"CLSID"));
}

}  // namespace regtest
