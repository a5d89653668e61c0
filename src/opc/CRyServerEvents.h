// The server-event sink: the companion server's errors go to the data source's
// window thread, where they fire ServerError.
#pragma once
#include <windows.h>

#include "IRYServerEvents.h"
#include "ServerNoticeSink.h"
#include "platform/ComObject.h"

namespace opc {

class CRyServerEvents : public IRYServerEvents, public ServerNoticeSink, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CRyServerEvents)
    INTERFACE_ENTRY_IID(IID_IRYServerEvents, IRYServerEvents)
    END_INTERFACE_TABLE()

    // IRYServerEvents: queues the id and a copy of the text, posts WM_OPCSERVERERROR.
    STDMETHOD(OnServerError)(LONG errorId, LPCWSTR errorText) override;
};

}  // namespace opc
