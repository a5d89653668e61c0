#include "DataSourceAnchor.h"

#include "CRyDataSource.h"

namespace datasource {

DataSourceAnchor::DataSourceAnchor(CRyDataSource& target) noexcept : m_target(&target) {
    InitializeCriticalSection(&m_cs);
}

DataSourceAnchor::~DataSourceAnchor() { DeleteCriticalSection(&m_cs); }

void DataSourceAnchor::Detach() noexcept {
    EnterCriticalSection(&m_cs);
    m_target = nullptr;
    // A call in progress holds a reference of its own, so on this thread there is
    // none; one on another thread has to finish before the data source goes.
    while (m_calls > 0) SleepConditionVariableCS(&m_idle, &m_cs, INFINITE);
    LeaveCriticalSection(&m_cs);
}

CRyDataSource* DataSourceAnchor::Enter() noexcept {
    EnterCriticalSection(&m_cs);
    CRyDataSource* target = m_target;
    // A data source whose last reference is already gone is not brought back.
    if (target && !target->TryAddRefForCall()) target = nullptr;
    if (target) ++m_calls;
    LeaveCriticalSection(&m_cs);
    return target;
}

void DataSourceAnchor::Leave() noexcept {
    EnterCriticalSection(&m_cs);
    if (--m_calls == 0) WakeAllConditionVariable(&m_idle);
    LeaveCriticalSection(&m_cs);
}

platform::ComPtr<IUnknown> DataSourceAnchor::Identity() noexcept {
    DataSourceCall call(*this);
    if (!call) return nullptr;
    return platform::ComPtr<IUnknown>(call->ControllingUnknown());
}

DataSourceCall::DataSourceCall(DataSourceAnchor& anchor) noexcept : m_anchor(anchor), m_target(anchor.Enter()) {}

DataSourceCall::~DataSourceCall() {
    if (!m_target) return;
    // The count first: the reference may be the last one, and the data source's
    // release then detaches the anchor, which waits for calls still counted.
    m_anchor.Leave();
    m_target->ReleaseAfterCall();
}

}  // namespace datasource
