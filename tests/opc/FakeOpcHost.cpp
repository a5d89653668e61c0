/*
 * Records what the client reports, possibly from a worker thread, and lets a test thread look at
 * it. One lock guards the recorded events, the batch and the error flag, and the getters return
 * copies made under it. The two gate events stay outside that lock, so a test can still read the
 * records while a worker is held. To hold one, close the gate, cause a change, wait until the gate
 * is reached, then open it.
 */
#include "FakeOpcHost.h"

#include <utility>

#include "SimClient.h"
#include "platform/SafeArray.h"

namespace opc_test {

// The gate starts open, so FireValuesChange passes straight through until a test calls CloseGate.
FakeOpcHost::FakeOpcHost()
    : m_gate(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_gateReached(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

FakeOpcHost::~FakeOpcHost() {
    CloseHandle(m_gate);
    CloseHandle(m_gateReached);
}

void FakeOpcHost::QueueServerNotice(opc::ServerNotice notice) noexcept { notices.Push(std::move(notice)); }

// True only for the completion that empties the batch. After StartBatch({5, 6}), completing 5
// gives false and 6 gives true; a second 6 gives false because nothing is erased. Every id is
// recorded, in the batch or not.
bool FakeOpcHost::OnTransactionComplete(DWORD transactionId) noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_completed.push_back(transactionId);
    return m_batch.erase(transactionId) == 1 && m_batch.empty();
}

void FakeOpcHost::FireValuesChange(opc::ValuesChangeArguments& arguments) noexcept {
    // The zero timeout only looks at the gate, so m_gateReached is set just when this thread finds
    // it closed and is about to wait.
    if (WaitForSingleObject(m_gate, 0) != WAIT_OBJECT_0) {
        SetEvent(m_gateReached);
        WaitForSingleObject(m_gate, INFINITE);
    }
    // What a host's sink would receive: the three arrays of the event.
    ValuesChangeEvent event;
    platform::Variant args[3];
    // The arguments stand in reverse order, as in a dispatch call: values last, cookies in the
    // middle, qualities first. If the types or the lengths do not fit, the event is still
    // recorded, but with empty lists.
    if (SUCCEEDED(arguments.Finish(args)) && args[2].vt == (VT_ARRAY | VT_VARIANT) && args[1].vt == (VT_ARRAY | VT_I4) &&
        args[0].vt == (VT_ARRAY | VT_I2)) {
        const ULONG count = platform::SafeArray::Count(args[2].parray);
        platform::SafeArrayData<VARIANT> values(args[2].parray);
        platform::SafeArrayData<LONG> cookies(args[1].parray);
        platform::SafeArrayData<SHORT> qualities(args[0].parray);
        if (platform::SafeArray::Count(args[1].parray) == count && platform::SafeArray::Count(args[0].parray) == count)
            for (ULONG i = 0; i < count; ++i) {
                event.values.emplace_back(values[i]);
                event.cookies.push_back(cookies[i]);
                event.qualities.push_back(qualities[i]);
            }
    }
    event.threadId = GetCurrentThreadId();
    platform::CriticalSectionLock lock(m_cs);
    m_changes.push_back(std::move(event));
}

void FakeOpcHost::SetControllerError(BOOL error) noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_controllerError = error;
    // Counts every clearing call, even when the flag was already FALSE. SetControllerErrorFlag
    // changes the flag without counting, so a test can prepare a state first.
    if (!error) ++m_controllerErrorClears;
}

std::vector<ValuesChangeEvent> FakeOpcHost::ValuesChanges() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_changes;
}

size_t FakeOpcHost::ValuesChangeCount() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_changes.size();
}

bool FakeOpcHost::AwaitValuesChanges(size_t count, DWORD timeoutMs) const {
    // The lock is taken anew for each look at the count and is free in between, so a worker can
    // add its event while this thread pumps.
    return opcsim_test::PumpUntil([&] { return ValuesChangeCount() >= count; }, timeoutMs);
}

std::vector<LONG> FakeOpcHost::AllCookies() const {
    platform::CriticalSectionLock lock(m_cs);
    std::vector<LONG> cookies;
    for (const ValuesChangeEvent& e : m_changes) cookies.insert(cookies.end(), e.cookies.begin(), e.cookies.end());
    return cookies;
}

void FakeOpcHost::StartBatch(std::initializer_list<DWORD> transactionIds) {
    platform::CriticalSectionLock lock(m_cs);
    m_batch.insert(transactionIds.begin(), transactionIds.end());
}

std::vector<DWORD> FakeOpcHost::CompletedTransactions() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_completed;
}

BOOL FakeOpcHost::ControllerError() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_controllerError;
}

void FakeOpcHost::SetControllerErrorFlag(BOOL error) {
    platform::CriticalSectionLock lock(m_cs);
    m_controllerError = error;
}

int FakeOpcHost::ControllerErrorClears() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_controllerErrorClears;
}

void FakeOpcHost::CloseGate() {
    // Reset before the gate closes. In the other order, a worker could arrive at the closed gate
    // between the two calls and have its signal wiped, and AwaitGateReached would time out.
    ResetEvent(m_gateReached);
    ResetEvent(m_gate);
}

void FakeOpcHost::OpenGate() { SetEvent(m_gate); }

bool FakeOpcHost::AwaitGateReached(DWORD timeoutMs) const {
    return WaitForSingleObject(m_gateReached, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace opc_test
