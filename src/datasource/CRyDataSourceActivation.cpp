// Batch activation: between BatchActivationStart and the commit, the items' Active
// changes are only recorded; the commit sends them per group in calls of at most
// 1000 items and re-reads the activated ones. The commit's transaction id comes
// from the same counter as the batch commits, and only the latest one can be
// aborted, which cancels the re-reads of that commit and nothing else.
#include "CRyDataSource.h"

#include <vector>

#include "BulkAddArguments.h"
#include "CRyDataSourceItems.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::ComBoundary;
using platform::ComPtr;

namespace {
constexpr const wchar_t* kNotCookies = L"BatchActivate needs a one-dimensional array of data item cookies";
}  // namespace

STDMETHODIMP CRyDataSource::BatchActivationStart() {
    // No nesting: a second start changes nothing.
    m_nActivationDepth = 1;
    return S_OK;
}

STDMETHODIMP CRyDataSource::BatchActivationCommit() { return BatchActivationCommitTransaction(nullptr); }

STDMETHODIMP CRyDataSource::BatchActivationCommitTransaction(UINT* pTransactionID) {
    if (m_nActivationDepth < 1) {
        // No commit: 0 names no transaction.
        if (pTransactionID) *pTransactionID = 0;
        return S_OK;
    }
    m_nActivationDepth = 0;
    DWORD id;
    {
        platform::CriticalSectionLock lock(m_csBatch);
        id = ++m_nTransactionId;
    }
    if (pTransactionID) *pTransactionID = id;
    if (!m_pItems) return S_OK;
    // The re-reads are asynchronous reads: the server may answer them only once
    // its callback under way, queued here, has been served.
    WindowWorkHold hold(*this);
    ComBoundary([&] {
        m_pItems->CommitActivation(id);
        return S_OK;
    });
    return S_OK;
}

STDMETHODIMP CRyDataSource::BatchActivationAbortTransaction(UINT TransactionID) {
    {
        platform::CriticalSectionLock lock(m_csBatch);
        // Only the latest transaction: a batch commit made since has moved the counter on.
        if (TransactionID != m_nTransactionId) return S_FALSE;
    }
    if (!m_pItems) return E_FAIL;
    return m_pItems->AbortActivationTransaction(TransactionID);
}

STDMETHODIMP CRyDataSource::BatchActivate(VARIANT DataItems, RYACTIVETYPE activeType, VARIANT_BOOL* pRetVal) {
    RETURN_HR_IF_NULL(E_POINTER, pRetVal);
    *pRetVal = VARIANT_TRUE;
    RearmRefreshTimer();
    try {
        std::vector<LONG> cookies;
        // The cookies: an array of 32-bit integers, or of VARIANTs that convert to them.
        if (FAILED(ReadLongColumn(DataItems, cookies))) {
            *pRetVal = VARIANT_FALSE;
            return ReportError(kNotCookies, IID_IRyDataSource, E_INVALIDARG);
        }
        // Every cookie is checked before any item changes.
        std::vector<ComPtr<IRyDataItem>> targets;
        targets.reserve(cookies.size());
        for (LONG cookie : cookies) {
            if (cookie == 0) continue;
            ComPtr<IRyDataItem> item;
            const HRESULT hr = ItemOfCookie(cookie, item);
            if (FAILED(hr)) {
                *pRetVal = VARIANT_FALSE;
                return hr;
            }
            targets.push_back(std::move(item));
        }
        // No refresh read is to bring back values of items about to go inactive.
        if (activeType == ACTIVE_FALSE && m_pItems) m_pItems->CancelAsyncRefreshes();
        for (const ComPtr<IRyDataItem>& item : targets) item->put_Active(activeType);
        return S_OK;
    } catch (...) {
        *pRetVal = VARIANT_FALSE;
        return S_FALSE;
    }
}

}  // namespace datasource
