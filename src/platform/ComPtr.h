// One smart pointer for every interface: ownership is visible at the call site.
#pragma once
#include <unknwn.h>
#include <utility>

namespace platform {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes its own reference.
    ComPtr(T* p) noexcept : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        ComPtr(p).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    void swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Out-parameter: releases what is held first, so nothing leaks.
    T** put() noexcept {
        reset();
        return &m_p;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    IUnknown** put_unknown() noexcept { return reinterpret_cast<IUnknown**>(put()); }

    // Adopts a reference the caller already owns.
    void attach(T* p) noexcept {
        reset();
        m_p = p;
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* detach() noexcept {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset() noexcept {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }
    // Adds a reference for an out-parameter; null out pointers are the caller's E_POINTER.
    HRESULT copy_to(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }

    template <class U>
    ComPtr<U> query() const noexcept {
        ComPtr<U> result;
        if (m_p) m_p->QueryInterface(__uuidof(U), result.put_void());
        return result;
    }
    template <class U>
    HRESULT try_query(ComPtr<U>& result) const noexcept {
        if (!m_p) {
            result.reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(__uuidof(U), result.put_void());
    }
    HRESULT query_iid(REFIID iid, void** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        return m_p ? m_p->QueryInterface(iid, out) : E_NOINTERFACE;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator!=(const ComPtr& a, const ComPtr& b) noexcept { return a.m_p != b.m_p; }

private:
    T* m_p = nullptr;
};

// Two pointers name the same COM object when their IUnknowns are equal.
inline bool SameObject(IUnknown* a, IUnknown* b) noexcept {
    if (a == b) return true;
    if (!a || !b) return false;
    ComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, ua.put_void());
    b->QueryInterface(IID_IUnknown, ub.put_void());
    return ua && ua == ub;
}

}  // namespace platform
