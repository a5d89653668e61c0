// The class object of one object-map row. Held by the module's cache, it keeps the
// module locked only while a client holds it too, so a cached factory never keeps
// the module loaded on its own.
#pragma once
#include <unknwn.h>

#include "Module.h"

namespace platform {

class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(CreatorFn create) noexcept : m_create(create) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHOD(LockServer)(BOOL lock) override;

private:
    CreatorFn m_create;
    LONG m_refs = 0;
};

}  // namespace platform
