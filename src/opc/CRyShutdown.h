// The shutdown sink: a server's shutdown request goes to the data source's window
// thread, which disconnects and tells the user.
#pragma once
#include <windows.h>

#include "OpcDa.h"
#include "ServerNoticeSink.h"
#include "platform/ComObject.h"

namespace opc {

class CRyShutdown : public IOPCShutdown, public ServerNoticeSink, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CRyShutdown)
    INTERFACE_ENTRY(IOPCShutdown)
    END_INTERFACE_TABLE()

    // IOPCShutdown: queues a copy of the reason, posts WM_OPCSERVERSHUTDOWN.
    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override;

    // A call found the server gone: the data source's thread treats it like a
    // shutdown without a reason (WM_OPCSERVERSHUTDOWN wakes it).
    void ReportServerLost() noexcept;
};

}  // namespace opc
