// Owning BSTR holder. Lengths are the BSTR's own, so embedded nulls survive copies.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <new>
#include <string>
#include <utility>

namespace platform {

class Bstr {
public:
    Bstr() noexcept = default;
    Bstr(const wchar_t* text) : m_b(text ? alloc(text, static_cast<UINT>(wcslen(text))) : nullptr) {}
    Bstr(const wchar_t* text, size_t length) : m_b(alloc(text, static_cast<UINT>(length))) {}
    Bstr(const std::wstring& text) : Bstr(text.data(), text.size()) {}
    Bstr(const Bstr& other) : m_b(other.m_b ? alloc(other.m_b, other.length()) : nullptr) {}
    Bstr(Bstr&& other) noexcept : m_b(other.m_b) { other.m_b = nullptr; }
    ~Bstr() { reset(); }

    // A copy of a BSTR that someone else owns (a null stays null).
    static Bstr copy_of(BSTR b) {
        Bstr result;
        if (b) result.m_b = alloc(b, SysStringLen(b));
        return result;
    }

    Bstr& operator=(Bstr other) noexcept {
        std::swap(m_b, other.m_b);
        return *this;
    }

    BSTR get() const noexcept { return m_b; }
    // Out-parameter: frees what is held first.
    BSTR* put() noexcept {
        reset();
        return &m_b;
    }
    void attach(BSTR b) noexcept {
        reset();
        m_b = b;
    }
    [[nodiscard]] BSTR detach() noexcept {
        BSTR b = m_b;
        m_b = nullptr;
        return b;
    }
    void reset() noexcept {
        if (m_b) SysFreeString(m_b);
        m_b = nullptr;
    }

    UINT length() const noexcept { return m_b ? SysStringLen(m_b) : 0; }
    bool empty() const noexcept { return length() == 0; }
    bool is_null() const noexcept { return m_b == nullptr; }
    // Never null: a null BSTR reads as "".
    const wchar_t* c_str() const noexcept { return m_b ? m_b : L""; }
    std::wstring str() const { return m_b ? std::wstring(m_b, length()) : std::wstring(); }

    // A fresh copy for an out-parameter.
    HRESULT copy_to(BSTR* out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_b) return S_OK;
        *out = SysAllocStringLen(m_b, length());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    static BSTR alloc(const wchar_t* text, UINT length) {
        BSTR b = SysAllocStringLen(text, length);
        if (!b) throw std::bad_alloc();
        return b;
    }
    BSTR m_b = nullptr;
};

}  // namespace platform
