// The COM task allocator blocks that OPC calls hand to their callers: arrays
// built here and given away, or freed when the call fails.
#pragma once
#include <objbase.h>
#include <cstring>
#include <new>
#include <string>

namespace opcsim {

// A zero-filled array of n elements from the task allocator. Freeing does not
// touch what the elements point to; the owner of the elements does that first.
template <class T>
class TaskMemArray {
public:
    explicit TaskMemArray(size_t count) : m_count(count) {
        if (count == 0) return;
        m_p = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
        if (!m_p) throw std::bad_alloc();
        std::memset(static_cast<void*>(m_p), 0, sizeof(T) * count);
    }
    TaskMemArray(const TaskMemArray&) = delete;
    TaskMemArray& operator=(const TaskMemArray&) = delete;
    ~TaskMemArray() { CoTaskMemFree(m_p); }

    T& operator[](size_t i) noexcept { return m_p[i]; }
    T* get() noexcept { return m_p; }
    size_t size() const noexcept { return m_count; }
    [[nodiscard]] T* detach() noexcept {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
    size_t m_count;
};

// A string for an out-parameter, from the task allocator.
inline wchar_t* TaskMemString(const std::wstring& text) {
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return p;
}

}  // namespace opcsim
