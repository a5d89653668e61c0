// What the OPC client needs of the data source it serves. The data source
// implements it and hands it to its CRyOPCServer (SetHost); the connection calls
// it until DetachHost has returned, never afterwards.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "ServerNotice.h"
#include "ValuesChangeArguments.h"

namespace opc {

class IOpcClientHost {
public:
    // A server error or shutdown request, from the sinks on the server's COM
    // threads while they hold their lock: keep the notice in the data source's
    // notice queue and return at once. The sink then posts the wake-up
    // (WM_OPCSERVERERROR or WM_OPCSERVERSHUTDOWN) to the window.
    virtual void QueueServerNotice(ServerNotice notice) noexcept = 0;

    // A read, write or cancel completion of transaction id arrived (the data
    // callback's COM thread, its lock held; may re-enter the data source's thread
    // while it waits in an OPC call). Remove the id from the outstanding batch and
    // refresh transactions; true when that emptied the list of batch transactions,
    // and the callback then posts WM_OPCBATCHCOMPLETE.
    virtual bool OnTransactionComplete(DWORD transactionId) noexcept = 0;

    // The worker thread: one ValuesChange for the items of a data record whose
    // value or quality changed (its argument list, which the host takes over),
    // then the controller-error flag is cleared. The worker waits for these
    // calls, and the data source's thread may wait for the worker (DetachHost),
    // so they must not wait for the data source's thread.
    virtual void FireValuesChange(ValuesChangeArguments& arguments) noexcept = 0;
    virtual void SetControllerError(BOOL error) noexcept = 0;

protected:
    ~IOpcClientHost() = default;
};

}  // namespace opc
