/*
 * Builds and changes the item collection by two routes. Add goes through CreateNewItem, which
 * names the item and stores it before its data source and ItemID are set, so a later failure has
 * to take it out again. Insert goes through InsertChecked, which tests maker, name and limits
 * first, stores a ready item with AddExistingItem and then creates it in the server unless an
 * update is open. Both routes store through AddObject under the item's name and mark the
 * collection modified. Undoing looks the item up by object, not by name, because keys may repeat.
 */
#include "CRyDataItems.h"

#include "DataItemFactory.h"
#include "DataItemsFactory.h"
#include "opc/TransactionIds.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace dataitems {

using platform::Bstr;
using platform::ComBoundary;
using platform::ComPtr;
using platform::Variant;

namespace {

constexpr const wchar_t* kNoName = L"Item must have name property set";
constexpr const wchar_t* kConnectedLimit =
    L"Failed to set ItemID! '\n' You have reached the max number of connected DataItems ";
constexpr const wchar_t* kUnconnectedLimit =
    L"Failed to set ItemID! '\n' You have reached the max number of unconnected DataItems ";
// Filled with the upper-cased name, so inserting a second "Pump" reports PUMP.
constexpr const wchar_t* kNameTaken = L"A item with name %ls already exists";
constexpr const wchar_t* kNotCreated = L"Couldn't create DataItem in OPC server";
constexpr const wchar_t* kNotInserted = L"Couldn't insert item";
constexpr const wchar_t* kForeignItem = L"Only data items of RyDataSource can be put into RyDataItems";

// The name test upper-cases the letters a-z only.
std::wstring UpperCased(const Bstr& name) {
    std::wstring upper = name.str();
    for (wchar_t& c : upper) {
        // Characters outside a-z pass through unchanged: "Valve_2ä" becomes "VALVE_2ä".
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return upper;
}

Variant KeyOf(const Bstr& name) {
    Variant key(name.c_str());
    return key;
}

}  // namespace

CRyDataItems::CRyDataItems() {
    m_bstrCountKey = Bstr(L"NoOfDataItems");
    m_bstrItemPrefix = Bstr(L"DataItem");
    // Keys may repeat; Insert makes its own name test.
    m_bUniqueKeys = 0;
}

HRESULT CRyDataItems::ReportItemError(const wchar_t* text, HRESULT hr) noexcept {
    return platform::ReportError(kProgId, text, GUID_NULL, hr);
}

// Gives null both for a null item and for one that lacks the member interface, so callers test a
// single result to refuse foreign items.
ComPtr<IRyDataItemMember> CRyDataItems::OwnItem(IRyDataItem* item) noexcept {
    ComPtr<IRyDataItemMember> member;
    if (item && FAILED(item->QueryInterface(IID_IRyDataItemMember, member.put_void()))) member.reset();
    return member;
}

// Searches by object identity: CreateNewItem accepts a name that is already taken, so a lookup by
// key could hit a different item. An item that is not in the collection is left alone.
void CRyDataItems::Discard(IRyDataItem* item) noexcept {
    long position = 0;
    if (IndexOfObject(item, &position) == S_OK) DeleteEntries({DetachEntry(EntryAt(position))});
}

// ---- creating and adding --------------------------------------------------------------

STDMETHODIMP CRyDataItems::Add(BSTR Name, BSTR ItemID, short IndexNumber, IRyDataItem** ppDataItem) {
    RETURN_HR_IF_NULL(E_POINTER, ppDataItem);
    *ppDataItem = nullptr;
    return ComBoundary([&] {
        Bstr itemId = Bstr::copy_of(ItemID);
        // The driver's parser is asked only for an index above 0. With 0, a negative index, no
        // owner or any result other than S_OK, the ItemID is used as the caller gave it.
        if (IndexNumber > 0 && m_pOwner) {
            Bstr parsed;
            if (m_pOwner->ParseAddress(ItemID, static_cast<WORD>(IndexNumber), parsed.put()) == S_OK)
                itemId = std::move(parsed);
        }
        ComPtr<IRyDataItem> item;
        // From here on the item is already a member of the collection, so each later failure must
        // pass through Discard.
        RETURN_IF_FAILED(CreateNewItem(Name, item.put()));
        ComPtr<IRyDataSource> dataSource = OwnerDataSource();
        HRESULT hr = item->put_RYDataSource(dataSource.get());
        if (SUCCEEDED(hr)) hr = item->put_ItemID(itemId.get());
        // A refused item (over the limit, unknown to the server) is not kept: the
        // caller gets the failure and no item it did not ask for stays behind.
        if (FAILED(hr)) {
            Discard(item.get());
            return hr;
        }
        *ppDataItem = item.detach();
        // Hands on the code of put_ItemID, so a success code other than S_OK reaches the caller
        // too.
        return hr;
    });
}

HRESULT CRyDataItems::CreateNewItem(BSTR name, IRyDataItem** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    return ComBoundary([&] {
        ComPtr<IRyDataItem> item;
        RETURN_IF_FAILED(CreateRyDataItem(nullptr, IID_IRyDataItem, item.put_void()));
        Bstr itemName = Bstr::copy_of(name);
        // A null or empty name is replaced by a generated one. The name is put on the item before
        // AddObject, so that the key and the item's own name agree.
        if (itemName.empty()) RETURN_IF_FAILED(MakeUniqueName(itemName.put(), L"DataItem"));
        RETURN_IF_FAILED(item->put_Name(itemName.get()));
        // An explicit name that is taken already is not refused here.
        RETURN_IF_FAILED(AddObject(KeyOf(itemName), item.get()));
        ItemAddedHook(item.get());
        SetModified();
        *out = item.detach();
        return S_OK;
    });
}

// Applies neither the item limits nor the name test; InsertChecked has to make those before it
// calls this.
HRESULT CRyDataItems::AddExistingItem(IRyDataItem* item) {
    RETURN_HR_IF_NULL(E_POINTER, item);
    if (!OwnItem(item)) return ReportItemError(kForeignItem, E_INVALIDARG);
    return ComBoundary([&] {
        Bstr name;
        RETURN_IF_FAILED(item->get_Name(name.put()));
        RETURN_IF_FAILED(AddObject(KeyOf(name), item));
        ItemAddedHook(item);
        SetModified();
        return S_OK;
    });
}

STDMETHODIMP CRyDataItems::Insert(IRyDataItem* item) {
    RETURN_HR_IF_NULL(E_POINTER, item);
    HRESULT hr = E_FAIL;
    // Exceptions must not leave a COM method. One thrown during the checks, for instance by a
    // string allocation, becomes a reported E_FAIL.
    try {
        hr = InsertChecked(item);
    } catch (...) {
        return ReportItemError(kNotInserted, E_FAIL);
    }
    return hr;
}

// The tests come before AddExistingItem, so a refused item leaves the collection as it was.
HRESULT CRyDataItems::InsertChecked(IRyDataItem* item) {
    ComPtr<IRyDataItemMember> member = OwnItem(item);
    if (!member) return ReportItemError(kForeignItem, E_INVALIDARG);

    Bstr name, itemId;
    item->get_Name(name.put());
    item->get_ItemID(itemId.put());
    const std::wstring upperName = UpperCased(name);
    if (upperName.empty()) return ReportItemError(kNoName, E_INVALIDARG);

    BOOL checkLimits = TRUE;
    // If the item cannot tell whether it wants the checks, they are applied.
    if (FAILED(member->GetCheckLimits(&checkLimits))) checkLimits = TRUE;
    if (checkLimits) RETURN_IF_FAILED(CheckItemLimit(!itemId.empty()));
    // The item's flag switches off the name test as well as the limits. SetLoading differs: it
    // lifts the limits only, and a duplicate name is still refused during a load.
    if (checkLimits) {
        Bstr upper(upperName);
        LONG position = 0;
        if (NameExists(upper.get(), &position) == S_OK)
            return platform::ReportErrorFormat(kProgId, GUID_NULL, E_INVALIDARG, kNameTaken, upperName.c_str());
    }

    HRESULT hr = AddExistingItem(item);
    if (FAILED(hr)) return ReportItemError(kNotInserted, hr);

    // Inside an update the caller creates the items in the server later, all at once.
    if (m_nLockCount == 0 && FAILED(item->CreateItem())) {
        LONG position = 0;
        // The item was stored before the server refused it, so it is taken out by the position
        // just looked up. The name would not do as an index, since an item with checks off may
        // share it with another.
        if (IndexOfObject(item, &position) == S_OK) Remove(Variant(position));
        return ReportItemError(kNotCreated, E_FAIL);
    }
    return S_OK;
}

HRESULT CRyDataItems::CheckItemLimit(bool connected) {
    // The counts are kept by the owner, so without one there is nothing to test against.
    if (!m_pOwner || m_bLoading) return S_OK;
    // Reported with no code of their own: the caller sees DISP_E_EXCEPTION.
    if (connected && !m_pOwner->CanAddConnectedItem()) return ReportItemError(kConnectedLimit, S_OK);
    if (!connected && !m_pOwner->CanAddUnconnectedItem()) return ReportItemError(kUnconnectedLimit, S_OK);
    return S_OK;
}

// ---- finding and removing --------------------------------------------------------------

STDMETHODIMP CRyDataItems::NameExists(BSTR Name, LONG* position) {
    RETURN_HR_IF_NULL(E_POINTER, position);
    *position = 0;
    // The lookup's own result is not needed: position was preset to 0, and only a value of 1 or
    // more counts as found. A missing name therefore gives S_FALSE, which is a success code;
    // callers must compare with S_OK and not use SUCCEEDED.
    IndexFromKey(Name, position);
    return *position >= 1 ? S_OK : S_FALSE;
}

STDMETHODIMP CRyDataItems::Remove(VARIANT index) {
    // Marked also when nothing is removed.
    SetModified();
    return RemoveObject(index);
}

// A failed lookup and the result of DestroyItem are both dropped, so OnBeforeRemove does not
// report a failure because the server side could not be cleared.
HRESULT CRyDataItems::DestroyItemAt(const VARIANT& index) {
    return ComBoundary([&] {
        ComPtr<IRyDataItem> item;
        if (SUCCEEDED(get_Item(index, item.put())) && item) item->DestroyItem();
        return S_OK;
    });
}

HRESULT CRyDataItems::GetObjectName(IUnknown* object, BSTR* out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    RETURN_HR_IF_NULL(E_POINTER, object);
    // Items are not dispatchable by themselves: their name is read through their
    // own interface.
    ComPtr<IRyDataItem> item;
    if (SUCCEEDED(object->QueryInterface(IID_IRyDataItem, item.put_void())) && item) {
        return ComBoundary([&] {
            Bstr name;
            // On success the caller gets a real string: a null name is turned into an empty one
            // before it is handed over, and the caller then owns it.
            RETURN_IF_FAILED(item->get_Name(name.put()));
            if (name.is_null()) name = Bstr(L"");
            *out = name.detach();
            return S_OK;
        });
    }
    return CRyDataItemsBase::GetObjectName(object, out);
}

// ---- the rest of IRyDataItems ----------------------------------------------------------

// The collection's data source is fixed by its owner.
STDMETHODIMP CRyDataItems::put_RYDataSource(IRyDataSource*) { return E_NOTIMPL; }

DWORD CRyDataItems::NextTransactionId() noexcept {
    // Batch and refresh calls share this counter, so it is read and advanced under the lock to
    // keep two threads from drawing the same id.
    platform::CriticalSectionLock lock(m_csTransactions);
    return opc::TakeCollectionTransactionId(m_dwNextTransactionId);
}

HRESULT CreateRyDataItems(IUnknown* outer, REFIID iid, void** out) noexcept {
    return platform::CreateComInstance<CRyDataItems>(outer, iid, out);
}

}  // namespace dataitems
