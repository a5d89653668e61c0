// One data item of a data source: an OPC tag with its configuration, its raw and
// scaled value, its quality word and its events.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

#include <atomic>
#include <string>

#include "DataItemEvents.h"
#include "collections/IRyDataItemMember.h"
#include "RyDataSource2.h"
#include "RyDataItemBatch.h"
#include "RyDataItemBinding.h"
#include "RyDataSourceInternal.h"
#include "RyDataSourceServer.h"
#include "ValueConversion.h"
#include "opc/IOpcItem.h"
#include "opc/OpcTime.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ConnectionPointContainer.h"
#include "platform/CriticalSection.h"
#include "platform/Dispatch.h"
#include "platform/Variant.h"

namespace opc {
class COPCGroup;
class CRyOPCServer;
}  // namespace opc

namespace dataitems {

class CRyDataItem : public platform::DispatchImpl<IRyDataItem, &IID_IRyDataItem>,
                    public platform::ConnectionPointContainerImpl,
                    public CProxy_IRyDataItemEvents,
                    public IRyDataItemMember,
                    public IOpcItem,
                    public IRyDataItemBinding,
                    public IRyDataItemBatch,
                    public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CRyDataItem)
    INTERFACE_ENTRY(IRyDataItem)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY(IRyDataItemMember)
    INTERFACE_ENTRY(IOpcItem)
    INTERFACE_ENTRY(IRyDataItemBinding)
    INTERFACE_ENTRY(IRyDataItemBatch)
    END_INTERFACE_TABLE()

    CRyDataItem();
    ~CRyDataItem() override;
    HRESULT FinalConstruct();
    // The last reference went: the item leaves the server.
    void FinalRelease();

    // IRyDataItem
    STDMETHOD(get_Name)(BSTR* pVal) override;
    STDMETHOD(put_Name)(BSTR newVal) override;
    STDMETHOD(get_Value)(VARIANT* pVal) override;
    STDMETHOD(put_Value)(VARIANT newVal) override;
    STDMETHOD(get_RYDataSource)(IRyDataSource** pVal) override;
    STDMETHOD(put_RYDataSource)(IRyDataSource* newVal) override;
    STDMETHOD(get_UpdateRate)(LONG* pVal) override;
    STDMETHOD(put_UpdateRate)(LONG newVal) override;
    STDMETHOD(CreateItem)() override;
    STDMETHOD(DestroyItem)() override;
    STDMETHOD(get_ItemID)(BSTR* pVal) override;
    STDMETHOD(put_ItemID)(BSTR newVal) override;
    STDMETHOD(get_Active)(RYACTIVETYPE* pVal) override;
    STDMETHOD(put_Active)(RYACTIVETYPE newVal) override;
    STDMETHOD(get_DataType)(RYDATATYPE* pVal) override;
    STDMETHOD(put_DataType)(RYDATATYPE newVal) override;
    STDMETHOD(get_Size)(SHORT* pVal) override;
    STDMETHOD(put_Size)(SHORT newVal) override;
    STDMETHOD(Write)(VARIANT Value) override;
    STDMETHOD(Read)() override;
    STDMETHOD(Refresh)() override;
    STDMETHOD(SetRawValue)(VARIANT Value) override;
    STDMETHOD(get_DispID)(LONG* pVal) override;
    STDMETHOD(put_DispID)(LONG newVal) override;
    STDMETHOD(get_Quality)(SHORT* pVal) override;
    STDMETHOD(put_Quality)(SHORT newVal) override;
    STDMETHOD(get_RawValue)(VARIANT* pVal) override;
    STDMETHOD(put_RawValue)(VARIANT newVal) override;
    STDMETHOD(Toggle)() override;
    STDMETHOD(Increase)(VARIANT Value) override;
    STDMETHOD(Decrease)(VARIANT Value) override;
    STDMETHOD(SetValue)(VARIANT Value) override;
    STDMETHOD(Set)() override;
    STDMETHOD(Reset)() override;
    STDMETHOD(get_MaximumValue)(VARIANT* pVal) override;
    STDMETHOD(put_MaximumValue)(VARIANT newVal) override;
    STDMETHOD(get_MinimumValue)(VARIANT* pVal) override;
    STDMETHOD(put_MinimumValue)(VARIANT newVal) override;
    STDMETHOD(get_Offset)(VARIANT* pVal) override;
    STDMETHOD(put_Offset)(VARIANT newVal) override;
    STDMETHOD(get_Gain)(VARIANT* pVal) override;
    STDMETHOD(put_Gain)(VARIANT newVal) override;
    STDMETHOD(BatchRead)() override;
    STDMETHOD(BatchWrite)(VARIANT Value) override;
    STDMETHOD(get_Parent)(IDispatch** pVal) override;
    STDMETHOD(get_Decimals)(SHORT* pVal) override;
    STDMETHOD(put_Decimals)(SHORT newVal) override;
    STDMETHOD(get_Cookie)(LONG* pVal) override;
    STDMETHOD(SetRawValueSilent)(VARIANT Value) override;
    STDMETHOD(SetProperties)(IRyDataSource* pDataSource, BSTR pItemID, SHORT index, LONG UpdateRate, SHORT Size,
                             RYDATATYPE DataType, DOUBLE Gain, DOUBLE Offset, LONG* cookies) override;
    STDMETHOD(get_Offline)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Offline)(VARIANT_BOOL newVal) override;

    // IRyDataItemMember: shows the collection that this is one of our own items.
    STDMETHOD(GetCheckLimits)(BOOL* checkLimits) override;

    // IOpcItem: what the OPC client's callback and worker thread ask of the item.
    BOOL STDMETHODCALLTYPE IsOffline() override;
    BOOL STDMETHODCALLTYPE GetWriteTime(opc::UtcTime* time) override;
    void STDMETHODCALLTYPE NoteDataChange(opc::UtcTime stamp, WORD quality) override;
    BOOL STDMETHODCALLTYPE StoreSilently(const VARIANT& value, WORD quality,
                                         const opc::ValuesChangeEntry& entry) override;
    void STDMETHODCALLTYPE OnWriteComplete(DWORD transactionId, HRESULT result) override;

    // IRyDataItemBinding: the collection's bulk operations.
    HRESULT STDMETHODCALLTYPE GetBulkAddKey(LONG* updateRate, BOOL* connected) override;
    HRESULT STDMETHODCALLTYPE BeginBulkAdd(opc::COPCGroup* group, BSTR prefix, BulkAddEntry* entry) override;
    void STDMETHODCALLTYPE EndBulkAdd(opc::COPCGroup* group, HRESULT callResult, HRESULT itemResult,
                                      OPCHANDLE serverHandle, VARTYPE type) override;
    void STDMETHODCALLTYPE ForgetBinding() override;
    void STDMETHODCALLTYPE ApplyWriteCompletion(DWORD transactionId, HRESULT result) override;
    BOOL STDMETHODCALLTYPE TakeDeferredBinding() override;

    // IRyDataItemBatch: the collection's batch and refresh passes.
    HRESULT STDMETHODCALLTYPE GetPassState(opc::CRyOPCServer* server, BatchPassState* state,
                                           VARIANT* writeValue) override;
    HRESULT STDMETHODCALLTYPE StoreBatchWriteValue(opc::UtcTime writeTime, VARIANT* value, SHORT* quality,
                                                   LONG* cookie, IRyDataSourceInternal** dataSource) override;
    BOOL STDMETHODCALLTYPE TakeBatchReadMark() override;
    BOOL STDMETHODCALLTYPE NeedsRefresh() override;
    void STDMETHODCALLTYPE CancelBatchMarks() override;
    BOOL STDMETHODCALLTYPE GetActivationChange(BOOL* active) override;
    void STDMETHODCALLTYPE NoteActiveOnServer(BOOL active) override;

    // The server binding.
    // Binds the item to the group of its update rate (what CreateItem does).
    HRESULT BindToServer() noexcept;
    // The same; markRefused: an item the server refuses goes bad (configuration
    // error) with its events. Without it the caller decides (put_ItemID, which
    // goes back to the previous ItemID).
    HRESULT BindToServerMarking(bool markRefused) noexcept;
    // While the parent's item collection has an update open (and the parent is
    // connected), the item leaves the server and waits for the update's end, which
    // binds it with the others: true. False: nothing waits, the caller binds.
    bool DeferBindingToUpdateEnd() noexcept;
    // BindToServerMarking, or the wait for the update's end.
    HRESULT BindNowOrAtUpdateEnd(bool markRefused) noexcept;
    // The server refused the item's ItemID (refusal, its item error): quality
    // 0x04 (bad, configuration error) through the event store, with the item's
    // events and a ValuesChange; good again only with a value from the server.
    void MarkRefusedByServer(HRESULT refusal) noexcept;
    // Takes the item out of its group (when it has one); it is unbound afterwards.
    void ReleaseOpcItem() noexcept;
    // Sends a change of IsActiveTrue to the server item (outside batch activation)
    // and makes the quality of a good item uncertain.
    void ApplyActiveState() noexcept;
    // Only ACTIVE_TRUE is active.
    BOOL IsActiveTrue() const noexcept;
    // The item's OPC client handle: its IRyDataItem interface.
    OPCHANDLE ClientHandle() const noexcept;

    // The item's identity for hosts: the address of the item object.
    LONG Cookie() const noexcept;

    // The event store: compares, stores, scales and fires the item's events.
    HRESULT SetRawValueCore(const VARIANT& value, bool forced) noexcept;
    // The silent store of the OPC worker: stores and scales, fires nothing.
    // unchanged (may be null) tells whether the value stayed as it was.
    HRESULT SetRawValueSilentCore(const VARIANT& value, bool forced, BOOL* unchanged) noexcept;

    HRESULT ReportRangeError(VARTYPE dataType) noexcept;

    // An asynchronous write whose completion has not come this long after it was
    // sent counts as lost: the next value starts a write of its own instead of
    // waiting behind it for ever.
    static constexpr DWORD kLostWriteLimitMs = 30000;
    // Another limit for all items (tests shorten it); 0 restores kLostWriteLimitMs.
    static void SetLostWriteLimit(DWORD ms) noexcept;

private:
    // What a store decided to tell the sinks, fired in this order once the item
    // lock is released: ValueChangeOrError, ValueOn or ValueOff, ValueChange, and
    // the data source's ValuesChange.
    struct PendingEvents {
        enum class Switch { None, On, Off };
        bool changeOrError = false;
        bool changeOrErrorIsValue = false;  // ValueChangeOrError carries value
        platform::Variant changeOrErrorValue;
        Switch onOff = Switch::None;
        bool change = false;
        platform::Variant value;
        bool valuesChange = false;
        SHORT quality = 0;
        platform::ComPtr<IRyDataSourceInternal> dataSource;
    };

    // The store of SetRawValueCore (not forced) of a value the caller hands over
    // (dereferenced), with its item events, but with the ValuesChange entry left
    // in events (valuesChange tells whether there is one) for the caller to fire
    // together with others.
    HRESULT StoreKeepingValuesChange(platform::Variant& value, PendingEvents& events) noexcept;

    // Everything below runs with m_csItem held.
    HRESULT StoreLocked(const VARIANT& value, bool forced, PendingEvents& events);
    // The store of StoreLocked past its write-pending test, of a dereferenced
    // value that it takes over.
    HRESULT StoreOwnedLocked(platform::Variant& value, PendingEvents& events);
    HRESULT StoreSilentlyLocked(const VARIANT& value, bool forced, BOOL& unchanged);
    HRESULT CoerceLocked(const VARIANT& value, platform::Variant& coerced) const;
    HRESULT CoerceInPlaceLocked(platform::Variant& value) const;
    bool IsUnchangedLocked(const VARIANT& coerced) const noexcept;
    HRESULT CurrentScalingLocked(Scaling& scaling) const noexcept;
    void RescaleLocked() noexcept;
    void AdoptDataTypeLocked(VARTYPE valueType) noexcept;
    HRESULT PutRawValueLocked(platform::Variant& value, PendingEvents& events);
    // The two halves of PutRawValueLocked: the value in the server's type (a
    // failure refuses the value itself), then its way to the server or the store
    // (a failure is the server's or the connection's).
    HRESULT ConvertRawValueLocked(platform::Variant& value);
    HRESULT SendRawValueLocked(const platform::Variant& value, PendingEvents& events);

    // The item's own reads and writes (CRyDataItemIO.cpp), with m_csItem held.
    // Where the item is in the server: its group and handle when it is bound and
    // not offline, else a null group.
    struct ServerBinding {
        platform::ComPtr<IRyDataSourceServer> dataSource;
        opc::COPCGroup* group = nullptr;
        OPCHANDLE handle = 0;
    };
    ServerBinding ServerBindingLocked() noexcept;
    HRESULT StartWriteLocked(const platform::Variant& wire, const platform::Variant& local,
                             const ServerBinding& binding, PendingEvents& events);
    HRESULT WriteLocked(const VARIANT& value, const ServerBinding& binding, PendingEvents& events);
    // m_WriteTime := the server's time now.
    void StampWriteLocked(IRyDataSourceServer* dataSource) noexcept;
    bool IsWriteLostLocked() const noexcept;
    // A write is outstanding and not yet lost: the stores leave the value alone.
    bool IsWritePendingLocked() const noexcept { return m_bWritePending && !IsWriteLostLocked(); }
    // The item left the server: nothing it sent is awaited, nothing waits to be sent.
    void EndWriteLocked() noexcept;
    // Sends the value that waited behind the write that completed (not locked).
    void FlushQueuedValue() noexcept;
    // Where the worker is to hand this item's write completions: the queue of the
    // data source the item is bound in (asked on the data source's thread).
    void CaptureWriteCompletionQueue(IRyDataSourceServer* dataSource) noexcept;
    void RefreshLocked(PendingEvents& events);
    HRESULT ChangeDataTypeLocked(VARTYPE dataType);

    void Fire(PendingEvents& events) noexcept;
    HRESULT PutScaledValue(const VARIANT& value) noexcept;
    HRESULT PutFloatProperty(const VARIANT& value, platform::Variant& stored, float& cache, bool isGain) noexcept;
    HRESULT PutLimitProperty(const VARIANT& value, platform::Variant& stored, float& cache) noexcept;
    HRESULT IncreaseBy(const VARIANT& value, double sign) noexcept;
    template <class T>
    HRESULT GetField(const T& field, T* out) noexcept;
    HRESULT GetVariantField(const VARIANT& field, VARIANT* out) noexcept;

    // The parent's internal side, or null for no parent or a foreign one.
    platform::ComPtr<IRyDataSourceInternal> DataSourceInternal() noexcept;
    void MarkParentDirty() noexcept;
    // Tells the sinks of the property-notification point (the collection) which
    // property changed.
    void NotifyChanged(DISPID dispid) noexcept;

    // The parent's server side, asked afresh each time (the parent may be a link
    // that must not be kept alive); null for no parent or a foreign one.
    platform::ComPtr<IRyDataSourceServer> DataSourceServer() const noexcept;
    // The connection of the parent; null when it has none.
    static opc::CRyOPCServer* ServerOf(IRyDataSourceServer* dataSource) noexcept;
    // The item's group when it is still a group of the parent's connection; a
    // binding to a group that has gone is dropped here, unused.
    opc::COPCGroup* CurrentGroupLocked(opc::CRyOPCServer* server) noexcept;
    // The OPC item id for the server: ItemID with the data source's prefix in front
    // unless ItemID begins with it.
    static std::wstring OpcItemId(const std::wstring& prefix, const std::wstring& itemId);
    static std::wstring PrefixOf(IRyDataSourceServer* dataSource);
    HRESULT PutItemIdChecked(BSTR newVal);
    // The parent data source has a batch open; FALSE without a parent.
    bool IsParentInBatchMode() noexcept;
    // Before the item changes its parent: out of the server of the parent it leaves.
    void LeaveParentServer(IRyDataSource* newParent) noexcept;

    // Tells the collection holding the item about renames, so its key follows the name.
    platform::ConnectionPoint m_propertyNotify;

    platform::Bstr m_bstrName;
    BOOL m_bModified = FALSE;
    BOOL m_bCheckLimits = TRUE;
    // Under m_csItem: the server's reason for refusing the ItemID at the last
    // add, S_OK when it took it (or nothing was asked); a value for such an item
    // is refused with it instead of being kept where no server sees it.
    HRESULT m_hrRefusedByServer = S_OK;
    // Under m_csItem: the item's binding waits for the end of its collection's
    // update (DeferBindingToUpdateEnd); cleared by whatever binds or unbinds it.
    bool m_bBindDeferred = false;
    // The write state, under m_csItem. m_dwWriteTransaction numbers the item's
    // asynchronous writes (the id sent is opc::ItemWriteTransactionId of it);
    // m_bWritePending: one is outstanding and the next value waits in the queued
    // slot (one value, the last one put wins); m_bCompletionAwaited: the
    // completion of the latest id stores m_InFlightValue, the value sent as the
    // item keeps it.
    BOOL m_bWritePending = FALSE;
    DWORD m_dwWriteTransaction = 0;
    DWORD m_dwWriteStarted = 0;  // GetTickCount when the pending write was sent
    BOOL m_bValueQueued = FALSE;
    platform::Variant m_QueuedValue;
    BOOL m_bCompletionAwaited = FALSE;
    platform::Variant m_InFlightValue;
    // Read by the worker: a lock of its own, never held while taking another.
    mutable platform::CriticalSection m_csWriteQueue;
    platform::ComPtr<IRyWriteCompletionQueue> m_pWriteQueue;
    platform::ComPtr<IRyDataSource> m_pDataSource;
    platform::ComPtr<IRyDataSourceInternal> m_pDataSourceInternal;
    LONG m_lDispID = 0;
    SHORT m_nSize = 1;
    RYACTIVETYPE m_Active = ACTIVE_AUTO;
    platform::Bstr m_bstrItemID;
    LONG m_lUpdateRate = 200;
    platform::Variant m_MaximumValue{32767.0};
    platform::Variant m_MinimumValue{0.0};
    float m_fOffset = 0.0f;
    float m_fGain = 1.0f;
    float m_fMinimum = 0.0f;
    float m_fMaximum = 32767.0f;

    // What the OPC worker reads and writes for every value from the server, side
    // by side: the thousands of items of one update then touch few cache lines each.
    // The quality is written by the data callback without the item lock, hence atomic.
    std::atomic<SHORT> m_nQuality{0xC0};
    std::atomic<WORD> m_nLastServerQuality{0x40};
    std::atomic<VARIANT_BOOL> m_bOffline{VARIANT_FALSE};
    VARTYPE m_DataType = DT_DEFAULT;
    SHORT m_nDecimals = -1;
    // A value has been stored (the initial 0 is none): an item without one that
    // takes a type holds that type's empty value.
    bool m_bHoldsValue = false;
    mutable platform::CriticalSection m_csItem;
    platform::Variant m_RawValue{0L};
    platform::Variant m_LastRawValue;
    platform::Variant m_Value{0L};
    platform::Variant m_Gain{1L};
    platform::Variant m_Offset{0L};
    // Time stamps the data callback compares and sets while it holds its own lock:
    // a lock of their own, never held while taking another.
    mutable platform::CriticalSection m_csTimes;
    opc::UtcTime m_WriteTime = 0;       // 0: never written
    opc::UtcTime m_DataChangeTime = 0;  // 0: no data change accepted yet

    // The binding to the server item, changed on the data source's thread under
    // m_csItem. m_pGroup is not counted: it is only used while the parent's
    // connection still holds it.
    opc::COPCGroup* m_pGroup = nullptr;
    OPCHANDLE m_hServer = 0;
    BOOL m_bActiveApplied = FALSE;
    BOOL m_bActiveOnServer = FALSE;

    // The batch marks, under m_csItem.
    BOOL m_bBatchRead = FALSE;
    platform::Variant m_BatchWriteValue;  // the raw value; VT_EMPTY: none waits
};

}  // namespace dataitems
