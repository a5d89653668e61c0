// What the item collection asks of one of its data items for the batch passes
// and the refresh of uncertain items. Private to this module, like
// IRyDataItemBinding: a member that does not answer it is no data item of ours.
// Everything here runs on the data source's thread.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "OpcDa.h"
#include "opc/OpcTime.h"

namespace opc {
class COPCGroup;
class CRyOPCServer;
}  // namespace opc
struct IRyDataSourceInternal;

// What a pass reads of an item, all in one look at it.
struct BatchPassState {
    opc::COPCGroup* group = nullptr;  // the item's group in the server; null: not bound there
    OPCHANDLE serverHandle = 0;       // 0 when not bound
    BOOL offline = FALSE;             // the item is switched offline
    BOOL batchRead = FALSE;           // the item is marked for the batch read
};

// {0C5E3B8A-6F21-4D7E-9A4B-2F8E51C7D903}
struct IRyDataItemBatch : public IUnknown {
    // The item's place in server's groups (its group and server handle when it is
    // bound there, else a null group and handle 0), whether it is switched offline
    // and its batch marks, all in one look at it. writeValue (may be null when not
    // wanted) receives a copy of the raw value waiting for the batch write,
    // VT_EMPTY when none is.
    virtual HRESULT STDMETHODCALLTYPE GetPassState(opc::CRyOPCServer* server, BatchPassState* state,
                                                   VARIANT* writeValue) = 0;
    // The waiting value was written (or the item is no server item): it is stored
    // with the item events and no longer waits. A write that went to the server
    // at writeTime (its clock) also becomes the item's last write, so that data
    // changes stamped before it are dropped; 0 when nothing went out. The item's
    // ValuesChange entry is not fired but handed to the caller, who fires one for
    // the whole commit: S_OK with the scaled value, quality, cookie and the data
    // source to fire on (all outputs are required); S_FALSE when the store
    // changed nothing to report.
    virtual HRESULT STDMETHODCALLTYPE StoreBatchWriteValue(opc::UtcTime writeTime, VARIANT* value, SHORT* quality,
                                                           LONG* cookie, IRyDataSourceInternal** dataSource) = 0;

    // Whether the item is marked for the batch read; the mark is cleared.
    virtual BOOL STDMETHODCALLTYPE TakeBatchReadMark() = 0;
    // Whether the refresh reads the item back: it is active (ACTIVE_TRUE) and its
    // quality is uncertain.
    virtual BOOL STDMETHODCALLTYPE NeedsRefresh() = 0;

    // The batch is dropped: no read mark, no waiting value.
    virtual void STDMETHODCALLTYPE CancelBatchMarks() = 0;

    // Batch activation: whether the item's active state (only ACTIVE_TRUE is
    // active) differs from the state its server item last took; *active is the
    // state to send.
    virtual BOOL STDMETHODCALLTYPE GetActivationChange(BOOL* active) = 0;
    // The server item took active as its state.
    virtual void STDMETHODCALLTYPE NoteActiveOnServer(BOOL active) = 0;
};

inline constexpr IID IID_IRyDataItemBatch = {
    0x0c5e3b8a, 0x6f21, 0x4d7e, {0x9a, 0x4b, 0x2f, 0x8e, 0x51, 0xc7, 0xd9, 0x03}};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyDataItemBatch, 0x0c5e3b8a, 0x6f21, 0x4d7e, 0x9a, 0x4b, 0x2f, 0x8e, 0x51, 0xc7, 0xd9, 0x03)
#endif
