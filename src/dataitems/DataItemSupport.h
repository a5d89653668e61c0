// What the parts of the data item class share: its error routine, its quality
// words and the data types it accepts.
#pragma once
#include <windows.h>
#include <oleauto.h>

namespace dataitems {

// Only the top two bits of a quality word are judged.
constexpr SHORT kQualityMask = 0xC0;
constexpr SHORT kGood = 0xC0;
constexpr SHORT kUncertain = 0x40;
constexpr SHORT kBad = 0x00;

// Reports text with source "Quarvix.RyDataItem.1"; returns hr (DISP_E_EXCEPTION for 0).
HRESULT ReportItemError(HRESULT hr, const wchar_t* text, REFIID iid = GUID_NULL) noexcept;

// The data types an item can hold: the RYDATATYPE members, the other OPC value
// types and arrays of them.
bool IsValidDataType(LONG type) noexcept;

}  // namespace dataitems
