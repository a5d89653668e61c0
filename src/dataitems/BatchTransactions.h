// The outstanding asynchronous calls of a collection's batch commits. The data
// source's thread records a call's id before the call is made (a completion may
// arrive before the call returns) and drops it when the call failed or sent
// nothing; completions end them on whatever thread the data callback runs on.
// Every asynchronous commit ends exactly once: when its last call completed, at
// once when it sent nothing, or when the batch is cancelled.
#pragma once
#include <windows.h>

#include <list>
#include <vector>

#include "platform/CriticalSection.h"

namespace dataitems {

class BatchTransactions {
public:
    // An asynchronous commit begins; the calls recorded until EndCommit are its own.
    void BeginCommit();
    void RecordBatchCall(DWORD transactionId);
    // The commit has made its calls: true when none of them is outstanding (the
    // commit has ended now, and its end is to be reported).
    bool EndCommit() noexcept;

    // The call of transactionId failed or sent nothing: no completion follows.
    void Drop(DWORD transactionId) noexcept;

    // A completion arrived: how many commits that ended (0 or 1).
    int Complete(DWORD transactionId) noexcept;

    // The batch is dropped: its outstanding calls no longer count. The number of
    // commits that thereby ended.
    int CancelBatchCalls() noexcept;

private:
    struct Commit {
        std::vector<DWORD> calls;
        bool recording = true;
    };
    // m_cs held: ends the commits that are complete; how many.
    int EndCompleteCommits() noexcept;

    mutable platform::CriticalSection m_cs;
    std::list<Commit> m_commits;  // oldest first
};

}  // namespace dataitems
