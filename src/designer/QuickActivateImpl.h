// IQuickActivate: the container hands over its site, sinks and ambients in one call.
#pragma once
#include <cstddef>
#include <ocidl.h>

#include "platform/ComPtr.h"
#include "platform/HResult.h"

namespace designer {

// Runs a control's activation handshake in a fixed order: client site, view sink, property and
// event sinks, then the status values returned to the container, and last a refresh of the
// ambients. The work is done through T's own interfaces, so T must derive from this class and from
// the OLE interfaces it is cast to. The content extent methods read and write T's m_sizeExtent
// directly.
template <class T>
class QuickActivateImpl : public IQuickActivate {
public:
    STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) override {
        RETURN_HR_IF(E_POINTER, !container || !control);
        // Containers written before the last two members were added pass the shorter forms.
        RETURN_HR_IF(E_INVALIDARG, container->cbSize < offsetof(QACONTAINER, pOleControlSite) ||
                                       control->cbSize < offsetof(QACONTROL, dwPointerActivationPolicy));
        T* self = owner();
        // The site comes first: if the control refuses it, the call ends before a sink is
        // connected.
        RETURN_IF_FAILED(self->IOleObject_SetClientSite(container->pClientSite));
        if (container->pAdviseSink) {
            static_cast<IViewObjectEx*>(self)->SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
        }
        // Zeroed before the attempts below, so a sink that was not given, or has no connection
        // point, reports 0.
        control->dwPropNotifyCookie = 0;
        control->dwEventCookie = 0;
        platform::ComPtr<IConnectionPointContainer> points;
        self->ControlQueryInterface(IID_IConnectionPointContainer, points.put_void());
        if (points && container->pPropertyNotifySink)
            Connect(points.get(), IID_IPropertyNotifySink, container->pPropertyNotifySink,
                    control->dwPropNotifyCookie);
        // GetGUID fails for a class without events, which skips the connection.
        GUID events = GUID_NULL;
        if (points && container->pUnkEventSink &&
            SUCCEEDED(static_cast<IProvideClassInfo2*>(self)->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)))
            Connect(points.get(), events, container->pUnkEventSink, control->dwEventCookie);
        static_cast<IOleObject*>(self)->GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
        static_cast<IViewObjectEx*>(self)->GetViewStatus(&control->dwViewStatus);
        // The size check above also admits a structure that ends just before this member, so it is
        // written only when the caller's structure holds it.
        if (control->cbSize >= sizeof(QACONTROL)) control->dwPointerActivationPolicy = 0;
        // DISPID_UNKNOWN stands for any number of changed ambients; the control can read them now
        // because its site is set.
        static_cast<IOleControl*>(self)->OnAmbientPropertyChange(DISPID_UNKNOWN);
        return S_OK;
    }
    STDMETHOD(SetContentExtent)(LPSIZEL size) override {
        RETURN_HR_IF_NULL(E_POINTER, size);
        owner()->m_sizeExtent = *size;
        return S_OK;
    }
    STDMETHOD(GetContentExtent)(LPSIZEL size) override {
        RETURN_HR_IF_NULL(E_POINTER, size);
        *size = owner()->m_sizeExtent;
        return S_OK;
    }

private:
    // A sink the control cannot connect stays unconnected, cookie 0, as the host expects.
    static void Connect(IConnectionPointContainer* points, REFIID iid, IUnknown* sink, DWORD& cookie) {
        platform::ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(points->FindConnectionPoint(iid, point.put())) && point) {
            if (FAILED(point->Advise(sink, &cookie))) cookie = 0;
        }
    }
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
