// The data source in the host's property bag: its property map (Configuration,
// ServerNode, ServerName, Name, in that order, so the name that connects comes
// last), "NextDispId" and "ItemIdPrefix", and the items of the older layout
// ("Count", then "DataItem0", "DataItem1", ...), which are only read. The items of
// the current layout are the collection's, stored under "##CollectionName" by the
// child hooks. Loading activates: a loaded data source connects as soon as its
// ServerName is back, and its items join the server once they have loaded.
#include "CRyDataSource.h"

#include <string>

#include "CRyDataSourceItems.h"
#include "dataitems/DataItemFactory.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

constexpr const wchar_t* kNextDispIdKey = L"NextDispId";
constexpr const wchar_t* kItemIdPrefixKey = L"ItemIdPrefix";
constexpr const wchar_t* kLegacyCountKey = L"Count";
constexpr const wchar_t* kLegacyItemPrefix = L"DataItem";

constexpr const wchar_t* kCountNotANumber = L"The stored number of data items is no 32-bit number";
constexpr const wchar_t* kTooManyStoredItems = L"The stored number of data items is more than a data source can hold";
constexpr const wchar_t* kLegacyItemNotLoaded = L"The stored data item could not be loaded";

// Sets the flag for the lifetime of the scope.
class FlagScope {
public:
    explicit FlagScope(BOOL& flag) noexcept : m_flag(flag) { m_flag = TRUE; }
    ~FlagScope() { m_flag = FALSE; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    BOOL& m_flag;
};

void LogError(IErrorLog* log, const std::wstring& name, const wchar_t* text, HRESULT hr) {
    platform::LogBagError(log, name.c_str(), CRyDataSource::kProgId, text, hr);
}

}  // namespace

// ---- load ---------------------------------------------------------------------------------------

HRESULT CRyDataSource::IPersistPropertyBag_Load(IPropertyBag* bag, IErrorLog* log,
                                                const designer::PropertyMapEntry* map) {
    // Item limits off and no driver start while the data source loads.
    FlagScope loading(m_bLoading);
    RETURN_HR_IF_NULL(E_POINTER, bag);
    // The map's puts connect; what was just loaded needs no save.
    RETURN_IF_FAILED(ControlBase::IPersistPropertyBag_Load(bag, log, map));

    bool legacyItems = false;
    const HRESULT legacy = LoadLegacyItems(bag, log, legacyItems);

    // Not stored: a loaded data source is always active.
    put_Active(VARIANT_TRUE);

    Variant next(static_cast<long>(m_nNextDispId));
    HRESULT hr = bag->Read(kNextDispIdKey, &next, log);
    if (SUCCEEDED(hr)) {
        Variant number;
        if (SUCCEEDED(next.change_type_to(number, VT_I4))) m_nNextDispId = number.lVal;
    }

    Variant prefix;
    if (SUCCEEDED(bag->Read(kItemIdPrefixKey, &prefix, log))) {
        Variant text;
        if (SUCCEEDED(prefix.change_type_to(text, VT_BSTR)))
            m_bstrItemIdPrefix = text.bstrVal ? Bstr::copy_of(text.bstrVal) : Bstr(L"");
    }

    if (SUCCEEDED(hr)) m_bRequiresSave = FALSE;
    // Items of the older layout are to be saved in the current one.
    if (legacyItems) m_bRequiresSave = TRUE;
    // A stored item count that could not be loaded is not a success.
    if (SUCCEEDED(hr) && FAILED(legacy)) hr = legacy;
    return hr;
}

HRESULT CRyDataSource::LoadLegacyItems(IPropertyBag* bag, IErrorLog* log, bool& loaded) {
    loaded = false;
    Variant stored(0L);
    // Only a bag of the older layout gives a count. A bag answers a key it lacks
    // with a failure of its own choosing (E_INVALIDARG as a rule, E_FAIL from some
    // hosts), so any failed read means the current layout; a bag that holds a count
    // it cannot read has told the log.
    if (FAILED(bag->Read(kLegacyCountKey, &stored, log))) return S_OK;
    Variant number;
    const HRESULT converted = stored.change_type_to(number, VT_I4);
    if (FAILED(converted)) {
        LogError(log, kLegacyCountKey, kCountNotANumber, converted);
        return ReportError(kCountNotANumber, IID_IPersistPropertyBag, converted);
    }
    const LONG count = number.lVal < 0 ? 0 : number.lVal;
    // Refused before any item is made: the count comes from a stored project.
    if (count > CRyDataSourceItems::kStoredItemLimit) {
        LogError(log, kLegacyCountKey, kTooManyStoredItems, E_INVALIDARG);
        return ReportError(kTooManyStoredItems, IID_IPersistPropertyBag, E_INVALIDARG);
    }
    if (!m_pItems) return S_OK;

    m_spDataItems->BeginUpdate();
    m_pItems->SetLoading(true);
    for (LONG i = 0; i < count; ++i) {
        const std::wstring name = kLegacyItemPrefix + std::to_wstring(i);
        ComPtr<IRyDataItem> item;
        if (FAILED(dataitems::CreateRyDataItem(nullptr, IID_IRyDataItem, item.put_void())) || !item) continue;
        // The bag fills the item it is given; whatever else it hands back is not ours.
        Variant holder;
        holder.vt = VT_DISPATCH;
        holder.pdispVal = item.get();
        item->AddRef();
        HRESULT hr = bag->Read(name.c_str(), &holder, log);
        holder.clear();
        // The item joins this data source as an added one does; the server gets
        // it with the others once the load is over.
        ComPtr<IRyDataSource> self;
        if (SUCCEEDED(hr)) hr = CreateLink(self.put());
        if (SUCCEEDED(hr)) hr = item->put_RYDataSource(self.get());
        if (SUCCEEDED(hr)) hr = m_spDataItems->Insert(item.get());
        if (FAILED(hr)) {
            LogError(log, name, kLegacyItemNotLoaded, hr);
            continue;
        }
        loaded = true;
    }
    m_pItems->SetLoading(false);
    m_spDataItems->EndUpdate();
    return S_OK;
}

// Runs after the items have loaded (the first load hook loads them): they join
// the server now, as the items of a connection do, unless the data source is still
// to be initialised in run mode: Initialize does that once it has checked the item
// limits.
HRESULT CRyDataSource::LoadHook2(IPropertyBag*, IErrorLog*) {
    if (IsUserMode() && !g_DataSources.Contains(this)) return S_OK;
    BindItems();
    return S_OK;
}

// ---- save ---------------------------------------------------------------------------------------

HRESULT CRyDataSource::IPersistPropertyBag_Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll,
                                                const designer::PropertyMapEntry* map) {
    RETURN_HR_IF_NULL(E_POINTER, bag);
    RETURN_IF_FAILED(ControlBase::IPersistPropertyBag_Save(bag, FALSE, saveAll, map));
    Variant next(static_cast<long>(m_nNextDispId));
    bag->Write(kNextDispIdKey, &next);
    // All of the prefix, as the host set it; none is written as "".
    Variant prefix = m_bstrItemIdPrefix.is_null() ? Variant(L"") : Variant(m_bstrItemIdPrefix);
    const HRESULT hr = bag->Write(kItemIdPrefixKey, &prefix);
    if (SUCCEEDED(hr) && clearDirty) m_bRequiresSave = FALSE;
    return hr;
}

}  // namespace datasource
