// The companion OPC server's own event interface: it reports an error with an id
// and a text. Known by its interface id and this one method.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {B364DD90-8E21-11D4-BB21-006008D0085F}
struct IRYServerEvents : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnServerError(LONG errorId, LPCWSTR errorText) = 0;
};

extern "C" const IID IID_IRYServerEvents;

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRYServerEvents, 0xb364dd90, 0x8e21, 0x11d4, 0xbb, 0x21, 0x00, 0x60, 0x08, 0xd0, 0x08, 0x5f)
#endif
