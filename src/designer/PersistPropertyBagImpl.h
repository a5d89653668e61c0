// IPersistPropertyBag: the owner's property-bag load and save over its property map.
#pragma once
#include <ocidl.h>

#include "platform/HResult.h"

namespace designer {

// CRTP mixin: T supplies ControlClassId(), the virtual load and save operations, and a static
// PropertyMap() that lists the rows to persist.
template <class T>
class PersistPropertyBagImpl : public IPersistPropertyBag {
public:
    STDMETHOD(GetClassID)(CLSID* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = owner()->ControlClassId();
        return S_OK;
    }
    // The stream interface's InitNew calls the same OnInitNew, so an override serves both ways of
    // starting fresh.
    STDMETHOD(InitNew)() override { return owner()->OnInitNew(); }
    STDMETHOD(Load)(IPropertyBag* bag, IErrorLog* log) override {
        return owner()->IPersistPropertyBag_Load(bag, log, T::PropertyMap());
    }
    STDMETHOD(Save)(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override {
        // Both flags are handed on unchanged; clearing the requires-save flag is left to the
        // owner's save operation.
        return owner()->IPersistPropertyBag_Save(bag, clearDirty, saveAll, T::PropertyMap());
    }

private:
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
