// Prints time-based GUIDs, one a line (as many as the first argument says,
// default 1), so that a test can compare what two processes make at once.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "typeinfo/TimeGuid.h"

int wmain(int argc, wchar_t** argv) {
    const long count = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 1;
    for (long i = 0; i < count; ++i) {
        GUID guid{};
        if (FAILED(MakeTimeGuid(&guid))) return 1;
        wchar_t text[40] = {};
        StringFromGUID2(guid, text, 40);
        std::printf("%ls\n", text);
    }
    return 0;
}
