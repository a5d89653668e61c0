// Runs the calling thread's messages until a condition holds or a deadline
// passes: what a host's thread does while it waits for events that arrive
// through its window messages (a single-threaded apartment's COM calls among them).
#pragma once
#include <windows.h>

#include <algorithm>

namespace platform {

// done() is asked after each round of messages; true when it held before deadline
// (a GetTickCount64 value).
template <class Done>
bool PumpMessagesUntil(ULONGLONG deadline, Done&& done) {
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                                  QS_ALLINPUT);
    }
}

}  // namespace platform
