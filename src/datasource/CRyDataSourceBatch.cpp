// The data source's batches: opening and closing them (nestable), cancelling,
// the end of an asynchronous commit reported through the hidden window, and the
// timer's refresh of uncertain items.
#include "CRyDataSource.h"

#include "CRyDataSourceItems.h"
#include "opc/TransactionIds.h"
#include "platform/HResult.h"

namespace datasource {

namespace {

constexpr const wchar_t* kNotInBatchMode = L"Not in batch mode";
constexpr const wchar_t* kNestedCancel = L"More than one BatchStart has been called. Cancel is not allowed.";

}  // namespace

STDMETHODIMP CRyDataSource::BatchStart() {
    platform::CriticalSectionLock lock(m_csBatch);
    ++m_nBatchDepth;
    return S_OK;
}

HRESULT CRyDataSource::CloseBatch(bool asynchronous) noexcept {
    bool outermost;
    {
        platform::CriticalSectionLock lock(m_csBatch);
        if (m_nBatchDepth < 1) return ReportError(kNotInBatchMode, IID_IRyDataSource, E_FAIL);
        --m_nBatchDepth;
        ++m_nTransactionId;
        outermost = m_nBatchDepth == 0;
    }
    if (!outermost) return S_OK;
    if (!m_pItems) return E_FAIL;
    bool ended = false;
    HRESULT hr;
    {
        // A host's event handler commits too: the server may answer a call only
        // once its callback under way, queued here, has been served.
        WindowWorkHold hold(*this);
        hr = platform::ComBoundary([&] { return m_pItems->CommitBatch(asynchronous, &ended); });
    }
    // An asynchronous commit that sent nothing (or whose calls all completed at
    // once) still reports its end, like every other.
    if (asynchronous && ended) BatchCommitsEnded(1);
    return hr;
}

STDMETHODIMP CRyDataSource::BatchCommit() { return CloseBatch(false); }

STDMETHODIMP CRyDataSource::BatchCommitAsync() { return CloseBatch(true); }

STDMETHODIMP CRyDataSource::BatchCancel() {
    {
        platform::CriticalSectionLock lock(m_csBatch);
        if (m_nBatchDepth < 1) return ReportError(kNotInBatchMode, IID_IRyDataSource, E_FAIL);
        if (m_nBatchDepth > 1) return ReportError(kNestedCancel, IID_IRyDataSource, E_FAIL);
    }
    // Earlier asynchronous commits still outstanding end here: each reports its end once.
    const int ended = m_pItems ? m_pItems->CancelBatch() : 0;
    BatchCommitsEnded(ended);
    platform::CriticalSectionLock lock(m_csBatch);
    m_nBatchDepth = 0;
    return S_OK;
}

// ---- completions -------------------------------------------------------------------------------

bool CRyDataSource::ServerHost::OnTransactionComplete(DWORD transactionId) noexcept {
    // An item's own write is no transaction of the collection.
    if (opc::IsItemWriteTransaction(transactionId) || !m_dataSource.m_pItems) return false;
    const int ended = m_dataSource.m_pItems->Transactions().Complete(transactionId);
    if (ended == 0) return false;
    m_dataSource.m_nBatchCompletions += ended;
    return true;
}

void CRyDataSource::BatchCommitsEnded(int count) noexcept {
    if (count <= 0) return;
    m_nBatchCompletions += count;
    if (m_hMessageWnd) PostMessageW(m_hMessageWnd, WM_OPCBATCHCOMPLETE, 0, 0);
}

LRESULT CRyDataSource::OnBatchCommitAsyncComplete() {
    // Held: the wake-up comes again when the hold ends.
    if (m_nWindowHold > 0) return 0;
    for (int due = m_nBatchCompletions.exchange(0); due > 0; --due) Fire_BatchCommitAsyncComplete();
    return 0;
}

// ---- the refresh of uncertain items ------------------------------------------------------------

void CRyDataSource::RefreshUncertainItems() noexcept {
    if (!m_pDataItems || m_bRefreshing) return;
    m_bRefreshing = true;
    platform::ComBoundary([&] { return m_pDataItems->RefreshUncertainItemsAsync(); });
    m_bRefreshing = false;
}

}  // namespace datasource
