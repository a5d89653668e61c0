// What the data items and their collection need of their data source to keep
// the items bound to the items of its OPC server. Private to this module: an item
// asks its parent for this interface (never casts it), and a parent that does
// not answer counts as one without a server.
//
// The data source's part of the contract: before it deletes its CRyOPCServer
// (disconnecting, a server shutdown, a failed connection) it calls
// IRyDataItems::DestroyItems, which unbinds every item; after connecting it calls
// IRyDataItems::CreateItems, which binds them all again. The items keep their
// configuration throughout.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "opc/IOpcItem.h"
#include "opc/OpcTime.h"

namespace opc {
class CRyOPCServer;
}

// Where the completions of an item's asynchronous writes wait for the data
// source's thread. The OPC worker thread calls it: it keeps the completion with a
// reference to the item, wakes the data source's hidden window and returns at
// once. The data source's window then hands each completion to the item
// (IRyDataItemBinding::ApplyWriteCompletion) on the data source's own thread,
// the only one on which the server and the host's sinks may be called.
// An item holds the queue, not the data source: the worker never takes (and so
// never drops the last) reference to the data source.
// {5B0E6C2D-93A4-4F7B-8E21-C4D7A9F3B610}
struct IRyWriteCompletionQueue : public IUnknown {
    // RPC_E_DISCONNECTED once the data source has gone: nobody applies it.
    virtual HRESULT STDMETHODCALLTYPE QueueWriteCompletion(IOpcItem* item, DWORD transactionId,
                                                           HRESULT result) = 0;
};

inline constexpr IID IID_IRyWriteCompletionQueue = {
    0x5b0e6c2d, 0x93a4, 0x4f7b, {0x8e, 0x21, 0xc4, 0xd7, 0xa9, 0xf3, 0xb6, 0x10}};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyWriteCompletionQueue, 0x5b0e6c2d, 0x93a4, 0x4f7b, 0x8e, 0x21, 0xc4, 0xd7, 0xa9, 0xf3, 0xb6, 0x10)
#endif

// {34D07890-1395-4384-AEDA-318B2B94A37F}
struct IRyDataSourceServer : public IUnknown {
    // The connection to the OPC server, not counted; null while not connected.
    // Only for use on the data source's thread, during the call that asked.
    virtual HRESULT STDMETHODCALLTYPE GetOPCServer(opc::CRyOPCServer** server) = 0;

    // The text put in front of an ItemID that does not begin with it already;
    // empty when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetItemIdPrefix(BSTR* prefix) = 0;

    // Whether one more item with an ItemID (connected), respectively without one
    // (an internal variable), is allowed under the process-wide item limits.
    virtual HRESULT STDMETHODCALLTYPE CanAddConnectedItem(BOOL* allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE CanAddUnconnectedItem(BOOL* allowed) = 0;

    // Whether Active changes of items are being collected for one activation
    // commit instead of going to the server item by item.
    virtual HRESULT STDMETHODCALLTYPE IsInBatchActivationMode(BOOL* inMode) = 0;

    // Whether the server answers its status request (as ControllerAccessible,
    // which also sets or clears the controller-error flag); FALSE without a server.
    virtual HRESULT STDMETHODCALLTYPE IsControllerAccessible(BOOL* accessible) = 0;

    // The queue for the completions of the items' asynchronous writes (with a
    // reference); E_FAIL when the data source has no window to apply them on.
    virtual HRESULT STDMETHODCALLTYPE GetWriteCompletionQueue(IRyWriteCompletionQueue** queue) = 0;

    // The server's clock for the time stamp of a write (UTC); this computer's
    // clock without a server.
    virtual HRESULT STDMETHODCALLTYPE GetServerTime(opc::UtcTime* time) = 0;

    // An item's call to the server is under way on this thread (TRUE) or over
    // (FALSE): meanwhile the hidden window leaves its queued work (write
    // completions, events) for later, as an outgoing call may dispatch its
    // messages. S_FALSE, and nothing held, on any thread but the data source's;
    // every TRUE that answered S_OK is followed by one FALSE.
    virtual HRESULT STDMETHODCALLTYPE HoldWindowWork(BOOL hold) = 0;
    // While the data source's item collection has an update open, keeps item
    // (an IRyDataItem) to be bound when the last EndUpdate closes it, together
    // with the others in one AddItems call per update rate: S_OK. S_FALSE when
    // no update is open: the item binds at once.
    virtual HRESULT STDMETHODCALLTYPE DeferBinding(IUnknown* item) = 0;
};

inline constexpr IID IID_IRyDataSourceServer = {
    0x34d07890, 0x1395, 0x4384, {0xae, 0xda, 0x31, 0x8b, 0x2b, 0x94, 0xa3, 0x7f}};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyDataSourceServer, 0x34d07890, 0x1395, 0x4384, 0xae, 0xda, 0x31, 0x8b, 0x2b, 0x94, 0xa3, 0x7f)
#endif
