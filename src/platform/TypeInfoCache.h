// Type information of dispatch interfaces, loaded once per interface and shared by
// every object of the process.
#pragma once
#include <windows.h>
#include <oleauto.h>

namespace platform {

using TypeLibLoader = HRESULT (*)(ITypeLib** out);

// The library the module carries as resource 1.
HRESULT LoadModuleTypeLib(ITypeLib** out) noexcept;

class TypeInfoCache {
public:
    // The type information of iid as its library describes it (for a dual interface
    // its dispinterface view, as IDispatch::GetTypeInfo hands it out). load is asked
    // for the library only until iid has been found once.
    static HRESULT Get(REFIID iid, TypeLibLoader load, ITypeInfo** out) noexcept;

    // Drops every cached entry (module shutdown); later requests load again.
    static void Clear() noexcept;
};

}  // namespace platform
