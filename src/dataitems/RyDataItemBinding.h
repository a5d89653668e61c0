// What the item collection asks of one of its data items for the bulk operations
// on the OPC server (all items of an update rate added in one call, all items
// unbound at once). Private to this module: an item of this component answers it,
// and the collection leaves any item that does not alone.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "OpcDa.h"
#include "opc/IOpcItem.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"

namespace opc {
class COPCGroup;
}

namespace dataitems {

// One item's entry in a bulk add.
struct BulkAddEntry {
    platform::ComPtr<IOpcItem> item;  // registered as live once the server accepts it
    OPCHANDLE clientHandle = 0;
    platform::Bstr itemId;            // the OPC item id, prefix rule applied
    VARTYPE type = VT_EMPTY;          // the requested data type
    SHORT size = 1;
    BOOL active = FALSE;
};

}  // namespace dataitems

// {F724E947-635B-408A-BDC3-AFC9C3BDD958}
struct IRyDataItemBinding : public IUnknown {
    // The item's update rate and whether it names an item of the server at all
    // (an internal variable has an empty ItemID and is never added).
    virtual HRESULT STDMETHODCALLTYPE GetBulkAddKey(LONG* updateRate, BOOL* connected) = 0;

    // Takes the item out of the server where it is bound now, points it at group
    // and describes what the bulk add sends for it.
    virtual HRESULT STDMETHODCALLTYPE BeginBulkAdd(opc::COPCGroup* group, BSTR prefix,
                                                   dataitems::BulkAddEntry* entry) = 0;

    // The outcome for the item: the result of the whole call and the item's own;
    // on success its server handle and the data type the server settled on.
    virtual void STDMETHODCALLTYPE EndBulkAdd(opc::COPCGroup* group, HRESULT callResult, HRESULT itemResult,
                                              OPCHANDLE serverHandle, VARTYPE type) = 0;

    // Unbinds the item without any call to the server, which cannot be reached.
    virtual void STDMETHODCALLTYPE ForgetBinding() = 0;

    // A completion of an asynchronous write that reached the item (on the OPC
    // worker) and waited in its data source's IRyWriteCompletionQueue: applied
    // here, on the data source's thread, with the item events.
    virtual void STDMETHODCALLTYPE ApplyWriteCompletion(DWORD transactionId, HRESULT result) = 0;
    // Whether the item still waits for the binding it left to the end of its
    // collection's update (TRUE once; the wait is over afterwards). Anything
    // that bound or unbound the item meanwhile, or a new parent, ended the wait.
    virtual BOOL STDMETHODCALLTYPE TakeDeferredBinding() = 0;
};

inline constexpr IID IID_IRyDataItemBinding = {
    0xf724e947, 0x635b, 0x408a, {0xbd, 0xc3, 0xaf, 0xc9, 0xc3, 0xbd, 0xd9, 0x58}};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyDataItemBinding, 0xf724e947, 0x635b, 0x408a, 0xbd, 0xc3, 0xaf, 0xc9, 0xc3, 0xbd, 0xd9, 0x58)
#endif
