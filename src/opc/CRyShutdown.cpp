/*
 * Turns a shutdown request and a lost server into notices that share one wake-up message, told
 * apart by kind.
 */
#include "CRyShutdown.h"

#include "OpcMessages.h"

namespace opc {

STDMETHODIMP CRyShutdown::ShutdownRequest(LPCWSTR szReason) {
    Deliver(WM_OPCSERVERSHUTDOWN, ServerNotice::Kind::Shutdown, 0, szReason);
    return S_OK;
}

void CRyShutdown::ReportServerLost() noexcept {
    Deliver(WM_OPCSERVERSHUTDOWN, ServerNotice::Kind::ServerLost, 0, nullptr);
}

}  // namespace opc
