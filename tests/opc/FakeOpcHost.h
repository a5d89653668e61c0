// A data source as the OPC client sees it: it records every ValuesChange with the
// thread that fired it, the controller-error flag, and keeps a list of
// outstanding batch transactions as the item collection does. Its notice queue
// is the data source's. FireValuesChange can be held at a gate, to catch the
// worker in the middle of a record.
#pragma once
#include <windows.h>
#include <set>
#include <vector>

#include "opc/IOpcClientHost.h"
#include "opc/ServerNoticeQueue.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace opc_test {

struct ValuesChangeEvent {
    std::vector<platform::Variant> values;
    std::vector<LONG> cookies;
    std::vector<SHORT> qualities;
    DWORD threadId = 0;
};

class FakeOpcHost : public opc::IOpcClientHost {
public:
    FakeOpcHost();
    ~FakeOpcHost();

    void QueueServerNotice(opc::ServerNotice notice) noexcept override;
    bool OnTransactionComplete(DWORD transactionId) noexcept override;
    void FireValuesChange(opc::ValuesChangeArguments& arguments) noexcept override;
    void SetControllerError(BOOL error) noexcept override;

    std::vector<ValuesChangeEvent> ValuesChanges() const;
    size_t ValuesChangeCount() const;
    // Pumps this thread's messages until count ValuesChange events have come.
    bool AwaitValuesChanges(size_t count, DWORD timeoutMs = 5000) const;
    // The entries of every ValuesChange so far, in order, by cookie.
    std::vector<LONG> AllCookies() const;

    void StartBatch(std::initializer_list<DWORD> transactionIds);
    std::vector<DWORD> CompletedTransactions() const;

    BOOL ControllerError() const;
    void SetControllerErrorFlag(BOOL error);
    int ControllerErrorClears() const;

    // While closed, FireValuesChange waits (on the worker) until Open.
    void CloseGate();
    void OpenGate();
    // Set once a FireValuesChange has reached the closed gate.
    bool AwaitGateReached(DWORD timeoutMs = 5000) const;

    opc::ServerNoticeQueue notices;

private:
    mutable platform::CriticalSection m_cs;
    std::vector<ValuesChangeEvent> m_changes;
    std::set<DWORD> m_batch;
    std::vector<DWORD> m_completed;
    BOOL m_controllerError = FALSE;
    int m_controllerErrorClears = 0;
    HANDLE m_gate;         // manual reset: signalled = open
    HANDLE m_gateReached;  // manual reset
};

}  // namespace opc_test
