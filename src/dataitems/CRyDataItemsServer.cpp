// The collection's side of the items in the OPC server: the bulk add (one AddItems
// call per update rate), the bulk unbind, and unbinding the items it lets go.
#include <utility>
#include <vector>

#include "CRyDataItems.h"
#include "opc/COPCGroup.h"
#include "opc/CRyOPCServer.h"
#include "platform/AllocationFault.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/SafeArray.h"

namespace dataitems {

using platform::Bstr;
using platform::ComBoundary;
using platform::ComPtr;

ComPtr<IRyDataSource> CRyDataItems::OwnerDataSource() noexcept {
    ComPtr<IRyDataSource> dataSource;
    if (m_pOwner && FAILED(m_pOwner->GetDataSource(dataSource.put()))) dataSource.reset();
    return dataSource;
}

ComPtr<IRyDataSourceServer> CRyDataItems::OwnerServer() noexcept {
    ComPtr<IRyDataSource> dataSource = OwnerDataSource();
    if (!dataSource) return nullptr;
    ComPtr<IRyDataSourceServer> server;
    if (FAILED(dataSource->QueryInterface(IID_IRyDataSourceServer, server.put_void()))) server.reset();
    return server;
}

std::vector<ComPtr<IRyDataItem>> CRyDataItems::Members() {
    // Every entry is held before any member is asked anything, in one walk of the entries.
    std::vector<ComPtr<IUnknown>> objects;
    const std::vector<RYCollections::CollItem*> entries = Entries();
    objects.reserve(entries.size());
    for (const RYCollections::CollItem* entry : entries) objects.emplace_back(entry->Object());
    std::vector<ComPtr<IRyDataItem>> members;
    members.reserve(objects.size());
    for (const ComPtr<IUnknown>& object : objects) {
        ComPtr<IRyDataItem> item;
        if (object && SUCCEEDED(object->QueryInterface(IID_IRyDataItem, item.put_void())) && item)
            members.push_back(std::move(item));
    }
    return members;
}

HRESULT CRyDataItems::GroupItemByUpdateRate(UpdateRateMap& map, IRyDataItem* item) {
    RETURN_HR_IF_NULL(E_POINTER, item);
    ComPtr<IRyDataItemBinding> binding;
    if (FAILED(item->QueryInterface(IID_IRyDataItemBinding, binding.put_void())) || !binding) return S_OK;
    LONG rate = 0;
    BOOL connected = FALSE;
    RETURN_IF_FAILED(binding->GetBulkAddKey(&rate, &connected));
    // An internal variable names nothing in the server.
    if (!connected) return S_OK;
    map[rate].push_back(std::move(binding));
    return S_OK;
}

void CRyDataItems::AddItemsOfRate(IRyDataSourceServer* dataSource, BSTR prefix, LONG rate,
                                  const std::vector<ComPtr<IRyDataItemBinding>>& items) {
    // Asked again for every rate: the calls for the previous one may have let the
    // data source's thread disconnect.
    opc::CRyOPCServer* server = nullptr;
    if (FAILED(dataSource->GetOPCServer(&server)) || !server) return;
    opc::COPCGroup* group = server->GetGroup(static_cast<DWORD>(rate));
    if (!group) return;

    // Everything that needs memory first: once an item points at the group, its
    // add goes through to the end.
    platform::AllocationPoint();
    const size_t capacity = items.size();
    std::vector<BulkAddEntry> entries(capacity);
    std::vector<IRyDataItemBinding*> added(capacity, nullptr);
    platform::SafeArray itemIds = platform::SafeArray::create_vector(VT_BSTR, static_cast<ULONG>(capacity));
    std::vector<IOpcItem*> opcItems(capacity);
    std::vector<OPCHANDLE> clientHandles(capacity), serverHandles(capacity, 0);
    std::vector<VARTYPE> types(capacity);
    std::vector<SHORT> sizes(capacity);
    std::vector<BOOL> actives(capacity);
    std::vector<HRESULT> errors(capacity, E_FAIL);

    DWORD count = 0;
    for (const ComPtr<IRyDataItemBinding>& item : items) {
        if (FAILED(item->BeginBulkAdd(group, prefix, &entries[count]))) continue;
        added[count++] = item.get();
    }
    if (count == 0) return;
    HRESULT hr = S_OK;
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        LONG index = static_cast<LONG>(i);
        hr = SafeArrayPutElement(itemIds.get(), &index, entries[i].itemId.get());
        opcItems[i] = entries[i].item.get();
        clientHandles[i] = entries[i].clientHandle;
        types[i] = entries[i].type;
        sizes[i] = entries[i].size;
        actives[i] = entries[i].active;
    }
    if (SUCCEEDED(hr))
        hr = group->AddItems(opcItems.data(), itemIds.get(), count, clientHandles.data(), types.data(),
                             serverHandles.data(), sizes.data(), actives.data(), errors.data());
    for (DWORD i = 0; i < count; ++i) added[i]->EndBulkAdd(group, hr, errors[i], serverHandles[i], types[i]);
}

HRESULT CRyDataItems::CreateItemsInServer() {
    return ComBoundary([&] { return CreateItemsInServer(Members()); });
}

HRESULT CRyDataItems::CreateItemsInServer(const std::vector<ComPtr<IRyDataItem>>& items) {
    return ComBoundary([&] {
        UpdateRateMap byRate;
        for (const ComPtr<IRyDataItem>& item : items)
            if (item) GroupItemByUpdateRate(byRate, item.get());
        ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
        if (!dataSource) return S_OK;
        Bstr prefix;
        if (FAILED(dataSource->GetItemIdPrefix(prefix.put()))) prefix = Bstr();
        for (const auto& rate : byRate) {
            if (rate.second.empty()) continue;
            AddItemsOfRate(dataSource.get(), prefix.get(), rate.first, rate.second);
        }
        return S_OK;
    });
}

STDMETHODIMP CRyDataItems::CreateItems() {
    // Whatever the server made of each rate's call, the items show it themselves.
    CreateItemsInServer();
    return S_OK;
}

STDMETHODIMP CRyDataItems::DestroyItems() {
    // The groups that took the outstanding reads go with the connection.
    ForgetOutstandingReads();
    ComBoundary([&] {
        ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
        BOOL accessible = FALSE;
        if (dataSource && FAILED(dataSource->IsControllerAccessible(&accessible))) accessible = FALSE;
        for (const ComPtr<IRyDataItem>& item : Members()) {
            // A server that does not answer is not called: the items only let go.
            if (!accessible) {
                ComPtr<IRyDataItemBinding> binding;
                if (SUCCEEDED(item->QueryInterface(IID_IRyDataItemBinding, binding.put_void())) && binding)
                    binding->ForgetBinding();
            }
            item->DestroyItem();
        }
        return S_OK;
    });
    return S_OK;
}

HRESULT CRyDataItems::DeferBinding(IUnknown* item) {
    RETURN_HR_IF_NULL(E_POINTER, item);
    if (LockCount() <= 0) return S_FALSE;
    return ComBoundary([&] {
        ComPtr<IRyDataItem> dataItem;
        RETURN_IF_FAILED(item->QueryInterface(IID_IRyDataItem, dataItem.put_void()));
        m_deferredBindings.push_back(std::move(dataItem));
        return S_OK;
    });
}

void CRyDataItems::BindDeferredItems() {
    std::vector<ComPtr<IRyDataItem>> waiting;
    waiting.swap(m_deferredBindings);
    std::vector<ComPtr<IRyDataItem>> due;
    ComBoundary([&] {
        due.reserve(waiting.size());
        for (const ComPtr<IRyDataItem>& item : waiting) {
            ComPtr<IRyDataItemBinding> binding;
            if (SUCCEEDED(item->QueryInterface(IID_IRyDataItemBinding, binding.put_void())) && binding &&
                binding->TakeDeferredBinding())
                due.push_back(item);
        }
        return S_OK;
    });
    // An item the server refuses shows it itself (bad, configuration error).
    if (!due.empty()) CreateItemsInServer(due);
}

STDMETHODIMP CRyDataItems::EndUpdate() {
    const HRESULT hr = CRyDataItemsBase::EndUpdate();
    if (LockCount() <= 0 && !m_deferredBindings.empty()) BindDeferredItems();
    return hr;
}

STDMETHODIMP CRyDataItems::Clear() {
    // The items leave the server before the collection lets go of them: an item
    // still in the server would go on receiving values that nobody sees.
    ComBoundary([&] {
        for (const ComPtr<IRyDataItem>& item : Members()) item->DestroyItem();
        return S_OK;
    });
    return CRyDataItemsBase::Clear();
}

}  // namespace dataitems
