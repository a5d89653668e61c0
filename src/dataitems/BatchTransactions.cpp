/*
 * Keeps a list of commits, each with the ids of its outstanding calls, under one critical section.
 * A commit leaves the list once it has stopped recording and has no ids left, and
 * EndCompleteCommits counts those departures for the callers.
 */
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
    // A call recorded with no commit open starts one of its own, which then records until
    // EndCommit.
    if (m_commits.empty() || !m_commits.back().recording) m_commits.emplace_back();
    m_commits.back().calls.push_back(transactionId);
}

bool BatchTransactions::EndCommit() noexcept {
    CriticalSectionLock lock(m_cs);
    if (m_commits.empty() || !m_commits.back().recording) return false;
    m_commits.back().recording = false;
    return EndCompleteCommits() > 0;
}

void BatchTransactions::Drop(DWORD transactionId) noexcept {
    Complete(transactionId);
}

int BatchTransactions::Complete(DWORD transactionId) noexcept {
    CriticalSectionLock lock(m_cs);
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
    // A commit that is still recording loses its calls but stays in the list until EndCommit.
    for (Commit& commit : m_commits) commit.calls.clear();
    return EndCompleteCommits();
}

int BatchTransactions::EndCompleteCommits() noexcept {
    int ended = 0;
    for (auto commit = m_commits.begin(); commit != m_commits.end();) {
        // Without the recording test, a first call that completes early would end the commit
        // before its second call is recorded.
        if (!commit->recording && commit->calls.empty()) {
            commit = m_commits.erase(commit);
            ++ended;
        } else {
            ++commit;
        }
    }
    return ended;
}

}  // namespace dataitems
