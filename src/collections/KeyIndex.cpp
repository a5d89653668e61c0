/*
 * Keeps two maps in step: folded key to entries, and folded base to the number where the search
 * for a free name starts. Add, Remove and Find fold the raw key first, while Contains expects text
 * that is already folded. MakeUniqueName moves a base's number up past taken names, and Remove
 * moves it down again through ForgetNumberOf.
 */
#include "KeyIndex.h"

#include <algorithm>
#include <cwchar>

namespace RYCollections {

std::wstring FoldKey(const wchar_t* key) {
    std::wstring folded(key ? key : L"");
    for (wchar_t& c : folded) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return folded;
}

void KeyIndex::Add(const wchar_t* key, CollItem* entry) {
    m_entries[FoldKey(key)].push_back(entry);
}

void KeyIndex::Remove(const wchar_t* key, CollItem* entry) noexcept {
    try {
        const std::wstring folded = FoldKey(key);
        auto found = m_entries.find(folded);
        if (found == m_entries.end()) return;
        std::vector<CollItem*>& entries = found->second;
        auto at = std::find(entries.begin(), entries.end(), entry);
        if (at == entries.end()) return;
        entries.erase(at);
        // Find and Contains take the mere presence of a map entry as proof that the key exists, so
        // an emptied vector cannot stay behind.
        if (entries.empty()) m_entries.erase(found);
        // Runs even if other entries still hold the key. A number that is too low only costs extra
        // probes, because MakeUniqueName tests each candidate.
        ForgetNumberOf(folded);
    } catch (...) {
        // Folding a key allocates; without memory the hints are dropped, which only
        // makes the next generated name slower to find.
        m_nextNumber.clear();
    }
}

void KeyIndex::Clear() noexcept {
    m_entries.clear();
    m_nextNumber.clear();
}

const std::vector<CollItem*>* KeyIndex::Find(const wchar_t* key) const {
    auto found = m_entries.find(FoldKey(key));
    return found == m_entries.end() ? nullptr : &found->second;
}

std::wstring KeyIndex::MakeUniqueName(const std::wstring& base) {
    const std::wstring foldedBase = FoldKey(base.c_str());
    // An existing number is kept and a new base starts at 1. The reference lets the loop advance
    // the stored number itself: with ITEM1 and ITEM2 taken, it ends at 3.
    std::uint64_t& next = m_nextNumber.emplace(foldedBase, 1).first->second;
    std::wstring folded;
    for (;; ++next) {
        folded = foldedBase + std::to_wstring(next);
        if (!Contains(folded)) break;
    }
    // Every number below next is taken; next itself is only free until it is added.
    return base + std::to_wstring(next);
}

void KeyIndex::ForgetNumberOf(const std::wstring& folded) noexcept {
    // One key can belong to several bases: ITEM12 is number 12 of ITEM and number 2 of ITEM1, so
    // the loop goes through all of them.
    for (auto& [base, next] : m_nextNumber) {
        if (folded.size() <= base.size() || folded.compare(0, base.size(), base) != 0) continue;
        const wchar_t* digits = folded.c_str() + base.size();
        const size_t count = folded.size() - base.size();
        // Generated numbers have no leading zero, and 19 digits stay below 2^64, so n cannot
        // overflow.
        if (digits[0] == L'0' || count > 19) continue;
        std::uint64_t n = 0;
        bool numeric = true;
        for (size_t i = 0; i < count; ++i) {
            if (digits[i] < L'0' || digits[i] > L'9') {
                numeric = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(digits[i] - L'0');
        }
        if (numeric && n < next) next = n;
    }
}

}  // namespace RYCollections
