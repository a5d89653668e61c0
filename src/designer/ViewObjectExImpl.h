// IViewObjectEx (with IViewObject2 and IViewObject): drawing goes to the owner's
// OnDrawAdvanced; the view sink is the one ControlBase notifies.
#pragma once
#include <ocidl.h>

#include "designer/ControlBase.h"
#include "platform/HResult.h"

namespace designer {

// Implements the view side of a control on top of state that its owner T holds: position, extents
// and the single view sink. Draw packs its arguments into a DrawInfo and leaves the painting to
// T's OnDrawAdvanced. SetAdvise stores the sink and its flags in T, where GetAdvise reads them
// back. Hit tests work on the rectangles passed in, and the requests the control has no answer for
// return E_NOTIMPL.
template <class T>
class ViewObjectExImpl : public IViewObjectEx {
public:
    STDMETHOD(Draw)(DWORD aspect, LONG index, void*, DVTARGETDEVICE* td, HDC hicTarget, HDC hdcDraw,
                    LPCRECTL bounds, LPCRECTL wbounds, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        RETURN_HR_IF(DV_E_DVASPECT, !IsDrawnAspect(aspect));
        RETURN_HR_IF_NULL(E_INVALIDARG, hdcDraw);
        T* self = owner();
        // Declared at function scope because bounds may point to it until OnDrawAdvanced returns.
        RECTL active{self->m_rcPos.left, self->m_rcPos.top, self->m_rcPos.right, self->m_rcPos.bottom};
        if (!bounds) {
            // Only an in-place active control knows where it is.
            RETURN_HR_IF(E_INVALIDARG, !self->m_bInPlaceActive);
            bounds = &active;
        }
        DrawInfo di;
        di.aspect = aspect;
        di.index = index;
        di.targetDevice = td;
        di.hicTargetDevice = hicTarget;
        di.hdcDraw = hdcDraw;
        di.bounds = bounds;
        di.wbounds = wbounds;
        return self->OnDrawAdvanced(di);
    }
    STDMETHOD(GetColorSet)(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** out) override {
        // Cleared although the call fails, so the caller has no stray pointer to free.
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Freeze)(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(Unfreeze)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* sink) override {
        T* self = owner();
        // There is one slot: a new sink replaces the former one, and null ends the notifications.
        self->m_spAdviseSink = sink;
        self->m_dwViewAdviseAspects = aspects;
        self->m_dwViewAdviseFlags = advf;
        // ADVF_PRIMEFIRST asks for an immediate first notification. It must follow the three
        // assignments so that it goes out with the new sink and flags in place.
        if (sink && (advf & ADVF_PRIMEFIRST)) self->FireViewChange();
        return S_OK;
    }
    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override {
        T* self = owner();
        // Each out pointer is optional, so a caller may ask for only some of the values.
        if (aspects) *aspects = self->m_dwViewAdviseAspects;
        if (advf) *advf = self->m_dwViewAdviseFlags;
        if (sink) self->m_spAdviseSink.copy_to(sink);
        return S_OK;
    }
    STDMETHOD(GetExtent)(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
        RETURN_HR_IF_NULL(E_POINTER, size);
        RETURN_HR_IF(DV_E_DVASPECT, aspect != DVASPECT_CONTENT);
        *size = owner()->m_sizeExtent;
        return S_OK;
    }
    STDMETHOD(GetRect)(DWORD, LPRECTL) override { return E_NOTIMPL; }
    STDMETHOD(GetViewStatus)(DWORD* status) override {
        RETURN_HR_IF_NULL(E_POINTER, status);
        // The control paints nothing of its own: neither opaque nor with a solid background.
        *status = 0;
        return S_OK;
    }
    // PtInRect leaves out the right and bottom edges: with bounds 0,0,100,50 the point 99,49 is a
    // hit and 100,49 is outside.
    STDMETHOD(QueryHitPoint)(DWORD aspect, LPCRECT bounds, POINT at, LONG, DWORD* result) override {
        RETURN_HR_IF(E_POINTER, !bounds || !result);
        RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT);
        *result = PtInRect(bounds, at) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    STDMETHOD(QueryHitRect)(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* result) override {
        RETURN_HR_IF(E_POINTER, !bounds || !location || !result);
        RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT);
        // IntersectRect requires a destination, though only its return value matters here.
        // Rectangles that merely share an edge, such as 0,0,10,10 and 10,0,20,10, count as
        // outside.
        RECT common;
        *result = IntersectRect(&common, bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    STDMETHOD(GetNaturalExtent)(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* info,
                                LPSIZEL size) override {
        RETURN_HR_IF(E_POINTER, !info || !size);
        // Only content sizing is answered; a request in another extent mode, such as
        // DVEXTENT_INTEGRAL, fails.
        RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT);
        *size = owner()->m_sizeNatural;
        return S_OK;
    }

private:
    // Compares whole values, so one aspect is accepted at a time: DVASPECT_CONTENT |
    // DVASPECT_OPAQUE (1 | 16 = 17) is refused.
    static bool IsDrawnAspect(DWORD aspect) noexcept {
        return aspect == DVASPECT_CONTENT || aspect == DVASPECT_OPAQUE || aspect == DVASPECT_TRANSPARENT;
    }
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
