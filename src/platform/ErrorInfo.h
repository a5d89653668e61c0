// The error-reporting routine: fills the COM error object for the caller.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

namespace platform {

// source is the reporting coclass's ProgID; iid the interface concerned or GUID_NULL.
// Returns hr, or DISP_E_EXCEPTION when hr is 0, so a caller always sees a failure.
HRESULT ReportError(const wchar_t* source, const wchar_t* description, REFIID iid, HRESULT hr) noexcept;

// As ReportError with a printf-style format (use %ls for wide texts); outside text
// travels only as an argument, never as the format.
HRESULT ReportErrorFormat(const wchar_t* source, REFIID iid, HRESULT hr, const wchar_t* format, ...) noexcept;

// Tells a host's property-bag error log (when there is one) of a problem with the
// entry name: hr, the text and, when given, the reporting coclass's ProgID.
void LogBagError(IErrorLog* log, const wchar_t* name, const wchar_t* source, const wchar_t* text,
                 HRESULT hr) noexcept;

}  // namespace platform
