// The control object tests and the demo steer the companion with (ProgID
// "Vellmark.InprocessTevControl.1").
#pragma once
#include <windows.h>

#include "CompanionControl.h"
#include "platform/ComObject.h"

namespace companion {

// Has no fields of its own: all settings live in the shared CompanionState, so several control
// objects steer the same companion.
class CompanionControlObject : public ICompanionControl, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CompanionControlObject)
    INTERFACE_ENTRY(ICompanionControl)
    END_INTERFACE_TABLE()

    STDMETHOD(Reset)() override;
    // The caller owns the returned string and frees it with SysFreeString.
    STDMETHOD(GetCallLog)(BSTR* log) override;
    STDMETHOD(ClearCallLog)() override;
    STDMETHOD(SetDriverInterfaces)(LPCWSTR progId, DWORD interfaces) override;
    STDMETHOD(SetServerInterfaces)(DWORD interfaces) override;
    // method must be spelled as the server logs it, for example "IDriverHost::SelectDriver",
    // because planned failures are looked up by that text.
    STDMETHOD(FailCall)(LPCWSTR method, HRESULT result, DWORD times) override;
    STDMETHOD(SetOption)(LPCWSTR name, VARIANT value) override;
    STDMETHOD(DefineSymbol)(LPCWSTR symbol, LPCWSTR replacement, HRESULT beginResult) override;
    STDMETHOD(GetState)(LPCWSTR name, VARIANT* value) override;
};

}  // namespace companion
