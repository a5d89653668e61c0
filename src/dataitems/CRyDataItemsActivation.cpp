// The collection's activation commit and its abort, and the cancel of the timer's
// refresh reads: the Active changes of the items go to the server group by group
// in calls of at most kChunkSize items, and the activated items are read back
// asynchronously. Every re-read is kept with its group and cancel id until the
// next commit, so that an abort reaches each one of them.
#include "CRyDataItems.h"

#include "BatchPasses.h"
#include "platform/HResult.h"

namespace dataitems {

using platform::ComBoundary;
using platform::ComPtr;

void CRyDataItems::NoteRefreshRead(opc::COPCGroup* group, DWORD cancelId) {
    // Without memory to note it the read simply cannot be cancelled.
    try {
        m_refreshReads.push_back(OutstandingRead{group, cancelId});
    } catch (...) {
    }
}

void CRyDataItems::CancelReads(std::vector<OutstandingRead>& reads) noexcept {
    std::vector<OutstandingRead> pending;
    pending.swap(reads);
    ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
    opc::CRyOPCServer* server = nullptr;
    if (!dataSource || FAILED(dataSource->GetOPCServer(&server)) || !server) return;
    for (const OutstandingRead& read : pending) {
        // A read that completed meanwhile is no longer known to the server: its
        // cancel changes nothing.
        if (!IsGroupOf(*server, read.group)) continue;
        if (IOPCAsyncIO2* io = read.group->AsyncIO2()) io->Cancel2(read.cancelId);
    }
}

void CRyDataItems::ForgetOutstandingReads() noexcept {
    m_refreshReads.clear();
    m_activationReads.clear();
    m_dwActivationTransaction = 0;
}

void CRyDataItems::CancelAsyncRefreshes() noexcept { CancelReads(m_refreshReads); }

void CRyDataItems::SendActivation(opc::COPCGroup* group, BOOL active, std::vector<OPCHANDLE>& handles,
                                  std::vector<IRyDataItemBatch*>& items) {
    const DWORD count = static_cast<DWORD>(handles.size());
    if (count == 0) return;
    std::vector<HRESULT> errors(count, E_FAIL);
    const HRESULT hr = group->SetActiveState(handles.data(), active, count, errors.data());
    // Only what the server took counts as sent: a refused change goes again with
    // the next commit.
    std::vector<OPCHANDLE> taken;
    taken.reserve(count);
    for (DWORD k = 0; k < count; ++k) {
        if (FAILED(hr) || FAILED(errors[k])) continue;
        items[k]->NoteActiveOnServer(active);
        taken.push_back(handles[k]);
    }
    handles.clear();
    items.clear();
    // The activated items get their current values at once.
    if (!active || taken.empty()) return;
    const DWORD id = NextTransactionId();
    DWORD cancelId = 0;
    if (group->AsyncReadItems(taken.data(), static_cast<DWORD>(taken.size()), id, &cancelId) != S_OK) return;
    group->CancelId() = cancelId;
    m_activationReads.push_back(OutstandingRead{group, cancelId});
}

void CRyDataItems::CommitActivation(DWORD transactionId) {
    // The re-reads of an earlier commit can no longer be aborted.
    m_activationReads.clear();
    m_dwActivationTransaction = transactionId;
    ComBoundary([&]() -> HRESULT {
        ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
        opc::CRyOPCServer* server = nullptr;
        if (!dataSource || FAILED(dataSource->GetOPCServer(&server)) || !server) return S_OK;
        std::vector<PassMember> members;
        RETURN_IF_FAILED(CollectMembers(Members(), server, members));
        ForEachServerGroup(*server, members, [&](opc::COPCGroup* group, const std::vector<size_t>& ofGroup) {
            std::vector<OPCHANDLE> activate, deactivate;
            std::vector<IRyDataItemBatch*> toActivate, toDeactivate;
            for (size_t i : ofGroup) {
                BOOL active = FALSE;
                if (!members[i].batch->GetActivationChange(&active)) continue;
                (active ? activate : deactivate).push_back(members[i].serverHandle);
                (active ? toActivate : toDeactivate).push_back(members[i].batch.get());
                if (activate.size() == kChunkSize) SendActivation(group, TRUE, activate, toActivate);
                if (deactivate.size() == kChunkSize) SendActivation(group, FALSE, deactivate, toDeactivate);
            }
            SendActivation(group, TRUE, activate, toActivate);
            SendActivation(group, FALSE, deactivate, toDeactivate);
        });
        return S_OK;
    });
}

HRESULT CRyDataItems::AbortActivationTransaction(DWORD transactionId) {
    if (!m_pOwner) return E_FAIL;
    // Only the latest activation commit has re-reads to cancel; the open batch
    // of writes is none of its business.
    if (transactionId == 0 || transactionId != m_dwActivationTransaction) return S_FALSE;
    ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
    opc::CRyOPCServer* server = nullptr;
    if (!dataSource || FAILED(dataSource->GetOPCServer(&server)) || !server) return S_FALSE;
    CancelReads(m_activationReads);
    return S_OK;
}

}  // namespace dataitems
