/*
 * Carries property-change calls from a member object to the collection that holds it. The
 * constructor creates a link and advises it on the object's connection point; from then on the
 * object calls the link, the link calls its entry, and the entry passes the dispatch id and the
 * object to the sink. The link's pointer back to the entry is not counted, so the destructor has
 * to clear it before the entry goes.
 */
#include "CollItem.h"

#include <new>

namespace RYCollections {

// The IPropertyNotifySink object of an entry: forwards to the entry while it lives.
class CollItemNotifyLink final : public IPropertyNotifySink {
public:
    explicit CollItemNotifyLink(CollItem* entry) noexcept : m_entry(entry) {}
    void Detach() noexcept { m_entry = nullptr; }

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyNotifySink)) {
            *out = static_cast<IPropertyNotifySink*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHOD_(ULONG, Release)() override {
        // The result is kept in a local because m_refs is gone once the object has deleted itself.
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

    STDMETHOD(OnChanged)(DISPID dispid) override {
        if (!m_entry) return S_OK;
        // The collection may drop the entry while it handles the change.
        platform::ComPtr<CollItemNotifyLink> keepAlive(this);
        return m_entry->OnObjectChanged(dispid);
    }
    STDMETHOD(OnRequestEdit)(DISPID dispid) override {
        // S_OK lets the member go ahead with its change, so a detached link vetoes nothing.
        if (!m_entry) return S_OK;
        platform::ComPtr<CollItemNotifyLink> keepAlive(this);
        return m_entry->OnObjectRequestEdit(dispid);
    }

private:
    ~CollItemNotifyLink() = default;
    CollItem* m_entry;
    // Starts at 0: the entry's m_link makes it 1 and a connection point that keeps the sink makes
    // it 2. When the entry goes it falls back to 1, and the last Release deletes the link.
    LONG m_refs = 0;
};

namespace {

platform::ComPtr<IConnectionPoint> FindPropertyNotifyPoint(IUnknown* object) noexcept {
    platform::ComPtr<IConnectionPoint> point;
    if (!object) return point;
    platform::ComPtr<IConnectionPointContainer> container;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, container.put_void())) || !container)
        return point;
    if (FAILED(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put()))) point.reset();
    return point;
}

}  // namespace

CollItem::CollItem(IUnknown* object, const platform::Bstr& key, ICollectionPropertyNotifySink* sink)
    : m_bstrKey(key), m_spObject(object), m_pSink(sink) {
    m_link = new CollItemNotifyLink(this);
    // COM identity is decided by the pointer returned for IID_IUnknown; the pointer passed in
    // stands in when that query fails.
    if (object && FAILED(object->QueryInterface(IID_IUnknown, m_identity.put_void()))) m_identity = object;
    Advise();
}

CollItem::~CollItem() {
    // Inert first: a member that reports a change while it is unadvised reaches nothing.
    m_link->Detach();
    // Must run before m_spObject is reset, since Unadvise finds the connection point through the
    // object and returns early without it.
    Unadvise();
    m_pOwnedData.reset();
    m_spObject.reset();
    m_identity.reset();
}

IPropertyNotifySink* CollItem::NotifySinkFace() const noexcept { return m_link.get(); }

void CollItem::Advise() noexcept {
    if (m_dwCookie != 0 || !m_spObject || !m_pSink) return;
    platform::ComPtr<IConnectionPoint> point = FindPropertyNotifyPoint(m_spObject.get());
    if (!point) return;
    DWORD cookie = 0;
    // Objects without property notifications leave the entry unadvised.
    if (SUCCEEDED(point->Advise(m_link.get(), &cookie))) m_dwCookie = cookie;
}

void CollItem::Unadvise() noexcept {
    if (m_dwCookie == 0 || !m_spObject) return;
    const DWORD cookie = m_dwCookie;
    // Cleared before the outgoing call, so a nested Unadvise returns at once and the cookie is not
    // used twice.
    m_dwCookie = 0;
    platform::ComPtr<IConnectionPoint> point = FindPropertyNotifyPoint(m_spObject.get());
    if (point) point->Unadvise(cookie);
}

HRESULT CollItem::OnObjectChanged(DISPID dispid) noexcept {
    // Copies: the collection may delete this entry before the call returns.
    ICollectionPropertyNotifySink* sink = m_pSink;
    // This reference keeps the object alive through the sink call even if the entry, and its own
    // reference, go away meanwhile.
    platform::ComPtr<IUnknown> object = m_spObject;
    if (!sink) return S_OK;
    return sink->OnChanged(dispid, object.get());
}

HRESULT CollItem::OnObjectRequestEdit(DISPID dispid) noexcept {
    ICollectionPropertyNotifySink* sink = m_pSink;
    platform::ComPtr<IUnknown> object = m_spObject;
    if (!sink) return S_OK;
    return sink->OnRequestEdit(dispid, object.get());
}

}  // namespace RYCollections
