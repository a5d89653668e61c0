// IPersistStreamInit: the owner's stream load and save over its property map.
#pragma once
#include <ocidl.h>

#include "platform/HResult.h"

namespace designer {

// CRTP mixin: T supplies the static PropertyMap() and, through ControlBase, the load and save
// operations that receive it.
template <class T>
class PersistStreamInitImpl : public IPersistStreamInit {
public:
    STDMETHOD(GetClassID)(CLSID* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = owner()->ControlClassId();
        return S_OK;
    }
    // S_FALSE means clean. It is a success code, so callers must compare with S_OK instead of
    // using SUCCEEDED.
    STDMETHOD(IsDirty)() override { return owner()->m_bRequiresSave ? S_OK : S_FALSE; }
    STDMETHOD(Load)(LPSTREAM stream) override {
        RETURN_HR_IF_NULL(E_POINTER, stream);
        return owner()->IPersistStreamInit_Load(stream, T::PropertyMap());
    }
    STDMETHOD(Save)(LPSTREAM stream, BOOL clearDirty) override {
        RETURN_HR_IF_NULL(E_POINTER, stream);
        return owner()->IPersistStreamInit_Save(stream, clearDirty, T::PropertyMap());
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        // No upper bound is offered; the zero only keeps a caller that ignores the failure from
        // reading an unset size.
        if (size) size->QuadPart = 0;
        return E_NOTIMPL;
    }
    STDMETHOD(InitNew)() override { return owner()->OnInitNew(); }

private:
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
