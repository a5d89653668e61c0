// The collection's keys, folded for comparison: finds the entries under a key and
// the first free generated name without walking the collection.
//
// Keys compare as the run-time library's case-insensitive wide comparison does in
// the classic locale a process starts with: only A-Z and a-z fold, every other
// character must match exactly, and the text ends at its first null.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace RYCollections {

class CollItem;

// The letters a-z become A-Z; nothing else changes.
std::wstring FoldKey(const wchar_t* key);

class KeyIndex {
public:
    // key may not be null (entries without a key are not indexed).
    void Add(const wchar_t* key, CollItem* entry);
    void Remove(const wchar_t* key, CollItem* entry) noexcept;
    void Clear() noexcept;

    // The entries under key in the order they were indexed; null when there are none.
    const std::vector<CollItem*>* Find(const wchar_t* key) const;
    bool Contains(const std::wstring& folded) const { return m_entries.count(folded) != 0; }

    // base followed by the smallest n = 1, 2, ... (decimal, no leading zeros) that is
    // not a key. Remembers how far each base got, so that naming many new members
    // costs about as much as naming one each.
    std::wstring MakeUniqueName(const std::wstring& base);

private:
    // For a removed key: a base it was generated from may have a free number again.
    void ForgetNumberOf(const std::wstring& folded) noexcept;

    std::unordered_map<std::wstring, std::vector<CollItem*>> m_entries;
    // folded base -> every name base+1 .. base+(n-1) is known to be a key.
    std::unordered_map<std::wstring, std::uint64_t> m_nextNumber;
};

}  // namespace RYCollections
