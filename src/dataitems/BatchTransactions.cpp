#include "BatchTransactions.h"

#include <algorithm>

namespace dataitems {

using platform::CriticalSectionLock;

void BatchTransactions::BeginCommit() {
    CriticalSectionLock lock(m_cs);
    m_commits.emplace_back();
}

void BatchTransactions::RecordBatchCall(DWORD transactionId) {
    CriticalSectionLock lock(m_cs);
    if (m_commits.empty() || !m_commits.back().recording) m_commits.emplace_back();
    m_commits.back().calls.push_back(transactionId);
}

bool BatchTransactions::EndCommit() noexcept {
    CriticalSectionLock lock(m_cs);
    if (m_commits.empty() || !m_commits.back().recording) return false;
    m_commits.back().recording = false;
    return EndCompleteCommits() > 0;
}

void BatchTransactions::RecordRefresh(DWORD transactionId, opc::COPCGroup* group) {
    CriticalSectionLock lock(m_cs);
    m_refreshes[transactionId] = Refresh{group, 0, GetTickCount()};
}

void BatchTransactions::SetRefreshCancelId(DWORD transactionId, DWORD cancelId) noexcept {
    CriticalSectionLock lock(m_cs);
    const auto found = m_refreshes.find(transactionId);
    if (found != m_refreshes.end()) found->second.cancelId = cancelId;
}

void BatchTransactions::Drop(DWORD transactionId) noexcept {
    Complete(transactionId);
}

int BatchTransactions::Complete(DWORD transactionId) noexcept {
    CriticalSectionLock lock(m_cs);
    m_refreshes.erase(transactionId);
    for (Commit& commit : m_commits) {
        const auto call = std::find(commit.calls.begin(), commit.calls.end(), transactionId);
        if (call == commit.calls.end()) continue;
        commit.calls.erase(call);
        return EndCompleteCommits();
    }
    return 0;
}

int BatchTransactions::CancelBatchCalls() noexcept {
    CriticalSectionLock lock(m_cs);
    for (Commit& commit : m_commits) commit.calls.clear();
    return EndCompleteCommits();
}

int BatchTransactions::EndCompleteCommits() noexcept {
    int ended = 0;
    for (auto commit = m_commits.begin(); commit != m_commits.end();) {
        if (!commit->recording && commit->calls.empty()) {
            commit = m_commits.erase(commit);
            ++ended;
        } else {
            ++commit;
        }
    }
    return ended;
}

std::vector<BatchTransactions::RefreshCall> BatchTransactions::TakeRefreshes() {
    std::vector<RefreshCall> calls;
    CriticalSectionLock lock(m_cs);
    calls.reserve(m_refreshes.size());
    for (const auto& refresh : m_refreshes) calls.push_back({refresh.second.group, refresh.second.cancelId});
    m_refreshes.clear();
    return calls;
}

void BatchTransactions::ForgetRefreshesOlderThan(DWORD maxAgeMs) noexcept {
    CriticalSectionLock lock(m_cs);
    const DWORD now = GetTickCount();
    for (auto refresh = m_refreshes.begin(); refresh != m_refreshes.end();) {
        if (now - refresh->second.startTick > maxAgeMs)
            refresh = m_refreshes.erase(refresh);
        else
            ++refresh;
    }
}

size_t BatchTransactions::OutstandingRefreshes() const noexcept {
    CriticalSectionLock lock(m_cs);
    return m_refreshes.size();
}

size_t BatchTransactions::OutstandingBatchCalls() const noexcept {
    CriticalSectionLock lock(m_cs);
    size_t count = 0;
    for (const Commit& commit : m_commits) count += commit.calls.size();
    return count;
}

}  // namespace dataitems
