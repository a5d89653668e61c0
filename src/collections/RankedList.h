// An ordered list with positions, in which finding the position of a member, the
// member at a position, inserting and removing anywhere all take logarithmic time.
// A collection of thousands of members answers IndexFromKey and Remove by name
// without walking its members.
//
// The list is intrusive: members derive from RankedListNode and the list only
// links them; it neither allocates nor frees them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace RYCollections {

class RankedList;

class RankedListNode {
protected:
    RankedListNode() noexcept = default;
    ~RankedListNode() = default;
    RankedListNode(const RankedListNode&) = delete;
    RankedListNode& operator=(const RankedListNode&) = delete;

private:
    friend class RankedList;
    RankedListNode* m_left = nullptr;
    RankedListNode* m_right = nullptr;
    RankedListNode* m_parent = nullptr;
    size_t m_size = 1;          // nodes in the subtree rooted here
    std::uint32_t m_priority = 0;
    bool m_linked = false;
};

// Positions here are 0-based; the collections turn them into 1-based ones.
class RankedList {
public:
    RankedList() noexcept = default;
    RankedList(const RankedList&) = delete;
    RankedList& operator=(const RankedList&) = delete;

    size_t size() const noexcept { return m_root ? m_root->m_size : 0; }
    bool empty() const noexcept { return m_root == nullptr; }

    // position < size()
    RankedListNode* at(size_t position) const noexcept;
    // position <= size(); node must not be in a list.
    void insert(size_t position, RankedListNode* node) noexcept;
    void push_back(RankedListNode* node) noexcept { insert(size(), node); }
    // node must be in this list.
    void erase(RankedListNode* node) noexcept;
    size_t position_of(const RankedListNode* node) const noexcept;
    static bool is_linked(const RankedListNode* node) noexcept { return node->m_linked; }

    // The members in order. Unlinks nothing.
    template <class T>
    std::vector<T*> snapshot() const {
        std::vector<T*> result;
        result.reserve(size());
        for (RankedListNode* n = first(); n; n = next(n)) result.push_back(static_cast<T*>(n));
        return result;
    }
    // Unlinks every member and hands them over in order.
    template <class T>
    std::vector<T*> release_all() {
        std::vector<T*> result = snapshot<T>();
        for (T* node : result) reset(node);
        m_root = nullptr;
        return result;
    }

private:
    static size_t size_of(const RankedListNode* n) noexcept { return n ? n->m_size : 0; }
    static void update(RankedListNode* n) noexcept;
    static void reset(RankedListNode* n) noexcept;
    static RankedListNode* merge(RankedListNode* a, RankedListNode* b) noexcept;
    // Splits t into its first count nodes and the rest.
    static void split(RankedListNode* t, size_t count, RankedListNode*& first, RankedListNode*& rest) noexcept;
    RankedListNode* first() const noexcept;
    static RankedListNode* next(RankedListNode* n) noexcept;
    std::uint32_t next_priority() noexcept;

    RankedListNode* m_root = nullptr;
    std::uint32_t m_seed = 0x9E3779B9u;
};

}  // namespace RYCollections
