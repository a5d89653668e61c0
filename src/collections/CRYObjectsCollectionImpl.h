// The second layer of the collection templates: the update lock, which defers the
// change notifications until the last open update ends, and Clear.
#pragma once
#include "CRYUnknownCollectionImpl.h"

namespace RYCollections {

template <class T, class Itf, const IID* piid, class ItemItf>
class CRYObjectsCollectionImpl : public CRYUnknownCollectionImpl<T, Itf, piid, ItemItf> {
    using Base = CRYUnknownCollectionImpl<T, Itf, piid, ItemItf>;

public:
    // Deletes every entry, with neither the before-remove hook nor a removed
    // notification; outside an update the cleared notification follows.
    STDMETHOD(Clear)() override {
        return platform::ComBoundary([&] {
            // Deferred only while an update is open: outside one, OnCleared reports
            // the change at once, and a later update must not report it again.
            if (m_nLockCount > 0) m_bPendingChanges = 1;
            Base::DeleteEntries(Base::DetachAllEntries());
            if (m_nLockCount <= 0) this->OnCleared();
            return S_OK;
        });
    }

    // Updates nest; while one is open the owner's type information is not laid out
    // and the added, removed and cleared notifications only mark a pending change.
    STDMETHOD(BeginUpdate)() override {
        static_cast<T*>(this)->EnableOwnerTypeInfoLayout(false);
        LockUpdate();
        return S_OK;
    }
    // The last EndUpdate reports deferred changes once. Every EndUpdate turns the
    // owner's layout back on.
    STDMETHOD(EndUpdate)() override {
        UnlockUpdate();
        static_cast<T*>(this)->EnableOwnerTypeInfoLayout(true);
        return S_OK;
    }

    HRESULT NotifyAdded(const VARIANT& key, IUnknown* object) override {
        if (m_nLockCount > 0) {
            m_bPendingChanges = 1;
            return S_OK;
        }
        return this->OnAdded(key, object);
    }
    HRESULT NotifyRemoved(const VARIANT& index) override {
        if (m_nLockCount > 0) {
            m_bPendingChanges = 1;
            return S_OK;
        }
        return this->OnRemoved(index);
    }
    HRESULT IsUpdating(BOOL* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = m_nLockCount > 0 ? TRUE : FALSE;
        return S_OK;
    }

    void LockUpdate() noexcept { ++m_nLockCount; }
    void UnlockUpdate() noexcept {
        if (--m_nLockCount > 0) return;
        m_nLockCount = 0;
        if (m_bPendingChanges) {
            m_bPendingChanges = 0;
            this->OnPendingChanges();
        }
    }
    bool HasPendingChanges() const noexcept { return m_bPendingChanges != 0; }
    long LockCount() const noexcept { return m_nLockCount; }

    // The remove with hooks: the before-remove hook outside an update, the removal
    // by position or key, then the removed notification.
    HRESULT RemoveObject(const VARIANT& index) {
        if (m_nLockCount <= 0) this->OnBeforeRemove(index);
        RETURN_IF_FAILED(this->RemoveByIndexOrKey(index));
        NotifyRemoved(index);
        return S_OK;
    }

    // No owner at this layer: nothing to lay out.
    void EnableOwnerTypeInfoLayout(bool enable) noexcept {}

protected:
    long m_nLockCount = 0;
    int m_bPendingChanges = 0;
};

}  // namespace RYCollections
