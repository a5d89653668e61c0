// CVarDesc: variables copied from the embedded type library and made by hand.
#include <gtest/gtest.h>

#include <memory>

#include "TypeInfoTestSupport.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"
#include "typeinfo/VarDesc.h"

using platform::Bstr;
using platform::ComPtr;
using typeinfo_test::CountingTypeInfo;
using typeinfo_test::NoLeakedDescriptors;

namespace {

// Finds an enum by name in the embedded library, or returns null when there is none, and then
// drives CVarDesc through copying, early reads and building by hand. The copying test first reads
// each constant straight from the type information and holds the builder's answers against it. The
// hand-made tests fill a builder through its put methods and look at the resulting VARDESC, one of
// them after passing it through a new type library.
ComPtr<ITypeInfo> EnumType(const wchar_t* wanted) {
    ComPtr<ITypeLib> library = typeinfo_test::StaticLibrary();
    for (UINT i = 0; library && i < library->GetTypeInfoCount(); ++i) {
        TYPEKIND kind{};
        Bstr name;
        if (FAILED(library->GetTypeInfoType(i, &kind)) || kind != TKIND_ENUM) continue;
        library->GetDocumentation(static_cast<INT>(i), name.put(), nullptr, nullptr, nullptr);
        if (name.str() != wanted) continue;
        ComPtr<ITypeInfo> info;
        library->GetTypeInfo(i, info.put());
        return info;
    }
    return nullptr;
}

class VarDescTest : public testing::Test {
protected:
    // Built before the test body and destroyed after it, so its lifetime encloses every CVarDesc
    // the body creates.
    NoLeakedDescriptors m_noLeaks;
};

TEST_F(VarDescTest, EnumConstantsCopyWithNameKindAndValue) {
    ComPtr<ITypeInfo> dataTypes = EnumType(L"RYDATATYPE");
    ASSERT_TRUE(dataTypes);
    CountingTypeInfo counting(dataTypes.get());
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, dataTypes->GetTypeAttr(&attr));
    const UINT count = attr->cVars;
    dataTypes->ReleaseTypeAttr(attr);
    ASSERT_EQ(11u, count);
    for (UINT i = 0; i < count; ++i) {
        VARDESC* original = nullptr;
        ASSERT_EQ(S_OK, dataTypes->GetVarDesc(i, &original));
        // The id and value are copied out before ReleaseVarDesc, since the descriptor and the
        // VARIANT it points to belong to the type info and may not be read afterwards.
        const MEMBERID id = original->memid;
        const LONG value = V_I4(original->lpvarValue);
        dataTypes->ReleaseVarDesc(original);
        {
            // The inner scope ends the builder's life before the counts are checked; a live
            // builder could still hold a descriptor or a reference.
            CVarDesc builder;
            ASSERT_EQ(S_OK, builder.InitFromTypeInfo(static_cast<int>(i), &counting));
            Bstr name;
            ASSERT_EQ(S_OK, builder.get_Name(name.put()));
            EXPECT_EQ(typeinfo_test::FunctionName(dataTypes.get(), id), name.str());
            VARKIND kind{};
            ASSERT_EQ(S_OK, builder.get_VarKind(&kind));
            EXPECT_EQ(VAR_CONST, kind);
            VARIANT* constant = nullptr;
            ASSERT_EQ(S_OK, builder.get_Value(&constant));
            platform::Variant asLong;
            // Converts into a separate VARIANT, so the one get_Value handed out stays as it was
            // and V_I4 can be read whatever integer type the constant is stored in.
            ASSERT_EQ(S_OK, VariantChangeType(&asLong, constant, 0, VT_I4));
            EXPECT_EQ(value, V_I4(&asLong));
            MEMBERID copiedId = 0;
            builder.get_MemberId(&copiedId);
            EXPECT_EQ(id, copiedId);
        }
        EXPECT_EQ(0, counting.varDescsOut());
        EXPECT_EQ(1, counting.refs());
    }
}

TEST_F(VarDescTest, NothingToReadBeforeTheFirstPut) {
    CVarDesc builder;
    Bstr name;
    MEMBERID id = 0;
    EXPECT_EQ(E_FAIL, builder.get_Name(name.put()));
    EXPECT_EQ(E_FAIL, builder.get_MemberId(&id));
    EXPECT_EQ(E_POINTER, builder.get_MemberId(nullptr));
    EXPECT_EQ(E_POINTER, builder.put_Name(nullptr));
    ASSERT_EQ(S_OK, builder.put_Name(L"Note"));  // makes a zero-filled description
    // Seeded with something other than the expected result, as vt is below: VAR_PERINSTANCE and
    // VT_EMPTY are both 0, so a getter that returned S_OK without writing would still be caught.
    VARKIND kind = VAR_DISPATCH;
    ASSERT_EQ(S_OK, builder.get_VarKind(&kind));
    EXPECT_EQ(VAR_PERINSTANCE, kind);
    VARTYPE vt = VT_BSTR;
    ASSERT_EQ(S_OK, builder.get_VarType(&vt));
    EXPECT_EQ(VT_EMPTY, vt);
}

TEST_F(VarDescTest, HandMadeConstantGoesIntoALibraryAndIsFreedWithTheBuilder) {
    ComPtr<ICreateTypeLib2> library;
    ASSERT_EQ(S_OK, CreateTypeLib2(SYS_WIN32, L"consts.tlb", library.put()));
    ComPtr<ICreateTypeInfo> created;
    ASSERT_EQ(S_OK, library->CreateTypeInfo(const_cast<LPOLESTR>(L"Limits"), TKIND_ENUM, created.put()));
    ComPtr<ICreateTypeInfo2> destination;
    ASSERT_EQ(S_OK, created.try_query(destination));
    {
        auto builder = std::make_unique<CVarDesc>();
        ASSERT_EQ(S_OK, builder->put_Name(L"MaxItems"));
        ASSERT_EQ(S_OK, builder->put_MemberId(0x40000000));
        ASSERT_EQ(S_OK, builder->put_VarKind(VAR_CONST));
        ASSERT_EQ(S_OK, builder->put_VarType(VT_I4, 0));
        platform::Variant value(2048L);
        ASSERT_EQ(S_OK, builder->put_Value(&value));
        platform::Variant replaced(4096L);
        ASSERT_EQ(S_OK, builder->put_Value(&replaced));  // the first copy goes
        // AddVarDesc reads the copy while the builder is alive. The builder is gone before LayOut,
        // so the 4096 read back below has to come from the library's own storage.
        VARDESC copy{};
        builder->CopyVarDescTo(&copy);
        ASSERT_EQ(S_OK, destination->AddVarDesc(0, &copy));
        ASSERT_EQ(S_OK, destination->SetVarName(0, const_cast<LPOLESTR>(L"MaxItems")));
    }
    ASSERT_EQ(S_OK, destination->LayOut());
    ComPtr<ITypeInfo> laidOut = typeinfo_test::AsTypeInfo(destination.get());
    VARDESC* desc = nullptr;
    ASSERT_EQ(S_OK, laidOut->GetVarDesc(0, &desc));
    EXPECT_EQ(VAR_CONST, desc->varkind);
    EXPECT_EQ(4096, V_I4(desc->lpvarValue));
    laidOut->ReleaseVarDesc(desc);
    EXPECT_EQ(L"MaxItems", typeinfo_test::FunctionName(laidOut.get(), 0x40000000));
}

TEST_F(VarDescTest, PointerTypedHandMadeVariableFreesItsNodes) {
    CVarDesc builder;
    ASSERT_EQ(S_OK, builder.put_VarType(VT_I4, 2));
    // The second call replaces the whole type, not just its base: two levels over VT_I4 become one
    // VT_PTR node leading to VT_BSTR.
    ASSERT_EQ(S_OK, builder.put_VarType(VT_BSTR, 1));
    VARDESC view{};
    builder.CopyVarDescTo(&view);
    ASSERT_EQ(VT_PTR, view.elemdescVar.tdesc.vt);
    EXPECT_EQ(VT_BSTR, view.elemdescVar.tdesc.lptdesc->vt);
    // The offset shares its word with the constant: the copied constant goes first.
    platform::Variant value(1L);
    ASSERT_EQ(S_OK, builder.put_Value(&value));
    ASSERT_EQ(S_OK, builder.put_Offset(8));
    ULONG offset = 0;
    ASSERT_EQ(S_OK, builder.get_Offset(&offset));
    EXPECT_EQ(8u, offset);
}

}  // namespace
