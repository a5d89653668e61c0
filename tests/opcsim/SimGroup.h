// The COM face of an OPC group: IOPCItemMgt, IOPCGroupStateMgt, IOPCSyncIO,
// IOPCAsyncIO2 and the IOPCDataCallback connection point. Checks the arguments,
// logs the call, builds the result arrays; GroupState does the work. One data
// callback may be advised at a time (CONNECT_E_ADVISELIMIT for a second).
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <memory>

#include "GroupState.h"
#include "OpcDa.h"
#include "SinkPoint.h"
#include "platform/ComObject.h"

namespace opcsim {

class GroupTable;

class SimGroup : public IOPCItemMgt,
                 public IOPCGroupStateMgt,
                 public IOPCSyncIO,
                 public IOPCAsyncIO2,
                 public IConnectionPointContainer,
                 public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(SimGroup)
    INTERFACE_ENTRY(IOPCItemMgt)
    INTERFACE_ENTRY_FUNC(IID_IOPCGroupStateMgt, &SimGroup::QuerySwitched)
    INTERFACE_ENTRY_FUNC(IID_IOPCSyncIO, &SimGroup::QuerySwitched)
    INTERFACE_ENTRY_FUNC(IID_IOPCAsyncIO2, &SimGroup::QuerySwitched)
    INTERFACE_ENTRY_FUNC(IID_IConnectionPointContainer, &SimGroup::QuerySwitched)
    END_INTERFACE_TABLE()

    SimGroup(std::shared_ptr<GroupState> state, std::weak_ptr<GroupTable> table);
    void FinalRelease();

    // IOPCItemMgt
    STDMETHOD(AddItems)(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                        HRESULT** ppErrors) override;
    STDMETHOD(ValidateItems)(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                             OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) override;
    STDMETHOD(RemoveItems)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
    STDMETHOD(SetActiveState)(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) override;
    STDMETHOD(SetClientHandles)(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                HRESULT** ppErrors) override;
    STDMETHOD(SetDatatypes)(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                            HRESULT** ppErrors) override;
    STDMETHOD(CreateEnumerator)(REFIID riid, LPUNKNOWN* ppUnk) override;

    // IOPCGroupStateMgt
    STDMETHOD(GetState)(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                        FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                        OPCHANDLE* phServerGroup) override;
    STDMETHOD(SetState)(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                        FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) override;
    STDMETHOD(SetName)(LPCWSTR szName) override;
    STDMETHOD(CloneGroup)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;

    // IOPCSyncIO
    STDMETHOD(Read)(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                    HRESULT** ppErrors) override;
    STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;

    // IOPCAsyncIO2: Read and Write overload the synchronous ones by signature.
    STDMETHOD(Read)(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                    HRESULT** ppErrors) override;
    STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                     DWORD* pdwCancelID, HRESULT** ppErrors) override;
    STDMETHOD(Refresh2)(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) override;
    STDMETHOD(Cancel2)(DWORD dwCancelID) override;
    STDMETHOD(SetEnable)(BOOL bEnable) override;
    STDMETHOD(GetEnable)(BOOL* pbEnable) override;

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

private:
    static HRESULT QuerySwitched(void* self, REFIID iid, void** out);

    // Logs the call; true with the result the method returns at once (a planned
    // failure, or E_FAIL once the group has left its server for good).
    bool Intercept(const wchar_t* method, const std::wstring& details, HRESULT* result);
    template <class PerItem>
    HRESULT ForEachHandle(DWORD count, const OPCHANDLE* handles, HRESULT** errors, PerItem perItem);

    const std::shared_ptr<GroupState> m_state;
    const std::weak_ptr<GroupTable> m_table;
    SinkPoint m_dataPoint;
};

}  // namespace opcsim
