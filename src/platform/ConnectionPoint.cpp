/*
 * Keeps a list of sinks under m_cs and calls them from copies of it. Advise stores the pointer a
 * sink answers with under a new cookie, and Unadvise takes it out by that cookie. Fire, Sinks and
 * the enumerator work on snapshots that hold their own references, so event calls run without the
 * lock and a handler may connect or disconnect sinks.
 */
#include "ConnectionPoint.h"

#include <algorithm>
#include <utility>

#include "HResult.h"
#include "SnapshotEnum.h"
#include "Variant.h"

namespace platform {

namespace {

// Ownership of the enumerator's elements: Stored keeps one reference for the snapshot, copy adds
// one for whoever receives the CONNECTDATA, and destroy gives that one back.
struct ConnectionEnumTraits {
    struct Stored {
        ComPtr<IUnknown> sink;
        DWORD cookie;
    };
    static HRESULT copy(CONNECTDATA* to, const Stored& from) noexcept {
        to->dwCookie = from.cookie;
        return from.sink.copy_to(&to->pUnk);
    }
    static void destroy(CONNECTDATA* element) noexcept {
        ComPtr<IUnknown> release;
        release.attach(element->pUnk);
        element->pUnk = nullptr;
    }
};

using EnumConnections = SnapshotEnum<IEnumConnections, CONNECTDATA, ConnectionEnumTraits>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid, SinkKind kind) noexcept
    : m_container(container), m_eventIid(eventIid), m_kind(kind) {}

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint)) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return m_container->AddRef(); }

STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return m_container->Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
    RETURN_HR_IF_NULL(E_POINTER, iid);
    *iid = m_eventIid;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = m_container;
    m_container->AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    RETURN_HR_IF_NULL(E_POINTER, cookie);
    *cookie = 0;
    RETURN_HR_IF_NULL(E_POINTER, sink);
    // The sink is kept as what it answers for the event interface; a dispinterface
    // is also served by a sink that answers only plain IDispatch.
    ComPtr<IUnknown> dispatch;
    HRESULT hr = sink->QueryInterface(m_eventIid, dispatch.put_void());
    if ((FAILED(hr) || !dispatch) && m_kind == SinkKind::Dispinterface)
        hr = sink->QueryInterface(IID_IDispatch, dispatch.put_void());
    RETURN_HR_IF(CONNECT_E_CANNOTCONNECT, FAILED(hr) || !dispatch);

    // The sink's QueryInterface is finished by now: it is outside code and may call back into this
    // point.
    CriticalSectionLock lock(m_cs);
    const DWORD newCookie = NextFreeCookie();
    RETURN_IF_FAILED(ComBoundary([&] {
        m_connections.push_back(Connection{newCookie, std::move(dispatch)});
        return S_OK;
    }));
    // Advanced only once the connection is stored, so a failed push_back leaves both the list and
    // the counter as they were.
    m_lastCookie = newCookie;
    *cookie = newCookie;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> released;
    {
        CriticalSectionLock lock(m_cs);
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [cookie](const Connection& c) { return c.cookie == cookie; });
        RETURN_HR_IF(CONNECT_E_NOCONNECTION, cookie == 0 || it == m_connections.end());
        // Moved out before erase, so that erase has no reference to release while the lock is
        // held.
        released = std::move(it->sink);
        m_connections.erase(it);
    }
    // The sink's last reference may go here; it may call back into this point.
    return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    return ComBoundary([&] {
        std::vector<ConnectionEnumTraits::Stored> snapshot;
        {
            CriticalSectionLock lock(m_cs);
            snapshot.reserve(m_connections.size());
            for (const Connection& c : m_connections) snapshot.push_back({ComPtr<IUnknown>(c.sink.get()), c.cookie});
        }
        return EnumConnections::Create(std::move(snapshot), out);
    });
}

std::vector<ConnectionPoint::Connection> ConnectionPoint::SnapshotConnections() const {
    CriticalSectionLock lock(m_cs);
    return m_connections;
}

bool ConnectionPoint::HasConnections() const noexcept {
    CriticalSectionLock lock(m_cs);
    return !m_connections.empty();
}

std::vector<ComPtr<IDispatch>> ConnectionPoint::Sinks() const {
    std::vector<ComPtr<IDispatch>> sinks;
    // A Custom sink's pointer belongs to another interface's vtable, and calling it as IDispatch
    // would reach the wrong methods.
    if (m_kind == SinkKind::Custom) return sinks;
    for (const Connection& c : SnapshotConnections()) sinks.push_back(ComPtr<IDispatch>(reinterpret_cast<IDispatch*>(c.sink.get())));
    return sinks;
}

void ConnectionPoint::Fire(DISPID member, VARIANTARG* argsLastFirst, UINT count, bool passResult) noexcept {
    if (m_kind == SinkKind::Custom) return;
    std::vector<Connection> snapshot;
    try {
        snapshot = SnapshotConnections();
    } catch (const std::bad_alloc&) {
        return;  // no memory to hold the sinks: the event is lost
    }
    for (const Connection& connection : snapshot) {
        // With A, B and C in the snapshot, if A's handler unadvises B, B fails this check and C is
        // called next. The snapshot's reference keeps B's pointer valid meanwhile.
        if (!IsConnected(connection)) continue;
        // Every sink gets the same argument array, so what one writes through a by-reference
        // argument is seen by the next.
        DISPPARAMS params{argsLastFirst, nullptr, count, 0};
        Variant result;
        reinterpret_cast<IDispatch*>(connection.sink.get())->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                passResult ? result.ptr() : nullptr, nullptr, nullptr);
    }
}

bool ConnectionPoint::IsConnected(const Connection& connection) const noexcept {
    CriticalSectionLock lock(m_cs);
    // The cookie alone could match a different sink once the numbers have wrapped around and are
    // given out again.
    return std::any_of(m_connections.begin(), m_connections.end(), [&](const Connection& c) {
        return c.cookie == connection.cookie && c.sink == connection.sink;
    });
}

// Searches upward from the last cookie given out, so a freed number is not reused at once: after 5
// is given and unadvised, the next is 6. From 0xFFFFFFFF the count wraps to 0, which is skipped,
// and 1 is tried.
DWORD ConnectionPoint::NextFreeCookie() noexcept {
    DWORD cookie = m_lastCookie;
    for (;;) {
        ++cookie;
        if (cookie == 0) continue;  // 0 means "no connection" to every caller
        bool inUse = std::any_of(m_connections.begin(), m_connections.end(),
                                 [cookie](const Connection& c) { return c.cookie == cookie; });
        if (!inUse) return cookie;
    }
}

}  // namespace platform
