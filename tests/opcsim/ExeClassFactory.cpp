/*
 * Makes objects through a creator function and notes that a client has asked for something, which
 * the server's idle loop reads to choose its time limit. The reference count starts at zero, so
 * whoever creates a factory must call AddRef before passing it on.
 */
#include "ExeClassFactory.h"

#include "platform/HResult.h"

namespace opcsim {

namespace {

volatile LONG g_anyClient = 0;

}  // namespace

bool ExeClassFactory::AnyClient() noexcept { return g_anyClient != 0; }

STDMETHODIMP ExeClassFactory::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ExeClassFactory::Release() {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP ExeClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    // Set before the creation is tried, so a failed attempt counts too; nothing sets it back.
    InterlockedExchange(&g_anyClient, 1);
    return platform::ComBoundary([&] { return m_create(outer, iid, out); });
}

STDMETHODIMP ExeClassFactory::LockServer(BOOL lock) {
    InterlockedExchange(&g_anyClient, 1);
    if (lock)
        platform::GetModule().Lock();
    else
        platform::GetModule().Unlock();
    return S_OK;
}

}  // namespace opcsim
