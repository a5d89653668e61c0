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

// A UTC file time as an automation date (days since 1899-12-30), to the microsecond.
inline DATE DateOfUtc(const FILETIME& t) noexcept {
    constexpr ULONGLONG kDateEpoch = 94353120000000000ull;  // 1899-12-30 as a file time
    constexpr double kTicksPerDay = 864000000000.0;
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(static_cast<LONGLONG>(ticks - kDateEpoch)) / kTicksPerDay;
}

}  // namespace opcsim
