#include "ValuesChangeArguments.h"

#include <new>

namespace opc {

namespace {

// One dimension, lower bound 0, that Finish can shorten: an array made as a
// vector may be of fixed size.
platform::SafeArray Resizable(VARTYPE type, ULONG count) {
    SAFEARRAYBOUND bound{count, 0};
    SAFEARRAY* array = SafeArrayCreate(type, 1, &bound);
    if (!array) throw std::bad_alloc();
    return platform::SafeArray(array);
}

template <class T>
T* Lock(const platform::SafeArray& array) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array.get(), &data))) throw std::bad_alloc();
    return static_cast<T*>(data);
}

}  // namespace

ValuesChangeArguments::ValuesChangeArguments(ULONG capacity)
    : m_values(Resizable(VT_VARIANT, capacity)),
      m_cookies(Resizable(VT_I4, capacity)),
      m_qualities(Resizable(VT_I2, capacity)) {
    // An array is locked or not as a whole: the three are locked together.
    m_valueData = Lock<VARIANT>(m_values);
    try {
        m_cookieData = Lock<LONG>(m_cookies);
        try {
            m_qualityData = Lock<SHORT>(m_qualities);
        } catch (...) {
            SafeArrayUnaccessData(m_cookies.get());
            throw;
        }
    } catch (...) {
        SafeArrayUnaccessData(m_values.get());
        throw;
    }
    m_locked = true;
    m_capacity = capacity;
}

ValuesChangeArguments::~ValuesChangeArguments() { Unlock(); }

void ValuesChangeArguments::Unlock() noexcept {
    if (!m_locked) return;
    SafeArrayUnaccessData(m_values.get());
    SafeArrayUnaccessData(m_cookies.get());
    SafeArrayUnaccessData(m_qualities.get());
    m_locked = false;
    m_valueData = nullptr;
    m_cookieData = nullptr;
    m_qualityData = nullptr;
}

ValuesChangeEntry ValuesChangeArguments::NextEntry() noexcept {
    if (m_count >= m_capacity) {
        m_spareValue.clear();
        return {&m_spareValue, &m_spareQuality, &m_spareCookie};
    }
    // Whatever a store left in a place it did not keep goes now.
    platform::ClearVariant(m_valueData[m_count]);
    return {&m_valueData[m_count], &m_qualityData[m_count], &m_cookieData[m_count]};
}

void ValuesChangeArguments::Append() noexcept {
    if (m_count < m_capacity) ++m_count;
}

HRESULT ValuesChangeArguments::Finish(platform::Variant (&args)[3]) noexcept {
    if (!m_locked) return E_UNEXPECTED;
    Unlock();
    if (m_count < m_capacity) {
        // One dimension: its count is all that changes (the places cut off are cleared).
        SAFEARRAYBOUND bound{m_count, 0};
        HRESULT hr = SafeArrayRedim(m_values.get(), &bound);
        if (SUCCEEDED(hr)) hr = SafeArrayRedim(m_cookies.get(), &bound);
        if (SUCCEEDED(hr)) hr = SafeArrayRedim(m_qualities.get(), &bound);
        if (FAILED(hr)) return hr;
    }
    for (platform::Variant& arg : args) arg.clear();
    args[2].vt = VT_ARRAY | VT_VARIANT;
    args[2].parray = m_values.detach();
    args[1].vt = VT_ARRAY | VT_I4;
    args[1].parray = m_cookies.detach();
    args[0].vt = VT_ARRAY | VT_I2;
    args[0].parray = m_qualities.detach();
    m_count = m_capacity = 0;
    return S_OK;
}

}  // namespace opc
