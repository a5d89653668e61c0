// The connection's table of live items as the worker reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include "FakeOpcItem.h"
#include "opc/LiveItemTable.h"

namespace opc_test {
namespace {

// The references held on item, besides the caller's.
ULONG OtherReferences(IUnknown* item) {
    item->AddRef();
    return item->Release() - 1;
}

TEST(LiveItemTableTest, AnItemTakenOutDuringAReadingLivesUntilTheTableChangesAfterIt) {
    opc::LiveItemTable table;
    FakeItemPtr item = FakeOpcItem::Create();
    ASSERT_EQ(S_OK, table.Add(nullptr, 1, item->ClientHandle(), item.get()));
    ASSERT_EQ(1u, OtherReferences(item.get()));
    opc::LiveItemTable::ResolvedHandles resolved;
    {
        const opc::LiveItemTable::Reading reading(table, {item->ClientHandle()}, resolved);
        EXPECT_EQ(static_cast<IOpcItem*>(item.get()), reading[0]);
        // Taken out while the worker holds it: the table keeps it alive.
        table.Remove(nullptr, 1);
        EXPECT_EQ(nullptr, table.Find(item->ClientHandle()).get());
        EXPECT_EQ(1u, OtherReferences(item.get()));
    }
    // The reading has ended; the next change lets the item go.
    EXPECT_EQ(1u, OtherReferences(item.get()));
    table.Remove(nullptr, 99);
    EXPECT_EQ(0u, OtherReferences(item.get()));
}

TEST(LiveItemTableTest, WhatAReadingResolvedServesAgainOnlyWhileTheTableIsUnchanged) {
    opc::LiveItemTable table;
    FakeItemPtr a = FakeOpcItem::Create(), b = FakeOpcItem::Create(), c = FakeOpcItem::Create();
    ASSERT_EQ(S_OK, table.Add(nullptr, 1, a->ClientHandle(), a.get()));
    ASSERT_EQ(S_OK, table.Add(nullptr, 2, b->ClientHandle(), b.get()));
    opc::LiveItemTable::ResolvedHandles resolved;
    const std::vector<OPCHANDLE> handles = {a->ClientHandle(), 0x1234, b->ClientHandle()};
    {
        const opc::LiveItemTable::Reading reading(table, handles, resolved);
        EXPECT_EQ(static_cast<IOpcItem*>(a.get()), reading[0]);
        EXPECT_EQ(nullptr, reading[1]);
        EXPECT_EQ(static_cast<IOpcItem*>(b.get()), reading[2]);
    }
    // b goes and c comes under the forged handle: the same handles resolve anew.
    table.Remove(nullptr, 2);
    ASSERT_EQ(S_OK, table.Add(nullptr, 3, 0x1234, c.get()));
    {
        const opc::LiveItemTable::Reading reading(table, handles, resolved);
        EXPECT_EQ(static_cast<IOpcItem*>(a.get()), reading[0]);
        EXPECT_EQ(static_cast<IOpcItem*>(c.get()), reading[1]);
        EXPECT_EQ(nullptr, reading[2]);
    }
    // Fewer handles, in another order.
    {
        const opc::LiveItemTable::Reading reading(table, {0x1234, a->ClientHandle()}, resolved);
        EXPECT_EQ(static_cast<IOpcItem*>(c.get()), reading[0]);
        EXPECT_EQ(static_cast<IOpcItem*>(a.get()), reading[1]);
    }
}

}  // namespace
}  // namespace opc_test
