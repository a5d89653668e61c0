// A stand-in for the OPC enumerator of a server machine (CLSID_OpcServerList,
// "OPC.ServerList.1"). Wine creates "remote" objects locally, so a client's
// remote connection reaches this object and, through it, the simulation.
#pragma once
#include <windows.h>
#include <memory>

#include "OpcDa.h"
#include "SimRuntime.h"
#include "platform/ComObject.h"

namespace opcsim {

class ServerList : public IOPCServerList, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(ServerList)
    INTERFACE_ENTRY(IOPCServerList)
    END_INTERFACE_TABLE()

    HRESULT FinalConstruct() noexcept;

    // The classes registered under the categories, from the component category manager.
    STDMETHOD(EnumClassesOfCategories)(ULONG cImplemented, CATID rgcatidImpl[], ULONG cRequired,
                                       CATID rgcatidReq[], IEnumGUID** ppenumClsid) override;
    STDMETHOD(GetClassDetails)(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType) override;
    STDMETHOD(CLSIDFromProgID)(LPCOLESTR szProgId, LPCLSID clsid) override;

private:
    std::shared_ptr<SimRuntime> m_runtime;  // for the call log and planned failures
};

}  // namespace opcsim
