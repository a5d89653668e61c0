// The designer base's internal interface: what its collections and its own load
// sequence use of it. A part of the designer object without IUnknown.
#pragma once
#include <windows.h>

#include "designer/ComDesignerServices.h"

namespace designer {
class ControlBase;
}

class CRyDesignerBaseAccess {
public:
    virtual void Reserved1() {}
    virtual HRESULT Reserved2() { return S_OK; }
    // Asks the host's code editor to show the default event handler of the named
    // object. Does nothing in run mode; S_FALSE without the editor service.
    virtual HRESULT ShowDefaultEventHandler(const wchar_t* name);
    // Tells the host's property browser that the selection changed (run mode: nothing).
    virtual HRESULT NotifySelectionChange();
    // Suspends (FALSE) and resumes (TRUE) laying out the run-time type information.
    // Not counted: one resumption ends any number of suspensions.
    virtual void EnableTypeInfoLayout(BOOL enable) = 0;

    CComDesignerServices* GetServices() noexcept { return &AccessServices(); }

protected:
    ~CRyDesignerBaseAccess() = default;
    virtual designer::ControlBase& AccessControl() noexcept = 0;
    virtual CComDesignerServices& AccessServices() noexcept = 0;
};
