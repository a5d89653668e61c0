// The module object: lock count, object map with cached class factories, and the
// module's embedded type library.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <string>

#include "CriticalSection.h"

namespace platform {

using CreatorFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
using UpdateRegistryFn = HRESULT (*)(bool doRegister);

// One row of the object map. The factory cache lives in the row.
struct ObjectMapEntry {
    const CLSID* clsid;
    CreatorFn create;
    UpdateRegistryFn updateRegistry;  // null when the row registers nothing
    IClassFactory* cachedFactory;     // owned by the module once created
};

class Module {
public:
    // map ends with a row whose clsid is null.
    void Init(ObjectMapEntry* map, HINSTANCE instance, const GUID* libid) noexcept;
    void Term() noexcept;

    LONG Lock() noexcept { return InterlockedIncrement(&m_locks); }
    LONG Unlock() noexcept { return InterlockedDecrement(&m_locks); }
    LONG LockCount() const noexcept { return m_locks; }

    HINSTANCE Instance() const noexcept;
    std::wstring Path() const;
    const GUID* LibId() const noexcept { return m_libid; }
    ObjectMapEntry* ObjectMap() const noexcept { return m_map; }

    // The class object of a row, created on first request and cached.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept;

    // The type library embedded as resource 1, loaded once and kept (AddRef'ed copy out).
    HRESULT TypeLib(ITypeLib** out) noexcept;
    HRESULT RegisterTypeLib() noexcept;
    HRESULT UnregisterTypeLib() noexcept;

private:
    ObjectMapEntry* m_map = nullptr;
    HINSTANCE m_instance = nullptr;
    const GUID* m_libid = nullptr;
    volatile LONG m_locks = 0;
    CriticalSection m_cs;
    ITypeLib* m_typeLib = nullptr;
};

Module& GetModule() noexcept;

}  // namespace platform
