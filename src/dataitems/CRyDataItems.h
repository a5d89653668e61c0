// The collection of the data items of one data source (coclass RyDataItems): it
// creates, names, inserts, finds and removes items under the item limits and the
// name rule, and keeps the bookkeeping of batch and refresh transactions.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <map>
#include <vector>

#include "RyDataSource2.h"
#include "collections/CRyDesignerCollection.h"
#include "collections/CollectionOwner.h"
#include "collections/IRyDataItemMember.h"
#include "BatchTransactions.h"
#include "RyDataItemBatch.h"
#include "RyDataItemBinding.h"
#include "RyDataSourceServer.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"

namespace dataitems {

// What the collection needs of the data source that owns it.
class IRyDataItemsOwner : public RYCollections::ICollectionOwner {
public:
    // Whether one more item with an ItemID (connected), respectively without one
    // (an internal variable), may be added under the process-wide limits.
    virtual bool CanAddConnectedItem() = 0;
    virtual bool CanAddUnconnectedItem() = 0;
    // The driver's form of address with an index register; S_OK when it parsed.
    virtual HRESULT ParseAddress(BSTR address, WORD index, BSTR* text) = 0;
    // The owner as its items see it (a counted reference; may be null).
    virtual HRESULT GetDataSource(IRyDataSource** out) = 0;

protected:
    ~IRyDataItemsOwner() = default;
};

class CRyDataItems;
using CRyDataItemsBase = RYCollections::CRyDesignerCollection<IRyDataItemsOwner, CRyDataItems, IRyDataItems,
                                                              &IID_IRyDataItems, IRyDataItem, &CLSID_RyDataItems>;

class CRyDataItems : public CRyDataItemsBase {
public:
    BEGIN_INTERFACE_TABLE(CRyDataItems)
    INTERFACE_ENTRY(IRyDataItems)
    INTERFACE_ENTRY2(IDispatch, IRyDataItems)
    INTERFACE_ENTRY(IRYObject)
    INTERFACE_ENTRY(IPersistPropertyBag)
    END_INTERFACE_TABLE()

    static constexpr const wchar_t* kProgId = L"Quarvix.RyDataitems.1";

    CRyDataItems();

    // IRyDataItems (the templates answer the rest)
    STDMETHOD(Add)(BSTR Name, BSTR ItemID, short IndexNumber, IRyDataItem** ppDataItem) override;
    STDMETHOD(AddDataItem)(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                           RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, IRyDataItem** ppDataItem) override;
    STDMETHOD(AddDataItemEx)(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                             RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, LONG* pCookie) override;
    STDMETHOD(AddDataItemToCollection)(BSTR Name, BSTR pItemID, short index, LONG UpdateRate, short Size,
                                       RYDATATYPE DataType, double Gain, double Offset, LONG* pCookie) override;
    STDMETHOD(Remove)(VARIANT index) override;
    STDMETHOD(Clear)() override;
    // The last EndUpdate also binds the items whose binding waited for it.
    STDMETHOD(EndUpdate)() override;
    STDMETHOD(NameExists)(BSTR Name, LONG* position) override;
    STDMETHOD(Insert)(IRyDataItem* item) override;
    STDMETHOD(CreateItems)() override;
    STDMETHOD(DestroyItems)() override;
    STDMETHOD(put_RYDataSource)(IRyDataSource* newVal) override;

    // Hooks of the templates.
    HRESULT GetObjectName(IUnknown* object, BSTR* out) override;
    HRESULT OnBeforeRemove(const VARIANT& index) override { return DestroyItemAt(index); }
    HRESULT OnPendingChanges() override { return S_OK; }
    HRESULT CreateNewItem(BSTR name, IRyDataItem** out) override;
    // A property-bag load keeps only items of this component, each bound to the
    // owner's data source (CRyDataItemsPersistence.cpp).
    HRESULT OnObjectLoaded(IUnknown* object) override;
    HRESULT ReportLoadError(const wchar_t* text, HRESULT hr) override;

    // A ready item of this component under its current name; it is neither renamed
    // nor bound to the data source.
    HRESULT AddExistingItem(IRyDataItem* item);
    // After each item the collection creates or adds; does nothing.
    HRESULT ItemAddedHook(IRyDataItem* item) { return S_OK; }
    // Takes the item at index out of the OPC server before it is removed.
    HRESULT DestroyItemAt(const VARIANT& index);

    // The items by update rate, for one bulk add; counted, since the server calls
    // of the add may let the host change the collection meanwhile.
    using UpdateRateMap = std::map<LONG, std::vector<platform::ComPtr<IRyDataItemBinding>>>;
    // Adds every connected item to the group of its rate, one AddItems call per rate.
    HRESULT CreateItemsInServer();
    // Files item under its rate; items of other makers and internal variables are left out.
    HRESULT GroupItemByUpdateRate(UpdateRateMap& map, IRyDataItem* item);

    // While the data source loads its items, Insert does not apply the item limits.
    void SetLoading(bool loading) noexcept { m_bLoading = loading ? 1 : 0; }

    // The next transaction id of a batch or refresh call (1 first; never one
    // with the top bit, which marks the items' own writes).
    DWORD NextTransactionId() noexcept;

    // ---- batches and the refresh of uncertain items ------------------------------------------
    // The outermost close of a batch: first every waiting write, then every
    // marked read, group by group of the connected server in calls of at most
    // 1000 items. S_OK, or E_FAIL ("Commit failed" when a call failed). For an
    // asynchronous commit *ended tells whether it has ended already (it sent
    // nothing, or everything completed before the calls returned); otherwise its
    // last completion ends it (Transactions().Complete).
    HRESULT CommitBatch(bool asynchronous, bool* ended);
    // Drops every read mark and waiting value and the outstanding batch calls;
    // the number of asynchronous commits that thereby ended.
    int CancelBatch() noexcept;
    // Reads the active items of uncertain quality back, asynchronously; the
    // values come through the data callback, and nothing waits for the reads.
    HRESULT RefreshUncertainItemsAsync();
    BatchTransactions& Transactions() noexcept { return m_transactions; }
    // Items per OPC call of a batch or refresh pass.
    static constexpr DWORD kChunkSize = 1000;
    // Cancels the reads of the latest refresh pass that may still be outstanding.
    void CancelAsyncRefreshes() noexcept;

    // ---- adding in bulk and batch activation ---------------------------------------------------
    // While an update is open, keeps item (an IRyDataItem) to be bound with the
    // others when the last EndUpdate closes it: S_OK. S_FALSE outside an update.
    HRESULT DeferBinding(IUnknown* item);
    // Binds the given items only, one AddItems call per update rate.
    HRESULT CreateItemsInServer(const std::vector<platform::ComPtr<IRyDataItem>>& items);
    // Takes every given item that has no server handle out of the collection and
    // clears its place in items.
    void RemoveItemsOutsideServer(std::vector<platform::ComPtr<IRyDataItem>>& items);
    // Takes every given item out of the collection (and so out of the server) and
    // clears its place: a bulk add that failed undoes its adds.
    void RemoveItemsAgain(std::vector<platform::ComPtr<IRyDataItem>>& items) noexcept;
    // The driver's form of an ItemID (itemID stays when the driver has none).
    void ValidateItemID(BSTR* itemID) noexcept;
    // The ItemID with an index register applied by the driver; a copy of itemID
    // when the index is not above 0 or the driver cannot parse it. parsed tells which.
    platform::Bstr ResolveIndexedItemID(BSTR itemID, short index, bool* parsed = nullptr);
    // Sends every bound item's Active change since its last send, per group in
    // calls of at most kChunkSize, and re-reads the activated items
    // asynchronously; the re-reads are kept under transactionId.
    void CommitActivation(DWORD transactionId);
    // Cancels the re-reads of the activation commit transactionId: S_OK, or
    // S_FALSE when that commit was not the latest or there is no connection.
    HRESULT AbortActivationTransaction(DWORD transactionId);

private:
    HRESULT InsertChecked(IRyDataItem* item);
    // The passes of a commit; failed is set when a call failed. readMarks: whether
    // a member may be marked for the read pass (false only when none was).
    HRESULT CommitBatchWrite(bool asynchronous, bool& failed, bool& readMarks);
    HRESULT CommitBatchRead(bool asynchronous, bool uncertainOnly, bool& failed);
    // The owning data source; null without an owner.
    platform::ComPtr<IRyDataSource> OwnerDataSource() noexcept;
    // The owning data source's server side; null without an owner or a foreign one.
    platform::ComPtr<IRyDataSourceServer> OwnerServer() noexcept;
    // The members as they are now.
    std::vector<platform::ComPtr<IRyDataItem>> Members();
    // Adds the items of one rate in one call.
    void AddItemsOfRate(IRyDataSourceServer* dataSource, BSTR prefix, LONG rate,
                        const std::vector<platform::ComPtr<IRyDataItemBinding>>& items);
    HRESULT ReportItemError(const wchar_t* text, HRESULT hr) noexcept;
    // The item as one of this component's own, or null.
    static platform::ComPtr<IRyDataItemMember> OwnItem(IRyDataItem* item) noexcept;
    // Takes a just-created item out again without touching the server.
    void Discard(IRyDataItem* item) noexcept;
    // Takes an item a bulk add put in out of the collection again and clears item.
    void RemoveAdded(platform::ComPtr<IRyDataItem>& item) noexcept;

    // An asynchronous read that a cancel may still reach.
    struct OutstandingRead {
        opc::COPCGroup* group;
        DWORD cancelId;
    };
    void NoteRefreshRead(opc::COPCGroup* group, DWORD cancelId);
    // Cancels reads of groups the connection still holds; empties reads.
    void CancelReads(std::vector<OutstandingRead>& reads) noexcept;
    // The connection gone: no outstanding read can be cancelled any more.
    void ForgetOutstandingReads() noexcept;
    // Sends one list of an activation commit.
    void SendActivation(opc::COPCGroup* group, BOOL active, std::vector<OPCHANDLE>& handles,
                        std::vector<IRyDataItemBatch*>& items);
    HRESULT AddItemChecked(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                           RYDATATYPE DataType, const VARIANT& Gain, const VARIANT& Offset,
                           platform::ComPtr<IRyDataItem>& item, bool& itemIdPut);
    // Whether one more item of this kind fits in the item limits; reports the text when not.
    HRESULT CheckItemLimit(bool connected);

    std::vector<OutstandingRead> m_refreshReads;     // the latest refresh pass
    std::vector<OutstandingRead> m_activationReads;  // the latest activation commit
    DWORD m_dwActivationTransaction = 0;

    // Transactions of the batch and refresh calls; the completion path reads and
    // changes them on other threads, hence their own locks.
    platform::CriticalSection m_csTransactions;
    DWORD m_dwNextTransactionId = 1;
    BatchTransactions m_transactions;
    int m_bLoading = 0;
    // The items whose binding waits for the end of the open update, in the order they asked.
    std::vector<platform::ComPtr<IRyDataItem>> m_deferredBindings;
    // Binds the waiting items, one AddItems call per update rate.
    void BindDeferredItems();
};

}  // namespace dataitems
