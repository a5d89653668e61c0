// IDispatch over the type information of a dual interface: the four methods of
// IDispatch are answered from the interface's entry in a type library.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "ComPtr.h"
#include "TypeInfoCache.h"

namespace platform {

// Calls ITypeInfo::Invoke on object so that a method's failure reaches the caller
// as DISP_E_EXCEPTION with the EXCEPINFO filled from the error object the method
// set, whether or not the platform's Invoke does that itself.
HRESULT InvokeThroughTypeInfo(ITypeInfo* info, void* object, DISPID member, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept;

// Itf is a dual interface with IID *piid; load names the library that describes it
// (the module's own by default).
template <class Itf, const IID* piid, TypeLibLoader load = &LoadModuleTypeLib>
class DispatchImpl : public Itf {
public:
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return GetDispatchTypeInfo(out);
    }

    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (!names || !ids) return E_POINTER;
        ComPtr<ITypeInfo> info;
        HRESULT hr = GetDispatchTypeInfo(info.put());
        if (FAILED(hr)) return hr;
        return info->GetIDsOfNames(names, count, ids);
    }

    STDMETHOD(Invoke)(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        HRESULT hr = GetDispatchTypeInfo(info.put());
        if (FAILED(hr)) return hr;
        return InvokeThroughTypeInfo(info.get(), static_cast<Itf*>(this), member, flags, params, result,
                                     excepInfo, argErr);
    }

protected:
    // The description the four methods work from. A class whose type information
    // is built at run time answers its own here; it must describe Itf's vtable.
    virtual HRESULT GetDispatchTypeInfo(ITypeInfo** out) { return TypeInfoCache::Get(*piid, load, out); }
};

}  // namespace platform
