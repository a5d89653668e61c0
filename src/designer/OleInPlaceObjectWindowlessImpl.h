// IOleInPlaceObjectWindowless (with IOleInPlaceObject and IOleWindow) of a
// window-only control: the container never sends it window messages.
#pragma once
#include <ocidl.h>

#include "platform/HResult.h"

namespace designer {

// CRTP mixin over T's ControlBase state. Activation and placement go to ControlBase, while the
// windowless additions to the interface are declined.
template <class T>
class OleInPlaceObjectWindowlessImpl : public IOleInPlaceObjectWindowless {
public:
    STDMETHOD(GetWindow)(HWND* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = owner()->m_hWnd;
        // Before the window exists the caller gets a null handle together with E_FAIL.
        return *out ? S_OK : E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    // The ControlBase:: qualifier picks the base version even if T declares a member of the same
    // name; UIDeactivate and SetObjectRects do likewise.
    STDMETHOD(InPlaceDeactivate)() override { return owner()->ControlBase::DeactivateInPlace(); }
    STDMETHOD(UIDeactivate)() override { return owner()->ControlBase::DeactivateUI(); }
    STDMETHOD(SetObjectRects)(LPCRECT pos, LPCRECT clip) override {
        return owner()->ControlBase::PlaceWindow(pos, clip);
    }
    STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }
    STDMETHOD(OnWindowMessage)(UINT, WPARAM, LPARAM, LRESULT* result) override {
        if (result) *result = 0;
        // S_FALSE tells the container that the message was not handled; the result is zeroed so
        // that it is defined anyway.
        return S_FALSE;
    }
    STDMETHOD(GetDropTarget)(IDropTarget** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
