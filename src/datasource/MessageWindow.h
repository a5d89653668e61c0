// The hidden window of a data source: a pop-up that is never shown, on the thread
// that made the data source. It carries RefreshTimer and receives the messages
// that the OPC side posts from its own threads, so that the data source reacts
// on its own thread.
#pragma once
#include <windows.h>

#include "opc/OpcMessages.h"

namespace datasource {

inline constexpr wchar_t kMessageWindowName[] = L"OPCDataChangeWindow";
inline constexpr UINT_PTR kRefreshTimerId = 1;
inline constexpr UINT kRefreshTimerPeriod = 5000;  // ms

// Posted to the window by the server-event and shutdown sinks and the data
// callback (opc/OpcMessages.h): wake-ups that carry nothing; the texts wait in
// the data source's notice queue.
using opc::WM_OPCBATCHCOMPLETE;
using opc::WM_OPCSERVERERROR;
using opc::WM_OPCSERVERSHUTDOWN;
// Posted by the data source to itself when the OPC worker has left ValuesChange
// events for the window's thread to fire; it carries nothing either.
inline constexpr UINT WM_VALUESCHANGEWAKEUP = WM_APP + 0x3A8;
// Posted by the items' write-completion queue when the OPC worker has left
// completions of the items' asynchronous writes for the window's thread.
inline constexpr UINT WM_WRITECOMPLETIONWAKEUP = WM_APP + 0x3A9;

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

// On the window's own thread (elsewhere it does nothing): the next wait of COM's
// modal loop on this thread serves the calls into its apartment that already
// wait in its queue. A stretch of outgoing calls that may wait there begins with it.
void ArmModalWaitForQueuedCalls(HWND hwnd) noexcept;

}  // namespace datasource
