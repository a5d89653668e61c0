// The data-source control (coclass RYDataSource): the one object through which a
// designer host and its runtime reach an OPC DA server as a "Controller". It owns
// its item collection, a hidden window with the refresh timer, and takes part in
// the process-wide item limits once the host initialises it.
//
// Its items hold it through links that do not keep it alive (DataSourceLink), so
// a host that lets go of it without Terminate still ends it, with its window,
// timer and items.
//
// While connected it owns one CRyOPCServer. Whatever the server's side reports
// from other threads (errors, shutdown requests, value changes) reaches the host
// on the data source's own thread, through its hidden window.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

#include <atomic>
#include <memory>
#include <string>

#include "CProxyDRyDataSource.h"
#include "CRyDataSourceView.h"
#include "DataSourceList.h"
#include "DesignerRegistration.h"
#include "DriverInterfaces.h"
#include "MessageWindow.h"
#include "RyDataSource2.h"
#include "ValuesChangeQueue.h"
#include "WriteCompletionQueue.h"
#include "dataitems/CRyDataItems.h"
#include "dataitems/RyDataSourceInternal.h"
#include "dataitems/RyDataSourceServer.h"
#include "designer/CRyDesignerBase.h"
#include "designer/RYMessageBox.h"
#include "opc/IOpcClientHost.h"
#include "opc/OpcTime.h"
#include "opc/ServerNoticeQueue.h"
#include "platform/Bstr.h"
#include "platform/ConnectionPointContainer.h"
#include "platform/CriticalSection.h"

namespace opc {
class CRyOPCServer;
}

namespace datasource {

class CRyDataSource;
class CRyDataSourceItems;
class DataSourceAnchor;

using CRyDataSourceBase =
    CRyDesignerBase<CRyDataSource, IRyDataSource, CRyDataSourceView, &CLSID_RYDataSource, &IID_IRyDataSource,
                    &DIID_DRyDataSource, &LIBID_RyDataSource2, module::DesRegEntryArray>;

class CRyDataSource : public CRyDataSourceBase,
                      public CProxyDRyDataSource,
                      public platform::ConnectionPointContainerImpl,
                      public CRYMessageBoxTemplate<CRyDataSource>,
                      private MessageWindowOwner {
public:
    BEGIN_INTERFACE_TABLE(CRyDataSource)
    INTERFACE_ENTRY(IRyDataSource)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY(IViewObjectEx)
    INTERFACE_ENTRY(IViewObject2)
    INTERFACE_ENTRY(IViewObject)
    INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
    INTERFACE_ENTRY(IOleInPlaceObject)
    INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
    INTERFACE_ENTRY(IOleInPlaceActiveObject)
    INTERFACE_ENTRY(IOleControl)
    INTERFACE_ENTRY(IOleObject)
    INTERFACE_ENTRY(IQuickActivate)
    INTERFACE_ENTRY(IDataObject)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY2(IPersist, IPersistPropertyBag)
    INTERFACE_ENTRY(IPersistStreamInit)
    INTERFACE_ENTRY(IPersistPropertyBag)
    INTERFACE_ENTRY(IProvideDynamicClassInfo)
    INTERFACE_ENTRY(IProvideClassInfo2)
    INTERFACE_ENTRY(IRYObject)
    // Private to this module: what an item asks of a data source it is given. Each
    // answer is a new link, so no item ends up holding the data source itself.
    INTERFACE_ENTRY_FUNC(IID_IRyDataSourceInternal, &CRyDataSource::QueryInternal)
    INTERFACE_ENTRY_FUNC(IID_IRyDataSourceServer, &CRyDataSource::QueryInternal)
    END_INTERFACE_TABLE()

    static constexpr const wchar_t* kProgId = L"Quarvix.RyDataSource.1";
    static constexpr const wchar_t* kDynamicCoClassName = L"RyDataSource";
    static constexpr const wchar_t* kDynamicInterfaceName = L"IRyDataSource";
    static constexpr const wchar_t* kDynamicSourceInterfaceName = L"DRyDataSource";
    // The item limit of each kind, over all initialised data sources.
    static constexpr LONG kMaxDataItems = 2048;
    // "Configuration", "ServerNode", "ServerName" and "Name".
    static const designer::PropertyMapEntry* PropertyMap() noexcept;

    CRyDataSource();
    ~CRyDataSource() override;
    HRESULT FinalConstruct();
    void FinalRelease();

    // ---- designer hooks -------------------------------------------------------------------
    HRESULT SetView(CRyDataSourceView* view) override;
    HRESULT CreateChildObjects() override;
    HRESULT InitializeChildObjects() override;
    HRESULT SaveChildObjects(IPropertyBag* bag) override;
    HRESULT LoadChildObjects(IPropertyBag* bag, IErrorLog* log) override;
    // After the items have loaded (CRyDataSourcePersistence.cpp).
    HRESULT LoadHook2(IPropertyBag* bag, IErrorLog* log) override;
    HRESULT ReleaseChildObjects() override;

    // ---- the control's overridable operations ----------------------------------------------
    HRESULT OnInitNew() override;
    HRESULT IPersistStreamInit_Load(IStream* stream, const designer::PropertyMapEntry* map) override;
    HRESULT IPersistStreamInit_Save(IStream* stream, BOOL clearDirty, const designer::PropertyMapEntry* map) override;
    // The property bag (CRyDataSourcePersistence.cpp).
    HRESULT IPersistPropertyBag_Load(IPropertyBag* bag, IErrorLog* log, const designer::PropertyMapEntry* map) override;
    HRESULT IPersistPropertyBag_Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll,
                                     const designer::PropertyMapEntry* map) override;

    // ---- the data source's own operations --------------------------------------------------
    virtual HRESULT GetDisplayName(BSTR* name);
    virtual HRESULT ExecuteViewCommand(UINT commandId);
    // Fires OnChanged for dispid to the IPropertyNotifySink sinks and marks the control dirty.
    virtual HRESULT OnPropertyChanged(DISPID dispid);

    // ---- IRYObject --------------------------------------------------------------------------
    STDMETHOD(Terminate)() override;
    STDMETHOD(Initialize)() override;
    // Starts the driver of an active, connected data source (the started flag is
    // left to put_Active).
    STDMETHOD(Start)() override;

    // ---- item counts and limits ---------------------------------------------------------
    // Connected items (connected TRUE) or internal variables over all data sources in g_DataSources.
    LONG CountDataItems(BOOL connected) const noexcept;
    LONG CountConnectedItems() const noexcept { return CountDataItems(TRUE); }
    LONG CountUnconnectedItems() const noexcept { return CountDataItems(FALSE); }
    BOOL CanAddConnectedItem() noexcept;
    BOOL CanAddUnconnectedItem() noexcept;
    BOOL ShowItemCountWarning() const noexcept { return TRUE; }
    void SetControllerError(BOOL error) noexcept { m_bControllerError = error != FALSE; }
    bool ControllerError() const noexcept { return m_bControllerError; }
    LONG MaxDataItems() const noexcept { return m_nMaxDataItems; }

    // ---- what items ask of their data source (through their links) -------------------------
    // item: the identity of the item whose link was used, or null.
    HRESULT OnItemModified(IUnknown* item) noexcept;
    HRESULT FireItemValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                                 const SHORT* qualities) noexcept;
    HRESULT CopyServerName(BSTR* name) noexcept;
    // The text put in front of item ids ("" when there is none).
    HRESULT CopyItemIdPrefix(BSTR* prefix) noexcept;
    BOOL InBatchActivationMode() const noexcept { return m_nActivationDepth != 0 ? TRUE : FALSE; }

    // ---- the connection, for the items and the collection -------------------------------
    // The connected server wrapper, not counted; null while not connected.
    HRESULT GetOPCServer(opc::CRyOPCServer** server) noexcept;
    // The connected server's IOPCServer with a reference; E_NOINTERFACE when not connected.
    HRESULT GetServerUnknown(IUnknown** out) noexcept;
    // The server's clock for write stamps (UTC); this computer's without a server.
    opc::UtcTime GetServerTime() noexcept;
    // Where the items' write completions wait for this thread (with a reference).
    HRESULT GetWriteCompletionQueue(IRyWriteCompletionQueue** queue) noexcept;
    // An item's server call begins (TRUE) or ends (FALSE) on this thread: the
    // window's queued work waits meanwhile. S_FALSE on any other thread.
    HRESULT HoldWindowWork(BOOL hold) noexcept;
    // While the item collection has an update open, the item is bound with the
    // others at its end (S_OK); S_FALSE otherwise.
    HRESULT DeferBinding(IUnknown* item) noexcept;
    // Asks the server for its status: TRUE when it answers, which also clears the
    // controller-error flag; FALSE sets the flag. FALSE without a server (flag unchanged).
    BOOL IsControllerAccessible() noexcept;
    // A new link to this data source, for an item to hold.
    HRESULT CreateLink(IRyDataSource** out) noexcept;

    // ---- the driver that the companion server hosts ------------------------------------------
    // Hands text to the connected server's driver as its kind says ("(DrvCfg)",
    // "", key=value or a file path); without a connection it is only stored.
    HRESULT ApplyConfiguration(BSTR text) noexcept;
    // The driver's current configuration, stored and copied to out; the stored
    // string without a driver. markModified: a changed string marks the control dirty.
    HRESULT RefreshConfiguration(BSTR* out, bool markModified = true) noexcept;
    static bool IsKeyValueConfiguration(BSTR text) noexcept;
    virtual HRESULT NotImplementedQuery(void* unused);

    // ---- addresses in the loaded driver's notation ---------------------------------------------
    // 0 when the driver's parser took address: text gets its normalised form with
    // index applied, type its data type; 1 otherwise, with nothing written.
    virtual int ParseAddressEx(BSTR address, WORD index, BSTR* text, RYDATATYPE* type, DWORD* aux);
    virtual int ParseAddress(BSTR address, WORD index, BSTR* text);
    static RYDATATYPE DriverTypeToDataType(WORD code) noexcept;
    // What the parser refuses: system variables and the driver's symbols. TRUE
    // when accepted, with out set; without a driver every address is accepted.
    BOOL TranslateAddress(BSTR address, BSTR* out) noexcept;

    // A reference for one call through a link; false once the last reference is gone.
    bool TryAddRefForCall() noexcept;
    void ReleaseAfterCall() noexcept;

    // The hidden window (null when it could not be made).
    HWND MessageWindow() const noexcept { return m_hMessageWnd; }

    // ---- IRyDataSource ----------------------------------------------------------------------
    STDMETHOD(get_DataItems)(IRyDataItems** pVal) override;
    STDMETHOD(get_Active)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Active)(VARIANT_BOOL newVal) override;
    STDMETHOD(get_ServerName)(RYDSOPCServerNameType* pVal) override;
    STDMETHOD(put_ServerName)(RYDSOPCServerNameType newVal) override;
    STDMETHOD(get_ServerNode)(BSTR* pVal) override;
    STDMETHOD(put_ServerNode)(BSTR newVal) override;
    STDMETHOD(GetDriverNames)(VARIANT* DriverNames) override;
    STDMETHOD(get_Configuration)(RYDSConfigurationType* pVal) override;
    STDMETHOD(put_Configuration)(RYDSConfigurationType newVal) override;
    STDMETHOD(GetServerNames)(VARIANT* ServerNames) override;
    STDMETHOD(LoadDriver)(BSTR DriverName) override;
    STDMETHOD(GetDriverDispatch)(IDispatch** pVal) override;
    STDMETHOD(GetLoadedDriverName)(BSTR* DriverName) override;
    STDMETHOD(SetHWND)(LONG hwnd) override;
    STDMETHOD(GetHWND)(LONG* hwnd) override;
    STDMETHOD(BatchStart)() override;
    STDMETHOD(BatchCommit)() override;
    STDMETHOD(get_InBatchMode)(VARIANT_BOOL* pVal) override;
    STDMETHOD(BatchCancel)() override;
    STDMETHOD(BatchCommitAsync)() override;
    STDMETHOD(get_Driver)(IDispatch** pVal) override;
    STDMETHOD(get_DriverObject)(IDispatch** pVal) override;
    STDMETHOD(get_ItemIdPrefix)(BSTR* pVal) override;
    STDMETHOD(put_ItemIdPrefix)(BSTR newVal) override;
    STDMETHOD(ValidateIO)(BSTR bstrIO, BSTR* pbstrValidIO, VARIANT_BOOL* pIsValidItem) override;
    STDMETHOD(GetNextAddress)(BSTR bstrAddress, short Size, unsigned short DataType, ULONG* pdwPreviousIOHandle,
                              BSTR* pbstrNextAddress, VARIANT_BOOL* pSucceeded) override;
    STDMETHOD(get_InBatchActivationMode)(VARIANT_BOOL* pVal) override;
    STDMETHOD(BatchActivationCommit)() override;
    STDMETHOD(BatchActivationStart)() override;
    STDMETHOD(PutIndexValue)(short index, short Value) override;
    STDMETHOD(GetIndexValue)(short index, short* pValue) override;
    STDMETHOD(BatchActivate)(VARIANT DataItems, RYACTIVETYPE activeType, VARIANT_BOOL* pRetVal) override;
    STDMETHOD(ControllerAccessible)(VARIANT_BOOL* pVal) override;
    STDMETHOD(PutProjectPath)(BSTR path) override;
    STDMETHOD(PutTargetSystemInformation)(BSTR systemInformation) override;
    STDMETHOD(AddDataItem)(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                           RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, LONG* pCookie) override;
    STDMETHOD(Remove)(LONG Cookie) override;
    STDMETHOD(GetDataType)(LONG Cookie, RYDATATYPE* pVal) override;
    STDMETHOD(SetDataType)(LONG Cookie, RYDATATYPE newVal) override;
    STDMETHOD(GetValue)(LONG Cookie, VARIANT* pVal) override;
    STDMETHOD(SetValue)(LONG Cookie, VARIANT newVal) override;
    STDMETHOD(GetGain)(LONG Cookie, VARIANT* pVal) override;
    STDMETHOD(SetGain)(LONG Cookie, VARIANT newVal) override;
    STDMETHOD(GetOffset)(LONG Cookie, VARIANT* pVal) override;
    STDMETHOD(SetOffset)(LONG Cookie, VARIANT newVal) override;
    STDMETHOD(GetUpdateRate)(LONG Cookie, LONG* pVal) override;
    STDMETHOD(SetUpdateRate)(LONG Cookie, LONG newVal) override;
    STDMETHOD(GetActive)(LONG Cookie, RYACTIVETYPE* pVal) override;
    STDMETHOD(SetActive)(LONG Cookie, RYACTIVETYPE newVal) override;
    STDMETHOD(GetQuality)(LONG Cookie, short* pVal) override;
    STDMETHOD(Read)(LONG Cookie) override;
    STDMETHOD(BatchRead)(LONG Cookie) override;
    STDMETHOD(BatchWrite)(LONG Cookie, VARIANT val) override;
    STDMETHOD(AddDataItems)(VARIANT names, VARIANT itemIds, VARIANT indexes, VARIANT updateRates, VARIANT sizes,
                            VARIANT dataTypes, VARIANT gains, VARIANT offsets, VARIANT* cookies) override;
    STDMETHOD(GetOffline)(LONG Cookie, VARIANT_BOOL* pVal) override;
    STDMETHOD(SetOffline)(LONG Cookie, VARIANT_BOOL newVal) override;
    STDMETHOD(SetServerNameAndServerNode)(BSTR ServerName, BSTR ServerNode) override;
    STDMETHOD(AddAddress)(BSTR bstrAddress, short Size, unsigned short DataType, short Count,
                          ULONG* pdwPreviousIOHandle, BSTR* pbstrNextAddress, VARIANT_BOOL* pSucceeded) override;
    STDMETHOD(GetDefaultDataType)(BSTR bstrAddress, RYDATATYPE* defaultDataType, VARIANT_BOOL* pSucceeded) override;
    STDMETHOD(LoadRawDriver)(BSTR strProgId, IDispatch** ppRetVal) override;
    STDMETHOD(ShowDriverSettings)(IDispatch* pDriver, VARIANT_BOOL* pVal) override;
    STDMETHOD(SupportsShowDriverSettings)(IDispatch* pDriver, VARIANT_BOOL* pVal) override;
    STDMETHOD(BatchActivationCommitTransaction)(UINT* pTransactionID) override;
    STDMETHOD(BatchActivationAbortTransaction)(UINT TransactionID) override;
    STDMETHOD(Write)(LONG Cookie, VARIANT newVal) override;

private:
    // What the OPC client calls on its own threads: server notices (COM threads)
    // and the worker's ValuesChange records. Each is queued for the window's
    // thread and the window woken by a posted message; nothing here waits for
    // that thread.
    class ServerHost final : public opc::IOpcClientHost {
    public:
        explicit ServerHost(CRyDataSource& dataSource) noexcept : m_dataSource(dataSource) {}
        void QueueServerNotice(opc::ServerNotice notice) noexcept override;
        // Ends the batch and refresh transaction; true when an asynchronous batch
        // commit thereby ended (its event is then due on the window's thread).
        bool OnTransactionComplete(DWORD transactionId) noexcept override;
        void FireValuesChange(opc::ValuesChangeArguments& arguments) noexcept override;
        void SetControllerError(BOOL error) noexcept override { m_dataSource.SetControllerError(error); }

    private:
        CRyDataSource& m_dataSource;
    };

    // While held, the window leaves queued notices and ValuesChange records for
    // later, so that no host event runs in the middle of connecting or
    // disconnecting (an outgoing COM call may dispatch the window's messages).
    class WindowWorkHold {
    public:
        explicit WindowWorkHold(CRyDataSource& dataSource) noexcept;
        ~WindowWorkHold();
        WindowWorkHold(const WindowWorkHold&) = delete;
        WindowWorkHold& operator=(const WindowWorkHold&) = delete;

    private:
        CRyDataSource& m_dataSource;
    };

    // The collection's owner: the collection calls back through this, not the
    // data source itself, whose SetModified has another signature.
    class ItemsOwner final : public dataitems::IRyDataItemsOwner {
    public:
        explicit ItemsOwner(CRyDataSource& dataSource) noexcept : m_dataSource(dataSource) {}
        void EnableTypeInfoLayout(bool enable) override;
        void SetModified() override;
        HRESULT OnChildPropertyChanged(DISPID dispid, IUnknown* object) override;
        bool CanAddConnectedItem() override;
        bool CanAddUnconnectedItem() override;
        HRESULT ParseAddress(BSTR address, WORD index, BSTR* text) override;
        HRESULT GetDataSource(IRyDataSource** out) override;

    private:
        CRyDataSource& m_dataSource;
    };

    static HRESULT QueryInternal(void* self, REFIID iid, void** out);

    // The hidden window and its timer (the window's messages).
    void CreateMessageWindow() noexcept;
    BOOL ProcessMessageWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    LRESULT OnClose();
    LRESULT OnTimer();
    // WM_OPCSERVERERROR and WM_OPCSERVERSHUTDOWN: every queued notice, in order.
    LRESULT OnServerNotices();
    LRESULT OnValuesChangeWakeUp();
    // WM_WRITECOMPLETIONWAKEUP: each queued write completion to its item.
    LRESULT OnWriteCompletionWakeUp();
    // WM_OPCBATCHCOMPLETE: one BatchCommitAsyncComplete for every asynchronous
    // commit that has ended since the last one.
    LRESULT OnBatchCommitAsyncComplete();
    // An asynchronous commit ended on this thread (it sent nothing, or was
    // cancelled): its event follows through the window like any other.
    void BatchCommitsEnded(int count) noexcept;
    // The refresh timer's work: the active items of uncertain quality are read back.
    void RefreshUncertainItems() noexcept;
    // BatchCommit and BatchCommitAsync.
    HRESULT CloseBatch(bool asynchronous) noexcept;
    void OnServerError(LONG errorId, const std::wstring& text);
    void OnServerShutdown(const std::wstring& reason);
    // A call found the server or its connection gone: the connection is let go
    // and the items go bad, as for a shutdown without the message box.
    void OnServerLost();
    // Quality 8 (bad, not connected) on every item of the collection.
    void MarkItemsNotConnected() noexcept;
    // Every hold begins here (WindowWorkHold and HoldWindowWork): the window's
    // work waits, and the calls the hold is for serve what waits in the queue.
    void BeginWindowHold() noexcept;
    // After a hold: wakes the window again for what waited meanwhile.
    void ResumeWindowWork() noexcept;

    // Run mode: the ambient UserMode says so (no site or no answer: design mode).
    bool IsUserMode() noexcept;
    // After a limit message without a host that closes the program: creates the
    // items of this data source that fit in the limits left by the others.
    void CreateItemsWithinLimits(const ItemCounts& totals) noexcept;
    HRESULT ReportError(const wchar_t* text, REFIID iid, HRESULT hr) noexcept;
    bool IsStandalone() noexcept;
    // The items of the older property-bag layout; loaded tells whether any came.
    HRESULT LoadLegacyItems(IPropertyBag* bag, IErrorLog* log, bool& loaded);

    // ---- connection and activation ------------------------------------------------------
    // What a disconnection does with the items: a host that names another server
    // gets an empty collection; every other disconnection (shutdown, node change,
    // reconnection, the end of the object) keeps the items as configured and only
    // unbinds them from the server, to be bound again on the next connection.
    enum class ItemsOnDisconnect { Keep, Empty };
    HRESULT ConnectServer() noexcept;
    HRESULT CreateLocalServer(IUnknown** out) noexcept;
    HRESULT CreateRemoteServer(IUnknown** out) noexcept;
    HRESULT ApplyConfigurationAfterConnect(BSTR configuration) noexcept;
    HRESULT ActivateServer() noexcept;
    int DeactivateServer() noexcept;
    HRESULT DisconnectServer(ItemsOnDisconnect items = ItemsOnDisconnect::Keep) noexcept;
    // After connecting: the items that are already there go into the server.
    void BindItems() noexcept;
    // IDriverHost::SetDriverRunning on the connected server; E_NOINTERFACE without one.
    HRESULT SetDriverRunning(BOOL run) noexcept;
    // ---- the driver ------------------------------------------------------------------------
    // The connected server's driver host: E_FAIL when not connected, the failure
    // itself when the server or its connection is gone (opc::IsServerGone),
    // E_NOINTERFACE when the server hosts no drivers.
    HRESULT GetDriverHost(platform::ComPtr<IDriverHost>& host) noexcept;
    // The connected server's interface iid, or null; answers as GetDriverHost.
    HRESULT QueryServer(REFIID iid, void** out) noexcept;
    // Every call of the server's companion interfaces passes its result here, so
    // that a server found gone is let go as after any call (NoteCallResult).
    // Returns hr.
    HRESULT NoteServerCall(HRESULT hr) noexcept;
    // The same for a call whose answer does not matter unless the server is gone:
    // hr then, S_OK otherwise.
    HRESULT NoteUnheededServerCall(HRESULT hr) noexcept;
    // The loaded driver of the connection, or null.
    platform::ComPtr<IDispatch> LoadedDriver() noexcept;
    // The clearing calls for the configuration previous: the driver's reset for a
    // key=value string, an empty file load otherwise; nothing for "".
    HRESULT ClearDriverConfiguration(BSTR previous) noexcept;
    enum class ParseOutcome { Parsed, Refused, NotInCodePage };
    ParseOutcome ParseWithDriver(BSTR address, WORD index, BSTR* text, RYDATATYPE* type, DWORD* aux);
    // The driver object that the settings methods work on: pDriver, or the own one;
    // E_FAIL without one that answers IDriverAddress, or the failure of a server found gone.
    HRESULT SettingsTarget(IDispatch* pDriver, platform::ComPtr<IDriverAddress>& address) noexcept;

    // FALSE when a property browser refuses to let dispid change.
    bool RequestEdit(DISPID dispid) noexcept;
    // Stores name and connects to it: the common part of put_ServerName and
    // SetServerNameAndServerNode; nameChanged decides what the items go through.
    HRESULT ApplyServerName(BSTR name, bool nameChanged) noexcept;

    // ---- cookies, bulk adding and batch activation --------------------------------------------
    // The live item of this data source that cookie names: E_FAIL for 0,
    // E_INVALIDARG (with its text) for a cookie of no item here.
    HRESULT ItemOfCookie(LONG cookie, platform::ComPtr<IRyDataItem>& item) noexcept;
    // Restarts the refresh timer's period from now.
    void RearmRefreshTimer() noexcept;

    platform::ConnectionPoint m_propertyNotify;

    // Before the server wrapper, which reaches them until it has gone.
    opc::ServerNoticeQueue m_serverNotices;
    ValuesChangeQueue m_valuesChanges;
    WriteCompletionInbox m_writeCompletions;
    ServerHost m_serverHost{*this};
    int m_nWindowHold = 0;            // the window's thread only
    bool m_bHandlingNotices = false;  // a notice handler runs (its message box pumps)
    bool m_bFiringValues = false;
    bool m_bApplyingWrites = false;   // write completions are being applied (their events may pump)
    bool m_bRefreshing = false;       // a timer refresh is under way (its calls may pump)
    // Asynchronous commits that ended and whose BatchCommitAsyncComplete is due;
    // the data callback's threads add to it.
    std::atomic<int> m_nBatchCompletions{0};

    // Own fields, in the order the data source's design gives them.
    BOOL m_bActive = TRUE;
    platform::Bstr m_bstrServerName{L""};
    platform::Bstr m_bstrServerNode{L""};
    platform::Bstr m_bstrConfiguration{L""};
    BYTE m_bConnected = 0;
    // Written by the window thread and the OPC worker.
    std::atomic<bool> m_bControllerError{false};
    LONG m_nBatchDepth = 0;
    platform::Bstr m_bstrItemIdPrefix;
    UINT_PTR m_nTimerId = 0;
    BOOL m_bLoading = FALSE;
    LONG m_nMaxDataItems = 512;
    platform::CriticalSection m_csBatch;
    HWND m_hHostWnd = nullptr;
    BOOL m_bDriverStartEnabled = TRUE;
    BOOL m_bDriverStarted = FALSE;
    BOOL m_bOwnsWindow = FALSE;
    LONG m_nActivationDepth = 0;
    DWORD m_nTransactionId = 0;
    CRyDataSourceItems* m_pDataItems = nullptr;     // cleared by Terminate
    platform::ComPtr<IRyDataItems> m_spDataItems;    // held until the end
    std::unique_ptr<opc::CRyOPCServer> m_pServer;    // while connected

    // The collection object for the whole life (m_spDataItems holds it).
    CRyDataSourceItems* m_pItems = nullptr;
    HWND m_hMessageWnd = nullptr;
    std::shared_ptr<DataSourceAnchor> m_anchor;
    ItemsOwner m_itemsOwner{*this};
};

}  // namespace datasource
