// The collection's adds with item properties: one item bound to the server at
// once (AddDataItem, AddDataItemEx), one item configured and left unbound for a
// bulk add (AddDataItemToCollection), the driver's say in the ItemID, and what
// the bulk add of a data source asks of the collection afterwards.
#include "CRyDataItems.h"

#include "BatchPasses.h"
#include "platform/AllocationFault.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace dataitems {

using platform::Bstr;
using platform::ComBoundary;
using platform::ComPtr;
using platform::Variant;

// ---- the driver's say in an ItemID --------------------------------------------------------

void CRyDataItems::ValidateItemID(BSTR* itemID) noexcept {
    if (!itemID) return;
    ComPtr<IRyDataSource> dataSource = OwnerDataSource();
    if (!dataSource) return;
    Bstr valid;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // A data source without a driver leaves the ItemID as it is.
    if (dataSource->ValidateIO(*itemID, valid.put(), &ok) != S_OK || ok == VARIANT_FALSE || valid.is_null()) return;
    SysFreeString(*itemID);
    *itemID = valid.detach();
}

Bstr CRyDataItems::ResolveIndexedItemID(BSTR itemID, short index, bool* parsed) {
    if (parsed) *parsed = false;
    if (m_pOwner && index > 0) {
        Bstr text;
        if (m_pOwner->ParseAddress(itemID, static_cast<WORD>(index), text.put()) == S_OK) {
            if (parsed) *parsed = true;
            return text;
        }
    }
    return Bstr::copy_of(itemID);
}

// ---- one item, bound at once -----------------------------------------------------------------

HRESULT CRyDataItems::AddItemChecked(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                                     RYDATATYPE DataType, const VARIANT& Gain, const VARIANT& Offset,
                                     ComPtr<IRyDataItem>& item, bool& itemIdPut) {
    itemIdPut = false;
    // The caller sees the driver's form of its ItemID; the item gets it with the index applied.
    ValidateItemID(pItemID);
    const Bstr resolved = ResolveIndexedItemID(*pItemID, IndexNumber);
    RETURN_IF_FAILED(CreateNewItem(Name, item.put()));
    ComPtr<IRyDataSource> dataSource = OwnerDataSource();
    // A refused setting keeps the item in the collection, configured up to there.
    RETURN_IF_FAILED(item->put_RYDataSource(dataSource.get()));
    RETURN_IF_FAILED(item->put_UpdateRate(UpdateRate));
    RETURN_IF_FAILED(item->put_Size(Size));
    RETURN_IF_FAILED(item->put_DataType(DataType));
    RETURN_IF_FAILED(item->put_Gain(Gain));
    RETURN_IF_FAILED(item->put_Offset(Offset));
    itemIdPut = true;
    return item->put_ItemID(resolved.get());
}

STDMETHODIMP CRyDataItems::AddDataItem(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                                       RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, IRyDataItem** ppDataItem) {
    RETURN_HR_IF(E_POINTER, !pItemID || !ppDataItem);
    *ppDataItem = nullptr;
    return ComBoundary([&] {
        ComPtr<IRyDataItem> item;
        bool itemIdPut = false;
        const HRESULT hr =
            AddItemChecked(Name, pItemID, IndexNumber, UpdateRate, Size, DataType, Gain, Offset, item, itemIdPut);
        // A failed add hands out no reference: the item it left stays in the collection.
        RETURN_IF_FAILED(hr);
        *ppDataItem = item.detach();
        return S_OK;
    });
}

STDMETHODIMP CRyDataItems::AddDataItemEx(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                                         RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, LONG* pCookie) {
    RETURN_HR_IF(E_POINTER, !pItemID || !pCookie);
    return ComBoundary([&] {
        ComPtr<IRyDataItem> item;
        bool itemIdPut = false;
        const HRESULT hr =
            AddItemChecked(Name, pItemID, IndexNumber, UpdateRate, Size, DataType, Gain, Offset, item, itemIdPut);
        // Also when the item refused its ItemID: it stays in the collection, and
        // its cookie lets the host remove it.
        if (itemIdPut) item->get_Cookie(pCookie);
        return hr;
    });
}

// ---- one item, configured for a bulk add ---------------------------------------------------

STDMETHODIMP CRyDataItems::AddDataItemToCollection(BSTR Name, BSTR pItemID, short index, LONG UpdateRate,
                                                   short Size, RYDATATYPE DataType, double Gain, double Offset,
                                                   LONG* pCookie) {
    RETURN_HR_IF_NULL(E_POINTER, pCookie);
    *pCookie = 0;
    return ComBoundary([&] {
        // Counted like every other add, though it binds nothing yet.
        RETURN_IF_FAILED(CheckItemLimit(pItemID && SysStringLen(pItemID) > 0));
        platform::AllocationPoint();
        ComPtr<IRyDataItem> item;
        RETURN_IF_FAILED(CreateNewItem(Name, item.put()));
        ComPtr<IRyDataSource> dataSource = OwnerDataSource();
        LONG cookie = 0;
        const HRESULT hr =
            item->SetProperties(dataSource.get(), pItemID, index, UpdateRate, Size, DataType, Gain, Offset, &cookie);
        if (FAILED(hr)) {
            long position = 0;
            if (IndexOfObject(item.get(), &position) == S_OK) Remove(Variant(position));
            return hr;
        }
        *pCookie = cookie;
        return S_OK;
    });
}

// ---- after a bulk add ------------------------------------------------------------------------

void CRyDataItems::RemoveAdded(ComPtr<IRyDataItem>& item) noexcept {
    // The position comes from the collection's index of identities, not a walk;
    // the removal takes the item out of the server too.
    long position = 0;
    if (IndexOfObject(item.get(), &position) == S_OK) Remove(Variant(position));
    item.reset();
}

void CRyDataItems::RemoveItemsAgain(std::vector<ComPtr<IRyDataItem>>& items) noexcept {
    for (ComPtr<IRyDataItem>& item : items)
        if (item) RemoveAdded(item);
}

void CRyDataItems::RemoveItemsOutsideServer(std::vector<ComPtr<IRyDataItem>>& items) {
    opc::CRyOPCServer* server = nullptr;
    if (ComPtr<IRyDataSourceServer> dataSource = OwnerServer()) {
        if (FAILED(dataSource->GetOPCServer(&server))) server = nullptr;
    }
    for (ComPtr<IRyDataItem>& item : items) {
        if (!item) continue;
        ComPtr<IRyDataItemBatch> batch;
        BatchPassState state;
        if (SUCCEEDED(item->QueryInterface(IID_IRyDataItemBatch, batch.put_void())) && batch &&
            SUCCEEDED(batch->GetPassState(server, &state, nullptr)) && state.serverHandle != 0)
            continue;
        RemoveAdded(item);
    }
}

}  // namespace dataitems
