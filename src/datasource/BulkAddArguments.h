// The arrays that a host hands to AddDataItems and BatchActivate, read with their types
// checked: each a one-dimensional SAFEARRAY (any lower bound) of the element type
// its column needs, or of VARIANTs that convert to it, passed directly or by
// reference. Anything else is refused before a single element is read.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <vector>

#include "platform/Bstr.h"

namespace datasource {

// E_INVALIDARG when arg holds no such array.
HRESULT ReadTextColumn(const VARIANT& arg, std::vector<platform::Bstr>& out);
HRESULT ReadLongColumn(const VARIANT& arg, std::vector<LONG>& out);
HRESULT ReadDoubleColumn(const VARIANT& arg, std::vector<double>& out);

// The cookies column, written element by element.
class CookieColumn {
public:
    // E_INVALIDARG unless arg holds a one-dimensional array of 32-bit integers or
    // of VARIANTs, directly or by reference.
    HRESULT Attach(VARIANT* arg) noexcept;
    ULONG Count() const noexcept { return m_count; }
    // Element i counted from the first, whatever the lower bound.
    HRESULT Put(ULONG i, LONG cookie) noexcept;

private:
    SAFEARRAY* m_psa = nullptr;
    VARTYPE m_type = VT_EMPTY;
    LONG m_lower = 0;
    ULONG m_count = 0;
};

}  // namespace datasource
