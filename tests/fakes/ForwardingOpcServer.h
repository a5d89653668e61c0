// An OPC server that hands every IOPCServer and connection-point call to another
// one: the base of test servers that wrap the simulation and add interfaces of
// their own (the companion server's driver host, for one).
#pragma once
#include <windows.h>
#include <ocidl.h>

#include "OpcDa.h"
#include "platform/ComPtr.h"

namespace fakes {

class ForwardingOpcServer : public IOPCServer, public IConnectionPointContainer {
public:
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
        return m_points->EnumConnectionPoints(ppEnum);
    }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
        return m_points->FindConnectionPoint(riid, ppCP);
    }

protected:
    // The server that answers; its connection points are taken with it.
    HRESULT Forward(IOPCServer* inner) {
        m_inner = inner;
        return m_inner ? m_inner->QueryInterface(IID_IConnectionPointContainer, m_points.put_void()) : E_POINTER;
    }

    platform::ComPtr<IOPCServer> m_inner;
    platform::ComPtr<IConnectionPointContainer> m_points;
};

}  // namespace fakes
