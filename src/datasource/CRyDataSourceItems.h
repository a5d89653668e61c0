// The item collection as a data source holds it: RyDataItems, plus the count of
// its items by kind (connected or internal variable) for the process-wide item
// limits. The count follows every way an item joins or leaves the collection and
// every change of an item's ItemID that the item reports to its data source, so
// no limit check has to look at the items again.
//
// Each item of the collection gets a link of its own to the data source (see
// DataSourceLink): that is how the data source learns which item reported a
// change. Like the collection itself, this runs on the data source's thread.
#pragma once
#include <windows.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "DataSourceList.h"
#include "dataitems/CRyDataItems.h"
#include "platform/ComPtr.h"

namespace datasource {

class DataSourceAnchor;

class CRyDataSourceItems : public dataitems::CRyDataItems {
public:
    // The data source that owns the collection; links are made through its anchor.
    void AttachAnchor(std::shared_ptr<DataSourceAnchor> anchor) noexcept { m_anchor = std::move(anchor); }

    // This collection's items by kind (guarded by g_DataSources' lock).
    ItemCounts& Counts() noexcept { return m_counts; }
    // An item reported a change through its link: its ItemID may have changed.
    void ItemModified(IUnknown* identity) noexcept;
    // The member whose cookie this is, or null: a cookie is only a number to look
    // up, never an address to call through.
    platform::ComPtr<IRyDataItem> FindByCookie(LONG cookie) const noexcept;

    // IRyDataItems: every way to add an item.
    STDMETHOD(Add)(BSTR Name, BSTR ItemID, short IndexNumber, IRyDataItem** ppDataItem) override;
    STDMETHOD(AddDataItem)(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                           RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, IRyDataItem** ppDataItem) override;
    STDMETHOD(AddDataItemEx)(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                             RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, LONG* pCookie) override;
    STDMETHOD(AddDataItemToCollection)(BSTR Name, BSTR pItemID, short index, LONG UpdateRate, short Size,
                                       RYDATATYPE DataType, double Gain, double Offset, LONG* pCookie) override;
    STDMETHOD(Insert)(IRyDataItem* item) override;
    STDMETHOD(Clear)() override;

    // The entry operations of the templates that every add and remove goes through.
    HRESULT AddObject(const VARIANT& key, IUnknown* object) override;
    HRESULT AddInternal(IUnknown* object, const VARIANT& position, const VARIANT& key) override;
    HRESULT AddWithData(const VARIANT& key, IUnknown* object, DWORD value) override;
    HRESULT AddWithDataEx(IUnknown* object, DWORD value) override;
    HRESULT RemoveAt(long position) override;

    // A stored project (the collection, or the data source's older item list)
    // holds at most as many items as the limits of both kinds allow.
    static const LONG kStoredItemLimit;
    LONG LoadCountLimit() override;

private:
    struct Member {
        platform::ComPtr<IRyDataItem> item;
        long entries = 0;
        bool connected = false;
        LONG cookie = 0;
    };

    // Runs one IRyDataItems call that may add items; the items it added are
    // settled when the outermost such call returns, once their ItemID and their
    // data source are set (an add may also take an item out again by itself).
    template <class Call>
    HRESULT Watched(Call&& call) {
        ++m_watchDepth;
        HRESULT hr = call();
        if (--m_watchDepth == 0) SettleAdded();
        return hr;
    }

    void Joined(IUnknown* object) noexcept;
    void Left(IUnknown* object) noexcept;
    void SettleAdded() noexcept;
    // Gives a member whose data source is this one a link bound to it, and
    // takes its kind again.
    void Watch(IUnknown* object) noexcept;
    void GiveOwnLink(IRyDataItem* item, IUnknown* identity) noexcept;
    void Recount(IUnknown* identity) noexcept;
    void Forget(IUnknown* identity) noexcept;
    void ForgetAll() noexcept;
    static bool IsConnected(IRyDataItem* item) noexcept;
    static platform::ComPtr<IUnknown> IdentityOf(IUnknown* object) noexcept;

    ItemCounts m_counts;
    std::shared_ptr<DataSourceAnchor> m_anchor;
    std::unordered_map<IUnknown*, Member> m_members;
    std::unordered_map<LONG, IUnknown*> m_byCookie;  // the members' cookies
    int m_watchDepth = 0;
    std::vector<platform::ComPtr<IUnknown>> m_added;
};

}  // namespace datasource
