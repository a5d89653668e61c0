// Small pieces of call-log text.
#pragma once
#include <windows.h>
#include <cwchar>
#include <string>

namespace opcsim {

// Renders call arguments as log text: numbers go in decimal or, through Hex, as eight upper-case
// digits, so 500 becomes 0x000001F4, while a null string or handle array is written as null and so
// stays distinct from an empty one.
inline std::wstring Hex(DWORD value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(value));
    return text;
}

inline std::wstring Count(DWORD count) { return L"count=" + std::to_wstring(count); }

// "handles=1,2,3" (null for a missing array).
inline std::wstring HandleList(const wchar_t* name, DWORD count, const DWORD* handles) {
    std::wstring text(name);
    text += L'=';
    if (!handles) return text + L"null";
    for (DWORD i = 0; i < count; ++i) {
        if (i) text += L',';
        text += std::to_wstring(handles[i]);
    }
    return text;
}

inline std::wstring Text(const wchar_t* s) { return s ? std::wstring(L"\"") + s + L"\"" : std::wstring(L"null"); }

}  // namespace opcsim
