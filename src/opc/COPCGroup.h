// One OPC group of the connected server, one per update rate: the group is named
// and client-keyed by its rate in decimal. Item management, synchronous and
// asynchronous reads and writes, and the advise of the connection's data callback.
//
// The item's own result decides every per-item outcome: an item counts as added,
// re-typed, read or written when its entry in the server's error array is a
// success code (OPC_S_CLAMP is one), never because a handle is non-zero. An
// operation whose OPC interface the group lacks returns S_FALSE and sends
// nothing; an asynchronous call that returns S_FALSE or a failure is followed by
// no completion.
//
// The group is used on the thread that created it; when that thread is a
// single-threaded apartment, calls from any other thread (the worker thread, say)
// are refused with RPC_E_WRONG_THREAD before anything is sent.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <memory>

#include "IOpcItem.h"
#include "OpcDa.h"
#include "platform/ComPtr.h"

namespace opc {

class CRyOPCServer;

// The bit data type of the items, which OPC exchanges as a boolean.
constexpr VARTYPE kDataTypeBit = 32769;

class COPCGroup {
public:
    // Adds the group to the owner's server and obtains its interfaces; advises the
    // data callback when the owner is advised. A failure after the server added
    // the group removes it again.
    static HRESULT Create(CRyOPCServer& owner, DWORD updateRate, std::unique_ptr<COPCGroup>& group) noexcept;
    // Unadvises, lets go of the group's items, releases its interfaces and removes
    // the group from the server with force.
    virtual ~COPCGroup();
    COPCGroup(const COPCGroup&) = delete;
    COPCGroup& operator=(const COPCGroup&) = delete;

    virtual BOOL IsAdvised() const noexcept { return m_bAdvised; }
    virtual HRESULT SetAdvised(BOOL advised) noexcept;

    HRESULT Advise() noexcept;
    HRESULT Unadvise() noexcept;

    // Adds one item. S_OK: *serverHandle is set, a requested VT_EMPTY became the
    // server's canonical type, and the item is live for the data callback. When
    // the server refused the item, its own error (a failure) and nothing changed.
    // A requested bit type goes to the server as VT_BOOL. itemError (may be null)
    // receives the item's own result once the call reached the server (S_OK when
    // it did not): a failure there is the server refusing the item.
    HRESULT AddItem(IOpcItem* item, BSTR itemId, OPCHANDLE clientHandle, VARTYPE* type, OPCHANDLE* serverHandle,
                    SHORT size, BOOL active, HRESULT* itemError = nullptr) noexcept;
    // Adds count items in one call; itemIds is a one-dimensional SAFEARRAY of BSTR
    // with at least count elements, items may hold nulls (such entries are added
    // but never receive values). Each accepted entry gets its server handle, type
    // and live-table entry; a refused one keeps the server handle the caller
    // preset. itemErrors (may be null) receives each entry's result. Returns the
    // call's HRESULT (S_FALSE when some were refused), E_INVALIDARG for arrays
    // that do not fit.
    HRESULT AddItems(IOpcItem* const* items, SAFEARRAY* itemIds, DWORD count, const OPCHANDLE* clientHandles,
                     VARTYPE* types, OPCHANDLE* serverHandles, const SHORT* sizes, const BOOL* actives,
                     HRESULT* itemErrors = nullptr) noexcept;
    // The item leaves the server (handle 0: no call) and the live table.
    HRESULT RemoveItem(OPCHANDLE serverHandle) noexcept;
    HRESULT SetDatatype(OPCHANDLE serverHandle, VARTYPE* type) noexcept;
    HRESULT SetActiveState(const OPCHANDLE* serverHandles, BOOL active, DWORD count,
                           HRESULT* itemErrors = nullptr) noexcept;

    // Synchronous reads give each value by its quality: a good one as it is, an
    // uncertain one as VT_EMPTY, a bad one (or a failed item) as VT_ERROR.
    HRESULT SyncReadItem(OPCHANDLE serverHandle, VARIANT* value, OPCDATASOURCE source,
                         WORD* quality = nullptr) noexcept;
    HRESULT SyncReadItems(const OPCHANDLE* serverHandles, VARIANT* values, DWORD count, OPCDATASOURCE source,
                          HRESULT* itemErrors = nullptr) noexcept;
    HRESULT SyncWriteItem(OPCHANDLE serverHandle, const VARIANT& value) noexcept;
    HRESULT SyncWriteItems(const OPCHANDLE* serverHandles, const VARIANT* values, DWORD count,
                           HRESULT* itemErrors) noexcept;

    // Asynchronous calls: S_OK when at least one entry was accepted (its completion
    // follows); the first item error when none was; S_FALSE without IOPCAsyncIO2.
    // The entries of a write that the server refused are completed at once as
    // failed writes, through the data callback's worker.
    HRESULT AsyncReadItems(const OPCHANDLE* serverHandles, DWORD count, DWORD transactionId, DWORD* cancelId,
                           HRESULT* itemErrors = nullptr) noexcept;
    HRESULT AsyncWriteItem(OPCHANDLE serverHandle, const VARIANT& value, DWORD transactionId) noexcept;
    HRESULT AsyncWriteItems(const OPCHANDLE* serverHandles, const VARIANT* values, DWORD count,
                            DWORD transactionId, HRESULT* itemErrors = nullptr) noexcept;

    DWORD UpdateRate() const noexcept { return m_dwUpdateRate; }
    OPCHANDLE ServerGroupHandle() const noexcept { return m_hServerGroup; }
    // The group's asynchronous interface, for Cancel2; null when it has none.
    IOPCAsyncIO2* AsyncIO2() const noexcept { return m_pAsyncIO2.get(); }
    // Whether the group reads and writes synchronously at all (IOPCSyncIO).
    bool HasSyncIO() const noexcept { return static_cast<bool>(m_pSyncIO); }
    // The cancel id of the group's latest activation re-read.
    DWORD& CancelId() noexcept { return m_dwCancelID; }

private:
    COPCGroup(CRyOPCServer& owner, DWORD updateRate) noexcept;
    HRESULT CheckThread() const noexcept;
    HRESULT FindDataCallbackPoint(platform::ComPtr<IConnectionPoint>& point) const noexcept;
    HRESULT AsyncWrite(const OPCHANDLE* serverHandles, const VARIANT* values, DWORD count, DWORD transactionId,
                       HRESULT* itemErrors) noexcept;

    CRyOPCServer& m_owner;
    DWORD m_dwUpdateRate;
    platform::ComPtr<IUnknown> m_pGroupUnknown;
    platform::ComPtr<IOPCItemMgt> m_pItemMgt;
    platform::ComPtr<IOPCAsyncIO2> m_pAsyncIO2;
    platform::ComPtr<IOPCSyncIO> m_pSyncIO;
    OPCHANDLE m_hServerGroup = 0;
    platform::ComPtr<IOPCServer> m_pOPCServer;  // to remove the group when it goes
    DWORD m_dwCancelID = 1;
    BOOL m_bAdvised = FALSE;
    DWORD m_dwAdviseCookie = 0;
    DWORD m_homeThread = 0;  // set when created in a single-threaded apartment
};

}  // namespace opc
