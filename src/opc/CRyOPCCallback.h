// The IOPCDataCallback sink of one connection and its worker thread. The server's
// calls are copied into queue records under the callback's lock and return at
// once; the worker filters them against the items, stores the values silently,
// fires one ValuesChange per record for the items that changed, and hands write
// results to the items.
//
// Threads: the server calls the sink on the COM threads of the apartment the
// connection was made in; the worker is one thread per connection, outside any
// apartment, and makes no OPC call. The data source's thread creates the object,
// attaches and detaches it. Locks, in this order only: m_csCallback before
// m_csQueue; the worker holds m_csDeliver while it applies one record and takes
// m_csQueue inside it only to take that record.
#pragma once
#include <windows.h>
#include <deque>
#include <map>
#include <memory>

#include "DataChangeRecord.h"
#include "IOpcClientHost.h"
#include "LiveItemTable.h"
#include "OpcDa.h"
#include "platform/ComObject.h"
#include "platform/CriticalSection.h"

namespace opc {

class CRyOPCServer;

class CRyOPCCallback : public IOPCDataCallback, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CRyOPCCallback)
    INTERFACE_ENTRY(IOPCDataCallback)
    END_INTERFACE_TABLE()

    CRyOPCCallback() = default;
    ~CRyOPCCallback() override;
    HRESULT FinalConstruct();

    // IOPCDataCallback; every method returns S_OK.
    STDMETHOD(OnDataChange)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                            FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnReadComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                              DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                              FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnWriteComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                               OPCHANDLE* pClienthandles, HRESULT* pErrors) override;
    STDMETHOD(OnCancelComplete)(DWORD dwTransid, OPCHANDLE hGroup) override;

    // Set by the server wrapper: the window for WM_OPCBATCHCOMPLETE, and the
    // wrapper whose table of live items resolves client handles (null: every
    // callback returns at once).
    void SetWindow(HWND window) noexcept;
    void SetServer(CRyOPCServer* server) noexcept;
    // The data source the records are applied for.
    void SetHost(IOpcClientHost* host) noexcept;
    // Detaches the callback for good: callbacks return at once, queued records are
    // discarded, and the record the worker is applying is finished before this
    // returns, so neither the host nor any item is reached from here afterwards.
    void Detach() noexcept;

    // Entries of an asynchronous write that the server refused get no completion;
    // they are completed here, as failed, so that no item waits for ever.
    void CompleteRefusedWrites(DWORD transactionId, const std::vector<platform::ComPtr<IOpcItem>>& items) noexcept;

    // Asks the worker to end once the queued records are applied and waits for it
    // up to 1000 ms. A worker that takes longer keeps the object alive (it holds
    // a reference of its own) and ends later; nothing it uses is freed meanwhile.
    void StopThread() noexcept;
    bool IsWorkerRunning() const noexcept;
    DWORD WorkerThreadId() const noexcept { return m_dwThreadId; }

private:
    HRESULT StartThread() noexcept;
    static DWORD WINAPI ThreadProc(void* parameter);
    void ThreadLoop() noexcept;
    void ProcessQueue() noexcept;
    void Apply(tagDATACHANGEDATA& record, IOpcClientHost& host) noexcept;
    // A data change or read completion, judged, stored and reported entry by
    // entry (worker thread, m_csDeliver held). May throw std::bad_alloc.
    void ApplyData(tagDATACHANGEDATA::Received& received, IOpcClientHost& host);
    static void StoreEntries(tagDATACHANGEDATA::Received& received, const LiveItemTable::Reading& items,
                             ValuesChangeArguments& changes) noexcept;

    enum class Completion { DataChange, Read };
    void QueueData(Completion kind, DWORD transactionId, OPCHANDLE group, DWORD count, const OPCHANDLE* handles,
                   const VARIANT* values, const WORD* qualities, const FILETIME* stamps, const HRESULT* errors);
    // m_csCallback held.
    void OnTransactionComplete(DWORD transactionId) noexcept;
    void Append(std::deque<std::unique_ptr<tagDATACHANGEDATA>>& records) noexcept;

    HWND m_hWnd = nullptr;
    platform::CriticalSection m_csCallback;
    IOpcClientHost* m_pDataSource = nullptr;  // written under m_csCallback and m_csDeliver
    CRyOPCServer* m_pServer = nullptr;        // under m_csCallback
    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hDataEvent = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HMODULE m_hWorkerModule = nullptr;  // keeps this code loaded while the worker runs
    platform::CriticalSection m_csQueue;
    std::deque<std::unique_ptr<tagDATACHANGEDATA>> m_queue;
    platform::CriticalSection m_csDeliver;
    // Under m_csDeliver: the items of the last data change and read completion
    // of each group (by the group's client handle).
    std::map<std::pair<OPCHANDLE, bool>, LiveItemTable::ResolvedHandles> m_resolved;
};

}  // namespace opc
