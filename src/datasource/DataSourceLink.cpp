/*
 * Forwards COM calls to a data source without keeping it alive between calls. A link shares the
 * DataSourceAnchor with its data source; a forwarded call opens a DataSourceCall, which holds a
 * counted reference for that call alone, or is empty, and then the member answers
 * RPC_E_DISCONNECTED. Public members go to IRyDataSource, scripting calls to the controlling
 * object's IDispatch, and the internal and server members straight to CRyDataSource methods.
 * QueryInterface presents the data source's identity, while AddRef and Release count the link
 * itself, so a link can outlive its data source and is then inert.
 */
#include "DataSourceLink.h"

#include <new>

#include "CRyDataSource.h"
#include "DataSourceAnchor.h"
#include "platform/HResult.h"
#include "platform/Module.h"

namespace datasource {

using platform::ComPtr;

// The shared_ptr keeps the anchor, not the data source: the anchor has to stay valid for as long
// as a link may ask it whether the data source still exists.
DataSourceLink::DataSourceLink(std::shared_ptr<DataSourceAnchor> anchor, IUnknown* item) noexcept
    : m_anchor(std::move(anchor)), m_item(item) {
    // One module lock for the life of the link, paired with the destructor's Unlock. The module
    // has to count links by themselves, because a host may still hold one after the data source
    // has gone.
    platform::GetModule().Lock();
}

DataSourceLink::~DataSourceLink() { platform::GetModule().Unlock(); }

// Makes a link and hands the caller its first reference, to be given back with Release. The out
// pointer is cleared before the other checks, so it is null after a failure. A null item is
// accepted; a null anchor is not, since the members dereference it without a check.
HRESULT DataSourceLink::Create(const std::shared_ptr<DataSourceAnchor>& anchor, IUnknown* item,
                               DataSourceLink** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    RETURN_HR_IF_NULL(E_POINTER, anchor);
    // The nothrow form turns lack of memory into E_OUTOFMEMORY. A bad_alloc leaving this noexcept
    // function would end the process.
    auto* link = new (std::nothrow) DataSourceLink(anchor, item);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, link);
    link->AddRef();
    *out = link;
    return S_OK;
}

// Tells whether an object is a link by asking for IID_DataSourceLink, which QueryInterface answers
// with the link's own address. The pointer returned is borrowed: it is good only while the caller
// keeps its reference on object, and must not be released. Null comes back for a null object and
// for one that does not know the interface.
DataSourceLink* DataSourceLink::From(IUnknown* object) noexcept {
    if (!object) return nullptr;
    void* link = nullptr;
    if (FAILED(object->QueryInterface(IID_DataSourceLink, &link)) || !link) return nullptr;
    // The two casts undo the one in QueryInterface. A void* has to go back to the very base it was
    // made from, here IRyDataSource, before the step down to the class: with several interface
    // bases the addresses can differ. If QueryInterface hands out another base for
    // IID_DataSourceLink, this line must change with it.
    auto* result = static_cast<DataSourceLink*>(static_cast<IRyDataSource*>(link));
    result->Release();  // the caller's own reference on object keeps it
    return result;
}

// ---- IUnknown ------------------------------------------------------------------------------
// A link is not made by ComObject: its IUnknown is its data source's, which no
// interface table can express.

STDMETHODIMP DataSourceLink::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    // COM compares objects by their IUnknown, so a link has to give the data source's own: a host
    // comparing the two then finds one object. After the data source has gone the link answers
    // with itself, so the identity seen through a link changes at that point.
    if (IsEqualIID(iid, IID_IUnknown)) {
        // Identity returns a counted reference, and detach passes it to the caller as it is.
        if (ComPtr<IUnknown> identity = m_anchor->Identity()) {
            *out = identity.detach();
            // Returns before the AddRef below. That one counts the link, but the pointer just
            // given out belongs to the data source's object, and the caller's Release will go
            // there; an extra count would keep the link from ever being deleted.
            return S_OK;
        }
        *out = static_cast<IRyDataSource*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IRyDataSource) ||
               IsEqualIID(iid, IID_DataSourceLink)) {
        *out = static_cast<IRyDataSource*>(this);
    } else if (IsEqualIID(iid, IID_IRyDataSourceInternal)) {
        *out = static_cast<IRyDataSourceInternal*>(this);
    } else if (IsEqualIID(iid, IID_IRyDataSourceServer)) {
        *out = static_cast<IRyDataSourceServer*>(this);
    } else {
        // Everything else the data source answers itself.
        DataSourceCall target(*m_anchor);
        // Without a data source only the interfaces listed above are left. The out pointer is
        // still null from the start of the method.
        if (!target) return E_NOINTERFACE;
        // Asks the controlling object, so an aggregating host's interfaces are found too. The
        // reference obtained is counted by whatever answered, not by the link, which is why this
        // path also skips the AddRef. The call's own reference is dropped only after the query has
        // returned.
        return target->ControllingUnknown()->QueryInterface(iid, out);
    }
    // Reached only when the pointer handed out is one of the link's own interfaces.
    AddRef();
    return S_OK;
}

// Counts the link alone. Holding a link therefore does not hold the data source, and the two can
// be released in either order.
STDMETHODIMP_(ULONG) DataSourceLink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) DataSourceLink::Release() {
    // The new count is kept in a local because m_refs no longer exists once the object has deleted
    // itself. The interlocked decrement lets just one of several releasing threads see 0.
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

// ---- forwarding ------------------------------------------------------------------------------

#define FORWARD_TO_DATA_SOURCE(call)                      \
    DataSourceCall target(*m_anchor);                     \
    if (!target) return RPC_E_DISCONNECTED;               \
    return static_cast<IRyDataSource*>(target.get())->call

// Scripts reach the whole object, which is the outer one when a host aggregates it.
#define FORWARD_TO_DISPATCH(call)                                                          \
    DataSourceCall target(*m_anchor);                                                      \
    if (!target) return RPC_E_DISCONNECTED;                                                \
    ComPtr<IDispatch> dispatch;                                                            \
    RETURN_IF_FAILED(target->ControllingUnknown()->QueryInterface(IID_IDispatch, dispatch.put_void())); \
    return dispatch->call

// Both forwarding macros declare locals and end in a return, so an expansion must be the last
// statement of its member, and no parameter may be called target. Here target is declared before
// dispatch and so destroyed after it: the IDispatch is released while the call still holds its
// reference on the data source.
STDMETHODIMP DataSourceLink::GetTypeInfoCount(UINT* count) { FORWARD_TO_DISPATCH(GetTypeInfoCount(count)); }
STDMETHODIMP DataSourceLink::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    FORWARD_TO_DISPATCH(GetTypeInfo(index, lcid, info));
}
STDMETHODIMP DataSourceLink::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    FORWARD_TO_DISPATCH(GetIDsOfNames(iid, names, count, lcid, ids));
}
// The member may run host code that drops the last outside reference to the data source. The
// reference in target keeps the object until Invoke has returned, and its release may then be the
// one that destroys it.
STDMETHODIMP DataSourceLink::Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    FORWARD_TO_DISPATCH(Invoke(member, iid, lcid, flags, params, result, excepInfo, argErr));
}

// From here the typed members go to the data source's own IRyDataSource, not through an
// aggregating outer object as the IDispatch members do. The HRESULT and the outputs are the data
// source's, unchanged. With RPC_E_DISCONNECTED nothing has been written to an output, so callers
// must look at the result first.
STDMETHODIMP DataSourceLink::get_DataItems(IRyDataItems** pVal) { FORWARD_TO_DATA_SOURCE(get_DataItems(pVal)); }
STDMETHODIMP DataSourceLink::get_Active(VARIANT_BOOL* pVal) { FORWARD_TO_DATA_SOURCE(get_Active(pVal)); }
STDMETHODIMP DataSourceLink::put_Active(VARIANT_BOOL newVal) { FORWARD_TO_DATA_SOURCE(put_Active(newVal)); }
STDMETHODIMP DataSourceLink::get_ServerName(RYDSOPCServerNameType* pVal) {
    FORWARD_TO_DATA_SOURCE(get_ServerName(pVal));
}
// The argument goes on as received: the link neither copies nor frees it, here or in the other put
// members.
STDMETHODIMP DataSourceLink::put_ServerName(RYDSOPCServerNameType newVal) {
    FORWARD_TO_DATA_SOURCE(put_ServerName(newVal));
}
STDMETHODIMP DataSourceLink::get_ServerNode(BSTR* pVal) { FORWARD_TO_DATA_SOURCE(get_ServerNode(pVal)); }
STDMETHODIMP DataSourceLink::put_ServerNode(BSTR newVal) { FORWARD_TO_DATA_SOURCE(put_ServerNode(newVal)); }
STDMETHODIMP DataSourceLink::GetDriverNames(VARIANT* DriverNames) {
    FORWARD_TO_DATA_SOURCE(GetDriverNames(DriverNames));
}
STDMETHODIMP DataSourceLink::get_Configuration(RYDSConfigurationType* pVal) {
    FORWARD_TO_DATA_SOURCE(get_Configuration(pVal));
}
STDMETHODIMP DataSourceLink::put_Configuration(RYDSConfigurationType newVal) {
    FORWARD_TO_DATA_SOURCE(put_Configuration(newVal));
}
STDMETHODIMP DataSourceLink::GetServerNames(VARIANT* ServerNames) {
    FORWARD_TO_DATA_SOURCE(GetServerNames(ServerNames));
}
STDMETHODIMP DataSourceLink::LoadDriver(BSTR DriverName) { FORWARD_TO_DATA_SOURCE(LoadDriver(DriverName)); }
STDMETHODIMP DataSourceLink::GetDriverDispatch(IDispatch** pVal) { FORWARD_TO_DATA_SOURCE(GetDriverDispatch(pVal)); }
STDMETHODIMP DataSourceLink::GetLoadedDriverName(BSTR* DriverName) {
    FORWARD_TO_DATA_SOURCE(GetLoadedDriverName(DriverName));
}
STDMETHODIMP DataSourceLink::SetHWND(LONG hwnd) { FORWARD_TO_DATA_SOURCE(SetHWND(hwnd)); }
STDMETHODIMP DataSourceLink::GetHWND(LONG* hwnd) { FORWARD_TO_DATA_SOURCE(GetHWND(hwnd)); }
STDMETHODIMP DataSourceLink::BatchStart() { FORWARD_TO_DATA_SOURCE(BatchStart()); }
STDMETHODIMP DataSourceLink::BatchCommit() { FORWARD_TO_DATA_SOURCE(BatchCommit()); }
STDMETHODIMP DataSourceLink::get_InBatchMode(VARIANT_BOOL* pVal) { FORWARD_TO_DATA_SOURCE(get_InBatchMode(pVal)); }
STDMETHODIMP DataSourceLink::BatchCancel() { FORWARD_TO_DATA_SOURCE(BatchCancel()); }
STDMETHODIMP DataSourceLink::BatchCommitAsync() { FORWARD_TO_DATA_SOURCE(BatchCommitAsync()); }
STDMETHODIMP DataSourceLink::get_Driver(IDispatch** pVal) { FORWARD_TO_DATA_SOURCE(get_Driver(pVal)); }
STDMETHODIMP DataSourceLink::get_DriverObject(IDispatch** pVal) { FORWARD_TO_DATA_SOURCE(get_DriverObject(pVal)); }
STDMETHODIMP DataSourceLink::get_ItemIdPrefix(BSTR* pVal) { FORWARD_TO_DATA_SOURCE(get_ItemIdPrefix(pVal)); }
STDMETHODIMP DataSourceLink::put_ItemIdPrefix(BSTR newVal) { FORWARD_TO_DATA_SOURCE(put_ItemIdPrefix(newVal)); }
STDMETHODIMP DataSourceLink::ValidateIO(BSTR bstrIO, BSTR* pbstrValidIO, VARIANT_BOOL* pIsValidItem) {
    FORWARD_TO_DATA_SOURCE(ValidateIO(bstrIO, pbstrValidIO, pIsValidItem));
}
STDMETHODIMP DataSourceLink::GetNextAddress(BSTR bstrAddress, short Size, unsigned short DataType,
                                            ULONG* pdwPreviousIOHandle, BSTR* pbstrNextAddress,
                                            VARIANT_BOOL* pSucceeded) {
    FORWARD_TO_DATA_SOURCE(GetNextAddress(bstrAddress, Size, DataType, pdwPreviousIOHandle, pbstrNextAddress, pSucceeded));
}
STDMETHODIMP DataSourceLink::get_InBatchActivationMode(VARIANT_BOOL* pVal) {
    FORWARD_TO_DATA_SOURCE(get_InBatchActivationMode(pVal));
}
// The data source answers this member with E_NOTIMPL for now, as it does the other batch
// activation and cookie members below. RPC_E_DISCONNECTED instead means that there is no data
// source left to ask.
STDMETHODIMP DataSourceLink::BatchActivationCommit() { FORWARD_TO_DATA_SOURCE(BatchActivationCommit()); }
STDMETHODIMP DataSourceLink::BatchActivationStart() { FORWARD_TO_DATA_SOURCE(BatchActivationStart()); }
STDMETHODIMP DataSourceLink::PutIndexValue(short index, short Value) {
    FORWARD_TO_DATA_SOURCE(PutIndexValue(index, Value));
}
STDMETHODIMP DataSourceLink::GetIndexValue(short index, short* pValue) {
    FORWARD_TO_DATA_SOURCE(GetIndexValue(index, pValue));
}
STDMETHODIMP DataSourceLink::BatchActivate(VARIANT DataItems, RYACTIVETYPE activeType, VARIANT_BOOL* pRetVal) {
    FORWARD_TO_DATA_SOURCE(BatchActivate(DataItems, activeType, pRetVal));
}
STDMETHODIMP DataSourceLink::ControllerAccessible(VARIANT_BOOL* pVal) {
    FORWARD_TO_DATA_SOURCE(ControllerAccessible(pVal));
}
STDMETHODIMP DataSourceLink::PutProjectPath(BSTR path) { FORWARD_TO_DATA_SOURCE(PutProjectPath(path)); }
STDMETHODIMP DataSourceLink::PutTargetSystemInformation(BSTR systemInformation) {
    FORWARD_TO_DATA_SOURCE(PutTargetSystemInformation(systemInformation));
}
// Nothing is added yet: the call ends in E_NOTIMPL with the cookie set to 0.
STDMETHODIMP DataSourceLink::AddDataItem(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                                         RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, LONG* pCookie) {
    FORWARD_TO_DATA_SOURCE(AddDataItem(Name, pItemID, IndexNumber, UpdateRate, Size, DataType, Gain, Offset, pCookie));
}
STDMETHODIMP DataSourceLink::Remove(LONG Cookie) { FORWARD_TO_DATA_SOURCE(Remove(Cookie)); }
STDMETHODIMP DataSourceLink::GetDataType(LONG Cookie, RYDATATYPE* pVal) {
    FORWARD_TO_DATA_SOURCE(GetDataType(Cookie, pVal));
}
STDMETHODIMP DataSourceLink::SetDataType(LONG Cookie, RYDATATYPE newVal) {
    FORWARD_TO_DATA_SOURCE(SetDataType(Cookie, newVal));
}
STDMETHODIMP DataSourceLink::GetValue(LONG Cookie, VARIANT* pVal) { FORWARD_TO_DATA_SOURCE(GetValue(Cookie, pVal)); }
STDMETHODIMP DataSourceLink::SetValue(LONG Cookie, VARIANT newVal) {
    FORWARD_TO_DATA_SOURCE(SetValue(Cookie, newVal));
}
// The caller's cookie is passed on even though the data source ignores it so far, so the link
// needs no change when gains are kept per item.
STDMETHODIMP DataSourceLink::GetGain(LONG Cookie, VARIANT* pVal) { FORWARD_TO_DATA_SOURCE(GetGain(Cookie, pVal)); }
STDMETHODIMP DataSourceLink::SetGain(LONG Cookie, VARIANT newVal) { FORWARD_TO_DATA_SOURCE(SetGain(Cookie, newVal)); }
STDMETHODIMP DataSourceLink::GetOffset(LONG Cookie, VARIANT* pVal) { FORWARD_TO_DATA_SOURCE(GetOffset(Cookie, pVal)); }
STDMETHODIMP DataSourceLink::SetOffset(LONG Cookie, VARIANT newVal) {
    FORWARD_TO_DATA_SOURCE(SetOffset(Cookie, newVal));
}
STDMETHODIMP DataSourceLink::GetUpdateRate(LONG Cookie, LONG* pVal) {
    FORWARD_TO_DATA_SOURCE(GetUpdateRate(Cookie, pVal));
}
STDMETHODIMP DataSourceLink::SetUpdateRate(LONG Cookie, LONG newVal) {
    FORWARD_TO_DATA_SOURCE(SetUpdateRate(Cookie, newVal));
}
STDMETHODIMP DataSourceLink::GetActive(LONG Cookie, RYACTIVETYPE* pVal) {
    FORWARD_TO_DATA_SOURCE(GetActive(Cookie, pVal));
}
STDMETHODIMP DataSourceLink::SetActive(LONG Cookie, RYACTIVETYPE newVal) {
    FORWARD_TO_DATA_SOURCE(SetActive(Cookie, newVal));
}
STDMETHODIMP DataSourceLink::GetQuality(LONG Cookie, short* pVal) { FORWARD_TO_DATA_SOURCE(GetQuality(Cookie, pVal)); }
STDMETHODIMP DataSourceLink::Read(LONG Cookie) { FORWARD_TO_DATA_SOURCE(Read(Cookie)); }
STDMETHODIMP DataSourceLink::BatchRead(LONG Cookie) { FORWARD_TO_DATA_SOURCE(BatchRead(Cookie)); }
STDMETHODIMP DataSourceLink::BatchWrite(LONG Cookie, VARIANT val) { FORWARD_TO_DATA_SOURCE(BatchWrite(Cookie, val)); }
STDMETHODIMP DataSourceLink::AddDataItems(VARIANT names, VARIANT itemIds, VARIANT indexes, VARIANT updateRates,
                                          VARIANT sizes, VARIANT dataTypes, VARIANT gains, VARIANT offsets,
                                          VARIANT* cookies) {
    FORWARD_TO_DATA_SOURCE(AddDataItems(names, itemIds, indexes, updateRates, sizes, dataTypes, gains, offsets, cookies));
}
STDMETHODIMP DataSourceLink::GetOffline(LONG Cookie, VARIANT_BOOL* pVal) {
    FORWARD_TO_DATA_SOURCE(GetOffline(Cookie, pVal));
}
STDMETHODIMP DataSourceLink::SetOffline(LONG Cookie, VARIANT_BOOL newVal) {
    FORWARD_TO_DATA_SOURCE(SetOffline(Cookie, newVal));
}
STDMETHODIMP DataSourceLink::SetServerNameAndServerNode(BSTR ServerName, BSTR ServerNode) {
    FORWARD_TO_DATA_SOURCE(SetServerNameAndServerNode(ServerName, ServerNode));
}
STDMETHODIMP DataSourceLink::AddAddress(BSTR bstrAddress, short Size, unsigned short DataType, short Count,
                                        ULONG* pdwPreviousIOHandle, BSTR* pbstrNextAddress,
                                        VARIANT_BOOL* pSucceeded) {
    FORWARD_TO_DATA_SOURCE(AddAddress(bstrAddress, Size, DataType, Count, pdwPreviousIOHandle, pbstrNextAddress, pSucceeded));
}
STDMETHODIMP DataSourceLink::GetDefaultDataType(BSTR bstrAddress, RYDATATYPE* defaultDataType,
                                                VARIANT_BOOL* pSucceeded) {
    FORWARD_TO_DATA_SOURCE(GetDefaultDataType(bstrAddress, defaultDataType, pSucceeded));
}
STDMETHODIMP DataSourceLink::LoadRawDriver(BSTR strProgId, IDispatch** ppRetVal) {
    FORWARD_TO_DATA_SOURCE(LoadRawDriver(strProgId, ppRetVal));
}
STDMETHODIMP DataSourceLink::ShowDriverSettings(IDispatch* pDriver, VARIANT_BOOL* pVal) {
    FORWARD_TO_DATA_SOURCE(ShowDriverSettings(pDriver, pVal));
}
STDMETHODIMP DataSourceLink::SupportsShowDriverSettings(IDispatch* pDriver, VARIANT_BOOL* pVal) {
    FORWARD_TO_DATA_SOURCE(SupportsShowDriverSettings(pDriver, pVal));
}
// With a data source present the transaction id comes back as 0, together with E_NOTIMPL.
STDMETHODIMP DataSourceLink::BatchActivationCommitTransaction(UINT* pTransactionID) {
    FORWARD_TO_DATA_SOURCE(BatchActivationCommitTransaction(pTransactionID));
}
STDMETHODIMP DataSourceLink::BatchActivationAbortTransaction(UINT TransactionID) {
    FORWARD_TO_DATA_SOURCE(BatchActivationAbortTransaction(TransactionID));
}
STDMETHODIMP DataSourceLink::Write(LONG Cookie, VARIANT newVal) { FORWARD_TO_DATA_SOURCE(Write(Cookie, newVal)); }

// ---- IRyDataSourceInternal -----------------------------------------------------------------

STDMETHODIMP DataSourceLink::MarkModified() {
    // The members from here on open their call by hand: their targets are methods of CRyDataSource
    // itself, which the macro's cast to IRyDataSource would hide.
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    // The caller passes no item, so the data source learns which one changed from the pointer
    // given to Create. That ties a link to one item: sharing it between items would report the
    // wrong one.
    return target->OnItemModified(m_item);
}

// Hands the three arrays on without copying or checking them, so they must stay valid until this
// returns. They run in parallel: with a count of 2, entries 0 and 1 of each belong together.
STDMETHODIMP DataSourceLink::FireValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                                              const SHORT* qualities) {
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->FireItemValuesChange(count, values, cookies, qualities);
}

// The internal counterpart of get_ServerName: it yields a plain BSTR whatever type the public
// property has. The pointer is not checked here but goes to CopyServerName as it is.
STDMETHODIMP DataSourceLink::GetServerName(BSTR* name) {
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->CopyServerName(name);
}

// ---- IRyDataSourceServer -------------------------------------------------------------------

STDMETHODIMP DataSourceLink::GetOPCServer(opc::CRyOPCServer** server) {
    // The pointer is checked before the data source is looked for, so a null one gives E_POINTER
    // even on a link whose data source has gone. The output is then cleared, so that
    // RPC_E_DISCONNECTED leaves a null server and not a stale value.
    RETURN_HR_IF_NULL(E_POINTER, server);
    *server = nullptr;
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->GetOPCServer(server);
}

STDMETHODIMP DataSourceLink::GetItemIdPrefix(BSTR* prefix) {
    // Cleared ahead of the call, so a caller may pass the result to SysFreeString on any path:
    // freeing a null BSTR does nothing.
    RETURN_HR_IF_NULL(E_POINTER, prefix);
    *prefix = nullptr;
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->CopyItemIdPrefix(prefix);
}

// The HRESULT tells whether the question could be put at all, and the answer itself is in allowed.
// A refusal by the data source is therefore S_OK with FALSE, not an error code.
STDMETHODIMP DataSourceLink::CanAddConnectedItem(BOOL* allowed) {
    RETURN_HR_IF_NULL(E_POINTER, allowed);
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    *allowed = target->CanAddConnectedItem();
    return S_OK;
}

// Asked separately from CanAddConnectedItem because the data source decides the two cases by
// methods of their own; one answer does not stand for the other.
STDMETHODIMP DataSourceLink::CanAddUnconnectedItem(BOOL* allowed) {
    RETURN_HR_IF_NULL(E_POINTER, allowed);
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    *allowed = target->CanAddUnconnectedItem();
    return S_OK;
}

STDMETHODIMP DataSourceLink::IsInBatchActivationMode(BOOL* inMode) {
    // FALSE is the answer that remains when the data source has gone, beside RPC_E_DISCONNECTED.
    RETURN_HR_IF_NULL(E_POINTER, inMode);
    *inMode = FALSE;
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    *inMode = target->InBatchActivationMode();
    return S_OK;
}

STDMETHODIMP DataSourceLink::IsControllerAccessible(BOOL* accessible) {
    // As above, the output is set before the lookup: a data source that no longer exists counts as
    // having no accessible controller.
    RETURN_HR_IF_NULL(E_POINTER, accessible);
    *accessible = FALSE;
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    *accessible = target->IsControllerAccessible();
    return S_OK;
}

STDMETHODIMP DataSourceLink::GetWriteCompletionQueue(IRyWriteCompletionQueue** queue) {
    // A null queue comes back with RPC_E_DISCONNECTED, so a caller has to be ready to go without
    // one.
    RETURN_HR_IF_NULL(E_POINTER, queue);
    *queue = nullptr;
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->GetWriteCompletionQueue(queue);
}

STDMETHODIMP DataSourceLink::GetServerTime(opc::UtcTime* time) {
    // The 0 stored next only fills the output for the disconnected case. Callers should tell that
    // case by the HRESULT, not by comparing the time with 0.
    RETURN_HR_IF_NULL(E_POINTER, time);
    *time = 0;
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    *time = target->GetServerTime();
    return S_OK;
}

// While the data source's m_nWindowHold is above 0, its window handlers return at once and leave
// notices, value changes and write completions queued. The link keeps no record of holds asked for
// through it, and its destructor ends none, so whoever starts one has to end it.
STDMETHODIMP DataSourceLink::HoldWindowWork(BOOL hold) {
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->HoldWindowWork(hold);
}

// The item comes from the caller and not from the link's m_item, so unlike MarkModified this needs
// a pointer, and null is refused before the data source is asked.
STDMETHODIMP DataSourceLink::DeferBinding(IUnknown* item) {
    RETURN_HR_IF_NULL(E_POINTER, item);
    DataSourceCall target(*m_anchor);
    if (!target) return RPC_E_DISCONNECTED;
    return target->DeferBinding(item);
}

}  // namespace datasource
