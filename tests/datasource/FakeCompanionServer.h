// The companion OPC server as a data source meets it: the simulation's server
// with its connection points, plus the driver host, which notes every
// SetDriverRunning and answers S_OK. Registered for the test process under its
// own ProgID, so a data source creates it by name as it creates any server.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "DriverInterfaces.h"
#include "OpcDa.h"
#include "fakes/ForwardingOpcServer.h"
#include "OpcSimControl.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace datasourcetest {

class FakeCompanionServer : public fakes::ForwardingOpcServer, public IDriverHost,
                            public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeCompanionServer)
    INTERFACE_ENTRY(IOPCServer)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY_IID(IID_IDriverHost, IDriverHost)
    END_INTERFACE_TABLE()

    static constexpr const wchar_t* kProgId = L"Quarvix.TestCompanion.1";
    // What every companion of the process was asked, in order: TRUE to start, FALSE to stop.
    static inline std::vector<BOOL> driverRuns;

    // Registers the class object and the ProgID for this process; undone by Revoke.
    static HRESULT Register();
    static void Revoke();

    HRESULT FinalConstruct() {
        platform::ComPtr<IOPCServer> simulation;
        HRESULT hr = CoCreateInstance(CLSID_OpcSimServer, nullptr, CLSCTX_INPROC_SERVER, IID_IOPCServer,
                                      simulation.put_void());
        return SUCCEEDED(hr) ? Forward(simulation.get()) : hr;
    }

    STDMETHOD(Slot3)() override { return E_NOTIMPL; }
    STDMETHOD(SetDriverRunning)(BOOL run) override {
        driverRuns.push_back(run ? TRUE : FALSE);
        return S_OK;
    }
    STDMETHOD(GetDriverList)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SelectDriver)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(ResetDriverConfig)(long) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverObject)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverProgID)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(Slot10)() override { return E_NOTIMPL; }
    STDMETHOD(SetDriverConfig)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverConfig)(BSTR*) override { return E_NOTIMPL; }
};

}  // namespace datasourcetest
