/*
 * Keeps a tally, beside the base collection, of the items in it by COM identity, split into
 * connected ones (with an ItemID) and the rest, and reports every change of the tally to
 * g_DataSources. The entry operations let the base act first and then call Joined or Left, which
 * keep one Member per item however many entries hold it. An item that joins while m_watchDepth is
 * above zero waits in m_added until SettleAdded has checked that it is still there; otherwise
 * Watch runs at once. Watch binds the item to a data source link and counts it afresh. m_byCookie
 * is a second index over m_members, so the two have to change together.
 */
#include "CRyDataSourceItems.h"

#include "CRyDataSource.h"
#include "DataSourceAnchor.h"
#include "DataSourceLink.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"

namespace datasource {

using platform::ComPtr;

// ---- the calls that add ------------------------------------------------------------------

STDMETHODIMP CRyDataSourceItems::Add(BSTR Name, BSTR ItemID, short IndexNumber, IRyDataItem** ppDataItem) {
    return Watched([&] { return CRyDataItems::Add(Name, ItemID, IndexNumber, ppDataItem); });
}

STDMETHODIMP CRyDataSourceItems::AddDataItem(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate,
                                             short Size, RYDATATYPE DataType, VARIANT Gain, VARIANT Offset,
                                             IRyDataItem** ppDataItem) {
    return Watched([&] {
        return CRyDataItems::AddDataItem(Name, pItemID, IndexNumber, UpdateRate, Size, DataType, Gain, Offset,
                                         ppDataItem);
    });
}

STDMETHODIMP CRyDataSourceItems::AddDataItemEx(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate,
                                               short Size, RYDATATYPE DataType, VARIANT Gain, VARIANT Offset,
                                               LONG* pCookie) {
    return Watched([&] {
        return CRyDataItems::AddDataItemEx(Name, pItemID, IndexNumber, UpdateRate, Size, DataType, Gain, Offset,
                                           pCookie);
    });
}

STDMETHODIMP CRyDataSourceItems::AddDataItemToCollection(BSTR Name, BSTR pItemID, short index, LONG UpdateRate,
                                                         short Size, RYDATATYPE DataType, double Gain,
                                                         double Offset, LONG* pCookie) {
    return Watched([&] {
        return CRyDataItems::AddDataItemToCollection(Name, pItemID, index, UpdateRate, Size, DataType, Gain,
                                                     Offset, pCookie);
    });
}

STDMETHODIMP CRyDataSourceItems::Insert(IRyDataItem* item) {
    return Watched([&] { return CRyDataItems::Insert(item); });
}

STDMETHODIMP CRyDataSourceItems::Clear() {
    HRESULT hr = CRyDataItems::Clear();
    // A Clear that fails leaves members and counts as they were.
    if (SUCCEEDED(hr)) ForgetAll();
    return hr;
}

// ---- the entry operations ----------------------------------------------------------------

HRESULT CRyDataSourceItems::AddObject(const VARIANT& key, IUnknown* object) {
    // The base goes first, here and in the other adding operations: an entry it refuses is never
    // counted.
    RETURN_IF_FAILED(CRyDataItems::AddObject(key, object));
    Joined(object);
    return S_OK;
}

HRESULT CRyDataSourceItems::AddInternal(IUnknown* object, const VARIANT& position, const VARIANT& key) {
    RETURN_IF_FAILED(CRyDataItems::AddInternal(object, position, key));
    Joined(object);
    return S_OK;
}

HRESULT CRyDataSourceItems::AddWithData(const VARIANT& key, IUnknown* object, DWORD value) {
    RETURN_IF_FAILED(CRyDataItems::AddWithData(key, object, value));
    Joined(object);
    return S_OK;
}

HRESULT CRyDataSourceItems::AddWithDataEx(IUnknown* object, DWORD value) {
    RETURN_IF_FAILED(CRyDataItems::AddWithDataEx(object, value));
    Joined(object);
    return S_OK;
}

HRESULT CRyDataSourceItems::RemoveAt(long position) {
    RYCollections::CollItem* entry = EntryAt(position);
    // Fetched before the removal, since afterwards the position no longer leads to this entry. The
    // reference also keeps the object alive for Left, even if the collection held the last one.
    ComPtr<IUnknown> object(entry ? entry->Object() : nullptr);
    RETURN_IF_FAILED(CRyDataItems::RemoveAt(position));
    if (object) Left(object.get());
    return S_OK;
}

// ---- the count -----------------------------------------------------------------------------

ComPtr<IUnknown> CRyDataSourceItems::IdentityOf(IUnknown* object) noexcept {
    // COM answers a query for IUnknown with the same pointer whichever interface is asked, so that
    // pointer can serve as the map key. Null comes back for a null object or a failed query.
    ComPtr<IUnknown> identity;
    if (object) object->QueryInterface(IID_IUnknown, identity.put_void());
    return identity;
}

bool CRyDataSourceItems::IsConnected(IRyDataItem* item) noexcept {
    platform::Bstr itemId;
    // An item that cannot tell its ItemID has none.
    return SUCCEEDED(item->get_ItemID(itemId.put())) && !itemId.empty();
}

// Counts an item on its first entry and only raises entries on later ones: an item added twice has
// entries 2 but adds 1 to the tally. Objects without IRyDataItem are passed over.
void CRyDataSourceItems::Joined(IUnknown* object) noexcept {
    ComPtr<IRyDataItem> item;
    if (!object || FAILED(object->QueryInterface(IID_IRyDataItem, item.put_void())) || !item) return;
    ComPtr<IUnknown> identity = IdentityOf(object);
    if (!identity) return;
    try {
        auto found = m_members.find(identity.get());
        if (found != m_members.end()) {
            ++found->second.entries;
        } else {
            Member member;
            member.item = item;
            member.entries = 1;
            member.connected = IsConnected(item.get());
            // Zero stands for no cookie and is kept out of m_byCookie below.
            if (FAILED(item->get_Cookie(&member.cookie))) member.cookie = 0;
            const bool connected = member.connected;
            const LONG cookie = member.cookie;
            // The key is a bare pointer; the item reference inside the member keeps the object
            // behind it alive.
            m_members.emplace(identity.get(), std::move(member));
            // A cookie another member already answers to stays that member's.
            if (cookie != 0) m_byCookie.emplace(cookie, identity.get());
            g_DataSources.Adjust(m_counts, connected ? 1 : 0, connected ? 0 : 1);
        }
        if (m_watchDepth > 0) {
            // The linking waits for SettleAdded, as the call still running may take the item out
            // again.
            m_added.push_back(identity);
            return;
        }
    } catch (...) {
        // Without memory to note it the item is not counted; it stays in the collection.
        return;
    }
    Watch(identity.get());
}

void CRyDataSourceItems::Left(IUnknown* object) noexcept {
    ComPtr<IUnknown> identity = IdentityOf(object);
    auto found = m_members.find(identity.get());
    if (found == m_members.end()) return;
    // Other entries still hold the item, so it stays counted: of two entries, the first removal
    // leaves 1 and the second leads to Forget.
    if (--found->second.entries > 0) return;
    Forget(identity.get());
}

// Drops the member whatever its entries say, and takes it out of the tally under the kind it was
// last counted as.
void CRyDataSourceItems::Forget(IUnknown* identity) noexcept {
    auto found = m_members.find(identity);
    if (found == m_members.end()) return;
    const bool connected = found->second.connected;
    // The item may go with its last reference here: the entry is out first.
    Member member = std::move(found->second);
    m_members.erase(found);
    const auto byCookie = m_byCookie.find(member.cookie);
    // The cookie may belong to another member: if two items both answer 7, the index keeps the
    // first, and forgetting the second must not remove it.
    if (byCookie != m_byCookie.end() && byCookie->second == identity) m_byCookie.erase(byCookie);
    g_DataSources.Adjust(m_counts, connected ? -1 : 0, connected ? 0 : -1);
}

void CRyDataSourceItems::ForgetAll() noexcept {
    std::unordered_map<IUnknown*, Member> members;
    // Swapped out first, so that items released when the local map goes find the member maps
    // already empty.
    members.swap(m_members);
    m_byCookie.clear();
    long connected = 0, internal = 0;
    for (const auto& entry : members) (entry.second.connected ? connected : internal) += 1;
    // Members are counted here, not entries: two connected items and one unconnected give -2 and
    // -1.
    g_DataSources.Adjust(m_counts, -connected, -internal);
}

void CRyDataSourceItems::SettleAdded() noexcept {
    std::vector<ComPtr<IUnknown>> added;
    // The list is emptied before the loop, because Watch calls into the items and anything queued
    // meanwhile must not disturb the iteration.
    added.swap(m_added);
    for (const ComPtr<IUnknown>& identity : added) {
        long position = 0;
        // Taken out again by the call that added it, without the remove hooks.
        if (IndexOfObject(identity.get(), &position) != S_OK) {
            Forget(identity.get());
            continue;
        }
        Watch(identity.get());
    }
}

// Sees that the item reaches this data source through a link bound to it alone. A free link, or
// one already bound to it, is bound in place; a link bound to another item is replaced. A parent
// that belongs to a different data source is left alone.
void CRyDataSourceItems::Watch(IUnknown* identity) noexcept {
    auto found = m_members.find(identity);
    if (found == m_members.end()) return;
    // An own reference, since the calls below may change m_members and make the iterator invalid.
    ComPtr<IRyDataItem> item = found->second.item;
    ComPtr<IRyDataSource> parent;
    if (m_anchor && SUCCEEDED(item->get_RYDataSource(parent.put())) && parent) {
        DataSourceLink* link = DataSourceLink::From(parent.get());
        if (link && link->Anchor() == m_anchor.get()) {
            if (!link->BoundItem() || link->BoundItem() == identity) {
                link->Bind(identity);
            } else {
                GiveOwnLink(item.get(), identity);  // shared with another item
            }
        } else if (!link && platform::SameObject(parent.get(), m_anchor->Identity().get())) {
            // Set to the data source itself: hold it through a link instead.
            GiveOwnLink(item.get(), identity);
        }
    }
    // The ItemID may have been set after Joined counted the item.
    Recount(identity);
}

void CRyDataSourceItems::GiveOwnLink(IRyDataItem* item, IUnknown* identity) noexcept {
    ComPtr<DataSourceLink> link;
    // The new link is created already bound to the item. If creating it fails, the item keeps the
    // parent it has.
    if (SUCCEEDED(DataSourceLink::Create(m_anchor, identity, link.put())))
        item->put_RYDataSource(static_cast<IRyDataSource*>(link.get()));
}

void CRyDataSourceItems::Recount(IUnknown* identity) noexcept {
    auto found = m_members.find(identity);
    if (found == m_members.end()) return;
    ComPtr<IRyDataItem> item = found->second.item;
    const bool connected = IsConnected(item.get());
    // The item's answer may have changed the collection.
    found = m_members.find(identity);
    if (found == m_members.end() || found->second.connected == connected) return;
    found->second.connected = connected;
    // The item only changes sides, so the total stays the same: gaining an ItemID gives +1
    // connected and -1 unconnected.
    g_DataSources.Adjust(m_counts, connected ? 1 : -1, connected ? -1 : 1);
}

// Finds an item by the cookie it reported on joining; a cookie changed later is not seen here.
// Zero finds nothing.
ComPtr<IRyDataItem> CRyDataSourceItems::FindByCookie(LONG cookie) const noexcept {
    const auto found = m_byCookie.find(cookie);
    if (found == m_byCookie.end()) return nullptr;
    const auto member = m_members.find(found->second);
    return member != m_members.end() ? member->second.item : nullptr;
}

void CRyDataSourceItems::ItemModified(IUnknown* identity) noexcept {
    // The map compares bare pointers, so only the IUnknown identity finds the member; any other
    // pointer changes nothing.
    if (identity) Recount(identity);
}

// ---- the stored collection's limit ---------------------------------------------------------

const LONG CRyDataSourceItems::kStoredItemLimit = 2 * CRyDataSource::kMaxDataItems;

LONG CRyDataSourceItems::LoadCountLimit() { return kStoredItemLimit; }

}  // namespace datasource
