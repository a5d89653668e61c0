// The data source's hidden window and its refresh timer.
#include "CRyDataSource.h"

namespace datasource {

void CRyDataSource::CreateMessageWindow() noexcept {
    if (m_hMessageWnd) return;
    m_hMessageWnd = datasource::CreateMessageWindow(this);
    m_bOwnsWindow = TRUE;
    // Made before the host sets a client site: in design and run mode alike.
    if (m_hMessageWnd) m_nTimerId = SetTimer(m_hMessageWnd, kRefreshTimerId, kRefreshTimerPeriod, nullptr);
}

BOOL CRyDataSource::ProcessMessageWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) {
    switch (msg) {
        case WM_CLOSE:
            // Only the final release destroys the window.
            result = OnClose();
            return TRUE;
        case WM_TIMER:
            result = OnTimer();
            return TRUE;
        default:
            // The messages of the OPC side come with the OPC connection.
            return FALSE;
    }
}

LRESULT CRyDataSource::OnClose() { return 0; }

LRESULT CRyDataSource::OnTimer() {
    // The refresh of uncertain items comes with the batches; while the server
    // reports an error, or after Terminate, a tick does nothing anyway.
    return 0;
}

}  // namespace datasource
