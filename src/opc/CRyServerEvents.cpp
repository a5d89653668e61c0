/*
 * Passes each server error to the shared sink's Deliver and answers S_OK even when the sink is
 * detached.
 */
#include "CRyServerEvents.h"

#include "OpcMessages.h"

extern "C" const IID IID_IRYServerEvents = {0xb364dd90, 0x8e21, 0x11d4, {0xbb, 0x21, 0x00, 0x60, 0x08, 0xd0, 0x08, 0x5f}};

namespace opc {

STDMETHODIMP CRyServerEvents::OnServerError(LONG errorId, LPCWSTR errorText) {
    Deliver(WM_OPCSERVERERROR, ServerNotice::Kind::ServerError, errorId, errorText);
    return S_OK;
}

}  // namespace opc
