// Text for the drivers' ANSI interfaces, in the thread's code page. A text that
// the code page cannot carry as it is (a character it lacks, an embedded NUL)
// is refused rather than handed on changed.
#pragma once
#include <windows.h>

#include <string>

#include "platform/Bstr.h"

namespace datasource {

// text in the thread's code page; false when it would not come back unchanged.
bool ToAnsi(const wchar_t* text, size_t length, std::string& ansi);

// A driver's output buffer of size bytes as a wide string: read up to its first
// NUL and never past its end, whether or not the driver ended it.
platform::Bstr FromAnsiBuffer(const char* buffer, size_t size);

}  // namespace datasource
