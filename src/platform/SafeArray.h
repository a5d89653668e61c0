// Owning SAFEARRAY holder and an RAII lock around its data.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <new>

namespace platform {

class SafeArray {
public:
    SafeArray() noexcept = default;
    explicit SafeArray(SAFEARRAY* adopt) noexcept : m_psa(adopt) {}
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    SafeArray(SafeArray&& other) noexcept : m_psa(other.m_psa) { other.m_psa = nullptr; }
    SafeArray& operator=(SafeArray&& other) noexcept {
        if (this != &other) {
            reset();
            m_psa = other.m_psa;
            other.m_psa = nullptr;
        }
        return *this;
    }
    ~SafeArray() { reset(); }

    // A one-dimensional array with lower bound 0.
    static SafeArray create_vector(VARTYPE vt, ULONG count) {
        SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, count);
        if (!psa) throw std::bad_alloc();
        return SafeArray(psa);
    }

    SAFEARRAY* get() const noexcept { return m_psa; }
    SAFEARRAY** put() noexcept {
        reset();
        return &m_psa;
    }
    void attach(SAFEARRAY* psa) noexcept {
        reset();
        m_psa = psa;
    }
    [[nodiscard]] SAFEARRAY* detach() noexcept {
        SAFEARRAY* psa = m_psa;
        m_psa = nullptr;
        return psa;
    }
    void reset() noexcept {
        if (m_psa) SafeArrayDestroy(m_psa);
        m_psa = nullptr;
    }

    // Element count of the first dimension (0 for none or no array).
    ULONG count() const noexcept { return Count(m_psa); }
    static ULONG Count(SAFEARRAY* psa) noexcept {
        if (!psa || SafeArrayGetDim(psa) < 1) return 0;
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper))) return 0;
        return upper >= lower ? static_cast<ULONG>(upper - lower + 1) : 0;
    }

private:
    SAFEARRAY* m_psa = nullptr;
};

// Locks a SAFEARRAY's data for the holder's lifetime.
template <class T>
class SafeArrayData {
public:
    explicit SafeArrayData(SAFEARRAY* psa) noexcept : m_psa(psa) {
        if (m_psa) m_hr = SafeArrayAccessData(m_psa, reinterpret_cast<void**>(&m_data));
    }
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;
    ~SafeArrayData() {
        // A successful lock may hand out no data (an array without elements); it is still a lock.
        if (SUCCEEDED(m_hr)) SafeArrayUnaccessData(m_psa);
    }
    HRESULT status() const noexcept { return m_hr; }
    T* data() const noexcept { return m_data; }
    T& operator[](size_t i) const noexcept { return m_data[i]; }

private:
    SAFEARRAY* m_psa;
    T* m_data = nullptr;
    HRESULT m_hr = E_POINTER;
};

}  // namespace platform
