// Dynamic class information, as a host sees it through IProvideDynamicClassInfo
// and IDispatch on a designer object built on RyDataSource2's RYDataSource.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestDesigner.h"
#include "TypeInfoTestSupport.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using typeinfo_test::AsTypeInfo;
using typeinfo_test::CreateTestDesigner;
using typeinfo_test::ImplementedType;
using typeinfo_test::TestDesignerObject;

namespace {

// Checks the type information that a designer object builds at run time, both as a host reads it
// through GetDynamicClassInfo and as a late-bound caller uses it through GetIDsOfNames and Invoke.
// The built coclass lists the default dispinterface at index 0 and the event interface at index 1,
// and the tests read members back through these after adding or removing them. The fixture gives
// each test its own designer object and three interface pointers to it. The free helpers turn null
// pointers and failed lookups into plain values such as a zero GUID, MEMBERID_NIL or 0, which a
// test can compare directly.
constexpr int kDefault = DynamicClassInfoBase::kDefaultInterface;
constexpr int kSource = DynamicClassInfoBase::kSourceInterface;
// The dispatch view of a dual interface lists the three IUnknown and four IDispatch functions
// first, 3 + 4 = 7, so the interface's own members start at index 7.
constexpr UINT kInheritedDualFunctions = 7;
// Removal and FindInvokeKind are given only an id, so ids for run-time members must differ from
// each other and from those of the static members.
constexpr MEMBERID kTwiceId = 3000;
constexpr MEMBERID kNoteId = 3100;
constexpr MEMBERID kActiveId = 2;  // property get and put

// A null pointer or a failed call gives the all-zero GUID. The value is copied out before
// ReleaseTypeAttr because the attribute block belongs to the type information.
GUID GuidOf(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    GUID guid{};
    if (info && SUCCEEDED(info->GetTypeAttr(&attr))) {
        guid = attr->guid;
        info->ReleaseTypeAttr(attr);
    }
    return guid;
}

// Goes from the type to its containing library. The type's index comes back as well but is not
// used, and any failed step gives the all-zero GUID.
GUID LibraryGuidOf(ITypeInfo* info) {
    ComPtr<ITypeLib> library;
    UINT index = 0;
    GUID guid{};
    TLIBATTR* attr = nullptr;
    if (info && SUCCEEDED(info->GetContainingTypeLib(library.put(), &index)) && SUCCEEDED(library->GetLibAttr(&attr))) {
        guid = attr->guid;
        library->ReleaseTLibAttr(attr);
    }
    return guid;
}

// MEMBERID_NIL asks for the text of the type itself. A null pointer gives a marker instead of an
// empty string, so a test that expects empty documentation cannot pass because the type was not
// found.
std::wstring DocString(ITypeInfo* info, MEMBERID id) {
    Bstr doc;
    if (!info) return L"<no type>";
    info->GetDocumentation(id, nullptr, doc.put(), nullptr, nullptr);
    return doc.str();
}

// MEMBERID_NIL stands for a null pointer as well as for an unknown name, so a test for absence
// means something only when the pointer is known to be set.
MEMBERID IdOfName(ITypeInfo* info, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    MEMBERID id = MEMBERID_NIL;
    if (!info) return MEMBERID_NIL;
    return SUCCEEDED(info->GetIDsOfNames(names, 1, &id)) ? id : MEMBERID_NIL;
}

// Counts what the type attributes report, functions or variables, independently of the counters
// that the designer object offers.
UINT CountOf(ITypeInfo* info, bool functions) {
    TYPEATTR* attr = nullptr;
    if (!info || FAILED(info->GetTypeAttr(&attr))) return 0;
    UINT count = functions ? attr->cFuncs : attr->cVars;
    info->ReleaseTypeAttr(attr);
    return count;
}

int CountQQFiles() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path that already ends in a backslash, so the pattern can be appended
    // directly.
    std::wstring pattern = std::wstring(temp) + L"QQ*.tmp";
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    // FindFirstFileW has already delivered one match, so counting comes before the next search.
    // With two matching files the body runs twice and gives 2.
    do ++count;
    while (FindNextFileW(h, &found));
    FindClose(h);
    return count;
}

// Twice(value: long) -> long, made from nothing.
std::unique_ptr<CFuncDesc> TwiceFunction() {
    auto function = std::make_unique<CFuncDesc>();
    function->put_Name(L"Twice");
    function->put_MemberId(kTwiceId);
    // A dispinterface holds only dispatch functions, so the kind must be FUNC_DISPATCH for the
    // function to be accepted there.
    function->put_FuncKind(FUNC_DISPATCH);
    function->put_InvokeKind(INVOKE_FUNC);
    function->put_CallConv(CC_STDCALL);
    // Both elements are locals that end with this function. That works because the description
    // takes copies of them.
    CElemDesc returns, value;
    returns.put_VarType(VT_I4, 0);
    value.put_VarType(VT_I4, 0);
    value.put_ParamFlags(nullptr, PARAMFLAG_FIN);
    value.put_Name(L"value");
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // one. EXPECT records the failure and goes on.
    EXPECT_EQ(S_OK, function->put_ReturnType(&returns));
    EXPECT_EQ(S_OK, function->AddParam(&value, FALSE));
    return function;
}

// VAR_DISPATCH is the kind for a variable that is reached through Invoke, so no offset or constant
// value is set.
std::unique_ptr<CVarDesc> NoteVariable() {
    auto variable = std::make_unique<CVarDesc>();
    variable->put_Name(L"Note");
    variable->put_MemberId(kNoteId);
    variable->put_VarKind(VAR_DISPATCH);
    variable->put_VarType(VT_BSTR, 0);
    return variable;
}

// All three pointers lead to the same designer object. Tests use m_provider and m_dispatch for
// what a host would call and m_object for the calls that change or inspect the dynamic type
// information.
class DynamicClassInfoTest : public testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests use these
    // pointers without checking them again.
    void SetUp() override {
        ASSERT_TRUE(typeinfo_test::StaticLibrary());
        m_object = CreateTestDesigner();
        ASSERT_TRUE(m_object);
        ASSERT_EQ(S_OK, m_object->QueryInterface(IID_IProvideDynamicClassInfo, m_provider.put_void()));
        ASSERT_EQ(S_OK, m_object->QueryInterface(IID_IDispatch, m_dispatch.put_void()));
    }

    // The first call on an object builds its dynamic type information, so calling this can change
    // state. The check is not fatal, and a failed call can hand back a null pointer, which callers
    // that need the type assert on.
    ComPtr<ITypeInfo> DynamicCoClassInfo() {
        ComPtr<ITypeInfo> info;
        DWORD_PTR cookie = 0;
        EXPECT_EQ(S_OK, m_provider->GetDynamicClassInfo(info.put(), &cookie));
        return info;
    }

    // Resolves the name first instead of using the known id, so an unknown name shows up as the
    // failure code of GetIDsOfNames. On failure *result keeps its old value.
    HRESULT CallTwice(long argument, long* result) {
        LPOLESTR name = const_cast<LPOLESTR>(L"Twice");
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = m_dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        if (FAILED(hr)) return hr;
        platform::Variant arg(argument), out;
        // One positional argument and no named ones: the counts are cArgs = 1 and cNamedArgs = 0.
        DISPPARAMS params{&arg, nullptr, 1, 0};
        hr = m_dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &out, nullptr, nullptr);
        if (SUCCEEDED(hr)) *result = V_I4(&out);
        return hr;
    }

    // The handler supplies only the behaviour, under the member id. The name becomes known when
    // the function is added to the type information, so a call succeeds only with both in place,
    // whichever came first.
    void HandleTwice() {
        m_object->SetHandler(kTwiceId, [](DISPPARAMS* params, VARIANT* result) -> HRESULT {
            if (params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_I4) return DISP_E_BADPARAMCOUNT;
            // CallTwice reads the result as a long without looking at its type, so the type must
            // be set along with the value.
            V_VT(result) = VT_I4;
            V_I4(result) = 2 * V_I4(&params->rgvarg[0]);
            return S_OK;
        });
    }

    // Declared first and therefore destroyed last, after the interface pointers below have
    // released the object and whatever it held.
    typeinfo_test::NoLeakedDescriptors m_noLeaks;
    ComPtr<TestDesignerObject> m_object;
    ComPtr<IProvideDynamicClassInfo> m_provider;
    ComPtr<IDispatch> m_dispatch;
};

// A host may ask for the cookie alone, but may not leave the cookie pointer out. Both calls run
// before the two checks for null, so a build started by either of them would be noticed.
TEST_F(DynamicClassInfoTest, CookieAloneBuildsNothing) {
    DWORD_PTR cookie = 0;
    EXPECT_EQ(S_OK, m_provider->GetDynamicClassInfo(nullptr, &cookie));
    EXPECT_EQ(1u, cookie);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(E_POINTER, m_provider->GetDynamicClassInfo(info.put(), nullptr));
    EXPECT_EQ(nullptr, m_object->DynamicCoClass());
    EXPECT_EQ(nullptr, m_object->DynamicTypeLib());
}

// GetClassInfo answers with the static coclass, recognisable by its registered class id. The
// dynamic coclass gets a different id, so the two are told apart by GUID.
TEST_F(DynamicClassInfoTest, StaticClassInfoIsTheRegisteredCoClass) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, m_provider->GetClassInfo(info.put()));
    EXPECT_TRUE(IsEqualGUID(CLSID_RYDataSource, GuidOf(info.get())));
    EXPECT_EQ(E_POINTER, m_provider->GetClassInfo(nullptr));
    EXPECT_EQ(S_OK, m_provider->FreezeShape());
}

TEST_F(DynamicClassInfoTest, TwoCallsHandOutTheSameCreatableCoClass) {
    ComPtr<ITypeInfo> first = DynamicCoClassInfo();
    ComPtr<ITypeInfo> second = DynamicCoClassInfo();
    ASSERT_TRUE(first && second);
    // The same object is required, not just equal contents, because a host that kept the first
    // pointer must see members that are added later.
    EXPECT_TRUE(platform::SameObject(first.get(), second.get()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, first->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(2, attr->cImplTypes);
    first->ReleaseTypeAttr(attr);
    Bstr name;
    first->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
    EXPECT_EQ(L"RyDataSource", name.str());
    INT flags = 0;
    // The order of the two entries is fixed: other tests fetch the default dispinterface by index
    // 0 and the event interface by index 1.
    ASSERT_EQ(S_OK, first->GetImplTypeFlags(0, &flags));
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, flags);
    ASSERT_EQ(S_OK, first->GetImplTypeFlags(1, &flags));
    // The event interface is the default among the source interfaces, so both bits are set: 1 | 2
    // = 3.
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, flags);
}

TEST_F(DynamicClassInfoTest, EachObjectGetsNewGuidsButTheEventInterfaceKeepsItsId) {
    ComPtr<TestDesignerObject> other = CreateTestDesigner();
    ComPtr<ITypeInfo> mine = DynamicCoClassInfo();
    ComPtr<ITypeInfo> theirs;
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK, other->GetDynamicClassInfo(theirs.put(), &cookie));
    // Both arrays hold library, coclass and default dispinterface in the same order, so equal
    // indexes compare like with like.
    const GUID mineGuids[] = {LibraryGuidOf(mine.get()), GuidOf(mine.get()),
                              GuidOf(ImplementedType(mine.get(), 0).get())};
    const GUID theirGuids[] = {LibraryGuidOf(theirs.get()), GuidOf(theirs.get()),
                               GuidOf(ImplementedType(theirs.get(), 0).get())};
    for (int i = 0; i < 3; ++i) {
        // The low four bits of Data3 must be 2 in each new id. A Data3 of 0x11D2, for example,
        // gives 0x11D2 & 0xF = 2.
        EXPECT_EQ(2, mineGuids[i].Data3 & 0xF) << i;
        // The GUID helpers return zeros when a lookup fails, so this keeps a failed lookup from
        // counting as a new id.
        EXPECT_FALSE(IsEqualGUID(GUID{}, mineGuids[i])) << i;
        EXPECT_FALSE(IsEqualGUID(mineGuids[i], theirGuids[i])) << i;
        EXPECT_FALSE(IsEqualGUID(CLSID_RYDataSource, mineGuids[i])) << i;
    }
    // Event sinks are connected by interface id, so this id has to stay the same in each object
    // although the others are new.
    EXPECT_TRUE(IsEqualGUID(DIID_DRyDataSource, GuidOf(ImplementedType(mine.get(), 1).get())));
    EXPECT_TRUE(IsEqualGUID(DIID_DRyDataSource, GuidOf(ImplementedType(theirs.get(), 1).get())));
}

// Walks the static interface from its first own member and looks up the counterpart of each
// function in the dynamic one. The type, the names and the documentation must all agree.
TEST_F(DynamicClassInfoTest, DefaultDispInterfaceHoldsEveryStaticMemberAsItWas) {
    ComPtr<ITypeInfo> staticView = ImplementedType(typeinfo_test::TypeInfoOfGuid(CLSID_RYDataSource).get(), 0);
    ComPtr<ITypeInfo> dynamic = ImplementedType(DynamicCoClassInfo().get(), 0);
    ASSERT_TRUE(staticView && dynamic);
    Bstr name;
    dynamic->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
    EXPECT_EQ(L"IRyDataSource", name.str());
    const UINT staticCount = CountOf(staticView.get(), true);
    // The inherited functions are not copied. A static view with 47 functions would give 47 - 7 =
    // 40 dynamic ones.
    EXPECT_EQ(static_cast<int>(staticCount - kInheritedDualFunctions), m_object->DynamicFunctionCount(kDefault));
    for (UINT i = kInheritedDualFunctions; i < staticCount; ++i) {
        FUNCDESC* original = nullptr;
        ASSERT_EQ(S_OK, staticView->GetFuncDesc(i, &original));
        const std::wstring staticName = typeinfo_test::FunctionName(staticView.get(), original->memid);
        EXPECT_EQ(original->memid, IdOfName(dynamic.get(), staticName.c_str())) << staticName.c_str();
        // The search uses id and invoke kind together because the get and the put of a property
        // share one id. The positions in the two types are not assumed to match.
        const int copy = typeinfo_test::FindFunction(dynamic.get(), original->memid, original->invkind);
        ASSERT_GE(copy, 0) << staticName.c_str();
        FUNCDESC* copied = nullptr;
        ASSERT_EQ(S_OK, dynamic->GetFuncDesc(static_cast<UINT>(copy), &copied));
        // The descriptions are compared as text, since type handles and pointers inside a FUNCDESC
        // have meaning only within the type information that supplied it.
        EXPECT_EQ(typeinfo_test::DescribeFunction(staticView.get(), *original),
                  typeinfo_test::DescribeFunction(dynamic.get(), *copied));
        EXPECT_EQ(typeinfo_test::MemberNames(staticView.get(), original->memid),
                  typeinfo_test::MemberNames(dynamic.get(), original->memid));
        EXPECT_EQ(DocString(staticView.get(), original->memid), DocString(dynamic.get(), original->memid));
        // Each descriptor goes back to the type information it came from.
        dynamic->ReleaseFuncDesc(copied);
        staticView->ReleaseFuncDesc(original);
    }
}

TEST_F(DynamicClassInfoTest, EventInterfaceAndLibraryCarryTheirDocumentation) {
    ComPtr<ITypeInfo> coClass = DynamicCoClassInfo();
    ComPtr<ITypeInfo> events = ImplementedType(coClass.get(), 1);
    ASSERT_TRUE(coClass && events);
    EXPECT_EQ(3, m_object->DynamicFunctionCount(kSource));
    struct {
        const wchar_t* name;
        MEMBERID id;
    } expected[] = {{L"ServerError", 2}, {L"BatchCommitAsyncComplete", 3}, {L"ValuesChange", 4}};
    for (const auto& e : expected) EXPECT_EQ(e.id, IdOfName(events.get(), e.name)) << e.name;
    EXPECT_EQ(L"Events of the RyDataSource control", DocString(events.get(), MEMBERID_NIL));
    EXPECT_EQ(L"RyDataSource class", DocString(coClass.get(), MEMBERID_NIL));
    // The default dispinterface has no documentation text. The empty string also proves that the
    // type was found, because DocString gives a marker for a null pointer.
    EXPECT_EQ(L"", DocString(ImplementedType(coClass.get(), 0).get(), MEMBERID_NIL));
    ComPtr<ITypeLib> library;
    UINT index = 0;
    ASSERT_EQ(S_OK, coClass->GetContainingTypeLib(library.put(), &index));
    Bstr name, doc;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    library->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr);
    EXPECT_EQ(L"RyDataSource2", name.str());
    EXPECT_EQ(L"RyDataSource2 1.0 Type Library", doc.str());
}

// Compares the count before and after, so files that were already in the folder do not matter. A
// single leftover per object would raise the count by 40.
TEST_F(DynamicClassInfoTest, NoTemporaryFilesAreLeftBehind) {
    const int before = CountQQFiles();
    for (int i = 0; i < 40; ++i) {
        // The object and its type information are released at the end of each round, so the final
        // count is taken when none of the 40 is alive.
        ComPtr<TestDesignerObject> object = CreateTestDesigner();
        ComPtr<ITypeInfo> info;
        DWORD_PTR cookie = 0;
        ASSERT_EQ(S_OK, object->GetDynamicClassInfo(info.put(), &cookie));
    }
    EXPECT_EQ(before, CountQQFiles());
}

TEST_F(DynamicClassInfoTest, FunctionAddedAtRunTimeIsCallableByNameAndGoneWhenRemoved) {
    HandleTwice();
    long result = 0;
    // The handler is already set, but the name is not yet in the type information, so the call
    // fails at the name lookup.
    EXPECT_EQ(DISP_E_UNKNOWNNAME, CallTwice(21, &result));
    const int before = m_object->DynamicFunctionCount(kDefault);
    std::unique_ptr<CFuncDesc> twice = TwiceFunction();
    ASSERT_EQ(S_OK, m_object->AddDynamicFunction(kDefault, twice.get(), true));
    EXPECT_EQ(before + 1, m_object->DynamicFunctionCount(kDefault));
    ASSERT_EQ(S_OK, CallTwice(21, &result));
    EXPECT_EQ(42, result);
    // Hosts see it in the class information too, with its parameter name.
    ComPtr<ITypeInfo> dynamic = ImplementedType(DynamicCoClassInfo().get(), 0);
    ASSERT_TRUE(dynamic);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Twice"), const_cast<LPOLESTR>(L"value")};
    MEMBERID ids[2] = {};
    ASSERT_EQ(S_OK, dynamic->GetIDsOfNames(names, 2, ids));
    EXPECT_EQ(kTwiceId, ids[0]);
    // Parameter names are answered with their position, counted from 0, so the only parameter gets
    // 0.
    EXPECT_EQ(0, ids[1]);
    INVOKEKIND kind{};
    ASSERT_EQ(S_OK, m_object->FindInvokeKind(kDefault, kTwiceId, &kind));
    EXPECT_EQ(INVOKE_FUNC, kind);

    ASSERT_EQ(S_OK, m_object->RemoveDynamicFunction(kDefault, kTwiceId, true));
    EXPECT_EQ(DISP_E_UNKNOWNNAME, CallTwice(21, &result));
    // Uses the pointer fetched before the removal, so a host that still holds the dispinterface
    // sees the function disappear.
    EXPECT_EQ(MEMBERID_NIL, IdOfName(dynamic.get(), L"Twice"));
    EXPECT_EQ(before, m_object->DynamicFunctionCount(kDefault));
    EXPECT_EQ(kActiveId, IdOfName(dynamic.get(), L"Active"));  // the others stay
}

// The property is stored as two functions with one id. With n functions at the start, the first
// removal leaves n - 1 and the second n - 2, and a third finds nothing and fails without changing
// the count.
TEST_F(DynamicClassInfoTest, RemovingAPropertyTakesOneFunctionPerCall) {
    ComPtr<ITypeInfo> dynamic = ImplementedType(DynamicCoClassInfo().get(), 0);
    const int before = m_object->DynamicFunctionCount(kDefault);
    ASSERT_GE(typeinfo_test::FindFunction(dynamic.get(), kActiveId, INVOKE_PROPERTYGET), 0);
    ASSERT_GE(typeinfo_test::FindFunction(dynamic.get(), kActiveId, INVOKE_PROPERTYPUT), 0);
    ASSERT_EQ(S_OK, m_object->RemoveDynamicFunction(kDefault, kActiveId, true));
    EXPECT_EQ(before - 1, m_object->DynamicFunctionCount(kDefault));
    // The get comes first and goes first.
    EXPECT_LT(typeinfo_test::FindFunction(dynamic.get(), kActiveId, INVOKE_PROPERTYGET), 0);
    EXPECT_GE(typeinfo_test::FindFunction(dynamic.get(), kActiveId, INVOKE_PROPERTYPUT), 0);
    ASSERT_EQ(S_OK, m_object->RemoveDynamicFunction(kDefault, kActiveId, true));
    EXPECT_LT(typeinfo_test::FindFunction(dynamic.get(), kActiveId), 0);
    EXPECT_EQ(MEMBERID_NIL, IdOfName(dynamic.get(), L"Active"));
    EXPECT_EQ(E_FAIL, m_object->RemoveDynamicFunction(kDefault, kActiveId, true));
    EXPECT_EQ(before - 2, m_object->DynamicFunctionCount(kDefault));
}

TEST_F(DynamicClassInfoTest, BadSelectorAndUnknownMemberAreRefused) {
    std::unique_ptr<CFuncDesc> twice = TwiceFunction();
    INVOKEKIND kind{};
    // 2 selects neither the default nor the source interface, and each of the three calls refuses
    // it with the same code.
    EXPECT_EQ(E_INVALIDARG, m_object->RemoveDynamicFunction(2, kActiveId, true));
    EXPECT_EQ(E_INVALIDARG, m_object->AddDynamicFunction(2, twice.get(), true));
    EXPECT_EQ(E_INVALIDARG, m_object->FindInvokeKind(2, kActiveId, &kind));
    const int before = m_object->DynamicFunctionCount(kDefault);
    // A valid selector with an unknown id gives E_FAIL instead of E_INVALIDARG, and the failed
    // removal must leave the function count as it was.
    EXPECT_EQ(E_FAIL, m_object->RemoveDynamicFunction(kDefault, 9999, true));
    EXPECT_EQ(E_FAIL, m_object->FindInvokeKind(kDefault, 9999, &kind));
    EXPECT_EQ(before, m_object->DynamicFunctionCount(kDefault));
    EXPECT_EQ(E_POINTER, m_object->AddDynamicFunction(kDefault, nullptr, true));
    EXPECT_EQ(E_POINTER, m_object->AddDynamicVariable(nullptr));
    EXPECT_EQ(E_FAIL, m_object->RemoveDynamicVariable(kNoteId));
}

// FreezeShape does not block later changes: the event interface goes from 3 functions to 4 and
// back.
TEST_F(DynamicClassInfoTest, EventsCanBeAddedToTheSourceInterfaceAfterFreezeShape) {
    EXPECT_EQ(S_OK, m_provider->FreezeShape());
    CFuncDesc event;
    event.put_Name(L"Alarm");
    event.put_MemberId(10);
    event.put_FuncKind(FUNC_DISPATCH);
    event.put_InvokeKind(INVOKE_FUNC);
    event.put_CallConv(CC_STDCALL);
    CElemDesc none;
    // The event returns nothing, which has to be described as VT_VOID.
    none.put_VarType(VT_VOID, 0);
    event.put_ReturnType(&none);
    ASSERT_EQ(S_OK, m_object->AddDynamicFunction(kSource, &event, true));
    EXPECT_EQ(4, m_object->DynamicFunctionCount(kSource));
    ComPtr<ITypeInfo> events = ImplementedType(DynamicCoClassInfo().get(), 1);
    EXPECT_EQ(10, IdOfName(events.get(), L"Alarm"));
    ASSERT_EQ(S_OK, m_object->RemoveDynamicFunction(kSource, 10, true));
    // Asks through the pointer obtained before the removal. The static event checked next shows
    // that only the added one went.
    EXPECT_EQ(MEMBERID_NIL, IdOfName(events.get(), L"Alarm"));
    EXPECT_EQ(2, IdOfName(events.get(), L"ServerError"));
}

TEST_F(DynamicClassInfoTest, LayOutIfRequestedNeedsTheLibraryButMayLayOutNothing) {
    ComPtr<ICreateTypeInfo2> scratch = typeinfo_test::ScratchDispInterface();
    // No dynamic library exists yet, so the call fails even though no layout is asked for. The
    // null check comes before that, which is why the next line gets E_POINTER.
    EXPECT_EQ(E_FAIL, m_object->LayOutIfRequested(scratch.get(), false));
    EXPECT_EQ(E_POINTER, m_object->LayOutIfRequested(nullptr, false));
    // This builds the library. From here on the same call with false succeeds.
    ASSERT_TRUE(DynamicCoClassInfo());
    std::unique_ptr<CFuncDesc> twice = TwiceFunction();
    ASSERT_EQ(S_OK, m_object->AddDynamicFunction(kDefault, twice.get(), false));
    EXPECT_EQ(S_OK, m_object->LayOutIfRequested(m_object->DynamicDispInterface(kDefault), false));
    EXPECT_EQ(S_OK, m_object->LayOutIfRequested(m_object->DynamicDispInterface(kDefault), true));
    HandleTwice();
    long result = 0;
    // The function was added with false, so the call shows that it can be used after the explicit
    // layout: 5 gives 10.
    ASSERT_EQ(S_OK, CallTwice(5, &result));
    EXPECT_EQ(10, result);
}

TEST_F(DynamicClassInfoTest, VariableAddedAtRunTimeIsFoundAndGoneWhenRemoved) {
    std::unique_ptr<CFuncDesc> twice = TwiceFunction();
    // Added before the variable so that the checks after the removal can show that a function made
    // at run time survives it.
    ASSERT_EQ(S_OK, m_object->AddDynamicFunction(kDefault, twice.get(), true));
    std::unique_ptr<CVarDesc> note = NoteVariable();
    ASSERT_EQ(S_OK, m_object->AddDynamicVariable(note.get()));
    EXPECT_EQ(1, m_object->DynamicVariableCount(kDefault));
    LPOLESTR name = const_cast<LPOLESTR>(L"Note");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(S_OK, m_dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(kNoteId, id);
    // The coclass id is kept as a value and compared with the id of a coclass fetched again after
    // the removal, so the test does not require the same object, only the same identity.
    const GUID coClassGuid = GuidOf(DynamicCoClassInfo().get());
    const int functions = m_object->DynamicFunctionCount(kDefault);

    ASSERT_EQ(S_OK, m_object->RemoveDynamicVariable(kNoteId));
    EXPECT_EQ(0, m_object->DynamicVariableCount(kDefault));
    EXPECT_EQ(DISP_E_UNKNOWNNAME, m_dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(E_FAIL, m_object->RemoveDynamicVariable(kNoteId));
    // Everything else is as it was: the same coclass id, the run-time function, the events.
    ComPtr<ITypeInfo> coClass = DynamicCoClassInfo();
    EXPECT_TRUE(IsEqualGUID(coClassGuid, GuidOf(coClass.get())));
    EXPECT_EQ(functions, m_object->DynamicFunctionCount(kDefault));
    HandleTwice();
    long result = 0;
    ASSERT_EQ(S_OK, CallTwice(4, &result));
    EXPECT_EQ(8, result);
    EXPECT_EQ(kActiveId, IdOfName(ImplementedType(coClass.get(), 0).get(), L"Active"));
    EXPECT_EQ(4, IdOfName(ImplementedType(coClass.get(), 1).get(), L"ValuesChange"));
    EXPECT_TRUE(IsEqualGUID(DIID_DRyDataSource, GuidOf(ImplementedType(coClass.get(), 1).get())));
    // Reads the variable count from the type information as well, besides the object's own counter
    // checked above.
    EXPECT_EQ(0u, CountOf(ImplementedType(coClass.get(), 0).get(), false));
}

TEST_F(DynamicClassInfoTest, FailedBuildLeavesNothingHalfMade) {
    typeinfo_test::TestDesignerNames names;
    // Without a name for the default interface the build starts and then fails, which is the state
    // this test is about.
    names.defaultInterface = nullptr;
    ComPtr<TestDesignerObject> object = CreateTestDesigner(names);
    ASSERT_TRUE(object);
    ComPtr<ITypeInfo> info;
    DWORD_PTR cookie = 0;
    EXPECT_EQ(E_POINTER, object->GetDynamicClassInfo(info.put(), &cookie));
    EXPECT_FALSE(info);
    EXPECT_EQ(nullptr, object->DynamicCoClass());
    EXPECT_EQ(nullptr, object->DynamicTypeLib());
    // Later calls try again instead of using a coclass without dispinterfaces.
    EXPECT_EQ(E_POINTER, object->GetDynamicClassInfo(info.put(), &cookie));
    // The same code as the failed build comes back here, while the next two calls, on an object
    // without dynamic type information, answer E_FAIL.
    EXPECT_EQ(E_POINTER, object->RemoveDynamicFunction(kDefault, kActiveId, true));
    INVOKEKIND kind{};
    EXPECT_EQ(E_FAIL, object->FindInvokeKind(kDefault, kActiveId, &kind));
    EXPECT_EQ(E_FAIL, object->LayOutIfRequested(typeinfo_test::ScratchDispInterface().get(), false));

    // A null name is refused. Once a usable name is set, the same object builds normally, so an
    // earlier failure is not permanent.
    EXPECT_FALSE(object->SetInterfaceName(nullptr));
    ASSERT_TRUE(object->SetInterfaceName(L"IRyDataSource"));
    ASSERT_EQ(S_OK, object->GetDynamicClassInfo(info.put(), &cookie));
    EXPECT_EQ(kActiveId, IdOfName(ImplementedType(info.get(), 0).get(), L"Active"));
}

// A missing coclass name gives E_FAIL, where a missing interface name gives E_POINTER. In both
// cases no library is kept.
TEST_F(DynamicClassInfoTest, MissingCoClassNameFailsTheBuild) {
    typeinfo_test::TestDesignerNames names;
    names.coClass = nullptr;
    ComPtr<TestDesignerObject> object = CreateTestDesigner(names);
    ComPtr<ITypeInfo> info;
    DWORD_PTR cookie = 0;
    EXPECT_EQ(E_FAIL, object->GetDynamicClassInfo(info.put(), &cookie));
    EXPECT_EQ(nullptr, object->DynamicTypeLib());
}

}  // namespace
