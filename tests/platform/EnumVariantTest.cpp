// IEnumVARIANT over a snapshot, walked the way automation clients walk _NewEnum.
#include <windows.h>
#include <oleauto.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ComPtr.h"
#include "platform/EnumVariant.h"
#include "platform/Variant.h"

using platform::ComPtr;
using platform::Variant;

namespace {

// A member object that only counts its references.
class Member : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&m_refs); }
    // Never deletes, because the test keeps the Member on its stack.
    STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&m_refs); }
    LONG refs() const { return m_refs; }

private:
    // Starts at 1 for the test's own reference, so 1 at the end means that all others were given
    // back.
    LONG m_refs = 1;
};

ComPtr<IEnumVARIANT> EnumOf(std::vector<long> values) {
    std::vector<Variant> items;
    for (long v : values) items.emplace_back(v);
    ComPtr<IEnumVARIANT> e;
    // The vector is moved in, so the enumerator works on its own items and not on the caller's
    // list.
    EXPECT_EQ(S_OK, platform::CreateEnumVariant(std::move(items), e.put()));
    return e;
}

// Next(celt) as a host calls it: the result, and the values fetched.
struct Fetch {
    HRESULT hr;
    std::vector<long> values;
};

Fetch Next(IEnumVARIANT* e, ULONG celt) {
    std::vector<Variant> out(celt + 1);  // one more, to see nothing is written past celt
    out[celt] = Variant(-99L);
    // An impossible count, so an enumerator that forgets to write it fails the EXPECT_LE below.
    ULONG fetched = 12345;
    Fetch result{e->Next(celt, out.data(), &fetched), {}};
    EXPECT_LE(fetched, celt);
    // Also bounded by celt, because a wrong count fails only a non-fatal check and must not lead
    // to reads past the end of out.
    for (ULONG i = 0; i < fetched && i < celt; ++i) {
        EXPECT_EQ(VT_I4, out[i].vt);
        result.values.push_back(out[i].lVal);
    }
    EXPECT_EQ(-99, out[celt].lVal);
    return result;
}

using Values = std::vector<long>;

TEST(EnumVariantTest, NextFetchesWhatIsLeftAndSaysWhenItIsShort) {
    // The steps share one enumerator, so each starts where the last stopped: two of three, then
    // none, then the remaining 30 with S_FALSE because two were asked for, then nothing. Asking
    // for zero is S_OK since the request is fully met.
    ComPtr<IEnumVARIANT> e = EnumOf({10, 20, 30});
    struct Step {
        ULONG celt;
        HRESULT hr;
        Values values;
    } steps[] = {
        {2, S_OK, {10, 20}},
        {0, S_OK, {}},
        {2, S_FALSE, {30}},
        {1, S_FALSE, {}},
    };
    for (const Step& step : steps) {
        Fetch f = Next(e.get(), step.celt);
        EXPECT_EQ(step.hr, f.hr);
        EXPECT_EQ(step.values, f.values);
    }
}

TEST(EnumVariantTest, AnEmptyEnumerationEndsAtOnce) {
    ComPtr<IEnumVARIANT> e = EnumOf({});
    Fetch f = Next(e.get(), 1);
    EXPECT_EQ(S_FALSE, f.hr);
    EXPECT_TRUE(f.values.empty());
    EXPECT_EQ(S_FALSE, e->Skip(1));
}

TEST(EnumVariantTest, SkipAndResetMoveThePosition) {
    ComPtr<IEnumVARIANT> e = EnumOf({10, 20, 30});
    EXPECT_EQ(S_OK, e->Skip(2));
    EXPECT_EQ(Values{30}, Next(e.get(), 1).values);
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Skip(0));
    // Skipping 5 of 3 elements reports S_FALSE and leaves the position at the end, so the
    // following Next finds nothing until Reset.
    EXPECT_EQ(S_FALSE, e->Skip(5));
    EXPECT_EQ(S_FALSE, Next(e.get(), 1).hr);
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ((Values{10, 20, 30}), Next(e.get(), 3).values);
}

TEST(EnumVariantTest, ACloneStartsWhereTheOriginalIsAndThenGoesItsOwnWay) {
    ComPtr<IEnumVARIANT> e = EnumOf({10, 20, 30});
    EXPECT_EQ(S_OK, e->Skip(1));
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, e->Clone(clone.put()));
    // The clone reads 20 first, and the original still gets 20 and 30 after it, which shows that
    // the positions are separate.
    EXPECT_EQ(Values{20}, Next(clone.get(), 1).values);
    EXPECT_EQ((Values{20, 30}), Next(e.get(), 2).values);
    e.reset();
    // The clone shares the values and outlives the original.
    EXPECT_EQ(Values{30}, Next(clone.get(), 1).values);
    // Reset goes back to the first element, not to the place where the clone was made.
    EXPECT_EQ(S_OK, clone->Reset());
    EXPECT_EQ(Values{10}, Next(clone.get(), 1).values);
    EXPECT_EQ(E_POINTER, clone->Clone(nullptr));
}

TEST(EnumVariantTest, PointerRulesOfNext) {
    ComPtr<IEnumVARIANT> e = EnumOf({10, 20, 30});
    Variant one;
    // Without a place for the count only one element may be asked for.
    EXPECT_EQ(S_OK, e->Next(1, one.put(), nullptr));
    EXPECT_EQ(10, one.lVal);
    Variant two[2];
    // With two requested and no count, the caller could not tell a short fetch from a full one.
    EXPECT_EQ(E_POINTER, e->Next(2, two, nullptr));
    // Starts nonzero to show that the refused call sets the count to 0.
    ULONG fetched = 7;
    EXPECT_EQ(E_POINTER, e->Next(1, nullptr, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, e->Next(0, nullptr, nullptr));
    // The refused calls did not move the position.
    EXPECT_EQ(Values{20}, Next(e.get(), 1).values);
}

TEST(EnumVariantTest, ElementsAreCopiesAndMembersStayAliveWhileEnumerated) {
    // Declared before e and got so that it is destroyed after them; their releases still find it
    // alive even when an ASSERT leaves the test early.
    Member member;
    ComPtr<IEnumVARIANT> e;
    {
        std::vector<Variant> items(2);
        items[0] = Variant(L"text");
        items[1].vt = VT_UNKNOWN;
        items[1].punkVal = &member;
        // Setting punkVal directly adds no reference, but the Variant gives one back when it is
        // cleared, so it is added by hand. The count is now 2: the test's and the item's.
        member.AddRef();
        ASSERT_EQ(S_OK, platform::CreateEnumVariant(std::move(items), e.put()));
    }
    // The collection may drop the member; the enumeration still holds it.
    EXPECT_EQ(2, member.refs());

    Variant got[2];
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, e->Next(2, got, &fetched));
    ASSERT_EQ(VT_BSTR, got[0].vt);
    EXPECT_STREQ(L"text", got[0].bstrVal);
    ASSERT_EQ(VT_UNKNOWN, got[1].vt);
    EXPECT_EQ(&member, got[1].punkVal);
    // The fetched element holds a reference of its own: the test, the snapshot and got[1] make 3.
    EXPECT_EQ(3, member.refs());

    // Changing what was handed out leaves the snapshot alone.
    got[0].bstrVal[0] = L'T';
    got[0].clear();
    got[1].clear();
    EXPECT_EQ(S_OK, e->Reset());
    Variant again;
    ASSERT_EQ(S_OK, e->Next(1, again.put(), nullptr));
    EXPECT_STREQ(L"text", again.bstrVal);

    e.reset();
    // got[1] gave its reference back when cleared and the enumerator did so when destroyed,
    // leaving only the test's.
    EXPECT_EQ(1, member.refs());
}

TEST(EnumVariantTest, AnswersOnlyItsOwnInterfaces) {
    ComPtr<IEnumVARIANT> e = EnumOf({1});
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, e.try_query(unknown));
    ComPtr<IEnumVARIANT> back;
    EXPECT_EQ(S_OK, unknown.try_query(back));
    // Going to IUnknown and back must give the same pointer, as COM identity requires.
    EXPECT_EQ(e, back);
    EXPECT_EQ(nullptr, e.query<IEnumUnknown>().get());

    // The _NewEnum form hands out the same kind of object as IUnknown.
    ComPtr<IUnknown> newEnum;
    // The type of the out pointer picks this form; one empty Variant is enough, as only the
    // interface is checked.
    ASSERT_EQ(S_OK, platform::CreateEnumVariant(std::vector<Variant>(1), newEnum.put()));
    EXPECT_TRUE(newEnum.query<IEnumVARIANT>());
}

}  // namespace
