// Addresses through the loaded driver: its parser normalises, indexes and types
// them, its lookup and symbol check judge what the parser refuses, and its
// address interface steps them on. Without a driver everything is accepted as it is.
#include "BulkArrays.h"
#include "CompanionFixture.h"

using platform::Bstr;
using platform::ComPtr;

namespace datasourcetest {
namespace {

using Lines = std::vector<std::wstring>;

// The outcome of one ValidateIO call. A null BSTR and an empty one both end up as L"" in text, so
// textNull keeps them apart: a refused address must give null, while the valid empty address must
// give an empty string.
struct Validated {
    HRESULT hr;
    bool valid;
    std::wstring text;
    bool textNull;
};

class DriverAddress : public CompanionFixture {
protected:
    // Both outs start with values that a refusal has to overwrite: valid is TRUE and text is a
    // real string. A ValidateIO that returned without writing would therefore show up as a valid
    // address with the wrong text.
    Validated Validate(const std::wstring& address) {
        BSTR text = SysAllocString(L"stale");
        VARIANT_BOOL valid = VARIANT_TRUE;
        // A braced initialiser is evaluated from left to right, so ValidateIO has run before valid
        // and text are read. The same values passed as ordinary function arguments would have no
        // such order.
        Validated result{dataSource->ValidateIO(Bstr(address).get(), &text, &valid), valid == VARIANT_TRUE,
                         text ? text : L"", text == nullptr};
        // VARIANT_TRUE is -1, so a plain 1 would count as false in the comparison above. This
        // check makes such a value fail here instead of passing for a refusal.
        EXPECT_TRUE(valid == VARIANT_TRUE || valid == VARIANT_FALSE);
        SysFreeString(text);
        return result;
    }
    // Holds no HRESULT, because Step itself expects S_OK in each case: a step that the driver
    // refuses is reported through succeeded, not through the return value.
    struct Stepped {
        bool succeeded;
        std::wstring next;
        ULONG previousHandle;
    };
    // The fixed 0 between size and count is the address type, which OpenAddress logs as type=0.
    // The handle starts at 77 and succeeded at TRUE, so the zeros and FALSE that tests look for
    // must have been written by the call.
    Stepped Step(const wchar_t* address, short size, short count) {
        ULONG previous = 77;
        Bstr next;
        VARIANT_BOOL succeeded = VARIANT_TRUE;
        EXPECT_EQ(S_OK, dataSource->AddAddress(Bstr(address).get(), size, 0, count, &previous, next.put(), &succeeded));
        return {succeeded == VARIANT_TRUE, next.str(), previous};
    }
};

TEST_F(DriverAddress, WithoutADriverEveryAddressIsValidAsItIsAndNothingParsesOrSteps) {
    // The order matters: the connection made in the second pass is not undone, so the unconnected
    // state has to be tested first.
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected, no driver loaded" : "not connected");
        if (connected) ConnectCompanion();
        const Validated validated = Validate(L"whatever[1]");
        EXPECT_EQ(S_OK, validated.hr);
        EXPECT_TRUE(validated.valid);
        EXPECT_EQ(L"whatever[1]", validated.text);
        // Starting from DT_REAL8 and TRUE, the checks below pass only if the call writes
        // DT_DEFAULT and FALSE even though it has no driver to ask.
        RYDATATYPE type = DT_REAL8;
        VARIANT_BOOL succeeded = VARIANT_TRUE;
        EXPECT_EQ(S_OK, dataSource->GetDefaultDataType(Bstr(L"D1").get(), &type, &succeeded));
        EXPECT_EQ(VARIANT_FALSE, succeeded);
        EXPECT_EQ(DT_DEFAULT, type);
        // The call still returns S_OK and clears the handle from 77 to 0; what tells the caller
        // that no step took place is the flag.
        const Stepped stepped = Step(L"D1", 1, 1);
        EXPECT_FALSE(stepped.succeeded);
        EXPECT_EQ(0u, stepped.previousHandle);
    }
}

TEST_F(DriverAddress, TheParserNormalisesWithIndexZeroInASeparateBuffer) {
    ConnectWithDriver();
    // The leading zeros and the lower case letter are there to be normalised: a result of D7 can
    // only be the parser's text, not the input handed back.
    const Validated validated = Validate(L"d007");
    EXPECT_TRUE(validated.valid);
    EXPECT_EQ(L"D7", validated.text);
    // One validation takes three parser calls in this order: the text is parsed, index 0 is
    // applied to the normalised text, and the parsed information is then read through a handle.
    const Lines calls = Calls(L"IDriverAddressParser::");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(L"IDriverAddressParser::ParseText address=\"d007\" size=256 driver=RYDemo.Demo", calls[0]);
    EXPECT_EQ(L"IDriverAddressParser::ApplyIndex text=\"D7\" reserved=0 index=0 separate=1 driver=RYDemo.Demo",
              calls[1]);
    // Only the beginning of the line is compared, because the handle after it is not a value the
    // test can know.
    EXPECT_EQ(0u, calls[2].find(L"IDriverAddressParser::GetParsedInfo handle="));
}

TEST_F(DriverAddress, TheDriversTypeCodesMapToDataTypes) {
    ConnectWithDriver();
    // X1 and Z1 show that success and a known type are separate answers: both addresses parse, so
    // the flag is TRUE, but their type codes map to nothing more specific than DT_DEFAULT.
    const std::pair<const wchar_t*, RYDATATYPE> cases[] = {
        {L"M1", DT_BIT},      {L"D1", DT_INTEGER2}, {L"U1", DT_INTEGER2}, {L"L1", DT_INTEGER4}, {L"F1", DT_REAL4},
        {L"G1", DT_REAL8},    {L"S1", DT_STRING},   {L"X1", DT_DEFAULT},  {L"Z1", DT_DEFAULT},
    };
    for (const auto& [address, expected] : cases) {
        SCOPED_TRACE(std::string(address, address + wcslen(address)));
        // No case expects DT_BOOLEAN and each expects TRUE, so both outs start with a value that
        // would fail if it were left in place.
        RYDATATYPE type = DT_BOOLEAN;
        VARIANT_BOOL succeeded = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dataSource->GetDefaultDataType(Bstr(address).get(), &type, &succeeded));
        EXPECT_EQ(VARIANT_TRUE, succeeded);
        EXPECT_EQ(expected, type);
    }
    RYDATATYPE type = DT_BOOLEAN;
    VARIANT_BOOL succeeded = VARIANT_TRUE;
    // Here the flag starts as TRUE, the reverse of the loop. DT_DEFAULT alone could not tell this
    // refusal from the X1 case above, so callers have to look at the flag.
    EXPECT_EQ(S_OK, dataSource->GetDefaultDataType(Bstr(L"Tank.Level").get(), &type, &succeeded));
    EXPECT_EQ(VARIANT_FALSE, succeeded) << "a symbol is no parsed address";
    EXPECT_EQ(DT_DEFAULT, type);
}

TEST_F(DriverAddress, WhatTheParserRefusesIsJudgedByTheLookupAndTheSymbolCheck) {
    ConnectWithDriver();
    // The symbol exists, but its lookup is set to answer S_FALSE. That is a success code to the
    // SUCCEEDED macro, so the Valve case fails if the lookup's result is tested with that macro
    // instead of against S_OK.
    ASSERT_EQ(S_OK, companion->DefineSymbol(L"Valve", L"D5", S_FALSE));
    struct Case {
        const wchar_t* address;
        bool valid;
        // Null means that ValidateIO must hand back a null BSTR, which is more than an empty text.
        const wchar_t* text;
    };
    // A symbol found by the lookup is replaced by the lookup's text, so Tank.Level becomes D100.
    // The @SystemVariable prefix is accepted unchanged, but only at the very start and in exactly
    // these letters: one character before it, or a lower case spelling, and the address is
    // refused.
    const Case cases[] = {
        {L"Tank.Level", true, L"D100"},
        {L"Motor[3].Speed", true, L"MotorBlock[3].Speed"},
        {L"@SystemVariable.Time", true, L"@SystemVariable.Time"},
        {L"@SystemVariable", true, L"@SystemVariable"},
        {L"x@SystemVariable.Time", false, nullptr},
        {L"@systemvariable.Time", false, nullptr},
        {L"", true, L""},
        {L"NoSuchSymbol", false, nullptr},
        {L"Valve", false, nullptr},  // a lookup that answers S_FALSE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address, c.address + wcslen(c.address)));
        const Validated validated = Validate(c.address);
        EXPECT_EQ(S_OK, validated.hr);
        EXPECT_EQ(c.valid, validated.valid);
        // The null check matters most for the empty address, whose expected L"" would also match a
        // null BSTR.
        if (c.text) {
            EXPECT_EQ(c.text, validated.text);
            EXPECT_FALSE(validated.textNull);
        } else {
            EXPECT_TRUE(validated.textNull);
        }
    }
    // The part up to and including the first "[" is the symbol; what follows stays.
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    // The result is not needed here, since the table has already checked it. The call is repeated
    // on a cleared log to see which symbol text the driver is given.
    Validate(L"Motor[3].Speed");
    // The lookup works in two steps that get the same symbol and the same size. The "3].Speed"
    // behind the bracket never reaches the driver and is put back afterwards, which gives
    // MotorBlock[3].Speed.
    EXPECT_EQ((Lines{L"IDriverNameLookup::BeginLookup symbol=\"Motor[\" size=50 driver=RYDemo.Demo",
                     L"IDriverNameLookup::EndLookup symbol=\"Motor[\" size=50 driver=RYDemo.Demo"}),
              Calls(L"IDriverNameLookup::"));
    // The symbol check is asked about the same cut text as the lookup, so a driver must recognise
    // "Motor[" with its bracket in both places.
    EXPECT_EQ(Lines{L"IDriverAddress::CheckSymbol symbol=\"Motor[\" driver=RYDemo.Demo"},
              Calls(L"IDriverAddress::CheckSymbol"));
    // A lookup that fails on its second step refuses the address.
    ASSERT_EQ(S_OK, companion->FailCall(L"IDriverNameLookup::EndLookup", E_FAIL, 1));
    // Tank.Level was valid in the table above, so the refusal comes from the failing EndLookup
    // alone; a successful BeginLookup is not enough.
    EXPECT_FALSE(Validate(L"Tank.Level").valid);
}

TEST_F(DriverAddress, ADriverWithoutSomeInterfacesJudgesWithThoseItHas) {
    struct Case {
        const char* what;
        DWORD interfaces;
        const wchar_t* address;
        bool valid;
        const wchar_t* text;
    };
    // Each case takes interfaces away from the full set with & ~, so the driver keeps everything
    // that its case does not name.
    const DWORD all = COMPANION_DRIVER_ALL;
    // An address is refused only when something is left to judge it. "Nothing" fails while the
    // symbol check is there and passes once both judges are gone. Likewise d007 is refused as an
    // unknown symbol without the parser, but accepted with no interface at all. Tank.Level keeps
    // its own text in both cases that accept it, because D100 needs the complete lookup.
    const Case cases[] = {
        {"no lookup: the symbol check alone", all & ~COMPANION_DRIVER_NAMELOOKUP, L"Tank.Level", true, L"Tank.Level"},
        {"no lookup: an unknown symbol", all & ~COMPANION_DRIVER_NAMELOOKUP, L"Nothing", false, nullptr},
        {"no address interface: the lookup begins only", all & ~COMPANION_DRIVER_ADDRESS, L"Tank.Level", true,
         L"Tank.Level"},
        {"neither: accepted as it is", all & ~(COMPANION_DRIVER_ADDRESS | COMPANION_DRIVER_NAMELOOKUP), L"Nothing",
         true, L"Nothing"},
        {"no parser: an address is a symbol", all & ~COMPANION_DRIVER_PARSER, L"d007", false, nullptr},
        {"no interface at all", 0, L"d007", true, L"d007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Connecting is part of each pass because the Reset at the end of the pass before clears
        // the companion. The interfaces are taken away after the driver is loaded, so the data
        // source has to go by what the driver offers at the time of the call.
        ConnectWithDriver();
        ASSERT_EQ(S_OK, companion->SetDriverInterfaces(L"RYDemo.Demo", c.interfaces));
        const Validated validated = Validate(c.address);
        EXPECT_EQ(c.valid, validated.valid);
        // For refused addresses only the flag is checked here; that their text is null is covered
        // by the test before.
        if (c.text) {
            EXPECT_EQ(c.text, validated.text);
        }
        ASSERT_EQ(S_OK, companion->Reset());
    }
}

TEST_F(DriverAddress, TextTheCodePageCannotCarryIsRefusedAndTheParsersOutputIsBounded) {
    ConnectWithDriver();
    // A symbol the lookup would take, but the parser would have seen another text.
    const std::wstring foreign = L"Pump\u4E00";
    ASSERT_EQ(S_OK, companion->DefineSymbol(foreign.c_str(), L"D9", S_OK));
    EXPECT_FALSE(Validate(foreign).valid);
    // The length is given because a plain literal would end at the NUL and leave "D1", which is a
    // valid address. With it the string holds five characters: D, 1, NUL, D, 2.
    EXPECT_FALSE(Validate(std::wstring(L"D1\0D2", 5)).valid) << "an embedded NUL";
    // Both texts are turned away before the parser is called. A parser reading up to the NUL would
    // have seen just D1 and accepted an address that the caller did not write.
    EXPECT_EQ(Lines{}, Calls(L"IDriverAddressParser::ParseText"));

    // A parser that leaves no NUL in its buffer: read up to the buffer's end only.
    ASSERT_EQ(S_OK, companion->SetOption(L"ParserFillsOutput", platform::Variant(true)));
    const Validated filled = Validate(L"D1");
    EXPECT_TRUE(filled.valid);
    // ParseText is told a size of 256, and 255 characters come back: the last position is kept for
    // the terminator, even if the parser wrote something else there.
    EXPECT_EQ(std::wstring(255, L'A'), filled.text);
}

TEST_F(DriverAddress, TheCollectionIndexesAddressesThroughTheDriver) {
    ConnectWithDriver();
    // The server is given D10 and not D7, so the item below can only match if its index is
    // applied.
    ASSERT_EQ(S_OK, control->DefineItem(L"D10", VT_I2, OPC_READABLE | OPC_WRITEABLE));
    ComPtr<IRyDataItem> item;
    // The driver works out the index: d007 is normalised to D7, and index 3 moves it to D10, which
    // the item then reports as its ItemID.
    ASSERT_EQ(S_OK, items->Add(Bstr(L"Indexed").get(), Bstr(L"d007").get(), 3, item.put()));
    Bstr itemId;
    ASSERT_EQ(S_OK, item->get_ItemID(itemId.put()));
    EXPECT_EQ(L"D10", itemId.str());
    EXPECT_EQ(1u, Calls(L"IDriverAddressParser::ApplyIndex text=\"D7\" reserved=0 index=3").size());
}

TEST_F(DriverAddress, AddDataItemsIndexesItsAddressesThroughTheDriver) {
    ConnectWithDriver();
    // The data source is active before the items are added, so the server's log can show the
    // AddItems call that the bulk add leads to.
    ASSERT_EQ(S_OK, dataSource->put_Active(VARIANT_TRUE));
    for (const wchar_t* id : {L"D10", L"D5"})
        ASSERT_EQ(S_OK, control->DefineItem(id, VT_I4, OPC_READABLE | OPC_WRITEABLE));
    ASSERT_EQ(S_OK, control->ClearCallLog());

    // The driver's notation with an index ("d007" is D7, and 3 on is D10), an
    // address without one (handed on as it is), and an index the driver cannot
    // apply: that position is left without an ItemID, so nothing binds it.
    using platform::Variant;
    // The arrays are parallel: position 0 in each of them describes "Indexed", position 1 "Plain"
    // and position 2 "Unparsed". All of them need three elements, also where the values are the
    // same.
    Variant names = ArrayOf(VT_BSTR, {Variant(L"Indexed"), Variant(L"Plain"), Variant(L"Unparsed")});
    Variant itemIds = ArrayOf(VT_BSTR, {Variant(L"d007"), Variant(L"D5"), Variant(L"??")});
    Variant indexes = ArrayOf(VT_I4, {Variant(3L), Variant(0L), Variant(2L)});
    Variant rates = ArrayOf(VT_I4, {Variant(100L), Variant(100L), Variant(100L)});
    Variant sizes = ArrayOf(VT_I4, {Variant(1L), Variant(1L), Variant(1L)});
    Variant types = ArrayOf(VT_I4, std::vector<Variant>(3, Variant(static_cast<LONG>(DT_INTEGER4))));
    Variant gains = ArrayOf(VT_R8, std::vector<Variant>(3, Variant(1.0)));
    Variant offsets = ArrayOf(VT_R8, std::vector<Variant>(3, Variant(0.0)));
    Variant cookies = ArrayOf(VT_I4, std::vector<Variant>(3, Variant(0L)));
    // The cookies go in as zeros and come back as server handles at the same positions, so a
    // caller can match each one to its item.
    ASSERT_EQ(S_OK, dataSource->AddDataItems(names, itemIds, indexes, rates, sizes, types, gains, offsets, &cookies));

    // The refused position stays in the result as 0 instead of being dropped, so the array still
    // has three elements although the collection below counts two items.
    const std::vector<LONG> added = LongsOf(cookies);
    ASSERT_EQ(3u, added.size());
    EXPECT_NE(0, added[0]);
    EXPECT_NE(0, added[1]);
    EXPECT_EQ(0, added[2]) << "no ItemID, no server handle";
    long count = 0;
    ASSERT_EQ(S_OK, items->get_Count(&count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(1u, Calls(L"IDriverAddressParser::ApplyIndex text=\"D7\" reserved=0 index=3").size());

    const std::vector<std::wstring> adds = Log(L"IOPCItemMgt::AddItems");
    // The two usable items share the rate 100, so they are expected together in a single server
    // call. The third, without an ItemID, does not hold them up.
    ASSERT_EQ(1u, adds.size()) << "one call for the rate";
    EXPECT_NE(std::wstring::npos, adds[0].find(L"D10"));
    EXPECT_NE(std::wstring::npos, adds[0].find(L"D5"));
    // The server must get the driver's finished address; the notation the host wrote is of no use
    // to it.
    EXPECT_EQ(std::wstring::npos, adds[0].find(L"d007"));

    // The indexed item is the server's D10: once active, its values arrive by its cookie.
    ASSERT_EQ(S_OK, dataSource->SetActive(added[0], ACTIVE_TRUE));
    ASSERT_EQ(S_OK, control->SetItemValue(L"D10", Variant(33L), OPC_QUALITY_GOOD));
    // The value comes in asynchronously, so the test pumps messages and asks again until 33 is
    // there. Each round reads into a fresh Variant, so no earlier answer can satisfy the check.
    EXPECT_TRUE(PumpUntil([&] {
        Variant value;
        return dataSource->GetValue(added[0], value.put()) == S_OK && LongOf(value) == 33;
    }));
}

TEST_F(DriverAddress, SteppingOpensStepsAndReleasesOneHandle) {
    ConnectWithDriver();
    // The step is size times count: 2 times 3 is 6, which leads from D7 to D13.
    const Stepped three = Step(L"D7", 2, 3);
    EXPECT_TRUE(three.succeeded);
    EXPECT_EQ(L"D13", three.next);
    EXPECT_EQ(0u, three.previousHandle) << "no handle is handed out";
    // The handle lives for one call only: opened, moved by the count, then released. The order is
    // checked because a handle released before the step could not be moved.
    const Lines calls = Calls(L"IDriverAddress::");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(0u, calls[0].find(L"IDriverAddress::OpenAddress address=\"D7\" type=0 size=2"));
    EXPECT_EQ(0u, calls[1].find(L"IDriverAddress::OffsetAddress handle="));
    EXPECT_NE(std::wstring::npos, calls[1].find(L"count=3"));
    EXPECT_EQ(0u, calls[2].find(L"IDriverAddress::ReleaseAddressHandle handle="));
    // The companion reports its state as text, hence the comparison with "0" as a string.
    EXPECT_EQ(L"0", CompanionState(L"OpenAddressHandles"));

    ULONG previous = 77;
    Bstr next;
    VARIANT_BOOL succeeded = VARIANT_FALSE;
    // The argument after the size is the type here and not a count, so the 2 does not multiply the
    // step: size 1 leads from D7 to D8.
    EXPECT_EQ(S_OK, dataSource->GetNextAddress(Bstr(L"D7").get(), 1, 2, &previous, next.put(), &succeeded));
    EXPECT_EQ(VARIANT_TRUE, succeeded);
    EXPECT_EQ(L"D8", next.str());

    // S_FALSE from the step: the address it wrote, but no success.
    ASSERT_EQ(S_OK, companion->SetOption(L"OffsetResult", platform::Variant(static_cast<long>(S_FALSE))));
    // The caller gets the address together with a FALSE flag, so a non-empty next address is no
    // proof of success.
    const Stepped partly = Step(L"D7", 1, 1);
    EXPECT_FALSE(partly.succeeded);
    EXPECT_EQ(L"D8", partly.next);
    // A failed step: no address; a rejected address: no step at all.
    ASSERT_EQ(S_OK, companion->FailCall(L"IDriverAddress::OffsetAddress", E_FAIL, 1));
    const Stepped failed = Step(L"D7", 1, 1);
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(L"", failed.next);
    ASSERT_EQ(S_OK, companion->ClearCallLog());
    // The log was cleared just before, so the one line expected below is this call's: when
    // OpenAddress refuses there is no handle, and so neither a step nor a release.
    const Stepped rejected = Step(L"??", 1, 1);
    EXPECT_FALSE(rejected.succeeded);
    EXPECT_EQ((Lines{L"IDriverAddress::OpenAddress address=\"??\" type=0 size=1 driver=RYDemo.Demo"}),
              Calls(L"IDriverAddress::"));
    // This also covers the failed step above: its handle had been opened, so it must be released
    // on the error path too.
    EXPECT_EQ(L"0", CompanionState(L"OpenAddressHandles"));
}

TEST_F(DriverAddress, NullOutPointersAreRefused) {
    ConnectWithDriver();
    BSTR text = nullptr;
    VARIANT_BOOL flag = VARIANT_FALSE;
    ULONG handle = 0;
    RYDATATYPE type = DT_DEFAULT;
    const Bstr address(L"D1");
    // Each call has one null pointer and is otherwise valid, so E_POINTER can only be due to that
    // argument.
    EXPECT_EQ(E_POINTER, dataSource->ValidateIO(address.get(), nullptr, &flag));
    EXPECT_EQ(E_POINTER, dataSource->ValidateIO(address.get(), &text, nullptr));
    EXPECT_EQ(E_POINTER, dataSource->GetDefaultDataType(address.get(), nullptr, &flag));
    EXPECT_EQ(E_POINTER, dataSource->GetDefaultDataType(address.get(), &type, nullptr));
    EXPECT_EQ(E_POINTER, dataSource->AddAddress(address.get(), 1, 0, 1, nullptr, &text, &flag));
    EXPECT_EQ(E_POINTER, dataSource->AddAddress(address.get(), 1, 0, 1, &handle, nullptr, &flag));
    EXPECT_EQ(E_POINTER, dataSource->GetNextAddress(address.get(), 1, 0, &handle, &text, nullptr));
    // The pointers are checked before the driver is asked. Otherwise an address could be opened
    // for a call that has nowhere to put its result.
    EXPECT_EQ(Lines{}, Calls(L"IDriverAddress::OpenAddress"));
}

}  // namespace
}  // namespace datasourcetest
