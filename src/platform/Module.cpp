/*
 * Keeps what the whole module shares: the object map, the class factories cached in its rows, and
 * the module's type library. Init stores the map that class lookups walk; factories and the
 * library are then made on first request under one lock and kept with a reference of the module's
 * own. Term gives those references back. Registering the library reuses the same cached load.
 */
#include "Module.h"

#include <new>

#include "ClassFactory.h"
#include "HResult.h"
#include "TypeInfoCache.h"

namespace platform {

Module& GetModule() noexcept {
    // A function-local static is constructed on first use, so code running during static
    // initialisation can call this too.
    static Module module;
    return module;
}

void Module::Init(ObjectMapEntry* map, HINSTANCE instance, const GUID* libid) noexcept {
    m_map = map;
    m_instance = instance;
    m_libid = libid;
}

void Module::Term() noexcept {
    // Cached type information would keep the library loaded past the module's end.
    TypeInfoCache::Clear();
    CriticalSectionLock lock(m_cs);
    for (ObjectMapEntry* row = m_map; row && row->clsid; ++row) {
        if (row->cachedFactory) row->cachedFactory->Release();
        row->cachedFactory = nullptr;
    }
    if (m_typeLib) m_typeLib->Release();
    m_typeLib = nullptr;
}

HINSTANCE Module::Instance() const noexcept {
    if (m_instance) return m_instance;
    // Not initialised by an entry point (a test program linking the code): the
    // module that contains this code.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&GetModule), &self);
    return self;
}

std::wstring Module::Path() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(Instance(), &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        // A result equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520, 1040.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT Module::GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    CriticalSectionLock lock(m_cs);
    for (ObjectMapEntry* row = m_map; row && row->clsid; ++row) {
        if (!IsEqualCLSID(clsid, *row->clsid)) continue;
        if (!row->cachedFactory) {
            auto* factory = new (std::nothrow) ClassFactory(row->create);
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, factory);
            // This reference belongs to the row until Term; QueryInterface below adds the
            // caller's.
            factory->AddRef();
            row->cachedFactory = factory;
        }
        return row->cachedFactory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::TypeLib(ITypeLib** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    CriticalSectionLock lock(m_cs);
    if (!m_typeLib) {
        std::wstring path;
        try {
            path = Path();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // REGKIND_NONE loads the library without writing to the registry.
        RETURN_IF_FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &m_typeLib));
    }
    // One reference stays with the module, this one goes to the caller.
    m_typeLib->AddRef();
    *out = m_typeLib;
    return S_OK;
}

HRESULT Module::RegisterTypeLib() noexcept {
    ITypeLib* lib = nullptr;
    RETURN_IF_FAILED(TypeLib(&lib));
    std::wstring path;
    // An exception from Path would skip the Release below and, in a noexcept method, end the
    // process; the boundary turns it into an HRESULT.
    HRESULT hr = ComBoundary([&] {
        path = Path();
        return S_OK;
    });
    if (SUCCEEDED(hr)) hr = ::RegisterTypeLib(lib, const_cast<LPOLESTR>(path.c_str()), nullptr);
    lib->Release();
    return hr;
}

HRESULT Module::UnregisterTypeLib() noexcept {
    ITypeLib* lib = nullptr;
    RETURN_IF_FAILED(TypeLib(&lib));
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
        // The attributes belong to the library and go back before it is released.
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    // A library that was never registered is not a failure.
    if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY) hr = S_OK;
    return hr;
}

}  // namespace platform
