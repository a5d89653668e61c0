/*
 * Plays the container around a designer control: it answers ambient properties, hands out services
 * and takes part in in-place activation. The answers are read from public members at the time of
 * each call, so a test can change the host's behaviour halfway through. Service requests are
 * logged before they are answered, which lets tests count failed lookups too.
 */
#include "FakeDesignerHost.h"

#include <olectl.h>

namespace testfakes {

FakeDesignerHost::Ptr FakeDesignerHost::Create() {
    platform::ComObject<FakeDesignerHost>* object = nullptr;
    platform::ComObject<FakeDesignerHost>::CreateInstance(&object);
    Ptr host(object);
    // Each host starts with a working IDE service; a test that wants a host without one sets ide
    // to null.
    host->ide = FakeIDEService::Create();
    return host;
}

void FakeDesignerHost::OfferService(REFGUID service, REFIID iid, IUnknown* object, bool nullAnswer) {
    // Offers are searched in the order they were added and the first match decides, so offering
    // the same service and interface again does not replace the earlier offer.
    m_offers.push_back(Offer{service, iid, object, nullAnswer});
}

HRESULT FakeDesignerHost::QueryServiceProvider(void* self, REFIID, void** out) {
    auto* host = static_cast<FakeDesignerHost*>(self);
    // Checked at each query, so clearing the flag affects later queries but not a provider pointer
    // already handed out.
    if (!host->offersServiceProvider) return E_NOINTERFACE;
    auto* provider = static_cast<IServiceProvider*>(host);
    // This reference belongs to the caller, as with a normal QueryInterface.
    provider->AddRef();
    *out = provider;
    return S_OK;
}

HRESULT FakeDesignerHost::QueryInPlaceSite(void* self, REFIID, void** out) {
    auto* host = static_cast<FakeDesignerHost*>(self);
    // Without a container window there is nowhere to place a control, so the in-place site is not
    // offered at all.
    if (!host->containerWindow) return E_NOINTERFACE;
    auto* site = static_cast<IOleInPlaceSite*>(host);
    site->AddRef();
    *out = site;
    return S_OK;
}

HRESULT FakeDesignerHost::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = containerWindow;
    return containerWindow ? S_OK : E_FAIL;
}

HRESULT FakeDesignerHost::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO) {
    // Position and clip get the same rectangle, so the control is not clipped. The frame and
    // document windows are null although the call succeeds.
    if (!frame || !doc || !pos || !clip) return E_POINTER;
    *frame = nullptr;
    *doc = nullptr;
    *pos = controlRect;
    *clip = controlRect;
    return S_OK;
}

HRESULT FakeDesignerHost::SaveObject() {
    ++saveObjectCalls;
    return S_OK;
}

HRESULT FakeDesignerHost::GetMoniker(DWORD, DWORD, IMoniker** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeDesignerHost::GetContainer(IOleContainer** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeDesignerHost::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT FakeDesignerHost::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out) *out = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT FakeDesignerHost::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
    // Ambients can be read but not set or called, so other kinds of access are turned away before
    // the result is touched.
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    switch (member) {
        case DISPID_AMBIENT_USERMODE:
            result->vt = VT_BOOL;
            // An Automation true is -1, not the 1 of a BOOL, so the flag is translated rather than
            // assigned.
            result->boolVal = userMode ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case DISPID_AMBIENT_DISPLAYNAME:
            result->vt = VT_BSTR;
            // The new string belongs to the caller. Allocation can fail, which the next line
            // reports.
            result->bstrVal = SysAllocStringLen(displayName.data(), static_cast<UINT>(displayName.size()));
            return result->bstrVal ? S_OK : E_OUTOFMEMORY;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT FakeDesignerHost::QueryService(REFGUID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    serviceRequests.push_back(Request{service, iid});
    for (const Offer& offer : m_offers) {
        if (!IsEqualGUID(offer.service, service) || !IsEqualIID(offer.iid, iid)) continue;
        // Success with a null pointer, for testing callers that look at the result code alone.
        if (offer.nullAnswer) return S_OK;
        return offer.object ? offer.object->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    // Reached when no offer matched, so a test can override the IDE service for one interface and
    // leave the others working.
    if (IsEqualGUID(service, SID_IDEService) && ide) return ide->QueryInterface(iid, out);
    return E_NOINTERFACE;
}

}  // namespace testfakes
