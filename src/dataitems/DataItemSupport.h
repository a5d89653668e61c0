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
// OPC quality: bad, configuration error (the server does not know the item).
constexpr SHORT kQualityConfigError = 0x04;

// Reports text with source "Quarvix.RyDataItem.1"; returns hr (DISP_E_EXCEPTION for 0).
HRESULT ReportItemError(HRESULT hr, const wchar_t* text, REFIID iid = GUID_NULL) noexcept;

// VT_ERROR with the code 0xFFFFFFFF: the value of a bad quality, as the stores take it.
VARIANT ErrorMarker() noexcept;

// The data types an item can hold: the RYDATATYPE members, the other OPC value
// types and arrays of them.
bool IsValidDataType(LONG type) noexcept;

}  // namespace dataitems
