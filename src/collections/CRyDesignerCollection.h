// The top layer of the collection templates: the COM object root and the class,
// with change notifications of the members turned on. The concrete class derives
// from it, lists its interfaces and sets its count key, prefix and key rule.
#pragma once
#include "CRYOwnedObjectsCollectionImpl.h"
#include "platform/ComObject.h"

namespace RYCollections {

template <class Owner, class T, class Itf, const IID* piid, class ItemItf, const CLSID* pclsid>
class CRyDesignerCollection : public CRYOwnedObjectsCollectionImpl<Owner, T, Itf, piid, ItemItf>,
                              public platform::ComObjectRoot {
public:
    CRyDesignerCollection() { this->m_bNotify = 1; }

    static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }
};

}  // namespace RYCollections
