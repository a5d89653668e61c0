// The class objects the server process registers with COM. Unlike an in-process
// factory they do not keep the process alive by being held (COM holds them while
// they are registered); only LockServer and the objects they make do.
#pragma once
#include <unknwn.h>

#include "platform/Module.h"

namespace opcsim {

class ExeClassFactory final : public IClassFactory {
public:
    explicit ExeClassFactory(platform::CreatorFn create) noexcept : m_create(create) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHOD(LockServer)(BOOL lock) override;

    // Whether any client has made an object or locked the server yet.
    static bool AnyClient() noexcept;

private:
    platform::CreatorFn m_create;
    LONG m_refs = 0;
};

}  // namespace opcsim
