// The ordered list behind the collections keeps positions right through any mix of
// inserts and removals, which a plain vector shows.
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "collections/RankedList.h"

namespace {

struct Node : RYCollections::RankedListNode {
    explicit Node(int v) : value(v) {}
    int value;
};

// Checks both directions of the mapping, since at() and position_of() could disagree even when the
// order is right. The size is asserted first so that the loop does not ask for a position beyond
// the list.
void ExpectSameOrder(const RYCollections::RankedList& list, const std::vector<Node*>& expected) {
    ASSERT_EQ(expected.size(), list.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], list.at(i)) << "position " << i;
        ASSERT_EQ(i, list.position_of(expected[i])) << "position " << i;
    }
    EXPECT_EQ(expected, list.snapshot<Node>());
}

TEST(RankedList, RandomInsertsAndRemovalsKeepPositions) {
    std::mt19937 random(12345);
    // Owns the nodes until the test ends, including those already erased from the list. It holds
    // them by pointer, so growing the vector leaves linked nodes at their addresses.
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Node*> expected;
    RYCollections::RankedList list;
    for (int step = 0; step < 3000; ++step) {
        // About two draws in three insert, so the list grows while removals keep mixing in. An
        // empty list forces an insert, which also keeps the modulo in the removal branch from
        // dividing by zero.
        const bool insert = expected.empty() || random() % 3 != 0;
        if (insert) {
            nodes.push_back(std::make_unique<Node>(step));
            // The extra one allows at == size, which appends; with 4 nodes the range is 0 to 4.
            const size_t at = random() % (expected.size() + 1);
            list.insert(at, nodes.back().get());
            expected.insert(expected.begin() + static_cast<long>(at), nodes.back().get());
        } else {
            const size_t at = random() % expected.size();
            list.erase(expected[at]);
            EXPECT_FALSE(RYCollections::RankedList::is_linked(expected[at]));
            expected.erase(expected.begin() + static_cast<long>(at));
        }
        if (step % 250 == 0) ExpectSameOrder(list, expected);
    }
    ExpectSameOrder(list, expected);

    std::vector<Node*> released = list.release_all<Node>();
    EXPECT_EQ(expected, released);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(nullptr, list.at(0));
}

TEST(RankedList, AppendsAndRemovalsFromTheFrontStayInOrder) {
    std::vector<std::unique_ptr<Node>> nodes;
    RYCollections::RankedList list;
    for (int i = 0; i < 100; ++i) {
        nodes.push_back(std::make_unique<Node>(i));
        list.push_back(nodes.back().get());
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(nodes[static_cast<size_t>(i)].get(), list.at(0));
        list.erase(list.at(0));
        // Removing node 0 leaves 99 nodes and removing node 99 leaves none.
        ASSERT_EQ(static_cast<size_t>(99 - i), list.size());
    }
}

}  // namespace
