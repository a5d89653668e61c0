// IProvideDynamicClassInfo, the designer interface through which a host asks a
// control for type information that the control changes at run time. The
// mingw headers do not declare it.
#pragma once
#include <windows.h>
#include <ocidl.h>

extern "C" const IID IID_IProvideDynamicClassInfo;

MIDL_INTERFACE("468CFB80-B4F9-11CF-80DD-00AA00614895")
IProvideDynamicClassInfo : public IProvideClassInfo {
public:
    // ppTI may be null: then only the member-change cookie is returned.
    virtual HRESULT STDMETHODCALLTYPE GetDynamicClassInfo(ITypeInfo** ppTI, DWORD_PTR* pdwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreezeShape() = 0;
};
__CRT_UUID_DECL(IProvideDynamicClassInfo, 0x468cfb80, 0xb4f9, 0x11cf, 0x80, 0xdd, 0x00, 0xaa, 0x00, 0x61, 0x48, 0x95)
