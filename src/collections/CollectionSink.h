// What an entry tells its collection about property changes of its object.
#pragma once
#include <windows.h>
#include <unknwn.h>

// The standard dispatch id of a Name property; mingw's olectl.h lacks it.
#ifndef DISPID_NAME
#define DISPID_NAME (-800)
#endif

namespace RYCollections {

// Implemented by the collection; no IUnknown: the collection owns the entries
// that call it, so it outlives every call.
class ICollectionPropertyNotifySink {
public:
    // DISPID_NAME means the object has a new name: the collection re-keys the
    // object's entries, since it keeps the index of its keys.
    virtual HRESULT OnChanged(DISPID dispid, IUnknown* object) = 0;
    virtual HRESULT OnRequestEdit(DISPID dispid, IUnknown* object) = 0;

protected:
    ~ICollectionPropertyNotifySink() = default;
};

}  // namespace RYCollections
