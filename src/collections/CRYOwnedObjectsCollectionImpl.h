// The third layer of the collection templates: the plain pointer to the designer
// object that owns the collection. The owner holds the collection through a
// counted reference of its own; the collection never releases the owner.
#pragma once
#include "CRYObjectsCollectionImpl.h"

namespace RYCollections {

// Owner provides EnableTypeInfoLayout(bool), SetModified() and
// OnChildPropertyChanged(DISPID, IUnknown*) (see ICollectionOwner).
template <class Owner, class T, class Itf, const IID* piid, class ItemItf>
class CRYOwnedObjectsCollectionImpl : public CRYObjectsCollectionImpl<T, Itf, piid, ItemItf> {
public:
    // Right after construction, before anything else.
    HRESULT SetOwner(Owner* owner) noexcept {
        m_pOwner = owner;
        return S_OK;
    }
    Owner* GetOwner() const noexcept { return m_pOwner; }

    // The collection and its owner require saving.
    void SetModified() noexcept {
        this->m_bDirty = 1;
        if (m_pOwner) m_pOwner->SetModified();
    }
    void NotifyOwnerOfChildChange(DISPID dispid, IUnknown* object) noexcept {
        if (m_pOwner) m_pOwner->OnChildPropertyChanged(dispid, object);
    }
    void EnableOwnerTypeInfoLayout(bool enable) noexcept {
        if (m_pOwner) m_pOwner->EnableTypeInfoLayout(enable);
    }

protected:
    Owner* m_pOwner = nullptr;
};

}  // namespace RYCollections
