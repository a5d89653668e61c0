// Time stamps as OPC carries them: FILETIME, UTC.
#pragma once
#include <windows.h>

namespace opcsim {

inline FILETIME UtcNow() noexcept {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

inline bool SameTime(const FILETIME& a, const FILETIME& b) noexcept {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace opcsim
