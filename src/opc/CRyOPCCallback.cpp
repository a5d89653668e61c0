#include "CRyOPCCallback.h"

#include <algorithm>
#include <new>
#include <utility>

#include "CRyOPCServer.h"
#include "OpcMessages.h"
#include "OpcTime.h"
#include "ServerValue.h"
#include "ValuesChangeArguments.h"

namespace opc {

static_assert(sizeof(platform::Variant) == sizeof(VARIANT), "Variant arrays pass as VARIANT arrays");

namespace {

constexpr DWORD kStopWaitMs = 1000;

HRESULT LastError() noexcept {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

CRyOPCCallback::~CRyOPCCallback() {
    // The worker holds a reference until it ends, so it has ended (or never ran).
    if (m_hThread) CloseHandle(m_hThread);
    if (m_hStopEvent) CloseHandle(m_hStopEvent);
    if (m_hDataEvent) CloseHandle(m_hDataEvent);
}

HRESULT CRyOPCCallback::FinalConstruct() { return StartThread(); }

HRESULT CRyOPCCallback::StartThread() noexcept {
    m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hDataEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hStopEvent || !m_hDataEvent) return LastError();
    // The worker keeps the object and this module alive until it has ended, so
    // no stop, however late, can free what it still runs on.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadProc),
                       &m_hWorkerModule);
    static_cast<IOPCDataCallback*>(this)->AddRef();
    m_hThread = CreateThread(nullptr, 0, &ThreadProc, this, 0, &m_dwThreadId);
    if (!m_hThread) {
        const HRESULT hr = LastError();
        if (m_hWorkerModule) FreeLibrary(m_hWorkerModule);
        m_hWorkerModule = nullptr;
        static_cast<IOPCDataCallback*>(this)->Release();
        return hr;
    }
    return S_OK;
}

DWORD WINAPI CRyOPCCallback::ThreadProc(void* parameter) {
    auto* self = static_cast<CRyOPCCallback*>(parameter);
    if (!self) return 0;
    HMODULE module = self->m_hWorkerModule;
    self->ThreadLoop();
    static_cast<IOPCDataCallback*>(self)->Release();  // may be the last one
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

void CRyOPCCallback::ThreadLoop() noexcept {
    // The data event comes first, so that when both are set the records win.
    const HANDLE events[] = {m_hDataEvent, m_hStopEvent};
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0) {
            ProcessQueue();
        } else {
            // Stop (or a failed wait, which would never succeed again): apply what
            // is queued, including a record appended just before its signal.
            ProcessQueue();
            return;
        }
    }
}

void CRyOPCCallback::ProcessQueue() noexcept {
    for (;;) {
        platform::CriticalSectionLock deliver(m_csDeliver);
        std::unique_ptr<tagDATACHANGEDATA> record;
        {
            platform::CriticalSectionLock queue(m_csQueue);
            if (m_queue.empty()) return;
            record = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (m_pDataSource) Apply(*record, *m_pDataSource);
        // The record (and its item references) goes while m_csDeliver is held, so a
        // Detach that returned leaves the worker holding nothing.
        record.reset();
    }
}

void CRyOPCCallback::Apply(tagDATACHANGEDATA& record, IOpcClientHost& host) noexcept {
    if (record.IsWriteRecord()) {
        record.hWriteClient->OnWriteComplete(record.transactionId, record.writeResult);
        return;
    }
    try {
        ApplyData(record.received, host);
    } catch (...) {
        // Without memory for the event the record is dropped; the values already
        // stored stay stored.
    }
}

void CRyOPCCallback::ApplyData(tagDATACHANGEDATA::Received& received, IOpcClientHost& host) {
    const size_t count = received.handles.size();
    if (count == 0 || !received.table) return;
    // The server's clock reads at least its newest stamp: later writes are
    // stamped from it without asking the server.
    UtcTime newest = 0;
    for (const FILETIME& stamp : received.stamps) newest = std::max(newest, ToUtcTime(stamp));
    if (received.clock) received.clock->AdvanceToStamp(newest);
    // The items that changed write their entries straight into the event's arrays.
    ValuesChangeArguments changes(static_cast<ULONG>(count));
    {
        // A group's data changes (and its read completions) come with the same
        // handles each time: the items resolved for the last one serve again.
        const LiveItemTable::Reading items(*received.table, received.handles,
                                           m_resolved[std::make_pair(received.group, received.read)]);
        StoreEntries(received, items, changes);
    }
    if (changes.Count() == 0) return;
    host.FireValuesChange(changes);
    host.SetControllerError(FALSE);
}

void CRyOPCCallback::StoreEntries(tagDATACHANGEDATA::Received& received, const LiveItemTable::Reading& items,
                                  ValuesChangeArguments& changes) noexcept {
    const size_t count = received.handles.size();
    for (size_t i = 0; i < count; ++i) {
        IOpcItem* item = items[i];
        if (!item || item->IsOffline()) continue;  // stale, forged or offline
        // A stamp of zero carries no time: it cannot be older than a write.
        const UtcTime sent = ToUtcTime(received.stamps[i]);
        const UtcTime stamp = sent ? sent : UtcNow();
        UtcTime written = 0;
        if (item->GetWriteTime(&written)) {
            // Values older than the item's last write are dropped; a read
            // stamped at the very time of the write is older too.
            if (received.read ? stamp <= written : stamp < written) continue;
        }
        const WORD quality = EffectiveQuality(received.qualities[i], received.errors[i]);
        if (!received.read) item->NoteDataChange(stamp, quality);
        const WORD top = quality & kQualityMask;
        // A good value is stored as it came; any other as its quality's marker.
        const VARIANT& value = top == kQualityGood ? received.values[i] : MarkerOf(quality);
        if (item->StoreSilently(value, top, changes.NextEntry())) changes.Append();
    }
}

void CRyOPCCallback::SetWindow(HWND window) noexcept {
    platform::CriticalSectionLock lock(m_csCallback);
    m_hWnd = window;
}

void CRyOPCCallback::SetServer(CRyOPCServer* server) noexcept {
    platform::CriticalSectionLock lock(m_csCallback);
    m_pServer = server;
}

void CRyOPCCallback::SetHost(IOpcClientHost* host) noexcept {
    platform::CriticalSectionLock callback(m_csCallback);
    platform::CriticalSectionLock deliver(m_csDeliver);
    m_pDataSource = host;
}

void CRyOPCCallback::Detach() noexcept {
    {
        // Waits for a callback in progress; later ones find no server.
        platform::CriticalSectionLock lock(m_csCallback);
        m_pServer = nullptr;
    }
    std::deque<std::unique_ptr<tagDATACHANGEDATA>> discarded;
    {
        platform::CriticalSectionLock queue(m_csQueue);
        discarded.swap(m_queue);
    }
    {
        // Waits for the record the worker is applying. No callback reads the host
        // any more: they all find no server now.
        platform::CriticalSectionLock deliver(m_csDeliver);
        m_pDataSource = nullptr;
        m_resolved.clear();
    }
    // The discarded records release their items here, on the data source's thread.
}

void CRyOPCCallback::Append(std::deque<std::unique_ptr<tagDATACHANGEDATA>>& records) noexcept {
    if (records.empty()) return;
    {
        platform::CriticalSectionLock queue(m_csQueue);
        try {
            while (!records.empty()) {
                m_queue.push_back(std::move(records.front()));
                records.pop_front();
            }
        } catch (const std::bad_alloc&) {
            // What did not fit is dropped with `records`.
        }
    }
    SetEvent(m_hDataEvent);
}

void CRyOPCCallback::OnTransactionComplete(DWORD transactionId) noexcept {
    if (m_pDataSource && m_pDataSource->OnTransactionComplete(transactionId) && m_hWnd)
        PostMessageW(m_hWnd, WM_OPCBATCHCOMPLETE, 0, 0);
}

void CRyOPCCallback::QueueData(Completion kind, DWORD transactionId, OPCHANDLE group, DWORD count,
                               const OPCHANDLE* handles, const VARIANT* values, const WORD* qualities,
                               const FILETIME* stamps, const HRESULT* errors) {
    // Only a copy while the server waits: lookups, filtering and the items' state
    // are the worker's.
    std::deque<std::unique_ptr<tagDATACHANGEDATA>> records;
    if (count && handles && values && qualities && stamps && errors) {
        auto record = std::make_unique<tagDATACHANGEDATA>();
        tagDATACHANGEDATA::Received& received = record->received;
        received.read = kind == Completion::Read;
        received.group = group;
        received.table = &m_pServer->Items();
        received.clock = &m_pServer->Clock();
        received.handles.assign(handles, handles + count);
        received.values.assign(values, values + count);
        received.qualities.assign(qualities, qualities + count);
        received.stamps.assign(stamps, stamps + count);
        received.errors.assign(errors, errors + count);
        records.push_back(std::move(record));
    }
    if (kind == Completion::Read) OnTransactionComplete(transactionId);
    Append(records);
}

STDMETHODIMP CRyOPCCallback::OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT, HRESULT, DWORD dwCount,
                                          OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                                          FILETIME* pftTimeStamps, HRESULT* pErrors) {
    platform::CriticalSectionLock lock(m_csCallback);
    if (!m_pServer) return S_OK;
    try {
        QueueData(Completion::DataChange, dwTransid, hGroup, dwCount, phClientItems, pvValues, pwQualities,
                  pftTimeStamps, pErrors);
    } catch (...) {
        // No memory for the record (or a value that cannot be copied): dropped.
    }
    return S_OK;
}

STDMETHODIMP CRyOPCCallback::OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT, HRESULT, DWORD dwCount,
                                            OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                                            FILETIME* pftTimeStamps, HRESULT* pErrors) {
    platform::CriticalSectionLock lock(m_csCallback);
    if (!m_pServer) return S_OK;
    try {
        QueueData(Completion::Read, dwTransid, hGroup, dwCount, phClientItems, pvValues, pwQualities,
                  pftTimeStamps, pErrors);
    } catch (...) {
        OnTransactionComplete(dwTransid);  // the transaction still ended
    }
    return S_OK;
}

STDMETHODIMP CRyOPCCallback::OnWriteComplete(DWORD dwTransid, OPCHANDLE, HRESULT, DWORD dwCount,
                                             OPCHANDLE* pClienthandles, HRESULT* pErrors) {
    platform::CriticalSectionLock lock(m_csCallback);
    if (!m_pServer) return S_OK;
    std::deque<std::unique_ptr<tagDATACHANGEDATA>> records;
    try {
        if (dwCount && pClienthandles && pErrors) {
            LiveItemTable& table = m_pServer->Items();
            for (DWORD i = 0; i < dwCount; ++i) {
                platform::ComPtr<IOpcItem> item = table.Find(pClienthandles[i]);
                if (!item) continue;
                auto record = std::make_unique<tagDATACHANGEDATA>();
                record->hWriteClient = std::move(item);
                // Success codes (a clamped value, say) have written.
                record->writeResult = FAILED(pErrors[i]) ? E_FAIL : S_OK;
                record->transactionId = dwTransid;
                records.push_back(std::move(record));
            }
        }
    } catch (const std::bad_alloc&) {
    }
    OnTransactionComplete(dwTransid);
    Append(records);
    return S_OK;
}

STDMETHODIMP CRyOPCCallback::OnCancelComplete(DWORD dwTransid, OPCHANDLE) {
    // A cancelled transaction has ended too: an asynchronous batch must not wait
    // for it for ever.
    platform::CriticalSectionLock lock(m_csCallback);
    if (m_pServer) OnTransactionComplete(dwTransid);
    return S_OK;
}

void CRyOPCCallback::CompleteRefusedWrites(DWORD transactionId,
                                           const std::vector<platform::ComPtr<IOpcItem>>& items) noexcept {
    platform::CriticalSectionLock lock(m_csCallback);
    if (!m_pServer) return;
    std::deque<std::unique_ptr<tagDATACHANGEDATA>> records;
    try {
        for (const platform::ComPtr<IOpcItem>& item : items) {
            if (!item) continue;
            auto record = std::make_unique<tagDATACHANGEDATA>();
            record->hWriteClient = item;
            record->writeResult = E_FAIL;
            record->transactionId = transactionId;
            records.push_back(std::move(record));
        }
    } catch (const std::bad_alloc&) {
    }
    Append(records);
}

void CRyOPCCallback::StopThread() noexcept {
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    if (!m_hThread || GetCurrentThreadId() == m_dwThreadId) return;
    WaitForSingleObject(m_hThread, kStopWaitMs);
}

bool CRyOPCCallback::IsWorkerRunning() const noexcept {
    return m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

}  // namespace opc
