// CElemDesc: the element descriptions built by hand, copied and placed.
#include <gtest/gtest.h>

#include "RyDataSource2.h"
#include "TypeInfoTestSupport.h"
#include "platform/Bstr.h"
#include "typeinfo/DescriptorMemory.h"
#include "typeinfo/ElemDesc.h"

using platform::Bstr;
using platform::ComPtr;
using typeinfo_test::NoLeakedDescriptors;

namespace {

// Exercises one element description at a time: its type behind any pointer levels, the referenced
// type information, the array and parameter data, and the name. An element can own its
// description, borrow one through InitFromTypeDesc, or hand its contents over to a slot with
// FillElemDesc, and the tests check who owns the pointer nodes in each case. Return codes carry
// meaning throughout: S_FALSE says that a property does not apply to the current type, E_FAIL that
// there is nothing to read. The fixture's leak guard spans each test body.
class ElemDescTest : public testing::Test {
protected:
    NoLeakedDescriptors m_noLeaks;
};

TEST_F(ElemDescTest, UnnamedElementGivesNullNameWithSuccess) {
    CElemDesc element;
    // Starts from a non-null value to prove that the getter writes null for an unnamed element.
    BSTR name = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, element.get_Name(&name));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(E_POINTER, element.get_Name(nullptr));
    EXPECT_EQ(E_POINTER, element.put_Name(nullptr));
    ASSERT_EQ(S_OK, element.put_Name(L"value"));
    Bstr copy;
    ASSERT_EQ(S_OK, element.get_Name(copy.put()));
    EXPECT_EQ(L"value", copy.str());
}

TEST_F(ElemDescTest, GettersOfAnEmptyElementFail) {
    CElemDesc element;
    VARTYPE vt = 0;
    ComPtr<ITypeInfo> info;
    ARRAYDESC* array = nullptr;
    PARAMDESC paramDesc{};
    EXPECT_EQ(E_FAIL, element.get_VarType(&vt));
    EXPECT_EQ(E_FAIL, element.get_TypeInfo(info.put()));
    EXPECT_EQ(E_FAIL, element.get_ArrayDesc(&array));
    EXPECT_EQ(E_FAIL, element.get_ParamDesc(&paramDesc));
    EXPECT_EQ(E_FAIL, element.get_ParamFlags(&paramDesc));
    // The pointer is checked before the contents, so even an empty element answers E_POINTER here
    // and not E_FAIL.
    EXPECT_EQ(E_POINTER, element.get_VarType(nullptr));
    EXPECT_TRUE(element.IsEmpty());
}

TEST_F(ElemDescTest, TypeInfoOnlyAppliesToAUserDefinedTerminal) {
    ComPtr<ITypeInfo> items = typeinfo_test::TypeInfoOfGuid(IID_IRyDataItems);
    ASSERT_TRUE(items);
    CElemDesc element;
    EXPECT_EQ(S_FALSE, element.put_TypeInfo(items.get()));  // terminal VT_EMPTY
    ComPtr<ITypeInfo> out;
    // S_FALSE means that the type cannot refer to type information at all. Once it is
    // VT_USERDEFINED, the same getter gives E_FAIL until a reference has been set.
    EXPECT_EQ(S_FALSE, element.get_TypeInfo(out.put()));
    ASSERT_EQ(S_OK, element.put_VarType(VT_USERDEFINED, 0));
    EXPECT_EQ(E_FAIL, element.get_TypeInfo(out.put()));  // no referenced type yet
    EXPECT_EQ(S_OK, element.put_TypeInfo(items.get()));
    ASSERT_EQ(S_OK, element.get_TypeInfo(out.put()));
    EXPECT_EQ(items.get(), out.get());
    EXPECT_EQ(E_POINTER, element.put_TypeInfo(nullptr));
}

TEST_F(ElemDescTest, PointerLevelsAreBuiltBelowTheTopAndReplacedWithoutLeaking) {
    CElemDesc element;
    // Two levels over VT_I4 make VT_PTR, VT_PTR, VT_I4. The next call replaces all of it with
    // VT_PTR, VT_BSTR.
    ASSERT_EQ(S_OK, element.put_VarType(VT_I4, 2));
    ASSERT_EQ(S_OK, element.put_VarType(VT_BSTR, 1));  // the old chain goes
    VARTYPE vt = 0;
    ASSERT_EQ(S_OK, element.get_VarType(&vt));
    EXPECT_EQ(VT_BSTR, vt);
    // The copied structure still points at the element's own nodes, so it is read before the next
    // put_VarType replaces them.
    ELEMDESC copy = element.GetElemDescCopy();
    ASSERT_EQ(VT_PTR, copy.tdesc.vt);
    ASSERT_NE(nullptr, copy.tdesc.lptdesc);
    EXPECT_EQ(VT_BSTR, copy.tdesc.lptdesc->vt);
    ASSERT_EQ(S_OK, element.put_VarType(VT_R8, 0));
    EXPECT_EQ(VT_R8, element.GetElemDescCopy().tdesc.vt);
    EXPECT_EQ(E_INVALIDARG, element.put_VarType(VT_I4, -1));
}

TEST_F(ElemDescTest, PointerChainOfDepthZeroIsRefusedAndLeavesTheHeadAlone) {
    CElemDesc element;
    TYPEDESC head{};
    head.vt = VT_I2;
    // A non-null start value shows that the output is cleared even when the depth is refused.
    TYPEDESC* last = reinterpret_cast<TYPEDESC*>(1);
    EXPECT_EQ(E_INVALIDARG, element.AllocPtrChain(&head, 0, &last));
    EXPECT_EQ(VT_I2, head.vt);
    EXPECT_EQ(nullptr, head.lptdesc);
    EXPECT_EQ(nullptr, last);
    EXPECT_EQ(E_POINTER, element.AllocPtrChain(nullptr, 1, &last));
}

TEST_F(ElemDescTest, ArrayDescriptionOnlyForAnArrayTerminal) {
    // The element keeps the address and not a copy, as the last check shows, so the description is
    // declared first and outlives the element.
    ARRAYDESC arrayDesc{};
    CElemDesc element;
    EXPECT_EQ(S_FALSE, element.put_ArrayDesc(&arrayDesc));
    ASSERT_EQ(S_OK, element.put_VarType(VT_ARRAY, 0));
    EXPECT_EQ(S_OK, element.put_ArrayDesc(&arrayDesc));
    ARRAYDESC* out = nullptr;
    ASSERT_EQ(S_OK, element.get_ArrayDesc(&out));
    EXPECT_EQ(&arrayDesc, out);
}

TEST_F(ElemDescTest, ParamFlagsAndParamDescTravelWithTheElement) {
    PARAMDESCEX ex{};
    CElemDesc element;
    ASSERT_EQ(S_OK, element.put_ParamDesc(&ex, PARAMFLAG_FIN | PARAMFLAG_FOPT));
    PARAMDESC desc{};
    ASSERT_EQ(S_OK, element.get_ParamDesc(&desc));
    EXPECT_EQ(&ex, desc.pparamdescex);
    EXPECT_EQ(PARAMFLAG_FIN | PARAMFLAG_FOPT, desc.wParamFlags);
    // A null first argument changes the flags alone: FIN | FOPT becomes FOUT, while the pointer
    // set earlier stays.
    ASSERT_EQ(S_OK, element.put_ParamFlags(nullptr, PARAMFLAG_FOUT));
    ASSERT_EQ(S_OK, element.get_ParamFlags(&desc));
    EXPECT_EQ(&ex, desc.pparamdescex);
    EXPECT_EQ(PARAMFLAG_FOUT, desc.wParamFlags);
}

TEST_F(ElemDescTest, CopyOwnsItsOwnPointerNodesAndKeepsNameAndType) {
    ComPtr<ITypeInfo> items = typeinfo_test::TypeInfoOfGuid(IID_IRyDataItems);
    CElemDesc original;
    ASSERT_EQ(S_OK, original.put_VarType(VT_USERDEFINED, 2));
    ASSERT_EQ(S_OK, original.put_TypeInfo(items.get()));
    ASSERT_EQ(S_OK, original.put_Name(L"item"));
    CElemDesc copy;
    EXPECT_EQ(&copy, copy.CopyFrom(original));
    ELEMDESC a = original.GetElemDescCopy();
    ELEMDESC b = copy.GetElemDescCopy();
    // The pointer nodes must be separate because each element frees its own chain. The referenced
    // type information is shared, as the last check shows.
    EXPECT_NE(a.tdesc.lptdesc, b.tdesc.lptdesc);
    ASSERT_EQ(VT_PTR, b.tdesc.vt);
    ASSERT_EQ(VT_PTR, b.tdesc.lptdesc->vt);
    EXPECT_EQ(VT_USERDEFINED, b.tdesc.lptdesc->lptdesc->vt);
    Bstr name;
    ASSERT_EQ(S_OK, copy.get_Name(name.put()));
    EXPECT_EQ(L"item", name.str());
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(S_OK, copy.get_TypeInfo(type.put()));
    EXPECT_EQ(items.get(), type.get());
}

// A name alone is not a description. The copy therefore stays empty and cannot fill a slot.
TEST_F(ElemDescTest, CopyOfAnElementWithoutDescriptionIsEmpty) {
    CElemDesc empty, copy;
    ASSERT_EQ(S_OK, empty.put_Name(L"x"));
    copy.CopyFrom(empty);
    EXPECT_TRUE(copy.IsEmpty());
    ELEMDESC slot{};
    EXPECT_EQ(E_FAIL, copy.FillElemDesc(&slot));
}

TEST_F(ElemDescTest, PlacedElementFillsTheSlotAndTakesItsNodesAwayWithIt) {
    ELEMDESC slot{};
    {
        CElemDesc element;
        ASSERT_EQ(S_OK, element.put_VarType(VT_I4, 1));
        // At this point the element owns two blocks, its ELEMDESC and one pointer node. After the
        // placement only the slot's new node is left, which makes one block fewer.
        const LONG ownedBlocks = typeinfo::LiveDescriptorBlocks();
        ASSERT_EQ(S_OK, element.FillElemDesc(&slot));
        // The slot has a fresh node; the element's own ELEMDESC and node are gone.
        EXPECT_EQ(ownedBlocks - 1, typeinfo::LiveDescriptorBlocks());
        ASSERT_EQ(VT_PTR, slot.tdesc.vt);
        ASSERT_NE(nullptr, slot.tdesc.lptdesc);
        EXPECT_EQ(VT_I4, slot.tdesc.lptdesc->vt);
        VARTYPE vt = 0;
        // The element still answers after the placement, now with the type that sits in the slot.
        ASSERT_EQ(S_OK, element.get_VarType(&vt));
        EXPECT_EQ(VT_I4, vt);
    }
    // The slot stays, pointing at nothing freed.
    EXPECT_EQ(VT_EMPTY, slot.tdesc.vt);
    EXPECT_EQ(nullptr, slot.tdesc.lptdesc);
}

TEST_F(ElemDescTest, UserDefinedTerminalNeedsTheSourceTypeInformation) {
    ELEMDESC source{};
    source.tdesc.vt = VT_USERDEFINED;
    CElemDesc element;
    // A user-defined type is stored as a handle that only its own type information can resolve, so
    // it is refused without one and the element stays empty.
    EXPECT_EQ(E_FAIL, element.InitFromTypeDesc(&source, nullptr));
    EXPECT_TRUE(element.IsEmpty());
    EXPECT_EQ(E_POINTER, element.InitFromTypeDesc(nullptr, nullptr));
    ELEMDESC plain{};
    plain.tdesc.vt = VT_BSTR;
    ASSERT_EQ(S_OK, element.InitFromTypeDesc(&plain, nullptr));
    // Borrowed: new pointer levels under another party's descriptor are refused.
    EXPECT_EQ(E_FAIL, element.put_VarType(VT_I4, 1));
    EXPECT_EQ(VT_BSTR, plain.tdesc.vt);
    // Detach returns the very descriptor that was passed in, not a copy, and leaves the element
    // empty.
    EXPECT_EQ(&plain, element.Detach());
    EXPECT_TRUE(element.IsEmpty());
}

}  // namespace
