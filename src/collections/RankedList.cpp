// A treap ordered by position: each node's subtree size gives its rank, random
// priorities keep the tree shallow whatever the order of inserts and removals.
#include "RankedList.h"

namespace RYCollections {

// Relies on the children's sizes being right already, so changes are repaired from the bottom up.
// It sets the children's parent links but leaves n's own to the caller.
void RankedList::update(RankedListNode* n) noexcept {
    n->m_size = 1 + size_of(n->m_left) + size_of(n->m_right);
    if (n->m_left) n->m_left->m_parent = n;
    if (n->m_right) n->m_right->m_parent = n;
}

void RankedList::reset(RankedListNode* n) noexcept {
    n->m_left = n->m_right = n->m_parent = nullptr;
    n->m_size = 1;
    n->m_linked = false;
}

// All of a comes before all of b in the result. The root with the higher priority stays on top and
// the other tree is merged into its inner side, which preserves the order.
RankedListNode* RankedList::merge(RankedListNode* a, RankedListNode* b) noexcept {
    if (!a) return b;
    if (!b) return a;
    if (a->m_priority > b->m_priority) {
        a->m_right = merge(a->m_right, b);
        update(a);
        return a;
    }
    b->m_left = merge(a, b->m_left);
    update(b);
    return b;
}

void RankedList::split(RankedListNode* t, size_t count, RankedListNode*& first, RankedListNode*& rest) noexcept {
    if (!t) {
        first = rest = nullptr;
        return;
    }
    // When the left subtree alone can supply count nodes, t belongs to rest. Otherwise t and its
    // left subtree belong to first: with count 3 and one node on the left, the right subtree still
    // owes 3 - 1 - 1 = 1.
    if (size_of(t->m_left) >= count) {
        RankedListNode* left = nullptr;
        split(t->m_left, count, first, left);
        t->m_left = left;
        update(t);
        rest = t;
    } else {
        RankedListNode* right = nullptr;
        split(t->m_right, count - size_of(t->m_left) - 1, right, rest);
        t->m_right = right;
        update(t);
        first = t;
    }
    // Both pieces are roots now. position_of and next climb until a null parent, so a stale link
    // would lead them into the wrong tree.
    if (first) first->m_parent = nullptr;
    if (rest) rest->m_parent = nullptr;
}

std::uint32_t RankedList::next_priority() noexcept {
    // xorshift32: cheap, and good enough to balance a treap.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

RankedListNode* RankedList::at(size_t position) const noexcept {
    RankedListNode* n = m_root;
    while (n) {
        const size_t left = size_of(n->m_left);
        if (position < left) {
            n = n->m_left;
        } else if (position == left) {
            return n;
        } else {
            // Skips the left subtree and n itself: position 5 with 3 nodes on the left becomes
            // position 1 on the right.
            position -= left + 1;
            n = n->m_right;
        }
    }
    return nullptr;
}

void RankedList::insert(size_t position, RankedListNode* node) noexcept {
    reset(node);
    node->m_priority = next_priority();
    node->m_linked = true;
    if (position > size()) position = size();
    RankedListNode* before = nullptr;
    RankedListNode* after = nullptr;
    split(m_root, position, before, after);
    m_root = merge(merge(before, node), after);
    m_root->m_parent = nullptr;
}

void RankedList::erase(RankedListNode* node) noexcept {
    // Must come before the splits, which rewrite the parent links that position_of climbs.
    const size_t position = position_of(node);
    RankedListNode* before = nullptr;
    RankedListNode* rest = nullptr;
    RankedListNode* self = nullptr;
    RankedListNode* after = nullptr;
    split(m_root, position, before, rest);
    split(rest, 1, self, after);
    m_root = merge(before, after);
    if (m_root) m_root->m_parent = nullptr;
    reset(node);
}

size_t RankedList::position_of(const RankedListNode* node) const noexcept {
    size_t position = size_of(node->m_left);
    for (const RankedListNode* n = node; n->m_parent; n = n->m_parent) {
        // Coming up from a right child, the parent and its whole left subtree lie before the node.
        if (n->m_parent->m_right == n) position += size_of(n->m_parent->m_left) + 1;
    }
    return position;
}

RankedListNode* RankedList::first() const noexcept {
    RankedListNode* n = m_root;
    while (n && n->m_left) n = n->m_left;
    return n;
}

// The successor is the leftmost node on the right, or else the first ancestor reached from its
// left side; null after the last member.
RankedListNode* RankedList::next(RankedListNode* n) noexcept {
    if (n->m_right) {
        n = n->m_right;
        while (n->m_left) n = n->m_left;
        return n;
    }
    while (n->m_parent && n->m_parent->m_right == n) n = n->m_parent;
    return n->m_parent;
}

}  // namespace RYCollections
