// The argument list of one ValuesChange as the worker builds it in place.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "opc/ValuesChangeArguments.h"
#include "platform/SafeArray.h"
#include "platform/Variant.h"

namespace opc_test {
namespace {

using platform::SafeArray;
using platform::SafeArrayData;
using platform::Variant;

// Fills the places that NextEntry hands out; the entry counts only once the caller has called
// Append. A failed ASSERT leaves this helper but not the test that called it.
void Write(const opc::ValuesChangeEntry& entry, const Variant& value, LONG cookie, SHORT quality) {
    ASSERT_EQ(S_OK, value.copy_to(entry.value));
    *entry.cookie = cookie;
    *entry.quality = quality;
}

TEST(ValuesChangeArgumentsTest, TheArraysHoldTheAppendedEntriesInOrder) {
    opc::ValuesChangeArguments list(4);
    Write(list.NextEntry(), Variant(5L), 11, 0xC0);
    list.Append();
    // Written and not kept: the next entry takes its places.
    Write(list.NextEntry(), Variant(L"dropped"), 22, 0x40);
    Write(list.NextEntry(), Variant(L"kept"), 33, 0x00);
    list.Append();
    ASSERT_EQ(2u, list.Count());

    Variant args[3];
    ASSERT_EQ(S_OK, list.Finish(args));
    // The arguments stand last to first, as IDispatch::Invoke expects them: values in args[2],
    // cookies in args[1], qualities in args[0].
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, args[2].vt);
    ASSERT_EQ(VT_ARRAY | VT_I4, args[1].vt);
    ASSERT_EQ(VT_ARRAY | VT_I2, args[0].vt);
    for (const Variant& arg : args) {
        // Two entries were appended to a list made for four, so Finish must hand over arrays cut
        // down to the count.
        EXPECT_EQ(2u, SafeArray::Count(arg.parray));
        LONG lower = -1;
        ASSERT_EQ(S_OK, SafeArrayGetLBound(arg.parray, 1, &lower));
        EXPECT_EQ(0, lower);
        // A SAFEARRAY that is still locked can be neither resized nor destroyed by its receiver.
        EXPECT_EQ(0u, arg.parray->cLocks);
        // A host may resize what it received.
        EXPECT_EQ(0, arg.parray->fFeatures & FADF_FIXEDSIZE);
    }
    SafeArrayData<VARIANT> values(args[2].parray);
    SafeArrayData<LONG> cookies(args[1].parray);
    SafeArrayData<SHORT> qualities(args[0].parray);
    EXPECT_EQ(VT_I4, values[0].vt);
    EXPECT_EQ(5, values[0].lVal);
    ASSERT_EQ(VT_BSTR, values[1].vt);
    EXPECT_STREQ(L"kept", values[1].bstrVal);
    EXPECT_EQ(11, cookies[0]);
    EXPECT_EQ(33, cookies[1]);
    EXPECT_EQ(0xC0, qualities[0]);
    EXPECT_EQ(0x00, qualities[1]);
}

TEST(ValuesChangeArgumentsTest, NothingAppendedIsThreeEmptyArraysAndNoMoreThanTheCapacityIsKept) {
    {
        opc::ValuesChangeArguments list(3);
        // Written but never appended, so it must not show up in the finished arrays.
        Write(list.NextEntry(), Variant(L"never kept"), 1, 0xC0);
        Variant args[3];
        ASSERT_EQ(S_OK, list.Finish(args));
        for (const Variant& arg : args) EXPECT_EQ(0u, SafeArray::Count(arg.parray));
    }
    opc::ValuesChangeArguments list(1);
    Write(list.NextEntry(), Variant(1L), 1, 0xC0);
    list.Append();
    // With a capacity of 1 the list is already full, yet NextEntry must still give a place that
    // can be written. Only the Append after it has no effect, and the count stays at 1.
    Write(list.NextEntry(), Variant(L"beyond"), 2, 0xC0);
    list.Append();
    EXPECT_EQ(1u, list.Count());
    Variant args[3];
    ASSERT_EQ(S_OK, list.Finish(args));
    EXPECT_EQ(1u, SafeArray::Count(args[2].parray));
    // Finished once: the list is the event's now.
    EXPECT_TRUE(FAILED(list.Finish(args)));
    // The failed second Finish must leave the arrays from the first one in args untouched.
    EXPECT_EQ(1u, SafeArray::Count(args[2].parray));
}

}  // namespace
}  // namespace opc_test
