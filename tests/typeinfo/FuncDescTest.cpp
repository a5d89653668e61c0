// CFuncDesc: functions copied from the embedded type library and made by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RyDataSource2.h"
#include "TypeInfoTestSupport.h"
#include "platform/Bstr.h"
#include "platform/SafeArray.h"
#include "typeinfo/DescriptorMemory.h"
#include "typeinfo/FuncDesc.h"

using platform::Bstr;
using platform::ComPtr;
using typeinfo_test::CountingTypeInfo;
using typeinfo_test::DescribeFunction;
using typeinfo_test::NoLeakedDescriptors;

namespace {

// Checks function descriptions from two origins: copied from the type library by InitFromTypeInfo
// and assembled by hand with the put and add calls. The copied ones are compared with their source
// as text, moved into a second library, and checked for giving back what they borrowed. The
// hand-made ones are checked for their limits, for copying what they are given, and for the return
// codes of missing parts. Loops over the dispatch view start at index 7, after the functions
// inherited from IUnknown and IDispatch.
constexpr UINT kInheritedDualFunctions = 7;

// The dispatch view of IRyDataSource, as the data source's coclass lists it.
ComPtr<ITypeInfo> DataSourceDispatchView() {
    // Goes through the coclass because its implemented type 0 is the dispatch view, whose function
    // indexes the tests below rely on.
    ComPtr<ITypeInfo> coClass = typeinfo_test::TypeInfoOfGuid(CLSID_RYDataSource);
    return typeinfo_test::ImplementedType(coClass.get(), 0);
}

// Expects a valid pointer. A failed call gives 0, which ends the loops over the functions at once.
UINT FunctionCount(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return 0;
    UINT count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    return count;
}

// A null entry becomes a visible marker, since a std::wstring must not be built from a null
// pointer. The array stays the caller's to destroy.
std::vector<std::wstring> Names(SAFEARRAY* array) {
    std::vector<std::wstring> names;
    platform::SafeArrayData<BSTR> data(array);
    for (ULONG i = 0; i < platform::SafeArray::Count(array); ++i) names.push_back(data[i] ? data[i] : L"<null>");
    return names;
}

// GetNames hands over ownership of each string, so each is freed after copying. If the call fails,
// the count stays 0 and the list is empty.
std::vector<std::wstring> SourceNames(ITypeInfo* info, MEMBERID id) {
    BSTR raw[32] = {};
    UINT got = 0;
    info->GetNames(id, raw, 32, &got);
    std::vector<std::wstring> names;
    for (UINT i = 0; i < got; ++i) {
        names.push_back(raw[i] ? raw[i] : L"<null>");
        SysFreeString(raw[i]);
    }
    return names;
}

// Returns the first index at or after the start that matches, or -1. The predicate runs while the
// descriptor is still held, and its answer is saved so that the descriptor can be released on both
// outcomes.
int FindIndex(ITypeInfo* info, UINT from, bool (*match)(const FUNCDESC&)) {
    for (UINT i = from; i < FunctionCount(info); ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc))) break;
        bool found = match(*desc);
        info->ReleaseFuncDesc(desc);
        if (found) return static_cast<int>(i);
    }
    return -1;
}

// Builders and elements are locals of the test bodies, so they are gone before the leak guard and
// the source pointer are destroyed.
class FuncDescTest : public testing::Test {
protected:
    void SetUp() override {
        m_source = DataSourceDispatchView();
        ASSERT_TRUE(m_source);
        // Makes sure that there is at least one own function, since otherwise the loops from index
        // 7 would pass without checking anything.
        ASSERT_GT(FunctionCount(m_source.get()), kInheritedDualFunctions);
    }
    ComPtr<ITypeInfo> m_source;
    NoLeakedDescriptors m_noLeaks;
};

TEST_F(FuncDescTest, EveryCopiedFunctionEqualsItsSourceAndGivesEverythingBack) {
    CountingTypeInfo counting(m_source.get());
    for (UINT i = kInheritedDualFunctions; i < FunctionCount(m_source.get()); ++i) {
        FUNCDESC* original = nullptr;
        ASSERT_EQ(S_OK, m_source->GetFuncDesc(i, &original));
        const std::wstring expected = DescribeFunction(m_source.get(), *original);
        const MEMBERID id = original->memid;
        // The expected text and the id are taken first, so the original is returned before the
        // builder fetches the function through the counting wrapper.
        m_source->ReleaseFuncDesc(original);
        {
            auto builder = std::make_unique<CFuncDesc>();
            ASSERT_EQ(S_OK, builder->InitFromTypeInfo(static_cast<int>(i), &counting));
            FUNCDESC copy{};
            // The copied structure points into memory that the builder holds, so it is used only
            // while the builder is alive.
            builder->CopyFuncDescTo(&copy);
            EXPECT_EQ(expected, DescribeFunction(m_source.get(), copy)) << "function " << i;
            SAFEARRAY* names = nullptr;
            ASSERT_EQ(S_OK, builder->GetNames(&names));
            EXPECT_EQ(SourceNames(m_source.get(), id), Names(names)) << "function " << i;
            SafeArrayDestroy(names);
            ComPtr<ITypeInfo> kept;
            EXPECT_EQ(S_OK, builder->get_TypeInfo(kept.put()));
            EXPECT_EQ(&counting, kept.get());
        }
        // The builder has been destroyed by now. No descriptor may be outstanding, and the one
        // remaining reference is the wrapper's own.
        EXPECT_EQ(0, counting.funcDescsOut()) << "function " << i;
        EXPECT_EQ(1, counting.refs()) << "function " << i;
    }
}

TEST_F(FuncDescTest, FunctionsCopiedIntoAnotherLibraryKeepTypesAndNames) {
    ComPtr<ICreateTypeInfo2> destination = typeinfo_test::ScratchDispInterface();
    ASSERT_TRUE(destination);
    UINT next = 0;
    std::vector<std::wstring> expected;
    // Source and destination indexes run side by side with an offset: source function 7 becomes
    // destination function 0.
    for (UINT i = kInheritedDualFunctions; i < FunctionCount(m_source.get()); ++i, ++next) {
        CFuncDesc builder;
        ASSERT_EQ(S_OK, builder.InitFromTypeInfo(static_cast<int>(i), m_source.get()));
        CElemDesc* element = nullptr;
        ASSERT_EQ(S_OK, builder.get_ReturnType(&element));
        // A type handle is valid only in the type information that issued it. Return type and
        // parameters must be translated for the destination before the description is added there.
        ASSERT_EQ(S_OK, element->ResolveUserType(destination.get()));
        LONG count = 0;
        builder.get_ParamCount(&count);
        for (int p = 0; p < count; ++p) {
            ASSERT_EQ(S_OK, builder.get_Param(&element, p));
            ASSERT_EQ(S_OK, element->ResolveUserType(destination.get()));
        }
        FUNCDESC copy{};
        builder.CopyFuncDescTo(&copy);
        // The function has to exist at this index before names can be attached to it.
        ASSERT_EQ(S_OK, destination->AddFuncDesc(next, &copy));
        SAFEARRAY* names = nullptr;
        ASSERT_EQ(S_OK, builder.GetNames(&names));
        {
            // The block ends the access to the array data before SafeArrayDestroy, which refuses
            // an array that is still locked.
            platform::SafeArrayData<BSTR> data(names);
            ASSERT_EQ(S_OK, destination->SetFuncAndParamNames(next, data.data(), platform::SafeArray::Count(names)));
        }
        SafeArrayDestroy(names);
        FUNCDESC* original = nullptr;
        ASSERT_EQ(S_OK, m_source->GetFuncDesc(i, &original));
        expected.push_back(DescribeFunction(m_source.get(), *original) + L" " + typeinfo_test::MemberNames(m_source.get(), original->memid));
        m_source->ReleaseFuncDesc(original);
    }
    // The layout comes after the last function has been added and before the copies are read back.
    ASSERT_EQ(S_OK, destination->LayOut());
    ComPtr<ITypeInfo> copied = typeinfo_test::AsTypeInfo(destination.get());
    size_t k = 0;
    for (UINT i = kInheritedDualFunctions; i < FunctionCount(m_source.get()); ++i, ++k) {
        FUNCDESC* original = nullptr;
        ASSERT_EQ(S_OK, m_source->GetFuncDesc(i, &original));
        // Looks the copy up by id and invoke kind instead of assuming that it kept its position.
        const int found = typeinfo_test::FindFunction(copied.get(), original->memid, original->invkind);
        m_source->ReleaseFuncDesc(original);
        ASSERT_GE(found, 0) << i;
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(S_OK, copied->GetFuncDesc(static_cast<UINT>(found), &desc));
        EXPECT_EQ(expected[k], DescribeFunction(copied.get(), *desc) + L" " +
                                   typeinfo_test::MemberNames(copied.get(), desc->memid));
        copied->ReleaseFuncDesc(desc);
    }
}

TEST_F(FuncDescTest, PointerToPointerToUserTypeIsRewrittenTwoLevelsDownInTheSourcesDescriptor) {
    // The vtable view keeps DataItems([out, retval] IRyDataItems** pVal) as a parameter.
    HREFTYPE vtableView = 0;
    // Index -1 on the dispatch view of a dual interface leads to its vtable view, where the result
    // is a real parameter and not the return type.
    ASSERT_EQ(S_OK, m_source->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableView));
    ComPtr<ITypeInfo> interfaceView;
    ASSERT_EQ(S_OK, m_source->GetRefTypeInfo(vtableView, interfaceView.put()));
    m_source = interfaceView;
    // The conditions run from the outside in: the parameter count first, then each VT_PTR before
    // its target is read.
    const int index = FindIndex(m_source.get(), 0, [](const FUNCDESC& d) {
        return d.cParams == 1 && d.lprgelemdescParam[0].tdesc.vt == VT_PTR &&
               d.lprgelemdescParam[0].tdesc.lptdesc->vt == VT_PTR &&
               d.lprgelemdescParam[0].tdesc.lptdesc->lptdesc->vt == VT_USERDEFINED;
    });
    ASSERT_GE(index, 0);
    ComPtr<ICreateTypeInfo2> destination = typeinfo_test::ScratchDispInterface();
    CFuncDesc copied;
    ASSERT_EQ(S_OK, copied.InitFromTypeInfo(index, m_source.get()));
    CElemDesc* param = nullptr;
    ASSERT_EQ(S_OK, copied.get_Param(&param, 0));
    ASSERT_EQ(S_OK, param->ResolveUserType(destination.get()));
    FUNCDESC view{};
    copied.CopyFuncDescTo(&view);
    // Two steps down from the parameter lie the user-defined type and the handle that
    // ResolveUserType has rewritten.
    const TYPEDESC& terminal = *view.lprgelemdescParam[0].tdesc.lptdesc->lptdesc;
    ComPtr<ITypeInfo> resolved;
    // The handle is looked up in the destination, not the source, which proves that it was
    // translated. The GUID below confirms that it still names the same interface.
    ASSERT_EQ(S_OK, typeinfo_test::AsTypeInfo(destination.get())->GetRefTypeInfo(terminal.hreftype, resolved.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, resolved->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(IID_IRyDataItems, attr->guid));
    resolved->ReleaseTypeAttr(attr);

    // Placed into a hand-made description, the parameter gets two fresh pointer nodes.
    const LONG before = typeinfo::LiveDescriptorBlocks();
    {
        CFuncDesc made;
        ASSERT_EQ(S_OK, made.AddParam(param, FALSE));
        FUNCDESC madeView{};
        made.CopyFuncDescTo(&madeView);
        const TYPEDESC& top = madeView.lprgelemdescParam[0].tdesc;
        ASSERT_EQ(VT_PTR, top.vt);
        // The new parameter must have its own nodes, because the source's nodes are released with
        // the copied function.
        EXPECT_NE(view.lprgelemdescParam[0].tdesc.lptdesc, top.lptdesc);
        ASSERT_EQ(VT_PTR, top.lptdesc->vt);
        EXPECT_EQ(VT_USERDEFINED, top.lptdesc->lptdesc->vt);
        EXPECT_EQ(terminal.hreftype, top.lptdesc->lptdesc->hreftype);
    }
    EXPECT_EQ(before, typeinfo::LiveDescriptorBlocks());
}

TEST_F(FuncDescTest, NamesOfAPropertyPutAreTheParameterNamesAndOfAMethodStartWithItsName) {
    const int put = FindIndex(m_source.get(), kInheritedDualFunctions, [](const FUNCDESC& d) {
        return d.invkind == INVOKE_PROPERTYPUT && d.cParams == 1;
    });
    const int method = FindIndex(m_source.get(), kInheritedDualFunctions, [](const FUNCDESC& d) {
        return d.invkind == INVOKE_FUNC && d.cParams == 2;
    });
    ASSERT_GE(put, 0);
    ASSERT_GE(method, 0);
    struct Case {
        int index;
        size_t expectedCount;
    } cases[] = {{put, 1}, {method, 3}};
    for (const Case& c : cases) {
        CFuncDesc builder;
        ASSERT_EQ(S_OK, builder.InitFromTypeInfo(c.index, m_source.get()));
        MEMBERID id = 0;
        builder.get_MemberId(&id);
        SAFEARRAY* names = nullptr;
        ASSERT_EQ(S_OK, builder.GetNames(&names));
        std::vector<std::wstring> got = Names(names);
        SafeArrayDestroy(names);
        ASSERT_EQ(c.expectedCount, got.size()) << c.index;
        EXPECT_EQ(typeinfo_test::FunctionName(m_source.get(), id), got[0]);
        EXPECT_EQ(SourceNames(m_source.get(), id), got);
    }
}

// A second build is answered with S_FALSE and must not append the parameters again, so the count
// stays the same.
TEST_F(FuncDescTest, BuildingASecondTimeChangesNothing) {
    CFuncDesc builder;
    ASSERT_EQ(S_OK, builder.InitFromTypeInfo(kInheritedDualFunctions, m_source.get()));
    LONG before = 0, after = 0;
    builder.get_ParamCount(&before);
    EXPECT_EQ(S_FALSE, builder.BuildFromFuncDesc());
    builder.get_ParamCount(&after);
    EXPECT_EQ(before, after);
}

TEST_F(FuncDescTest, BadIndexOrSourceLeavesTheBuilderEmpty) {
    CFuncDesc builder;
    EXPECT_EQ(E_INVALIDARG, builder.InitFromTypeInfo(-1, m_source.get()));
    EXPECT_EQ(E_POINTER, builder.InitFromTypeInfo(0, nullptr));
    // The function count is the first index past the end. The type information refuses it, so only
    // failure is checked and not a particular code.
    EXPECT_TRUE(FAILED(builder.InitFromTypeInfo(static_cast<int>(FunctionCount(m_source.get())), m_source.get())));
    MEMBERID id = 0;
    EXPECT_EQ(E_FAIL, builder.get_MemberId(&id));
    ComPtr<ITypeInfo> source;
    // None of the failed attempts may leave the source behind in the builder.
    EXPECT_EQ(S_FALSE, builder.get_TypeInfo(source.put()));
}

// --- made by hand ---

CElemDesc* NewElement(VARTYPE vt, const wchar_t* name) {
    // The caller owns the element. The tests below put it in a unique_ptr and pass only the raw
    // pointer on.
    auto* element = new CElemDesc;
    element->put_VarType(vt, 0);
    if (name) element->put_Name(name);
    return element;
}

TEST_F(FuncDescTest, HandMadeDescriptionHoldsSixteenParameters) {
    CFuncDesc builder;
    std::unique_ptr<CElemDesc> param(NewElement(VT_I4, L"p"));
    // The last two of the sixteen, indexes 14 and 15, are added as optional, which gives the
    // cParamsOpt of 2 checked below.
    for (int i = 0; i < CFuncDesc::kHandMadeParamSlots; ++i) ASSERT_EQ(S_OK, builder.AddParam(param.get(), i >= 14));
    // The same element can be added repeatedly because each call copies it. The seventeenth has no
    // slot left and is refused.
    EXPECT_EQ(E_FAIL, builder.AddParam(param.get(), FALSE));
    LONG count = 0;
    ASSERT_EQ(S_OK, builder.get_ParamCount(&count));
    EXPECT_EQ(16, count);
    FUNCDESC view{};
    builder.CopyFuncDescTo(&view);
    EXPECT_EQ(2, view.cParamsOpt);
    CElemDesc* element = nullptr;
    // Index 16 is one past the last parameter and gives S_FALSE with a null pointer instead of an
    // error.
    EXPECT_EQ(S_FALSE, builder.get_Param(&element, 16));
    EXPECT_EQ(nullptr, element);
    ASSERT_EQ(S_OK, builder.get_Param(&element, 15));
    EXPECT_NE(param.get(), element);  // a copy, still the builder's
}

TEST_F(FuncDescTest, ParameterWithoutDescriptionIsRefused) {
    CFuncDesc builder;
    CElemDesc empty;
    EXPECT_EQ(E_FAIL, builder.AddParam(&empty, FALSE));
    // Starts at -1 so that the 0 below must have been written by the getter.
    LONG count = -1;
    ASSERT_EQ(S_OK, builder.get_ParamCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(E_POINTER, builder.AddParam(nullptr, FALSE));
}

// A description has either a return type or a list of codes. Setting one drops the other, and the
// test goes through the change in both directions.
TEST_F(FuncDescTest, ReturnTypeAndScodeListReplaceEachOther) {
    CFuncDesc builder;
    std::unique_ptr<CElemDesc> returns(NewElement(VT_BSTR, nullptr));
    ASSERT_EQ(S_OK, builder.put_ReturnType(returns.get()));
    SCODE* codes = reinterpret_cast<SCODE*>(1);
    EXPECT_EQ(S_FALSE, builder.get_Scodes(&codes));
    EXPECT_EQ(nullptr, codes);
    const SCODE list[] = {E_FAIL, E_INVALIDARG};
    ASSERT_EQ(S_OK, builder.put_Scodes(list, 2));
    CElemDesc* element = nullptr;
    EXPECT_EQ(S_FALSE, builder.get_ReturnType(&element));
    FUNCDESC view{};
    builder.CopyFuncDescTo(&view);
    EXPECT_EQ(VT_EMPTY, view.elemdescFunc.tdesc.vt);  // nothing dangles in the slot
    // The getter allocates a copy of the list with the COM task allocator, so the caller frees it.
    ASSERT_EQ(S_OK, builder.get_Scodes(&codes));
    ASSERT_NE(nullptr, codes);
    EXPECT_EQ(E_INVALIDARG, codes[1]);
    CoTaskMemFree(codes);
    LONG count = 0;
    builder.get_ScodeCount(&count);
    EXPECT_EQ(2, count);
    // The return type takes over again, and the count of codes falls from 2 to 0.
    ASSERT_EQ(S_OK, builder.put_ReturnType(returns.get()));
    builder.get_ScodeCount(&count);
    EXPECT_EQ(0, count);
}

// A missing function name is an error with this particular code, whereas an unnamed element
// answers success with a null name.
TEST_F(FuncDescTest, UnnamedFunctionAnswersOutOfMemoryForItsName) {
    CFuncDesc builder;
    Bstr name;
    EXPECT_EQ(E_OUTOFMEMORY, builder.get_Name(name.put()));
    ASSERT_EQ(S_OK, builder.put_Name(L"Twice"));
    ASSERT_EQ(S_OK, builder.get_Name(name.put()));
    EXPECT_EQ(L"Twice", name.str());
}

TEST_F(FuncDescTest, FieldsOfAHandMadeDescription) {
    CFuncDesc builder;
    MEMBERID id = 0;
    // A new builder holds no description yet, so the getter fails. After the put calls below, the
    // same getter succeeds.
    EXPECT_EQ(E_FAIL, builder.get_MemberId(&id));
    ASSERT_EQ(S_OK, builder.put_MemberId(3000));
    ASSERT_EQ(S_OK, builder.put_InvokeKind(INVOKE_PROPERTYGET));
    ASSERT_EQ(S_OK, builder.put_FuncKind(FUNC_DISPATCH));
    ASSERT_EQ(S_OK, builder.put_CallConv(CC_STDCALL));
    ASSERT_EQ(S_OK, builder.put_FuncFlags(FUNCFLAG_FHIDDEN));
    INVOKEKIND kind{};
    FUNCKIND funcKind{};
    CALLCONV callConv{};
    WORD flags = 0;
    ASSERT_EQ(S_OK, builder.get_MemberId(&id));
    ASSERT_EQ(S_OK, builder.get_InvokeKind(&kind));
    ASSERT_EQ(S_OK, builder.get_FuncKind(&funcKind));
    ASSERT_EQ(S_OK, builder.get_CallConv(&callConv));
    ASSERT_EQ(S_OK, builder.get_FuncFlags(&flags));
    EXPECT_EQ(3000, id);
    EXPECT_EQ(INVOKE_PROPERTYGET, kind);
    EXPECT_EQ(FUNC_DISPATCH, funcKind);
    EXPECT_EQ(CC_STDCALL, callConv);
    EXPECT_EQ(FUNCFLAG_FHIDDEN, flags);
    // A property get names itself; a put does not.
    SAFEARRAY* names = nullptr;
    builder.put_Name(L"Level");
    ASSERT_EQ(S_OK, builder.GetNames(&names));
    EXPECT_EQ(std::vector<std::wstring>{L"Level"}, Names(names));
    SafeArrayDestroy(names);
    builder.put_InvokeKind(INVOKE_PROPERTYPUT);
    ASSERT_EQ(S_OK, builder.GetNames(&names));
    // The put has no parameters here and does not contribute its own name, so the array exists but
    // is empty.
    EXPECT_EQ(0u, platform::SafeArray::Count(names));
    SafeArrayDestroy(names);
}

// A description taken from type information still belongs to that source. The builder refuses to
// add a parameter or to replace the return type or the codes in it.
TEST_F(FuncDescTest, SourceDescriptorIsNotExtendedOrReplaced) {
    CFuncDesc builder;
    ASSERT_EQ(S_OK, builder.InitFromTypeInfo(kInheritedDualFunctions, m_source.get()));
    std::unique_ptr<CElemDesc> param(NewElement(VT_I4, L"p"));
    const SCODE list[] = {E_FAIL};
    EXPECT_EQ(E_FAIL, builder.AddParam(param.get(), FALSE));
    EXPECT_EQ(E_FAIL, builder.put_ReturnType(param.get()));
    EXPECT_EQ(E_FAIL, builder.put_Scodes(list, 1));
}

}  // namespace
