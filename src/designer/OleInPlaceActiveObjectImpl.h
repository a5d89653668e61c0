// IOleInPlaceActiveObject of a control: keys go to the control's own
// pre-translation first; the control has no frame tools of its own.
#pragma once
#include <ole2.h>

#include "platform/HResult.h"

namespace designer {

template <class T>
class OleInPlaceActiveObjectImpl : public IOleInPlaceActiveObject {
public:
    STDMETHOD(GetWindow)(HWND* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = owner()->m_hWnd;
        return *out ? S_OK : E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(TranslateAccelerator)(LPMSG msg) override {
        HRESULT hr = S_FALSE;
        if (msg && owner()->PreTranslateAccelerator(msg, hr)) return hr;
        return S_FALSE;
    }
    STDMETHOD(OnFrameWindowActivate)(BOOL) override { return S_OK; }
    STDMETHOD(OnDocWindowActivate)(BOOL activate) override {
        if (!activate) owner()->ControlBase::DeactivateUI();
        return S_OK;
    }
    STDMETHOD(ResizeBorder)(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }

private:
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
