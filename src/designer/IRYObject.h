// The lifecycle interface a designer host calls on its designer objects, and the
// mixin that gives an object its default answers.
//
// IRYObject is not in the type library: hosts know it by its id and the order of
// its methods (vtable slots 3 to 6), which must not change.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <oleidl.h>

#include "platform/ComPtr.h"

// {8C3F0E00-F07D-11D4-BB38-0020AF36E641}
MIDL_INTERFACE("8C3F0E00-F07D-11D4-BB38-0020AF36E641")
IRYObject : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Terminate() = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRYObject, 0x8c3f0e00, 0xf07d, 0x11d4, 0xbb, 0x38, 0x00, 0x20, 0xaf, 0x36, 0xe6, 0x41)
#endif

inline constexpr IID IID_IRYObject = {0x8c3f0e00, 0xf07d, 0x11d4, {0xbb, 0x38, 0x00, 0x20, 0xaf, 0x36, 0xe6, 0x41}};

// Default answers for an owner class T that derives from it. Every answer is S_OK:
// the host's shutdown must not stall on one object.
//   Terminate: when the object itself answers IOleObject, drops its client site.
//   Initialize, Start, Stop: nothing. (A designer object whose initialization runs
//   hooks overrides Initialize.)
template <class T>
class IRYObjectImpl : public IRYObject {
public:
    STDMETHOD(Terminate)() override {
        platform::ComPtr<IOleObject> ole;
        if (SUCCEEDED(QueryInterface(IID_IOleObject, ole.put_void())) && ole) ole->SetClientSite(nullptr);
        return S_OK;
    }
    STDMETHOD(Initialize)() override { return S_OK; }
    STDMETHOD(Start)() override { return S_OK; }
    STDMETHOD(Stop)() override { return S_OK; }

    // Hand a lifecycle call on to a child given by any of its interfaces. A null
    // child, one without IRYObject and one whose call fails are all passed over.
    static HRESULT TerminateChild(IUnknown* child) noexcept { return CallChild(child, &IRYObject::Terminate); }
    static HRESULT InitializeChild(IUnknown* child) noexcept { return CallChild(child, &IRYObject::Initialize); }

protected:
    static HRESULT CallChild(IUnknown* child, HRESULT (STDMETHODCALLTYPE IRYObject::*method)()) noexcept {
        if (!child) return S_OK;
        platform::ComPtr<IRYObject> lifecycle;
        if (SUCCEEDED(child->QueryInterface(IID_IRYObject, lifecycle.put_void())) && lifecycle)
            (lifecycle.get()->*method)();
        return S_OK;
    }
};
