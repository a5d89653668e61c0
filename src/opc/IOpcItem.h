// What the OPC client needs of one data item. The data item implements it; the
// groups keep a counted reference to it in the connection's table of live items
// from the moment the server accepted the item until it is removed again, so a
// value coming from the server only ever reaches an item that is alive and
// still in the server.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "OpcTime.h"
#include "ValuesChangeArguments.h"

// {892CC424-8D60-4B35-877E-754362202A6D}
struct IOpcItem : public IUnknown {
    // The worker's filter of what the server sent calls these three first; they
    // must not wait for another thread.
    virtual BOOL STDMETHODCALLTYPE IsOffline() = 0;
    // The server time of the item's last write (UTC); FALSE when it was never written.
    virtual BOOL STDMETHODCALLTYPE GetWriteTime(opc::UtcTime* time) = 0;
    // A data change was accepted: its time stamp (UTC) and the full quality word.
    virtual void STDMETHODCALLTYPE NoteDataChange(opc::UtcTime stamp, WORD quality) = 0;

    // The worker thread calls these.
    // The silent store (no item events, not forced) of a value from the server;
    // quality (its top two bits) becomes the last quality from the server. TRUE
    // when the stored value or that quality changed: entry then holds what
    // ValuesChange reports of the item (its scaled value, quality and cookie);
    // otherwise the entry is left empty.
    virtual BOOL STDMETHODCALLTYPE StoreSilently(const VARIANT& value, WORD quality,
                                                 const opc::ValuesChangeEntry& entry) = 0;
    // An asynchronous write of the item completed: S_OK or E_FAIL, with its
    // transaction id. Anything that must call the server (a queued value, a
    // synchronous fallback, the server's time) belongs on the data source's
    // thread: post it there, never call the server from the worker.
    virtual void STDMETHODCALLTYPE OnWriteComplete(DWORD transactionId, HRESULT result) = 0;
};

extern "C" const IID IID_IOpcItem;

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IOpcItem, 0x892cc424, 0x8d60, 0x4b35, 0x87, 0x7e, 0x75, 0x43, 0x62, 0x20, 0x2a, 0x6d)
#endif
