// The companion server as the OPC client sees it: an OPC server that also
// answers IDriverHost. It serves the simulation's server through its own
// IOPCServer and connection points and adds the driver host (which does nothing).
#pragma once
#include <windows.h>
#include <ocidl.h>

#include "DriverInterfaces.h"
#include "OpcDa.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace opc_test {

class DriverHostServer : public IOPCServer, public IConnectionPointContainer, public IDriverHost,
                         public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(DriverHostServer)
    INTERFACE_ENTRY(IOPCServer)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY_IID(IID_IDriverHost, IDriverHost)
    END_INTERFACE_TABLE()

    static platform::ComPtr<IUnknown> Wrap(IOPCServer* simulation);

    STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                        LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                        DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override {
        return m_inner->AddGroup(szName, bActive, dwRequestedUpdateRate, hClientGroup, pTimeBias, pPercentDeadband,
                                 dwLCID, phServerGroup, pRevisedUpdateRate, riid, ppUnk);
    }
    STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override {
        return m_inner->GetErrorString(dwError, dwLocale, ppString);
    }
    STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override {
        return m_inner->GetGroupByName(szName, riid, ppUnk);
    }
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override { return m_inner->GetStatus(ppServerStatus); }
    STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override {
        return m_inner->RemoveGroup(hServerGroup, bForce);
    }
    STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override {
        return m_inner->CreateGroupEnumerator(dwScope, riid, ppUnk);
    }

    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override {
        return m_innerPoints->EnumConnectionPoints(ppEnum);
    }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
        return m_innerPoints->FindConnectionPoint(riid, ppCP);
    }

    STDMETHOD(Slot3)() override { return E_NOTIMPL; }
    STDMETHOD(SetDriverRunning)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverList)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SelectDriver)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(ResetDriverConfig)(long) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverObject)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverProgID)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(Slot10)() override { return E_NOTIMPL; }
    STDMETHOD(SetDriverConfig)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverConfig)(BSTR*) override { return E_NOTIMPL; }

private:
    platform::ComPtr<IOPCServer> m_inner;
    platform::ComPtr<IConnectionPointContainer> m_innerPoints;
};

inline platform::ComPtr<IUnknown> DriverHostServer::Wrap(IOPCServer* simulation) {
    platform::ComObject<DriverHostServer>* server = nullptr;
    platform::ComObject<DriverHostServer>::CreateInstance(&server);
    server->m_inner = simulation;
    simulation->QueryInterface(IID_IConnectionPointContainer, server->m_innerPoints.put_void());
    return platform::ComPtr<IUnknown>(static_cast<IOPCServer*>(server));
}

}  // namespace opc_test
