// The data source in the process-wide list and the item limits per kind over all
// listed data sources: Initialize, the counts and the checks the collection asks.
#include "CRyDataSource.h"

#include <algorithm>

#include "CRyDataSourceItems.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::ComBoundary;
using platform::ComPtr;

namespace {

constexpr const wchar_t* kTooManyInternalVariables = L"Too many Internal variables !\n Closing program";
constexpr const wchar_t* kTooManyDataItems = L"Too many DatatItems !\n Closing program";
constexpr const wchar_t* kLimitCaption = L"Error";
// What the caller of Initialize learns when the program is not closed.
constexpr const wchar_t* kInternalVariablesNotCreated = L"Too many Internal variables !";
constexpr const wchar_t* kDataItemsNotCreated = L"Too many DatatItems !";

}  // namespace

bool CRyDataSource::IsUserMode() noexcept {
    BOOL userMode = FALSE;
    return SUCCEEDED(GetAmbientUserMode(userMode)) && userMode;
}

LONG CRyDataSource::CountDataItems(BOOL connected) const noexcept {
    const ItemCounts totals = g_DataSources.Totals();
    return connected ? totals.connected : totals.internal;
}

BOOL CRyDataSource::CanAddConnectedItem() noexcept {
    if (m_bLoading || !IsUserMode()) return TRUE;
    return CountConnectedItems() < m_nMaxDataItems;
}

BOOL CRyDataSource::CanAddUnconnectedItem() noexcept {
    if (m_bLoading || !IsUserMode()) return TRUE;
    return CountUnconnectedItems() < m_nMaxDataItems;
}

STDMETHODIMP CRyDataSource::Initialize() {
    return ComBoundary([&] {
        if (m_pItems) g_DataSources.Add(this, &m_pItems->Counts());
        // Design mode, or a host that does not say: no limits and nothing to create.
        if (!IsUserMode()) return S_OK;

        const ItemCounts totals = g_DataSources.Totals();
        const wchar_t* text = nullptr;
        const wchar_t* notCreated = nullptr;
        if (totals.internal > m_nMaxDataItems) {
            text = kTooManyInternalVariables;
            notCreated = kInternalVariablesNotCreated;
        } else if (totals.connected > m_nMaxDataItems) {
            text = kTooManyDataItems;
            notCreated = kDataItemsNotCreated;
        }
        if (!text) {
            if (m_pDataItems) m_spDataItems->CreateItems();
            return S_OK;
        }

        MessageBox(text, kLimitCaption, MB_OK);
        ComPtr<IIDEApplication> application;
        if (SUCCEEDED(GetIDEApplication(application.put())) && application) {
            // The host closes the program: no item is created in the server.
            application->CloseProgram();
            return S_OK;
        }
        // Nobody closes the program: the items beyond the limits are not created,
        // and the host learns that it has not got them all.
        CreateItemsWithinLimits(totals);
        return ReportError(notCreated, IID_IRYObject, E_FAIL);
    });
}

void CRyDataSource::CreateItemsWithinLimits(const ItemCounts& totals) noexcept {
    if (!m_pDataItems) return;
    const ItemCounts own = g_DataSources.Read(m_pItems->Counts());
    // The data sources initialised before this one keep what they have.
    const long othersConnected = totals.connected - own.connected;
    const long allowed = std::max(0L, static_cast<long>(m_nMaxDataItems) - othersConnected);
    if (own.connected <= allowed) {
        // Only the internal variables are too many, and they have nothing in the server.
        m_spDataItems->CreateItems();
        return;
    }
    ComBoundary([&] {
        long count = 0;
        RETURN_IF_FAILED(m_spDataItems->get_Count(&count));
        long created = 0;
        for (long position = 1; position <= count && created < allowed; ++position) {
            ComPtr<IRyDataItem> item;
            if (FAILED(m_spDataItems->get_Item(platform::Variant(position), item.put())) || !item) continue;
            platform::Bstr itemId;
            if (FAILED(item->get_ItemID(itemId.put())) || itemId.empty()) continue;
            item->CreateItem();
            ++created;
        }
        return S_OK;
    });
}

}  // namespace datasource
