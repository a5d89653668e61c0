/*
 * Converts text between UTF-16 and the calling thread's ANSI code page. ToAnsi converts and then
 * sends its result back through Widen to prove nothing was lost; FromAnsiBuffer uses the same
 * Widen on a bounded buffer.
 */
#include "AnsiText.h"

#include <cstring>
#include <new>

namespace datasource {

namespace {

std::wstring Widen(const char* text, int length) {
    if (length == 0) return std::wstring();
    // Called without a buffer, it only returns the size needed; with an explicit length no
    // terminator is counted.
    const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, &wide[0], count);
    return wide;
}

}  // namespace

bool ToAnsi(const wchar_t* text, size_t length, std::string& ansi) {
    ansi.clear();
    if (length == 0) return true;
    if (!text || std::wmemchr(text, L'\0', length)) return false;
    const int wideLength = static_cast<int>(length);
    const int count = WideCharToMultiByte(CP_THREAD_ACP, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return false;
    ansi.assign(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, wideLength, &ansi[0], count, nullptr, nullptr);
    // The round trip decides: a replaced or best-fitted character does not come back.
    const std::wstring back = Widen(ansi.data(), count);
    // A failed Widen gives an empty string, so it is refused here too.
    if (back.size() != length || back.compare(0, length, text, length) != 0) {
        ansi.clear();
        return false;
    }
    return true;
}

platform::Bstr FromAnsiBuffer(const char* buffer, size_t size) {
    const void* end = std::memchr(buffer, '\0', size);
    // With size 8, "AB" and a NUL give length 2; without a NUL all 8 bytes count.
    const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - buffer) : size;
    return platform::Bstr(Widen(buffer, static_cast<int>(length)));
}

}  // namespace datasource
