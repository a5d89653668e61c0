// The fake companion OPC server: the simulation's OPC server (every IOPCServer
// and connection-point call goes to it) with the companion's own interfaces: the
// driver host, which loads the fake drivers by ProgID through COM and keeps the
// driver's configuration string, configuration files read from disk through
// IPersistFile, and the index registers. Each answers only while the control's
// switches say so, and every call is logged.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <ocidl.h>

#include "DriverInterfaces.h"
#include "UnusedSlots.h"
#include "OpcDa.h"
#include "fakes/ForwardingOpcServer.h"
#include "platform/ComObject.h"

namespace companion {

class CompanionServer : public fakes::ForwardingOpcServer,
                        public IDriverHost,
                        public IPersistFile,
                        public IIndexRegisters,
                        public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CompanionServer)
    INTERFACE_ENTRY(IOPCServer)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY_FUNC(IID_IDriverHost, &CompanionServer::QueryCompanionInterface)
    INTERFACE_ENTRY_FUNC(IID_IPersistFile, &CompanionServer::QueryCompanionInterface)
    INTERFACE_ENTRY_FUNC(IID_IIndexRegisters, &CompanionServer::QueryCompanionInterface)
    END_INTERFACE_TABLE()

    HRESULT FinalConstruct();

    // IOPCServer and IConnectionPointContainer: the simulation's, while the server lives.
    STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                        LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                        DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
    STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override;
    STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override;
    STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

    // Slots no caller uses, of IDriverHost and IIndexRegisters at once.
    COMPANION_UNUSED_SLOTS_3_TO_15

    // IDriverHost
    STDMETHOD(SetDriverRunning)(BOOL run) override;
    STDMETHOD(GetDriverList)(VARIANT* names) override;
    STDMETHOD(SelectDriver)(BSTR progId) override;
    STDMETHOD(ResetDriverConfig)(long reserved) override;
    STDMETHOD(GetDriverObject)(IDispatch** driver) override;
    STDMETHOD(GetDriverProgID)(BSTR* progId) override;
    STDMETHOD(SetDriverConfig)(BSTR configuration) override;
    STDMETHOD(GetDriverConfig)(BSTR* configuration) override;

    // IPersistFile: Load reads a configuration file; "" drops the file's configuration.
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(LPCOLESTR fileName, DWORD mode) override;
    STDMETHOD(Save)(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(SaveCompleted)(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHOD(GetCurFile)(LPOLESTR*) override { return E_NOTIMPL; }

    // IIndexRegisters
    STDMETHOD(PutIndexRegister)(short index, VARIANT value) override;
    STDMETHOD(GetIndexRegister)(short index, VARIANT* value) override;

private:
    static HRESULT QueryCompanionInterface(void* self, REFIID iid, void** out);
};

// The names of the drivers the companion has installed.
extern const wchar_t* const kInstalledDrivers[3];

}  // namespace companion
