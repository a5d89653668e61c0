// How the data source compares and keeps the texts a host gives it.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "platform/Bstr.h"

namespace datasource {

// Whole strings, case-sensitively, under the user's locale; null equals "".
inline bool SameText(BSTR a, BSTR b) noexcept {
    return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

// Stores a copy of value (null as "").
inline HRESULT StoreText(platform::Bstr& field, BSTR value) {
    field = value ? platform::Bstr::copy_of(value) : platform::Bstr(L"");
    return S_OK;
}

}  // namespace datasource
