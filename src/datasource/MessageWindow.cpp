#include "MessageWindow.h"

#include "platform/Module.h"

namespace datasource {

namespace {

constexpr wchar_t kWindowClass[] = L"RyDataSourceMessageWindow";
// Asks a window whose owner is gone to destroy itself on its own thread.
constexpr UINT kDestroyRequest = WM_APP + 0x3A7;
// Posted and taken back at once by the window's thread; never handled.
constexpr UINT kModalWaitMark = WM_APP + 0x3AA;

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<MessageWindowOwner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!owner) {
        // Only a window already let go of destroys itself on request.
        if (msg == kDestroyRequest) {
            DestroyWindow(hwnd);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    LRESULT result = 0;
    if (owner->ProcessMessageWindowMessage(hwnd, msg, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterWindowClass() noexcept {
    HINSTANCE instance = platform::GetModule().Instance();
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (GetClassInfoExW(instance, kWindowClass, &known)) {
        if (known.lpfnWndProc == &MessageWindowProc) return true;
        // Left behind by an earlier load of this module at another address.
        UnregisterClassW(kWindowClass, instance);
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MessageWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND CreateMessageWindow(MessageWindowOwner* owner) noexcept {
    if (!RegisterWindowClass()) return nullptr;
    HWND hwnd = CreateWindowExW(0, kWindowClass, kMessageWindowName, WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                platform::GetModule().Instance(), nullptr);
    // Handed over only now: the owner is still being made while the window is created.
    if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return hwnd;
}

void DestroyMessageWindow(HWND hwnd) noexcept {
    if (!hwnd) return;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // A window can only be destroyed by its own thread; the data source may be
    // released on another one. A thread that has ended took its windows with it.
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(hwnd);
    } else {
        PostMessageW(hwnd, kDestroyRequest, 0, 0);
    }
}

void ArmModalWaitForQueuedCalls(HWND hwnd) noexcept {
    if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return;
    // COM's modal wait under Wine sleeps before it looks, and wakes only for
    // messages posted since the thread last looked at its whole queue. A call
    // into the apartment that was queued before the host's loop took the message
    // now being handled therefore counts as seen, and a server that waits for
    // that call before it answers ours never gets it. A message posted now
    // marks the queue as changed again; taking it back with a look at that one
    // message leaves the mark while anything else waits (only a look at every
    // message clears it), so the first wait looks and serves what is queued.
    // Nothing is left behind, and with an empty queue nothing stays marked.
    if (!PostMessageW(hwnd, kModalWaitMark, 0, 0)) return;
    MSG mark;
    PeekMessageW(&mark, hwnd, kModalWaitMark, kModalWaitMark, PM_REMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE);
}

}  // namespace datasource
