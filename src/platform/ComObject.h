// COM object roots: interface tables, thread-safe reference counts and aggregation.
//
// A class derives from its interfaces and from ComObjectRoot, lists its interfaces
// with the table macros and leaves IUnknown to ComObject<T> (standalone) or
// ComAggObject<T> (aggregated), which are the only ones ever instantiated.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <climits>
#include <new>
#include <utility>

#include "Module.h"

namespace platform {

struct InterfaceEntry {
    const IID* iid;  // null ends the table
    DWORD_PTR offset;
    // When set, answers the query instead of the offset (tear-offs, inner objects).
    HRESULT (*query)(void* self, REFIID iid, void** out);
};

template <class Class, class Itf>
DWORD_PTR OffsetOfInterface() noexcept {
    // Any non-null address will do: only the difference is used.
    return reinterpret_cast<DWORD_PTR>(static_cast<Itf*>(reinterpret_cast<Class*>(0x1000))) - 0x1000;
}

class ComObjectRoot {
public:
    virtual ~ComObjectRoot() = default;
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    // The unknown that answers for the whole object: the outer one when aggregated.
    IUnknown* ControllingUnknown() const noexcept { return m_outer ? m_outer : m_self; }

    // Set by ComObject/ComAggObject; not for general use.
    void SetIdentity(IUnknown* self, IUnknown* outer) noexcept {
        m_self = self;
        m_outer = outer;
    }

protected:
    ULONG InternalAddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG InternalRelease() noexcept { return static_cast<ULONG>(InterlockedDecrement(&m_refs)); }
    static HRESULT InternalQueryInterface(void* self, const InterfaceEntry* table, REFIID iid, void** out) noexcept;

    LONG m_refs = 0;

private:
    template <class T>
    friend class ComObject;
    template <class T>
    friend class ComContainedObject;
    template <class T>
    friend class ComAggObject;
    IUnknown* m_self = nullptr;
    IUnknown* m_outer = nullptr;
};

inline HRESULT ComObjectRoot::InternalQueryInterface(void* self, const InterfaceEntry* table, REFIID iid,
                                                     void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The first entry also answers for IUnknown.
    if (table->iid && IsEqualIID(iid, IID_IUnknown)) {
        auto* unk = reinterpret_cast<IUnknown*>(static_cast<BYTE*>(self) + table->offset);
        unk->AddRef();
        *out = unk;
        return S_OK;
    }
    for (const InterfaceEntry* e = table; e->iid; ++e) {
        if (!IsEqualIID(iid, *e->iid)) continue;
        if (e->query) return e->query(self, iid, out);
        auto* unk = reinterpret_cast<IUnknown*>(static_cast<BYTE*>(self) + e->offset);
        unk->AddRef();
        *out = unk;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// A standalone object.
template <class T>
class ComObject final : public T {
public:
    template <class... Args>
    explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
        this->SetIdentity(reinterpret_cast<IUnknown*>(reinterpret_cast<BYTE*>(static_cast<T*>(this)) +
                                                      T::InterfaceTable()->offset),
                          nullptr);
        GetModule().Lock();
    }
    ~ComObject() override {
        // Calls made from FinalRelease must not bring the count back to zero.
        this->m_refs = -(LONG_MAX / 2);
        this->FinalRelease();
        GetModule().Unlock();
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG refs = this->InternalRelease();
        if (refs == 0) delete this;
        return refs;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        return this->InternalQueryInterface(static_cast<T*>(this), T::InterfaceTable(), iid, out);
    }

    // A new object with no reference yet, FinalConstruct run; callers AddRef or query it.
    template <class... Args>
    static HRESULT CreateInstance(ComObject<T>** out, Args&&... args) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* p = new (std::nothrow) ComObject<T>(std::forward<Args>(args)...);
        if (!p) return E_OUTOFMEMORY;
        p->InternalAddRef();
        HRESULT hr = p->FinalConstruct();
        p->InternalRelease();
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *out = p;
        return S_OK;
    }
};

// The inner part of an aggregated object: its IUnknown delegates to the outer one.
template <class T>
class ComContainedObject final : public T {
public:
    STDMETHOD_(ULONG, AddRef)() override { return this->m_outer->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return this->m_outer->Release(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->m_outer->QueryInterface(iid, out); }
};

// An aggregated object: its own IUnknown is the non-delegating one the outer object holds.
template <class T>
class ComAggObject final : public IUnknown {
public:
    explicit ComAggObject(IUnknown* outer) {
        m_inner.SetIdentity(this, outer);
        GetModule().Lock();
    }
    ~ComAggObject() {
        m_refs = -(LONG_MAX / 2);
        m_inner.FinalRelease();
        GetModule().Unlock();
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHOD_(ULONG, Release)() override {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return ComObjectRoot::InternalQueryInterface(static_cast<T*>(&m_inner), T::InterfaceTable(), iid, out);
    }
    static HRESULT CreateInstance(IUnknown* outer, ComAggObject<T>** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* p = new (std::nothrow) ComAggObject<T>(outer);
        if (!p) return E_OUTOFMEMORY;
        p->AddRef();
        HRESULT hr = p->m_inner.FinalConstruct();
        // Keep the reference until the caller queries; undo it without destroying.
        InterlockedDecrement(&p->m_refs);
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *out = p;
        return S_OK;
    }
    T* Inner() noexcept { return &m_inner; }

private:
    LONG m_refs = 0;
    ComContainedObject<T> m_inner;
};

// Creates T standalone or aggregated and queries it for iid. An outer object may
// only ask for IUnknown.
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) {
        if (!IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        ComAggObject<T>* p = nullptr;
        HRESULT hr = ComAggObject<T>::CreateInstance(outer, &p);
        if (FAILED(hr)) return hr;
        p->AddRef();
        hr = p->QueryInterface(iid, out);
        p->Release();
        return hr;
    }
    ComObject<T>* p = nullptr;
    HRESULT hr = ComObject<T>::CreateInstance(&p);
    if (FAILED(hr)) return hr;
    p->AddRef();
    hr = p->QueryInterface(iid, out);
    p->Release();
    return hr;
}

}  // namespace platform

#define BEGIN_INTERFACE_TABLE(Class)                                                               \
    using InterfaceTableOwner = Class;                                                             \
    static const ::platform::InterfaceEntry* InterfaceTable() noexcept {                           \
        static const ::platform::InterfaceEntry entries[] = {
#define INTERFACE_ENTRY(Itf)                                                                       \
    {&__uuidof(Itf), ::platform::OffsetOfInterface<InterfaceTableOwner, Itf>(), nullptr},
#define INTERFACE_ENTRY_IID(iid, Itf) {&(iid), ::platform::OffsetOfInterface<InterfaceTableOwner, Itf>(), nullptr},
// Answers iid through the part Base of the class, which derives from Itf (several Itf bases).
#define INTERFACE_ENTRY2(Itf, Base)                                                                \
    {&__uuidof(Itf),                                                                               \
     ::platform::OffsetOfInterface<InterfaceTableOwner, Base>() + ::platform::OffsetOfInterface<Base, Itf>(), \
     nullptr},
#define INTERFACE_ENTRY_FUNC(iid, func) {&(iid), 0, (func)},
#define END_INTERFACE_TABLE()                                                                      \
    { nullptr, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    return entries;                                                                                \
    }
