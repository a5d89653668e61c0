// What a collection needs of the designer object that owns it. The owner holds the
// collection; the collection keeps a plain pointer back and never releases it.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace RYCollections {

class ICollectionOwner {
public:
    // Suspends (false) and resumes (true) the laying out of the owner's run-time
    // type information while the collection is updated.
    virtual void EnableTypeInfoLayout(bool enable) = 0;
    // The owner requires saving.
    virtual void SetModified() = 0;
    // A member reported a property change.
    virtual HRESULT OnChildPropertyChanged(DISPID dispid, IUnknown* object) = 0;

protected:
    ~ICollectionOwner() = default;
};

}  // namespace RYCollections
