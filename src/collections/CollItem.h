// One entry of a collection: a counted reference to a member object, the key the
// collection finds it by, a word of caller data, and the member's property-change
// connection to the collection.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <memory>

#include "CollectionSink.h"
#include "RankedList.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"

namespace RYCollections {

class CollItemNotifyLink;

// Data a caller may attach to an entry; deleted with it.
class CollItemOwnedData {
public:
    virtual ~CollItemOwnedData() = default;
};

// Entries are created and deleted only by the collection that holds them and are
// never handed out. The RankedListNode base is the collection's bookkeeping of
// the entry's position.
class CollItem final : public RankedListNode {
public:
    // key null: the entry has no key. sink null: the entry never listens to its
    // object. With a sink, the entry advises the object's IPropertyNotifySink
    // connection point when it has one. Throws std::bad_alloc.
    CollItem(IUnknown* object, const platform::Bstr& key, ICollectionPropertyNotifySink* sink);
    ~CollItem();
    CollItem(const CollItem&) = delete;
    CollItem& operator=(const CollItem&) = delete;

    // Starts the connection when there is a sink and none is running.
    void Advise() noexcept;
    // Ends a running connection.
    void Unadvise() noexcept;
    bool IsAdvised() const noexcept { return m_dwCookie != 0; }

    // The face handed to the object's connection point (no reference added).
    IPropertyNotifySink* NotifySinkFace() const noexcept;

    const platform::Bstr& Key() const noexcept { return m_bstrKey; }
    void SetKey(platform::Bstr key) noexcept { m_bstrKey = std::move(key); }
    IUnknown* Object() const noexcept { return m_spObject.get(); }
    // The object's controlling IUnknown, which decides COM identity.
    IUnknown* Identity() const noexcept { return m_identity.get(); }
    DWORD ItemData() const noexcept { return m_dwItemData; }
    void SetItemData(DWORD value) noexcept { m_dwItemData = value; }
    void SetOwnedData(std::unique_ptr<CollItemOwnedData> data) noexcept { m_pOwnedData = std::move(data); }

private:
    friend class CollItemNotifyLink;
    HRESULT OnObjectChanged(DISPID dispid) noexcept;
    HRESULT OnObjectRequestEdit(DISPID dispid) noexcept;

    // The sink face has a reference count of its own, so a connection point that
    // keeps it after the entry is gone holds an inert object, not a dangling one.
    platform::ComPtr<CollItemNotifyLink> m_link;
    platform::Bstr m_bstrKey;
    platform::ComPtr<IUnknown> m_spObject;
    platform::ComPtr<IUnknown> m_identity;
    DWORD m_dwCookie = 0;
    ICollectionPropertyNotifySink* m_pSink = nullptr;
    std::unique_ptr<CollItemOwnedData> m_pOwnedData;
    DWORD m_dwItemData = 0;
};

}  // namespace RYCollections
