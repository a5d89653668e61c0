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

namespace opc {
class CRyOPCServer;
}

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
};

inline constexpr IID IID_IRyDataSourceServer = {
    0x34d07890, 0x1395, 0x4384, {0xae, 0xda, 0x31, 0x8b, 0x2b, 0x94, 0xa3, 0x7f}};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyDataSourceServer, 0x34d07890, 0x1395, 0x4384, 0xae, 0xda, 0x31, 0x8b, 0x2b, 0x94, 0xa3, 0x7f)
#endif
