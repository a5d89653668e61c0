// A host's event sink: an IDispatch that prints every event it receives.
#pragma once
#include <oaidl.h>

#include <functional>
#include <string>

#include "platform/ComObject.h"

class DemoEventSink : public IDispatch, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(DemoEventSink)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    // eventNames[dispid] names the events of one event interface.
    void SetSource(std::wstring label, const wchar_t* const* eventNames, size_t count);
    // Called after each event is printed, for a host that waits for one.
    std::function<void(DISPID dispid, const DISPPARAMS& params)> onEvent;

    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override;

private:
    std::wstring m_label;
    const wchar_t* const* m_names = nullptr;
    size_t m_count = 0;
};

// A readable form of a VARIANT (arrays element by element).
std::wstring DescribeVariant(const VARIANT& value);
