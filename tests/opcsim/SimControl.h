// The control interface tests steer the simulation with. SimControlImpl serves
// it for the server object (which also answers it) and for the stand-alone
// control object.
#pragma once
#include <windows.h>
#include <memory>

#include "OpcSimControl.h"
#include "SimRuntime.h"
#include "platform/ComObject.h"

namespace opcsim {

class SimControlImpl : public IOpcSimControl {
public:
    SimControlImpl() noexcept;

    STDMETHOD(Reset)() override;
    STDMETHOD(DefineItem)(LPCWSTR szItemID, VARTYPE vtCanonical, DWORD dwAccessRights) override;
    STDMETHOD(SetItemValue)(LPCWSTR szItemID, VARIANT vValue, WORD wQuality) override;
    STDMETHOD(SetItemTimeStamp)(LPCWSTR szItemID, FILETIME ftTimeStamp) override;
    STDMETHOD(SetItemErrors)(LPCWSTR szItemID, HRESULT hrRead, HRESULT hrWrite) override;
    STDMETHOD(GetItemValue)(LPCWSTR szItemID, VARIANT* pvValue, WORD* pwQuality, FILETIME* pftTimeStamp) override;
    STDMETHOD(InjectCallback)(OPCSIMCALLBACK eKind, LPCWSTR szGroupName, DWORD dwTransid, DWORD dwCount,
                              OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                              FILETIME* pftTimeStamps, HRESULT* pErrors, BOOL bWait,
                              DWORD* pdwGroupsReached) override;
    STDMETHOD(RequestShutdown)(LPCWSTR szReason, DWORD* pdwSinksCalled) override;
    STDMETHOD(FailCall)(LPCWSTR szMethod, HRESULT hrResult, DWORD dwTimes) override;
    STDMETHOD(SetOption)(LPCWSTR szName, VARIANT vValue) override;
    STDMETHOD(SetStatus)(OPCSERVERSTATE dwServerState, BOOL bFixedTime, FILETIME ftCurrentTime) override;
    STDMETHOD(GetCallLog)(BSTR* pbstrLog) override;
    STDMETHOD(ClearCallLog)() override;
    STDMETHOD(GetGroupInfo)(LPCWSTR szGroupName, OPCSIMGROUPINFO* pInfo) override;
    STDMETHOD(KillServer)(DWORD dwDelay) override;

protected:
    // Null only when there was no memory for it; FinalConstruct then fails.
    const std::shared_ptr<SimRuntime> m_runtime;
};

// The control object of its own (CLSID_OpcSimControl).
class SimControlObject : public SimControlImpl, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(SimControlObject)
    INTERFACE_ENTRY(IOpcSimControl)
    END_INTERFACE_TABLE()

    HRESULT FinalConstruct() noexcept { return m_runtime ? S_OK : E_OUTOFMEMORY; }
};

}  // namespace opcsim
