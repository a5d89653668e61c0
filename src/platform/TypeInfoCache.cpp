#include "TypeInfoCache.h"

#include <vector>

#include "ComPtr.h"
#include "CriticalSection.h"
#include "HResult.h"
#include "Module.h"

namespace platform {

namespace {

struct CacheEntry {
    IID iid;
    ComPtr<ITypeInfo> info;
};

// Function-local so that it exists before any object asks, whatever the order of
// static construction; its destructor releases what is left at unload.
struct Cache {
    CriticalSection cs;
    std::vector<CacheEntry> entries;
};

Cache& TheCache() noexcept {
    static Cache cache;
    return cache;
}

}  // namespace

HRESULT LoadModuleTypeLib(ITypeLib** out) noexcept { return GetModule().TypeLib(out); }

HRESULT TypeInfoCache::Get(REFIID iid, TypeLibLoader load, ITypeInfo** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    RETURN_HR_IF_NULL(E_INVALIDARG, load);
    Cache& cache = TheCache();
    CriticalSectionLock lock(cache.cs);
    for (const CacheEntry& entry : cache.entries) {
        if (IsEqualIID(entry.iid, iid)) return entry.info.copy_to(out);
    }
    // Loading under the lock keeps one copy per interface; the loaders take no lock
    // that could be held while waiting for this one.
    ComPtr<ITypeLib> lib;
    RETURN_IF_FAILED(load(lib.put()));
    RETURN_HR_IF_NULL(TYPE_E_CANTLOADLIBRARY, lib);
    ComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(lib->GetTypeInfoOfGuid(iid, info.put()));
    RETURN_IF_FAILED(ComBoundary([&] {
        cache.entries.push_back(CacheEntry{iid, info});
        return S_OK;
    }));
    return info.copy_to(out);
}

void TypeInfoCache::Clear() noexcept {
    Cache& cache = TheCache();
    std::vector<CacheEntry> dropped;
    {
        CriticalSectionLock lock(cache.cs);
        dropped.swap(cache.entries);
    }
    // Released outside the lock: a type library's last release may take its own locks.
}

}  // namespace platform
