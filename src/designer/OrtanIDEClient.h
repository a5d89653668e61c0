// The host IDE's interfaces, fetched on request through a designer object's client
// site. Nothing is kept: every call asks the site again. T derives from this and
// from OwnerItf, the interface the getters start from when no object is given.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <servprov.h>

#include "HostInterfaces.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/HResult.h"

template <class T, class OwnerItf>
class OrtanIDEClient {
public:
    virtual ~OrtanIDEClient() = default;

    // obj: an interface of the object whose client site to use; null for the owner.
    virtual HRESULT GetServiceProvider(IServiceProvider** out, IUnknown* obj = nullptr) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        IUnknown* start = obj ? obj : static_cast<OwnerItf*>(static_cast<T*>(this));
        platform::ComPtr<IOleObject> ole;
        RETURN_IF_FAILED(start->QueryInterface(IID_IOleObject, ole.put_void()));
        RETURN_HR_IF_NULL(E_NOINTERFACE, ole);
        platform::ComPtr<IOleClientSite> site;
        if (FAILED(ole->GetClientSite(site.put())) || !site) return E_FAIL;
        platform::ComPtr<IServiceProvider> provider;
        RETURN_IF_FAILED(site->QueryInterface(IID_IServiceProvider, provider.put_void()));
        RETURN_HR_IF_NULL(E_FAIL, provider);
        *out = provider.detach();
        return S_OK;
    }
    virtual HRESULT GetIDEApplication(IIDEApplication** out, IUnknown* obj = nullptr) {
        return QueryHost(SID_IDEService, IID_IIDEApplication, reinterpret_cast<void**>(out), obj);
    }
    virtual HRESULT GetIDEFrame(IIDEFrame** out, IUnknown* obj = nullptr) {
        return QueryHost(SID_IDEService, IID_IIDEFrame, reinterpret_cast<void**>(out), obj);
    }
    virtual HRESULT GetIDEService(IIDEService** out, IUnknown* obj = nullptr) {
        return QueryHost(SID_IDEService, IID_IIDEService, reinterpret_cast<void**>(out), obj);
    }
    // The one GUID is both the service id and the interface id.
    virtual HRESULT GetServiceByGuid(GUID guid, IUnknown** out, IUnknown* obj = nullptr) {
        return QueryHost(guid, guid, reinterpret_cast<void**>(out), obj);
    }
    virtual HRESULT GetIDEServiceEx(IIDEServiceEx** out, IUnknown* obj = nullptr) {
        return QueryHost(SID_IDEService, IID_IIDEServiceEx, reinterpret_cast<void**>(out), obj);
    }
    virtual HRESULT GetObjectByIID(IID iid, IUnknown** out, IUnknown* obj = nullptr) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        platform::ComPtr<IIDEFrame> frame;
        RETURN_IF_FAILED(GetIDEFrame(frame.put(), obj));
        LPOLESTR text = nullptr;
        if (FAILED(StringFromIID(iid, &text)) || !text) return E_FAIL;
        HRESULT hr = platform::ComBoundary([&] {
            platform::Bstr registryText(text);
            return frame->GetObjectByIID(registryText.get(), out);
        });
        CoTaskMemFree(text);
        return NullMeansFailure(hr, out);
    }
    virtual HRESULT GetIDEService2(IIDEService2** out, IUnknown* obj = nullptr) {
        return QueryHost(SID_IDEService2, IID_IIDEService2, reinterpret_cast<void**>(out), obj);
    }
    virtual HRESULT GetIDEService2Value(IUnknown** out, IUnknown* obj = nullptr) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        platform::ComPtr<IIDEService2> service;
        RETURN_IF_FAILED(GetIDEService2(service.put(), obj));
        return NullMeansFailure(service->GetServiceObject(out), out);
    }
    virtual HRESULT GetIDEService3(IIDEService3** out, IUnknown* obj = nullptr) {
        return QueryHost(SID_IDEService3, IID_IIDEService3, reinterpret_cast<void**>(out), obj);
    }

private:
    HRESULT QueryHost(REFGUID service, REFIID iid, void** out, IUnknown* obj) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        platform::ComPtr<IServiceProvider> provider;
        RETURN_IF_FAILED(GetServiceProvider(provider.put(), obj));
        return NullMeansFailure(provider->QueryService(service, iid, out), out);
    }

    // A host call that succeeds without an interface has given nothing.
    template <class P>
    static HRESULT NullMeansFailure(HRESULT hr, P** out) noexcept {
        return SUCCEEDED(hr) && !*out ? E_FAIL : hr;
    }
};
