// The companion server as the OPC client sees it: an OPC server that also
// answers IDriverHost. It serves the simulation's server through its own
// IOPCServer and connection points and adds the driver host (which does nothing).
#pragma once
#include <windows.h>
#include <ocidl.h>

#include "DriverInterfaces.h"
#include "OpcDa.h"
#include "fakes/ForwardingOpcServer.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace opc_test {

class DriverHostServer : public fakes::ForwardingOpcServer, public IDriverHost,
                         public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(DriverHostServer)
    INTERFACE_ENTRY(IOPCServer)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY_IID(IID_IDriverHost, IDriverHost)
    END_INTERFACE_TABLE()

    static platform::ComPtr<IUnknown> Wrap(IOPCServer* simulation);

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

};

inline platform::ComPtr<IUnknown> DriverHostServer::Wrap(IOPCServer* simulation) {
    platform::ComObject<DriverHostServer>* server = nullptr;
    platform::ComObject<DriverHostServer>::CreateInstance(&server);
    server->Forward(simulation);
    return platform::ComPtr<IUnknown>(static_cast<IOPCServer*>(server));
}

}  // namespace opc_test
