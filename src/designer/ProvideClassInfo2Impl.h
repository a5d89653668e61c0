// IProvideClassInfo2: the coclass as its type library describes it, and its
// default source interface.
#pragma once
#include <ocidl.h>

#include "platform/ComPtr.h"
#include "platform/HResult.h"
#include "platform/TypeInfoCache.h"

namespace designer {

// Serves a host that asks for the coclass's type information by calling load on each request and
// looking up *pclsid in the library it yields; the library reference is released on return. The
// default source interface comes straight from pdiid, where null marks a class without events.
template <const CLSID* pclsid, const IID* pdiid, platform::TypeLibLoader load>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    STDMETHOD(GetClassInfo)(ITypeInfo** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        platform::ComPtr<ITypeLib> lib;
        RETURN_IF_FAILED(load(lib.put()));
        RETURN_HR_IF_NULL(TYPE_E_CANTLOADLIBRARY, lib);
        return lib->GetTypeInfoOfGuid(*pclsid, out);
    }
    STDMETHOD(GetGUID)(DWORD kind, GUID* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = GUID_NULL;
        // The result is already GUID_NULL at this point, so a caller that overlooks the failure
        // reads no stale id.
        RETURN_HR_IF(E_INVALIDARG, kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID);
        if constexpr (pdiid == nullptr) {
            return E_INVALIDARG;  // a control without events
        } else {
            *out = *pdiid;
            return S_OK;
        }
    }
};

}  // namespace designer
