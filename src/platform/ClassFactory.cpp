/*
 * Makes objects through the creator function it was given and ties the module's lock to its own
 * reference count: going from one reference to two locks, coming back to one unlocks, and reaching
 * zero deletes the factory.
 */
#include "ClassFactory.h"

#include "HResult.h"

namespace platform {

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
    LONG refs = InterlockedIncrement(&m_refs);
    // The cache holds the first reference; any further one is a client's.
    if (refs == 2) GetModule().Lock();
    return static_cast<ULONG>(refs);
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
    LONG refs = InterlockedDecrement(&m_refs);
    // The exact reverse of AddRef: 2 to 1 gives back the lock that 1 to 2 took, while 1 to 0
    // unlocks nothing.
    if (refs == 1) GetModule().Unlock();
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    return ComBoundary([&] { return m_create(outer, iid, out); });
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock)
        GetModule().Lock();
    else
        GetModule().Unlock();
    return S_OK;
}

}  // namespace platform
