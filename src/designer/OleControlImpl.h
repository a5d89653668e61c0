// IOleControl of a control that has no mnemonics and takes every ambient change as it comes.
#pragma once
#include <ocidl.h>

#include "platform/HResult.h"

namespace designer {

template <class T>
class OleControlImpl : public IOleControl {
public:
    STDMETHOD(GetControlInfo)(CONTROLINFO* info) override {
        RETURN_HR_IF_NULL(E_POINTER, info);
        return E_NOTIMPL;
    }
    STDMETHOD(OnMnemonic)(MSG*) override { return E_NOTIMPL; }
    STDMETHOD(OnAmbientPropertyChange)(DISPID) override { return S_OK; }
    STDMETHOD(FreezeEvents)(BOOL freeze) override {
        T* self = static_cast<T*>(this);
        if (freeze) {
            ++self->m_nFreezeEvents;
        } else if (self->m_nFreezeEvents > 0) {
            --self->m_nFreezeEvents;
        }
        return S_OK;
    }
};

}  // namespace designer
