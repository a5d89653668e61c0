// The hidden window of a data source: a pop-up that is never shown, on the thread
// that made the data source. It carries RefreshTimer and receives the messages
// that the OPC side posts from its own threads, so that the data source reacts
// on its own thread.
#pragma once
#include <windows.h>

namespace datasource {

inline constexpr wchar_t kMessageWindowName[] = L"OPCDataChangeWindow";
inline constexpr UINT_PTR kRefreshTimerId = 1;
inline constexpr UINT kRefreshTimerPeriod = 5000;  // ms

// Posted to the window by the server-event and shutdown sinks and the data callback.
inline constexpr UINT WM_OPCSERVERERROR = WM_USER + 102;
inline constexpr UINT WM_OPCSERVERSHUTDOWN = WM_USER + 103;
inline constexpr UINT WM_OPCBATCHCOMPLETE = WM_USER + 105;

// What the window hands its messages to.
class MessageWindowOwner {
public:
    // TRUE when the message was handled; result is then the answer.
    virtual BOOL ProcessMessageWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                             LRESULT& result) = 0;

protected:
    ~MessageWindowOwner() = default;
};

// A new hidden window at (0, 0), 100 by 100 pixels, that hands its messages to
// owner; null when it cannot be made.
HWND CreateMessageWindow(MessageWindowOwner* owner) noexcept;

// The owner is going: the window hands nothing more to it and is destroyed, at
// once on its own thread, else as soon as its thread reads its messages.
void DestroyMessageWindow(HWND hwnd) noexcept;

}  // namespace datasource
