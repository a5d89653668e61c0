// What the server-event and shutdown sinks share: the window to wake and the
// host whose notice queue takes the text, under one lock around the copy and the
// post. Nothing is ever sent synchronously, so a sink call never waits for the
// data source's thread.
#pragma once
#include <windows.h>

#include "IOpcClientHost.h"
#include "platform/CriticalSection.h"

namespace opc {

class ServerNoticeSink {
public:
    void SetWindow(HWND window) noexcept;
    // Null detaches the sink: later calls from the server do nothing.
    void SetHost(IOpcClientHost* host) noexcept;

protected:
    // Queues the notice with the host and posts message as its wake-up; nothing
    // when detached. Never throws (a notice without memory is dropped).
    void Deliver(UINT message, ServerNotice::Kind kind, LONG errorId, LPCWSTR text) noexcept;

private:
    platform::CriticalSection m_cs;
    HWND m_hWnd = nullptr;
    IOpcClientHost* m_pHost = nullptr;
};

}  // namespace opc
