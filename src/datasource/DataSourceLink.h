// What a data item holds of its data source: an IRyDataSource (and the private
// IRyDataSourceInternal and IRyDataSourceServer) that forwards every call to the
// data source but does not keep it alive. The collection holds the items and the data source holds
// the collection, so a counted reference from each item back to the data source
// would make a cycle that only Terminate ends; with links, the host's last
// reference is what ends a data source.
//
// A link answers IUnknown with its data source's identity, so hosts that compare
// objects see the data source itself; once the data source is gone, every call
// through the link fails with RPC_E_DISCONNECTED.
//
// Each item gets a link of its own: a link bound to its item tells the data
// source which item changed when the item marks its data source modified.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <memory>

#include "RyDataSource2.h"
#include "dataitems/RyDataSourceInternal.h"
#include "dataitems/RyDataSourceServer.h"
#include "platform/ComPtr.h"

namespace datasource {

class DataSourceAnchor;

// {3F1C2B7E-5D0A-4E8B-9C61-2A7D4F0E9B35}: answered only by links, in this process.
inline constexpr IID IID_DataSourceLink = {0x3f1c2b7e, 0x5d0a, 0x4e8b, {0x9c, 0x61, 0x2a, 0x7d, 0x4f, 0x0e, 0x9b, 0x35}};

class DataSourceLink final : public IRyDataSource, public IRyDataSourceInternal, public IRyDataSourceServer {
public:
    // A new link (one reference for the caller), bound to item when one is given.
    static HRESULT Create(const std::shared_ptr<DataSourceAnchor>& anchor, IUnknown* item,
                          DataSourceLink** out) noexcept;
    // The link behind an interface pointer, when it is one (no reference added).
    static DataSourceLink* From(IUnknown* object) noexcept;

    const DataSourceAnchor* Anchor() const noexcept { return m_anchor.get(); }
    // The item's identity (not counted: the item holds its link, not the reverse).
    IUnknown* BoundItem() const noexcept { return m_item; }
    void Bind(IUnknown* item) noexcept { m_item = item; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override;

    // IRyDataSource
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

    // IRyDataSourceInternal
    STDMETHOD(MarkModified)() override;
    STDMETHOD(FireValuesChange)(ULONG count, const VARIANT* values, const LONG* cookies,
                                const SHORT* qualities) override;
    STDMETHOD(GetServerName)(BSTR* name) override;

    // IRyDataSourceServer
    STDMETHOD(GetOPCServer)(opc::CRyOPCServer** server) override;
    STDMETHOD(GetItemIdPrefix)(BSTR* prefix) override;
    STDMETHOD(CanAddConnectedItem)(BOOL* allowed) override;
    STDMETHOD(CanAddUnconnectedItem)(BOOL* allowed) override;
    STDMETHOD(IsInBatchActivationMode)(BOOL* inMode) override;
    STDMETHOD(IsControllerAccessible)(BOOL* accessible) override;
    STDMETHOD(GetWriteCompletionQueue)(IRyWriteCompletionQueue** queue) override;
    STDMETHOD(GetServerTime)(opc::UtcTime* time) override;
    STDMETHOD(HoldWindowWork)(BOOL hold) override;
    STDMETHOD(DeferBinding)(IUnknown* item) override;

private:
    explicit DataSourceLink(std::shared_ptr<DataSourceAnchor> anchor, IUnknown* item) noexcept;
    ~DataSourceLink();

    volatile LONG m_refs = 0;
    const std::shared_ptr<DataSourceAnchor> m_anchor;
    IUnknown* m_item;
};

}  // namespace datasource
