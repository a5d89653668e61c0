// Time stamps of the OPC client: UTC file times from one clock. OPC time stamps
// are UTC, and so are the write times the items keep, so they compare directly.
#pragma once
#include <windows.h>

namespace opc {

// 100 ns units since 1601, UTC.
using UtcTime = ULONGLONG;

inline UtcTime ToUtcTime(const FILETIME& ft) noexcept {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME ToFileTime(UtcTime t) noexcept {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

// This computer's clock.
UtcTime UtcNow() noexcept;

}  // namespace opc
