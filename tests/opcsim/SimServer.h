// The simulation OPC DA 2.0 server object: IOPCServer, IOPCCommon, the
// IOPCShutdown connection point, and the control interface for tests.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <memory>
#include <string>

#include "GroupTable.h"
#include "OpcDa.h"
#include "SimControl.h"
#include "SinkPoint.h"
#include "platform/ComObject.h"

namespace opcsim {

// Joins the OPC interfaces and the test control in one COM object, so a test can query its own
// server for IOpcSimControl. The object owns its groups and sinks, while settings and status come
// from the runtime shared with the other simulation objects of the process.
class SimServer : public IOPCServer,
                  public IOPCCommon,
                  public IConnectionPointContainer,
                  public SimControlImpl,
                  public platform::ComObjectRoot {
public:
    // IOPCServer and IOpcSimControl are offered whatever the options say; the two entries with a
    // function can be switched off, which keeps the control interface reachable to switch them on
    // again.
    BEGIN_INTERFACE_TABLE(SimServer)
    INTERFACE_ENTRY(IOPCServer)
    INTERFACE_ENTRY_FUNC(IID_IOPCCommon, &SimServer::QuerySwitched)
    INTERFACE_ENTRY_FUNC(IID_IConnectionPointContainer, &SimServer::QuerySwitched)
    INTERFACE_ENTRY(IOpcSimControl)
    END_INTERFACE_TABLE()

    SimServer();
    HRESULT FinalConstruct();
    void FinalRelease();

    // IOPCServer
    STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                        LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                        DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
    STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override;
    STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override;
    STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override;

    // IOPCCommon
    STDMETHOD(SetLocaleID)(LCID dwLcid) override;
    STDMETHOD(GetLocaleID)(LCID* pdwLcid) override;
    STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) override;
    STDMETHOD(SetClientName)(LPCWSTR szName) override;

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

private:
    static HRESULT QuerySwitched(void* self, REFIID iid, void** out);
    bool Intercept(const wchar_t* method, const std::wstring& details, HRESULT* planned);
    static HRESULT ErrorText(HRESULT error, LCID locale, LPWSTR* text);

    // Shared pointers because the runtime watches both through weak references.
    std::shared_ptr<GroupTable> m_groups;
    std::shared_ptr<SinkList> m_shutdownSinks;
    // Built on m_shutdownSinks, so it has to follow that member.
    SinkPoint m_shutdownPoint;
    // Real time of construction, reported by GetStatus and not affected by a fixed current time.
    FILETIME m_startTime;
    // Kept per server object and read and written without a lock, as a single value; a group's own
    // locale, given to AddGroup, is separate.
    volatile LCID m_locale = 0x409;
};

}  // namespace opcsim
