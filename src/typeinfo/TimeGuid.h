// GUIDs for the run-time type library, made from the current time, a
// process-wide sequence counter and three process-wide node words.
//
// Layout: Data1/Data2/Data3 hold the UTC FILETIME (low four bits of Data3
// replaced by 2), Data4[0..1] the low 16 bits of the counter, Data4[2..7] the
// node words A, B and C, each low byte first.
#pragma once
#include <windows.h>

// S_OK, or E_FAIL when the time cannot be converted (the GUID is then untouched).
HRESULT MakeTimeGuid(GUID* guid) noexcept;

namespace typeinfo {

// The same from a given UTC time, without waiting for the clock; lets tests
// fix the time. Shares the counter and node words with MakeTimeGuid.
HRESULT MakeTimeGuidAt(const SYSTEMTIME& utc, GUID* guid) noexcept;

}  // namespace typeinfo
