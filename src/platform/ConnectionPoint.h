// One connection point of an object: the sinks connected to one event interface.
// It is a part of its owner, not an object of its own: its reference count is the
// owner's, so it lives exactly as long as the owner does.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <vector>

#include "ComPtr.h"
#include "CriticalSection.h"

namespace platform {

// How the sinks of a point are called.
enum class SinkKind {
    Dispinterface,  // through IDispatch::Invoke; a sink answering only IDispatch is accepted
    Dual,           // through IDispatch::Invoke on the dual event interface
    Custom,         // through the vtable of the event interface (IPropertyNotifySink, ...)
};

class ConnectionPoint final : public IConnectionPoint {
public:
    // container is the owner (not referenced: this point is part of it).
    ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid,
                    SinkKind kind = SinkKind::Dispinterface) noexcept;
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    // IUnknown: AddRef and Release are the owner's; QueryInterface answers this part.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IConnectionPoint
    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** out) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** out) override;

    const IID& EventIid() const noexcept { return m_eventIid; }

    // Whether any sink is connected now.
    bool HasConnections() const noexcept;

    // The connected sinks in the order they were advised, each with its own reference
    // (empty for a Custom point).
    std::vector<ComPtr<IDispatch>> Sinks() const;

    // The sinks of a Custom point as the event interface T (whose IID is the point's).
    template <class T>
    std::vector<ComPtr<T>> SinksOf() const {
        std::vector<ComPtr<T>> sinks;
        for (const Connection& c : SnapshotConnections()) sinks.push_back(ComPtr<T>(reinterpret_cast<T*>(c.sink.get())));
        return sinks;
    }

    // Calls member on each sink connected when the call starts, in advise order,
    // with IID_NULL, LOCALE_USER_DEFAULT and DISPATCH_METHOD; the arguments are in
    // DISPPARAMS order (last first). A sink unadvised meanwhile (by itself or by
    // another sink) is skipped, one advised meanwhile waits for the next event.
    // Results are not looked at; passResult gives each sink a result variable.
    void Fire(DISPID member, VARIANTARG* argsLastFirst, UINT count, bool passResult) noexcept;

private:
    // sink is what the sink answered for the event interface (or IDispatch), so it
    // can be called through that interface's vtable.
    struct Connection {
        DWORD cookie;
        ComPtr<IUnknown> sink;
    };

    std::vector<Connection> SnapshotConnections() const;

    bool IsConnected(const Connection& connection) const noexcept;
    DWORD NextFreeCookie() noexcept;  // caller holds m_cs

    IConnectionPointContainer* const m_container;
    const IID m_eventIid;
    const SinkKind m_kind;
    mutable CriticalSection m_cs;
    std::vector<Connection> m_connections;
    DWORD m_lastCookie = 0;
};

}  // namespace platform
