// The outside interfaces as declared: each method at the host's or companion
// server's slot, each id as they publish it.
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "DriverInterfaces.h"
#include "HostInterfaces.h"
#include "InterfaceSlots.h"

namespace {

// StringFromGUID2 writes 38 characters, braces included, and a terminator, so 40 is enough for any
// id. It writes hex digits in upper case, which is why the expected texts below are in upper case
// too.
std::wstring Text(REFGUID guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

TEST(InterfaceDeclarations, EveryMethodSitsAtItsSlot) {
    // An empty table would let the loop below pass without checking a single method.
    ASSERT_GT(kInterfaceSlotCount, 0u);
    // EXPECT keeps the loop going after a mismatch, so one run names every method that has moved.
    for (size_t i = 0; i < kInterfaceSlotCount; ++i)
        EXPECT_EQ(kInterfaceSlots[i].expected, kInterfaceSlots[i].slot) << kInterfaceSlots[i].method;
}

TEST(InterfaceDeclarations, IdsAreThoseThePeersPublish) {
    // Two names may share one id: SID_IDEService and IID_IIDEService have the same text, while
    // SID_IDEService2 and SID_IDEService3 are ids of their own.
    const struct {
        const GUID* id;
        const wchar_t* text;
    } cases[] = {
        {&SID_IDEService, L"{46C878C0-B484-11D4-BB0C-0020AF36E641}"},
        {&IID_IIDEService, L"{46C878C0-B484-11D4-BB0C-0020AF36E641}"},
        {&IID_IIDEApplication, L"{F9ABB9C0-AA76-11D4-BB18-0020AF53FF43}"},
        {&IID_IIDEFrame, L"{87D4C329-AE3A-11D4-BB06-0020AF36E641}"},
        {&IID_IIDEServiceEx, L"{DFA21787-B491-11D4-BB0C-0020AF36E641}"},
        {&SID_IDEService2, L"{803490ED-AF24-11D4-BB07-0020AF36E641}"},
        {&SID_IDEService3, L"{A5546150-A4C7-11D4-BB01-0020AF36E641}"},
        {&SID_SCodeNavigate, L"{6D5140C4-7436-11CE-8034-00AA006009FA}"},
        {&SID_STrackSelection, L"{6D5140C5-7436-11CE-8034-00AA006009FA}"},
        {&SID_ListedHostService, L"{06D1E0A1-FC81-11D0-94DD-00A0C91110ED}"},
        {&CLSID_HostEditor, L"{F6EE34CE-9EA2-11D4-BAFD-0020AF36E641}"},
        {&IID_IHostEditor, L"{F6EE34CD-9EA2-11D4-BAFD-0020AF36E641}"},
        {&IID_IHostNotify, L"{16EF953A-92D9-11D5-BAD4-0002A555A627}"},
        {&IID_IDriverHost, L"{96B693C0-B22A-11D3-BABE-006097650FEB}"},
        {&IID_IIndexRegisters, L"{778514F2-C4CA-4FDC-9338-3095BB0AE2BA}"},
        {&IID_IDriverAddress, L"{F5AD11C1-3046-11D6-BAAD-00609763D82E}"},
        {&IID_IDriverAddressParser, L"{B08C94C6-C94E-4CE5-8F97-1030226D9C2A}"},
        {&IID_IDriverNameLookup, L"{FE05E260-9BF8-11D3-BAFA-006097650FEB}"},
        {&IID_IDriverOptions, L"{BE193730-D6D8-11D6-BD01-006008D0085F}"},
        {&IID_IDriverSettingsDialog, L"{F070C872-6BF7-488C-9C20-8C445998B313}"},
        {&IID_IDriverProjectPath, L"{EAF8F5CC-7F2F-4570-BBE7-D5E66D4925C5}"},
        {&IID_IDriverTargetSystem, L"{4BE0E976-569E-48F8-99ED-0A6369A2FFFE}"},
    };
    // Text returns a std::wstring, so the characters are compared and not the pointers.
    for (const auto& c : cases) EXPECT_EQ(c.text, Text(*c.id));
    // C++ callers reach them by type as well.
    EXPECT_TRUE(IsEqualIID(__uuidof(IDriverHost), IID_IDriverHost));
    // IID_ICodeNavigate has no row in the table above. This line shows that type and constant
    // agree, not which digits they have.
    EXPECT_TRUE(IsEqualIID(__uuidof(ICodeNavigate), IID_ICodeNavigate));
}

}  // namespace
