// The registrar's script language: structure, values, replacements and the
// scripts it refuses.
#include <gtest/gtest.h>

#include "platform/Registrar.h"

using platform::ParseRegistrarScript;
using platform::RegKeyMode;
using platform::RegMapEntry;
using platform::RegScript;
using platform::RegValue;

namespace {

// The module path handed to every parse; it replaces %MODULE% unless a pair of that name is given.
const std::wstring kModule = L"C:\\Program Files\\Ry\\RyDataSource.dll";

// Without pairs, %MODULE% is the only replacement a script can use.
HRESULT Parse(const wchar_t* text, RegScript& out, const RegMapEntry* pairs = nullptr) {
    return ParseRegistrarScript(text, pairs, kModule, out);
}

TEST(RegistrarParse, BuildsTheKeyTreeWithModifiersAndValues) {
    RegScript script;
    ASSERT_EQ(S_OK, Parse(LR"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {11D0AC6B-8A3B-49b5-998A-78BE293258E0} = s 'RyDataSource class'
        {
            'Instance CLSID' = s 'x'
            DesignerFeatures
            {
                val Required = d '8'
            }
            Delete Obsolete
        }
    }
}
HKCU { Software { val Flag = b '0A0bFF' } }
)",
                          script));
    // Roots come out in script order, each with a key list of its own.
    ASSERT_EQ(2u, script.roots.size());
    EXPECT_EQ(HKEY_CLASSES_ROOT, script.roots[0].root);
    EXPECT_EQ(HKEY_CURRENT_USER, script.roots[1].root);

    ASSERT_EQ(1u, script.roots[0].keys.size());
    const auto& clsid = script.roots[0].keys[0];
    EXPECT_EQ(L"CLSID", clsid.name);
    EXPECT_EQ(RegKeyMode::NoRemove, clsid.mode);
    // A key without an equals sign has no default value at all, which is different from an empty
    // one.
    EXPECT_FALSE(clsid.defaultValue);

    ASSERT_EQ(1u, clsid.subkeys.size());
    const auto& cls = clsid.subkeys[0];
    EXPECT_EQ(L"{11D0AC6B-8A3B-49b5-998A-78BE293258E0}", cls.name);  // braces inside a word are a name
    EXPECT_EQ(RegKeyMode::ForceRemove, cls.mode);
    // Has to hold before the value is read through the arrow below.
    ASSERT_TRUE(cls.defaultValue);
    EXPECT_EQ(RegValue::Kind::String, cls.defaultValue->kind);
    EXPECT_EQ(L"RyDataSource class", cls.defaultValue->text);

    // Subkeys keep script order, and the Delete entry is listed among them with its mode. Entries
    // written with val go into values instead, so DesignerFeatures has one value.
    ASSERT_EQ(3u, cls.subkeys.size());
    EXPECT_EQ(L"Instance CLSID", cls.subkeys[0].name);
    EXPECT_EQ(RegKeyMode::Plain, cls.subkeys[0].mode);
    const auto& features = cls.subkeys[1];
    EXPECT_EQ(L"DesignerFeatures", features.name);
    EXPECT_FALSE(features.defaultValue);
    ASSERT_EQ(1u, features.values.size());
    EXPECT_EQ(L"Required", features.values[0].name);
    EXPECT_EQ(RegValue::Kind::Dword, features.values[0].value.kind);
    EXPECT_EQ(8u, features.values[0].value.number);
    EXPECT_EQ(L"Obsolete", cls.subkeys[2].name);
    EXPECT_EQ(RegKeyMode::Delete, cls.subkeys[2].mode);

    // The one-line form of the script builds the same tree: root HKCU, key Software, value Flag.
    const auto& flag = script.roots[1].keys[0].values.at(0);
    EXPECT_EQ(RegValue::Kind::Binary, flag.value.kind);
    // Two hex digits make one byte and either case is accepted: 0A, 0b and FF give 10, 11 and 255.
    EXPECT_EQ((std::vector<BYTE>{0x0A, 0x0B, 0xFF}), flag.value.bytes);
}

TEST(RegistrarParse, AModifierWordWithoutANameAfterItIsTheKeyName) {
    RegScript script;
    // Delete is followed by an equals sign and NoRemove by a brace. Neither has a name after it,
    // so both words are taken as names and the keys stay Plain.
    ASSERT_EQ(S_OK, Parse(L"HKCR { Delete = s 'x' NoRemove { } }", script));
    const auto& keys = script.roots.at(0).keys;
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ(L"Delete", keys[0].name);
    EXPECT_EQ(RegKeyMode::Plain, keys[0].mode);
    EXPECT_EQ(L"NoRemove", keys[1].name);
    EXPECT_EQ(RegKeyMode::Plain, keys[1].mode);
}

TEST(RegistrarParse, ReplacesTokensCaseInsensitivelyAndSuppliesTheModulePath) {
    // Keys are given without percent signs, and a pair of nulls ends the array.
    const RegMapEntry pairs[] = {{L"InstanceClsid", L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}"},
                                 {L"RequiredDesignerFeatures", L"8"},
                                 {nullptr, nullptr}};
    RegScript script;
    // The tokens differ in case from the pair keys. Numbers are read after the replacement, so
    // '%requireddesignerfeatures%' becomes '8' and then 8.
    ASSERT_EQ(S_OK, Parse(LR"(HKCR { K = s '%INSTANCECLSID%' { val V = d '%requireddesignerfeatures%'
                              I = s '%MODULE%, 201' P = s '100%% sure' } })",
                          script, pairs));
    const auto& k = script.roots.at(0).keys.at(0);
    EXPECT_EQ(L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}", k.defaultValue->text);
    EXPECT_EQ(8u, k.values.at(0).value.number);
    // No pair is called MODULE here, so the path comes from kModule. The text after the token is
    // kept, which gives the path followed by ", 201".
    EXPECT_EQ(kModule + L", 201", k.subkeys.at(0).defaultValue->text);
    // A doubled percent sign stands for a single one and starts no token.
    EXPECT_EQ(L"100% sure", k.subkeys.at(1).defaultValue->text);
}

TEST(RegistrarParse, APairNamedModuleWinsOverTheModulePath) {
    // The pairs are searched before the module path is used, again without regard to case.
    const RegMapEntry pairs[] = {{L"Module", L"D:\\other.dll"}, {nullptr, nullptr}};
    RegScript script;
    ASSERT_EQ(S_OK, Parse(L"HKCR { K = s '%MODULE%' }", script, pairs));
    EXPECT_EQ(L"D:\\other.dll", script.roots.at(0).keys.at(0).defaultValue->text);
}

// A replacement is text, never structure: a module path with quotes and braces
// in it stays one value.
TEST(RegistrarParse, AReplacementCannotChangeTheScriptStructure) {
    // If tokens were replaced before the script is split into words, the quote after the O would
    // end the value and the brace behind it would close HKCR.
    const RegMapEntry pairs[] = {{L"MODULE", L"C:\\O'Brien } { = s 'x'\\a.dll"}, {nullptr, nullptr}};
    RegScript script;
    ASSERT_EQ(S_OK, Parse(L"HKCR { InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'both' } }", script, pairs));
    const auto& key = script.roots.at(0).keys.at(0);
    EXPECT_EQ(L"C:\\O'Brien } { = s 'x'\\a.dll", key.defaultValue->text);
    // ThreadingModel still belongs to InprocServer32, and the replaced text has added neither a
    // value nor a subkey.
    ASSERT_EQ(1u, key.values.size());
    EXPECT_TRUE(key.subkeys.empty());
}

TEST(RegistrarParse, QuotedStringsKeepSpacesAndDoubledQuotes) {
    RegScript script;
    // Inside quotes a doubled quote gives one quote character, and spaces and braces are plain
    // text.
    ASSERT_EQ(S_OK, Parse(L"HKCR { 'Implemented Categories' = s 'it''s {here}' }", script));
    const auto& key = script.roots.at(0).keys.at(0);
    EXPECT_EQ(L"Implemented Categories", key.name);
    EXPECT_EQ(L"it's {here}", key.defaultValue->text);
}

TEST(RegistrarParse, DwordValuesInDecimalHexAndNegative) {
    // The accepted range runs from -2147483648 to 4294967295. Negative numbers are stored as their
    // 32-bit pattern, so -1 and 4294967295 give the same DWORD. 132096 and 0x20400 are the same
    // number in two notations.
    const struct {
        const wchar_t* text;
        DWORD expected;
    } cases[] = {{L"8", 8}, {L"132096", 132096}, {L"0x20400", 0x20400}, {L"0XffFFffFF", 0xFFFFFFFF},
                 {L"4294967295", 0xFFFFFFFF}, {L"-1", 0xFFFFFFFF}, {L"-2147483648", 0x80000000}, {L"0", 0}};
    for (const auto& c : cases) {
        // The number is put in quotes because the script language takes DWORD values as quoted
        // text.
        std::wstring text = std::wstring(L"HKCR { K { val V = d '") + c.text + L"' } }";
        RegScript script;
        ASSERT_EQ(S_OK, Parse(text.c_str(), script)) << c.text;
        EXPECT_EQ(c.expected, script.roots.at(0).keys.at(0).values.at(0).value.number) << c.text;
    }
}

TEST(RegistrarParse, RefusesMalformedScripts) {
    // The number cases sit just outside the accepted range: 4294967296 is one too high,
    // -2147483649 one too low, and 0x123456789 needs more than 32 bits. An empty DWORD is refused
    // as well and does not become 0.
    const wchar_t* cases[] = {
        L"HKCR { K = s 'unterminated }",
        L"HKXX { K }",                              // unknown root
        L"{ K }",                                   // no root
        L"HKCR { K { val V = s 'x' }",              // missing brace
        L"HKCR { K } }",
        L"HKCR K",
        L"HKCR { K = s '%NOSUCHKEY%' }",            // no pair for it
        L"HKCR { K = s '%MODULE' }",                // unterminated replacement
        L"HKCR { K = d 'eight' }",
        L"HKCR { K = d '4294967296' }",
        L"HKCR { K = d '-2147483649' }",
        L"HKCR { K = d '0x123456789' }",
        L"HKCR { K = d '' }",
        L"HKCR { K = b 'ABC' }",                    // odd number of digits
        L"HKCR { K = b 'XY' }",
        L"HKCR { K = m 'multi' }",                  // unsupported type
        L"HKCR { K = s }",
        L"HKCR { K = }",
        L"HKCR { '' = s 'x' }",                     // empty key name would be the parent
        L"HKCR { 'A\\B' }",                         // nested path in one name
        L"HKCR { val V = s 'x' }",                  // a value needs a key
        L"HKCR { K { val = s 'x' } }",
        L"HKCR { K { val '' = s 'x' } }",
        L"HKCR { K { val V s 'x' } }",
    };
    for (const wchar_t* text : cases) {
        // A new RegScript for each case keeps the remains of one failed parse out of the next.
        RegScript script;
        // Every kind of mistake gives the same code, so the printed script text is what tells
        // failed cases apart.
        EXPECT_EQ(platform::kRegistrarSyntaxError, Parse(text, script)) << text;
    }
}

TEST(RegistrarParse, RefusesNestingBeyondItsDepthLimit) {
    // Both scripts have balanced braces and differ only in depth, so depth alone can be what is
    // refused. 40 nested keys must fail and 30 must pass; the exact limit between them is left
    // open.
    std::wstring deep = L"HKCR {";
    for (int i = 0; i < 40; ++i) deep += L" K {";
    for (int i = 0; i < 40; ++i) deep += L" }";
    deep += L" }";
    RegScript script;
    EXPECT_EQ(platform::kRegistrarSyntaxError, Parse(deep.c_str(), script));

    std::wstring fine = L"HKCR {";
    for (int i = 0; i < 30; ++i) fine += L" K {";
    for (int i = 0; i < 30; ++i) fine += L" }";
    fine += L" }";
    // The same RegScript is passed again after the failed parse, and only the result code is
    // checked.
    EXPECT_EQ(S_OK, Parse(fine.c_str(), script));
}

TEST(RegistrarParse, AnEmptyScriptHasNoRoots) {
    RegScript script;
    // Blanks, tabs and line ends alone are a valid script, not a syntax error.
    ASSERT_EQ(S_OK, Parse(L"  \r\n\t ", script));
    EXPECT_TRUE(script.roots.empty());
}

}  // namespace
