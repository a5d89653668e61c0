/*
 * Answers the COM connection-point calls over a shared SinkList, which hands out the cookies and
 * holds the sinks. Advise and Unadvise first ask the runtime's Intercept for a planned result and
 * touch the list only when there is none. Enumeration copies what Fetch returns at that moment, so
 * later changes to the list do not alter an enumerator already given out.
 */
#include "SinkPoint.h"

#include <string>

#include "SimRuntime.h"
#include "platform/HResult.h"
#include "platform/SnapshotEnum.h"

namespace opcsim {

namespace {

struct ConnectionTraits {
    using Stored = std::pair<DWORD, platform::ComPtr<IUnknown>>;
    static HRESULT copy(CONNECTDATA* to, const Stored& from) noexcept {
        to->dwCookie = from.first;
        return from.second.copy_to(&to->pUnk);
    }
    // Attaching takes over the element's reference without adding one, so the local holder's
    // destructor performs the release.
    static void destroy(CONNECTDATA* element) noexcept {
        platform::ComPtr<IUnknown> release;
        release.attach(element->pUnk);
        element->pUnk = nullptr;
    }
};

using ConnectionEnum = platform::SnapshotEnum<IEnumConnections, CONNECTDATA, ConnectionTraits>;

}  // namespace

STDMETHODIMP SinkPoint::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    // The container's interface is refused here: the point shares its owner's reference count but
    // not its identity.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint)) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP SinkPoint::GetConnectionInterface(IID* iid) {
    RETURN_HR_IF_NULL(E_POINTER, iid);
    *iid = m_sinks->Iid();
    return S_OK;
}

STDMETHODIMP SinkPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = m_container;
    m_container->AddRef();
    return S_OK;
}

STDMETHODIMP SinkPoint::Advise(IUnknown* sink, DWORD* cookie) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (m_runtime->Intercept((m_logName + L"::Advise").c_str(), L"", &planned)) {
            // An intercepted call skips SinkList::Add, which would otherwise have zeroed the
            // cookie.
            if (cookie) *cookie = 0;
            return planned;
        }
        return m_sinks->Add(sink, cookie);
    });
}

STDMETHODIMP SinkPoint::Unadvise(DWORD cookie) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (m_runtime->Intercept((m_logName + L"::Unadvise").c_str(), L"cookie=" + std::to_wstring(cookie), &planned))
            return planned;
        return m_sinks->Remove(cookie);
    });
}

STDMETHODIMP SinkPoint::EnumConnections(IEnumConnections** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    return platform::ComBoundary([&] { return ConnectionEnum::Create(m_sinks->Fetch(), out); });
}

}  // namespace opcsim
