#include "ServerNoticeSink.h"

#include <new>
#include <utility>

namespace opc {

void ServerNoticeSink::SetWindow(HWND window) noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_hWnd = window;
}

void ServerNoticeSink::SetHost(IOpcClientHost* host) noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_pHost = host;
}

void ServerNoticeSink::Deliver(UINT message, ServerNotice::Kind kind, LONG errorId, LPCWSTR text) noexcept {
    try {
        ServerNotice notice;
        notice.kind = kind;
        notice.errorId = errorId;
        if (text) notice.text = text;  // the server may free its string as soon as we return
        platform::CriticalSectionLock lock(m_cs);
        if (!m_pHost) return;
        m_pHost->QueueServerNotice(std::move(notice));
        // The wake-up carries nothing to free; a lost one leaves the text queued.
        if (m_hWnd) PostMessageW(m_hWnd, message, 0, 0);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace opc
