// The RAII holders for BSTR, VARIANT and SAFEARRAY data.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/SafeArray.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::SafeArray;
using platform::SafeArrayData;
using platform::Variant;

namespace {

// A COM object that only counts its references.
class CountedUnknown : public IUnknown {
public:
    // Answers IUnknown alone, which is all a VT_UNKNOWN variant needs.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    ULONG refs() const { return m_refs; }

private:
    // The initial 1 stands for the test's own object on the stack. Release does not delete, so a
    // count back at 1 means that every reference taken by a holder was given back.
    ULONG m_refs = 1;
};

// Writing the fields directly does not count a reference, hence the explicit AddRef. The returned
// Variant owns that one reference: a fresh CountedUnknown goes from 1 to 2.
Variant UnknownVariant(IUnknown* unk) {
    Variant v;
    v.vt = VT_UNKNOWN;
    v.punkVal = unk;
    unk->AddRef();
    return v;
}

const wchar_t kWithNulls[] = L"ab\0cd\0";
// Counts a, b, null, c, d and the null written in the literal, but not the terminator the compiler
// adds. A copy that stopped at the first null would have length 2, one that dropped the last null
// 5.
const UINT kWithNullsLength = 6;

TEST(BstrTest, EmbeddedNullsSurviveEveryCopy) {
    Bstr original(kWithNulls, kWithNullsLength);
    Bstr copied(original);
    Bstr assigned;
    assigned = original;
    Bstr ofRaw = Bstr::copy_of(original.get());
    BSTR out = nullptr;
    // copy_to allocates a string that the caller owns; attaching it to fromOut takes it over, so
    // the test needs no SysFreeString.
    ASSERT_EQ(S_OK, original.copy_to(&out));
    Bstr fromOut;
    fromOut.attach(out);

    const std::wstring expected(kWithNulls, kWithNullsLength);
    for (const Bstr* b : {&original, &copied, &assigned, &ofRaw, &fromOut}) {
        EXPECT_EQ(kWithNullsLength, b->length());
        EXPECT_EQ(expected, b->str());
    }
    // Different addresses show that the strings were duplicated; two holders of one BSTR would
    // free it twice.
    EXPECT_NE(original.get(), copied.get());
    EXPECT_NE(original.get(), fromOut.get());
}

// A null BSTR and a zero-length one both count as empty, but is_null tells them apart, and copying
// keeps null as null.
TEST(BstrTest, NullAndEmptyAreKeptApart) {
    Bstr null;
    Bstr empty(L"");
    EXPECT_TRUE(null.is_null());
    EXPECT_FALSE(empty.is_null());
    EXPECT_TRUE(null.empty());
    EXPECT_TRUE(empty.empty());
    EXPECT_STREQ(L"", null.c_str());
    // The out value starts as a non-null junk pointer, so finding null afterwards proves that
    // copy_to wrote it.
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, null.copy_to(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(Bstr(Bstr::copy_of(nullptr)).is_null());
}

TEST(BstrTest, PutReleasesTheHeldStringBeforeHandingOutItsSlot) {
    Bstr b(L"old");
    // The slot is the holder's own storage: a string written through it belongs to b and is freed
    // by b, while the old string has gone before the slot is exposed.
    BSTR* slot = b.put();
    EXPECT_EQ(nullptr, *slot);
    *slot = SysAllocString(L"new");
    EXPECT_EQ(L"new", b.str());
    // detach gives up ownership without freeing, so the string needs a new owner at once.
    BSTR detached = b.detach();
    EXPECT_TRUE(b.is_null());
    Bstr owner;
    owner.attach(detached);
    EXPECT_EQ(L"new", owner.str());
}

TEST(VariantTest, TextsKeepNullAsNullAndABstrWhole) {
    // Made where garbage was, as a probe leaves memory: no part of it may stay.
    alignas(Variant) unsigned char memory[sizeof(Variant)];
    memset(memory, 0xCD, sizeof memory);
    Variant* none = new (memory) Variant(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(VT_BSTR, none->vt);
    EXPECT_EQ(nullptr, none->bstrVal);
    none->~Variant();

    const Bstr withNulls(kWithNulls, kWithNullsLength);
    const Variant fromBstr(withNulls);
    const Variant fromRaw = Variant::copy_of(withNulls.get());
    for (const Variant* v : {&fromBstr, &fromRaw}) {
        ASSERT_EQ(VT_BSTR, v->vt);
        EXPECT_NE(withNulls.get(), v->bstrVal);
        EXPECT_EQ(kWithNullsLength, SysStringLen(v->bstrVal));
        EXPECT_EQ(0, memcmp(kWithNulls, v->bstrVal, kWithNullsLength * sizeof(wchar_t)));
    }
    EXPECT_EQ(nullptr, Variant(Bstr()).bstrVal);
    EXPECT_EQ(nullptr, Variant::copy_of(nullptr).bstrVal);
    const Variant empty(L"");
    ASSERT_NE(nullptr, empty.bstrVal) << "empty is not null";
    EXPECT_EQ(0u, SysStringLen(empty.bstrVal));
    // A BSTR (or a buffer) does not pass for a C string.
    static_assert(!std::is_constructible<Variant, BSTR>::value, "a BSTR would lose what follows a NUL");
    static_assert(std::is_constructible<Variant, const wchar_t*>::value, "");
}

TEST(VariantTest, CopiesAreDeepAndMovesAreNot) {
    Variant text(L"value");
    Variant copied(text);
    ASSERT_EQ(VT_BSTR, copied.vt);
    EXPECT_NE(text.bstrVal, copied.bstrVal);
    EXPECT_STREQ(L"value", copied.bstrVal);

    // The address is kept to follow one allocation through both moves. Each move must pass on this
    // same pointer and leave its source VT_EMPTY, or two variants would free it.
    BSTR held = text.bstrVal;
    Variant moved(std::move(text));
    EXPECT_EQ(VT_EMPTY, text.vt);
    EXPECT_EQ(held, moved.bstrVal);

    Variant assigned;
    assigned = std::move(moved);
    EXPECT_EQ(VT_EMPTY, moved.vt);
    EXPECT_EQ(held, assigned.bstrVal);
}

TEST(VariantTest, EmbeddedNullsSurviveAVariantCopy) {
    Variant v;
    v.vt = VT_BSTR;
    // The temporary Bstr gives its string away through detach, and v frees it from then on.
    v.bstrVal = Bstr(kWithNulls, kWithNullsLength).detach();
    Variant copied(v);
    Variant out;
    ASSERT_EQ(S_OK, v.copy_to(out.put()));
    EXPECT_EQ(kWithNullsLength, SysStringLen(copied.bstrVal));
    EXPECT_EQ(kWithNullsLength, SysStringLen(out.bstrVal));
    EXPECT_EQ(0, memcmp(kWithNulls, out.bstrVal, kWithNullsLength * sizeof(wchar_t)));
}

TEST(VariantTest, HeldReferencesFollowCopiesPutAndAssignment) {
    CountedUnknown unk;
    {
        // The count is 1 for the test plus 1 for v; the copy below makes it 3, and moving that
        // copy leaves it at 3.
        Variant v = UnknownVariant(&unk);
        EXPECT_EQ(2u, unk.refs());
        Variant copied(v);
        EXPECT_EQ(3u, unk.refs());
        Variant moved(std::move(copied));
        EXPECT_EQ(3u, unk.refs());
        // put() and assignment release what the holder had.
        moved.put();
        EXPECT_EQ(2u, unk.refs());
        // The old reference must be released before the number overwrites the union, or the
        // pointer would be lost and the count would stay at 2.
        v = Variant(5L);
        EXPECT_EQ(1u, unk.refs());
        EXPECT_EQ(VT_I4, v.vt);
    }
    {
        Variant v = UnknownVariant(&unk);
        VARIANT raw;
        // raw is uninitialised here, so detach_to may only write to it. The reference changes
        // hands without being counted again.
        ASSERT_EQ(S_OK, v.detach_to(&raw));
        EXPECT_EQ(VT_EMPTY, v.vt);
        EXPECT_EQ(2u, unk.refs());
        Variant owner;
        owner.attach(raw);
        // attach empties the variant it takes from, so the reference is left with one owner.
        EXPECT_EQ(VT_EMPTY, raw.vt);
    }
    EXPECT_EQ(1u, unk.refs());
}

// Values held in place are copied and cleared without the platform's calls;
// every other kind still goes through them.
TEST(VariantTest, ValuesInPlaceAndHeldValuesReplaceEachOther) {
    CountedUnknown unk;
    {
        Variant held = UnknownVariant(&unk);
        const Variant number(7L);
        held = number;
        EXPECT_EQ(1u, unk.refs());
        EXPECT_EQ(VT_I4, held.vt);
        EXPECT_EQ(7, held.lVal);

        Variant plain(2.5);
        // The count was back at 1; this variant makes it 2 and the assignment to plain makes it 3.
        const Variant reference = UnknownVariant(&unk);
        plain = reference;
        EXPECT_EQ(3u, unk.refs());
        EXPECT_EQ(VT_UNKNOWN, plain.vt);
        Variant copied(plain);
        EXPECT_EQ(4u, unk.refs());
        copied.clear();
        EXPECT_EQ(3u, unk.refs());
    }
    EXPECT_EQ(1u, unk.refs());

    Variant decimal;
    ASSERT_EQ(S_OK, VarDecFromR8(1.25, &decimal.decVal));
    // The DECIMAL covers the whole VARIANT, and its first, reserved field shares storage with vt.
    // The type is therefore set after the conversion has written the value.
    decimal.vt = VT_DECIMAL;
    const Variant decimalCopy(decimal);
    ASSERT_EQ(VT_DECIMAL, decimalCopy.vt);
    EXPECT_EQ(VARCMP_EQ, VarDecCmp(const_cast<DECIMAL*>(&decimal.decVal), const_cast<DECIMAL*>(&decimalCopy.decVal)));

    LONG target = 3;
    Variant byReference;
    byReference.vt = VT_I4 | VT_BYREF;
    byReference.plVal = &target;
    // Copying a by-reference variant copies the pointer and not the LONG behind it, so both
    // variants refer to target.
    const Variant referenceCopy(byReference);
    EXPECT_EQ(VT_I4 | VT_BYREF, referenceCopy.vt);
    EXPECT_EQ(&target, referenceCopy.plVal);

    VARIANT out;
    // Junk bytes give out a meaningless vt. copy_to must treat the destination as uninitialised
    // memory and not try to clear it first.
    memset(&out, 0xCD, sizeof(out));
    ASSERT_EQ(S_OK, Variant(4.5).copy_to(&out));
    EXPECT_EQ(VT_R8, out.vt);
    EXPECT_EQ(4.5, out.dblVal);
}

TEST(VariantTest, ValuesHeldInPlaceCopyWholeAndReplaceWhatWasHeld) {
    // Every in-place kind, the wide ones included: a copy compares equal.
    Variant wide[4];
    wide[0].vt = VT_DECIMAL;
    ASSERT_EQ(S_OK, VarDecFromR8(-12345.6789, &wide[0].decVal));
    // Set again because the conversion writes into storage that overlaps vt.
    wide[0].vt = VT_DECIMAL;
    wide[1].vt = VT_I8;
    wide[1].llVal = -0x123456789ALL;
    wide[2].vt = VT_CY;
    wide[2].cyVal.int64 = 987654321;
    wide[3].vt = VT_DATE;
    wide[3].date = 45000.25;
    for (const Variant& source : wide) {
        Variant copied(source);
        Variant assigned(L"held");
        // The cast presents the source as a plain VARIANT instead of a Variant. The target already
        // holds a string, which the assignment has to replace.
        assigned = static_cast<const VARIANT&>(source);
        Variant out;
        ASSERT_EQ(S_OK, source.copy_to(out.put()));
        for (const Variant* v : {&copied, &assigned, &out}) {
            EXPECT_EQ(source.vt, v->vt);
            EXPECT_EQ(VARCMP_EQ, VarCmp(const_cast<Variant*>(&source), const_cast<Variant*>(v), LOCALE_USER_DEFAULT, 0));
        }
    }
    // An in-place value copied over a held reference releases it, and a held
    // reference copied over an in-place value is taken.
    CountedUnknown unk;
    {
        Variant held = UnknownVariant(&unk);
        held = static_cast<const VARIANT&>(Variant(3.5));
        EXPECT_EQ(1u, unk.refs());
        EXPECT_EQ(VT_R8, held.vt);
        const Variant source = UnknownVariant(&unk);
        Variant number(7L);
        number = static_cast<const VARIANT&>(source);
        // One for the test, one for source and one for number; clearing number below brings the
        // count to 2.
        EXPECT_EQ(3u, unk.refs());
        number.clear();
        EXPECT_EQ(VT_EMPTY, number.vt);
        EXPECT_EQ(2u, unk.refs());
    }
    EXPECT_EQ(1u, unk.refs());
}

TEST(VariantTest, ChangeTypeLeavesTheSourceAlone) {
    Variant source(L"42");
    Variant converted;
    ASSERT_EQ(S_OK, source.change_type_to(converted, VT_I4));
    EXPECT_EQ(VT_I4, converted.vt);
    EXPECT_EQ(42, converted.lVal);
    EXPECT_EQ(VT_BSTR, source.vt);
    // A failed conversion must surface as a failing HRESULT; the content of converted is not
    // examined afterwards.
    EXPECT_TRUE(FAILED(Variant(L"not a number").change_type_to(converted, VT_I4)));
}

// What a boundary answers when its body ends by throwing: the failure thrown,
// whoever threw it; E_FAIL only for what says nothing.
struct ThrownCase {
    const char* what;
    HRESULT (*body)();
    HRESULT answer;
};

HRESULT CopyOfAnUnknownType() {
    VARIANT unknown;
    unknown.vt = 0x7FFF;
    unknown.llVal = 0;
    Variant copy(unknown);
    return S_OK;
}

const ThrownCase kThrown[] = {
    {"a copy the platform refuses", &CopyOfAnUnknownType, DISP_E_BADVARTYPE},
    {"a thrown HRESULT", []() -> HRESULT { throw HRESULT(DISP_E_OVERFLOW); }, DISP_E_OVERFLOW},
    {"no memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
    {"no memory as an HRESULT", []() -> HRESULT { throw HRESULT(E_OUTOFMEMORY); }, E_OUTOFMEMORY},
    {"a thrown success", []() -> HRESULT { throw HRESULT(S_FALSE); }, E_FAIL},
    {"a number that is no HRESULT", []() -> HRESULT { throw 5; }, E_FAIL},
    {"an exception of another kind", []() -> HRESULT { throw std::runtime_error("lost"); }, E_FAIL},
};

TEST(ComBoundaryTest, AnswersTheFailureThatWasThrown) {
    for (const ThrownCase& test : kThrown) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(test.answer, platform::ComBoundary(test.body));
    }
    EXPECT_EQ(S_FALSE, platform::ComBoundary([] { return S_FALSE; })) << "an answer passes unchanged";
}

TEST(SafeArrayTest, DataLockHoldsTheArrayForItsScope) {
    SafeArray array = SafeArray::create_vector(VT_I4, 3);
    EXPECT_EQ(3u, array.count());
    {
        SafeArrayData<LONG> data(array.get());
        ASSERT_EQ(S_OK, data.status());
        data[2] = 7;
        // A locked array cannot be destroyed under the holder.
        EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array.get()));
    }
    // Reading through the platform's own accessor shows that the write went into the array itself
    // and not into a copy.
    LONG index = 2, value = 0;
    ASSERT_EQ(S_OK, SafeArrayGetElement(array.get(), &index, &value));
    EXPECT_EQ(7, value);
    EXPECT_EQ(0u, array.get()->cLocks);
}

TEST(SafeArrayTest, DataLockOfAnArrayWithoutDataIsUndone) {
    // A descriptor whose data was never allocated locks with a null data pointer.
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAllocDescriptorEx(VT_I4, 1, &raw));
    SafeArray array(raw);
    // With no elements the bound agrees with the missing data block.
    raw->rgsabound[0].cElements = 0;
    {
        // The lock succeeds although there is no data pointer, so the destructor has to go by the
        // lock's status. Going by the pointer would leave cLocks at 1.
        SafeArrayData<LONG> data(array.get());
        EXPECT_EQ(S_OK, data.status());
    }
    EXPECT_EQ(0u, array.get()->cLocks);
}

// A null array gives a failing status and a null data pointer, and leaving the scope must not try
// to unlock it.
TEST(SafeArrayTest, NoArrayIsNoLock) {
    SafeArrayData<LONG> data(nullptr);
    EXPECT_TRUE(FAILED(data.status()));
    EXPECT_EQ(nullptr, data.data());
    EXPECT_EQ(0u, SafeArray().count());
}

}  // namespace
