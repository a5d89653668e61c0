// IOleObject of a control: the client site, advise sinks, verbs, extent and the
// registered class facts. T derives from ControlBase.
#pragma once
#include <ole2.h>

#include "designer/ControlBase.h"
#include "platform/HResult.h"

namespace designer {

// CRTP mixin that keeps no state of its own: site, extent and advise holder live in T's
// ControlBase part, where the other interface mixins read them too. Class facts such as verbs,
// user type and misc status are looked up in the registry under ControlClassId().
template <class T>
class OleObjectImpl : public IOleObject {
public:
    // Goes through a virtual of ControlBase, as Close does, so a derived designer can add its own
    // work when the site changes or the object closes.
    STDMETHOD(SetClientSite)(IOleClientSite* site) override { return owner()->IOleObject_SetClientSite(site); }
    STDMETHOD(GetClientSite)(IOleClientSite** site) override { return owner()->m_spClientSite.copy_to(site); }
    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHOD(Close)(DWORD saveOption) override { return owner()->IOleObject_Close(saveOption); }
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetClipboardData)(DWORD, IDataObject** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // Only the verb and the rectangle are passed on; the message, the active site, the index and
    // the parent window given by the caller are dropped.
    STDMETHOD(DoVerb)(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT rect) override {
        return owner()->RunVerb(verb, rect);
    }
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        return OleRegEnumVerbs(owner()->ControlClassId(), out);
    }
    STDMETHOD(Update)() override { return S_OK; }
    STDMETHOD(IsUpToDate)() override { return S_OK; }
    STDMETHOD(GetUserClassID)(CLSID* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = owner()->ControlClassId();
        return S_OK;
    }
    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        return OleRegGetUserType(owner()->ControlClassId(), form, out);
    }
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) override {
        RETURN_HR_IF_NULL(E_POINTER, size);
        RETURN_HR_IF(DV_E_DVASPECT, aspect != DVASPECT_CONTENT);
        T* self = owner();
        // An unchanged size returns early, so a container that repeats the same extent causes no
        // redraw and no data notification.
        if (size->cx == self->m_sizeExtent.cx && size->cy == self->m_sizeExtent.cy) return S_OK;
        self->m_sizeExtent = *size;
        // Not marked dirty: the property map does not persist the extent.
        self->m_sizeNatural = *size;
        // Notify only after both sizes are stored: a sink may call straight back into GetExtent or
        // IDataObject::GetData, which read m_sizeExtent and would otherwise answer with the old
        // size.
        self->FireViewChange();
        self->SendOnDataChange();
        return S_OK;
    }
    STDMETHOD(GetExtent)(DWORD aspect, SIZEL* size) override {
        RETURN_HR_IF_NULL(E_POINTER, size);
        RETURN_HR_IF(DV_E_DVASPECT, aspect != DVASPECT_CONTENT);
        *size = owner()->m_sizeExtent;
        return S_OK;
    }
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* cookie) override {
        RETURN_HR_IF(E_POINTER, !sink || !cookie);
        *cookie = 0;
        T* self = owner();
        // Created on the first Advise and then reused. Until then the holder is null, which
        // Unadvise reports as OLE_E_NOCONNECTION and EnumAdvise as E_FAIL.
        if (!self->m_spOleAdviseHolder) RETURN_IF_FAILED(CreateOleAdviseHolder(self->m_spOleAdviseHolder.put()));
        return self->m_spOleAdviseHolder->Advise(sink, cookie);
    }
    STDMETHOD(Unadvise)(DWORD cookie) override {
        T* self = owner();
        RETURN_HR_IF_NULL(OLE_E_NOCONNECTION, self->m_spOleAdviseHolder);
        return self->m_spOleAdviseHolder->Unadvise(cookie);
    }
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        T* self = owner();
        RETURN_HR_IF_NULL(E_FAIL, self->m_spOleAdviseHolder);
        return self->m_spOleAdviseHolder->EnumAdvise(out);
    }
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override {
        RETURN_HR_IF_NULL(E_POINTER, status);
        *status = 0;
        // Success with a zero status counts as not registered, so a class whose registered value
        // is 0 also gets DefaultMiscStatus(). After the null check the caller receives S_OK
        // whichever source answered.
        if (SUCCEEDED(OleRegGetMiscStatus(owner()->ControlClassId(), aspect, status)) && *status) return S_OK;
        // Not registered (yet): what the class would register.
        *status = owner()->DefaultMiscStatus();
        return S_OK;
    }
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }

private:
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
