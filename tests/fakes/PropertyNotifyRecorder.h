// A property-change sink that records what a control tells it, and that can
// refuse edits as a host's read-only property browser does.
#pragma once
#include <ocidl.h>

#include <vector>

#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace testfakes {

class PropertyNotifyRecorder : public IPropertyNotifySink, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(PropertyNotifyRecorder)
    INTERFACE_ENTRY(IPropertyNotifySink)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<PropertyNotifyRecorder>>;
    static Ptr Create();

    STDMETHOD(OnChanged)(DISPID dispid) override {
        changed.push_back(dispid);
        return S_OK;
    }
    // S_FALSE refuses the edit.
    STDMETHOD(OnRequestEdit)(DISPID dispid) override {
        editRequests.push_back(dispid);
        return refuseEdits ? S_FALSE : S_OK;
    }

    bool refuseEdits = false;
    std::vector<DISPID> changed;
    std::vector<DISPID> editRequests;
};

inline PropertyNotifyRecorder::Ptr PropertyNotifyRecorder::Create() {
    platform::ComObject<PropertyNotifyRecorder>* object = nullptr;
    platform::ComObject<PropertyNotifyRecorder>::CreateInstance(&object);
    return Ptr(object);
}

}  // namespace testfakes
