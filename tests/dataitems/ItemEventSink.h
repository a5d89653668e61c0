// An IDispatch sink for _IRyDataItemEvents that writes what it receives to an EventLog.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

#include <functional>

#include "EventLog.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace dataitems_test {

class ItemEventSink : public IDispatch, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(ItemEventSink)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    static platform::ComPtr<ItemEventSink> Create(EventLog& log);

    // Runs inside every event, after it is logged (for re-entrancy tests).
    std::function<void(DISPID)> onEvent;

    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override;

private:
    EventLog* m_log = nullptr;
};

// Connects sink to the item's _IRyDataItemEvents point; returns the advise cookie.
DWORD AdviseItemEvents(IUnknown* item, IUnknown* sink);
void UnadviseItemEvents(IUnknown* item, DWORD cookie);

}  // namespace dataitems_test
