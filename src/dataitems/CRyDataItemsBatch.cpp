// The collection's batch commit, its cancel and the refresh of uncertain items:
// the passes that send the items' waiting writes and marked reads to the
// connected server, group by group in the server's order, items in the
// collection's order, in calls of at most kChunkSize items.
#include "CRyDataItems.h"

#include "BatchPasses.h"
#include "RyDataSourceInternal.h"
#include "opc/COPCGroup.h"
#include "opc/CRyOPCServer.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace dataitems {

using platform::ComBoundary;
using platform::ComPtr;
using platform::Variant;

namespace {

static_assert(sizeof(Variant) == sizeof(VARIANT), "Variant arrays pass as VARIANT arrays");

// The ValuesChange entries of the values a commit stores, fired as one event.
class StoredValues {
public:
    explicit StoredValues(size_t expected) {
        m_values.reserve(expected);
        m_cookies.reserve(expected);
        m_qualities.reserve(expected);
    }
    void Store(IRyDataItemBatch& item, opc::UtcTime writeTime) {
        Variant value;
        SHORT quality = 0;
        LONG cookie = 0;
        ComPtr<IRyDataSourceInternal> dataSource;
        if (item.StoreBatchWriteValue(writeTime, value.put(), &quality, &cookie, dataSource.put()) != S_OK || !dataSource) return;
        if (!m_dataSource) m_dataSource = std::move(dataSource);
        m_values.push_back(std::move(value));
        m_cookies.push_back(cookie);
        m_qualities.push_back(quality);
    }
    void Fire() {
        if (!m_dataSource || m_values.empty()) return;
        m_dataSource->FireValuesChange(static_cast<ULONG>(m_values.size()), m_values.data(), m_cookies.data(),
                                       m_qualities.data());
    }

private:
    ComPtr<IRyDataSourceInternal> m_dataSource;  // the items' data source: one for all of them
    std::vector<Variant> m_values;
    std::vector<LONG> m_cookies;
    std::vector<SHORT> m_qualities;
};

HRESULT ReportCommitFailed() noexcept {
    return platform::ReportError(CRyDataItems::kProgId, L"Commit failed", IID_IRyDataSource, E_FAIL);
}

}  // namespace

HRESULT CRyDataItems::CommitBatch(bool asynchronous, bool* ended) {
    if (ended) *ended = false;
    ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
    if (!dataSource) return E_FAIL;
    if (asynchronous) m_transactions.BeginCommit();
    bool failed = false;
    bool readMarks = true;
    const HRESULT write = CommitBatchWrite(asynchronous, failed, readMarks);
    // The read pass runs whatever the write pass gave. Read marks are set only
    // inside a batch: when the write pass found none on any member and no batch
    // is open now (one that the host opened and committed in an event handler
    // meanwhile made its own reads), no member can have one to collect.
    HRESULT read = S_OK;
    VARIANT_BOOL inBatch = VARIANT_FALSE;
    if (!readMarks) {
        ComPtr<IRyDataSource> owner = OwnerDataSource();
        if (!owner || FAILED(owner->get_InBatchMode(&inBatch))) inBatch = VARIANT_TRUE;
    }
    if (readMarks || inBatch != VARIANT_FALSE) read = CommitBatchRead(asynchronous, false, failed);
    if (asynchronous) {
        const bool endedNow = m_transactions.EndCommit();
        if (ended) *ended = endedNow;
    }
    // Reported once, after both passes: a server call of the read pass could
    // otherwise replace the text of a failed write.
    if (failed) return ReportCommitFailed();
    return FAILED(write) || FAILED(read) ? E_FAIL : S_OK;
}

HRESULT CRyDataItems::CommitBatchWrite(bool asynchronous, bool& failed, bool& readMarks) {
    readMarks = true;
    ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
    if (!dataSource) return E_FAIL;
    return ComBoundary([&]() -> HRESULT {
        opc::CRyOPCServer* server = nullptr;
        if (FAILED(dataSource->GetOPCServer(&server))) server = nullptr;
        std::vector<PassMember> members;
        RETURN_IF_FAILED(CollectMembers(Members(), server, members, true));
        readMarks = std::any_of(members.begin(), members.end(), [](const PassMember& m) { return m.batchRead; });
        // Members of a chunk that the server did not take keep their value waiting.
        std::vector<bool> keep(members.size(), false);
        std::vector<bool> sent(members.size(), false);
        // The server's time before anything went out: a data change stamped
        // earlier is older than these writes and must not replace their values.
        opc::UtcTime sentAt = 0;
        if (server) {
            if (FAILED(dataSource->GetServerTime(&sentAt)) || sentAt == 0) sentAt = opc::UtcNow();
            // One set of arrays for every chunk.
            std::vector<OPCHANDLE> handles;
            std::vector<VARIANT> chunk;
            std::vector<size_t> positions;
            ForEachServerGroup(*server, members, [&](opc::COPCGroup* group, const std::vector<size_t>& ofGroup) {
                positions.clear();
                for (size_t i : ofGroup)
                    if (!members[i].offline && members[i].writeValue.vt != VT_EMPTY) positions.push_back(i);
                ForEachChunk(positions, kChunkSize, [&](size_t first, DWORD count) {
                    handles.resize(count);
                    chunk.resize(count);
                    for (DWORD k = 0; k < count; ++k) {
                        PassMember& member = members[positions[first + k]];
                        handles[k] = member.serverHandle;
                        chunk[k] = member.writeValue;  // a shallow view: the member owns it
                        sent[positions[first + k]] = true;
                    }
                    HRESULT hr = S_FALSE;
                    if (asynchronous) {
                        // Recorded first: the completion may arrive before the call returns.
                        const DWORD id = NextTransactionId();
                        m_transactions.RecordBatchCall(id);
                        hr = group->AsyncWriteItems(handles.data(), chunk.data(), count, id);
                        if (hr != S_OK) m_transactions.Drop(id);
                    }
                    // A chunk that could not go asynchronously (the group has no
                    // such calls, or the server refused them) goes synchronously.
                    if (hr != S_OK) {
                        hr = group->HasSyncIO() ? group->SyncWriteItems(handles.data(), chunk.data(), count, nullptr)
                                                : E_NOINTERFACE;
                    }
                    if (FAILED(hr)) {
                        failed = true;
                        for (DWORD k = 0; k < count; ++k) keep[positions[first + k]] = true;
                    }
                });
            });
        }
        // Every value that went out, or that has no server item to go to, is the
        // item's value now; the host learns of all of them in one ValuesChange.
        StoredValues stored(members.size());
        for (size_t i = 0; i < members.size(); ++i)
            if (!keep[i] && members[i].writeValue.vt != VT_EMPTY)
                stored.Store(*members[i].batch.get(), sent[i] ? sentAt : 0);
        stored.Fire();
        return S_OK;
    });
}

HRESULT CRyDataItems::CommitBatchRead(bool asynchronous, bool uncertainOnly, bool& failed) {
    ComPtr<IRyDataSourceServer> dataSource = OwnerServer();
    if (!dataSource) return E_FAIL;
    opc::CRyOPCServer* server = nullptr;
    if (FAILED(dataSource->GetOPCServer(&server)) || !server) return S_FALSE;  // the read marks stay
    return ComBoundary([&]() -> HRESULT {
        std::vector<PassMember> members;
        RETURN_IF_FAILED(CollectMembers(Members(), server, members));
        ForEachServerGroup(*server, members, [&](opc::COPCGroup* group, const std::vector<size_t>& ofGroup) {
            std::vector<size_t> positions;
            for (size_t i : ofGroup) {
                PassMember& member = members[i];
                bool selected;
                if (uncertainOnly) {
                    // Offline items do not talk to the server.
                    selected = !member.offline && member.batch->NeedsRefresh();
                    if (selected) member.batch->TakeBatchReadMark();
                } else {
                    selected = member.batch->TakeBatchReadMark() != FALSE;
                }
                if (selected) positions.push_back(i);
            }
            ForEachChunk(positions, kChunkSize, [&](size_t first, DWORD count) {
                std::vector<OPCHANDLE> handles(count);
                for (DWORD k = 0; k < count; ++k) handles[k] = members[positions[first + k]].serverHandle;
                HRESULT hr = S_FALSE;
                if (asynchronous) {
                    const DWORD id = NextTransactionId();
                    // A batch read is part of its commit; a refresh read waits for nothing.
                    if (!uncertainOnly) m_transactions.RecordBatchCall(id);
                    DWORD cancelId = 0;
                    hr = group->AsyncReadItems(handles.data(), count, id, &cancelId);
                    if (hr != S_OK && !uncertainOnly) m_transactions.Drop(id);
                    // The refresh only reads asynchronously; a batch read that could
                    // not go so is made synchronously.
                    if (uncertainOnly) {
                        if (FAILED(hr)) failed = true;
                        if (hr == S_OK) NoteRefreshRead(group, cancelId);
                        return;
                    }
                }
                if (hr != S_OK) {
                    if (!group->HasSyncIO()) {
                        hr = E_NOINTERFACE;
                    } else {
                        std::vector<Variant> values(count);
                        hr = group->SyncReadItems(handles.data(), values.data(), count, OPC_DS_DEVICE);
                        for (DWORD k = 0; k < count; ++k) members[positions[first + k]].item->SetRawValue(values[k]);
                    }
                }
                if (FAILED(hr)) failed = true;
            });
        });
        return S_OK;
    });
}

int CRyDataItems::CancelBatch() noexcept {
    try {
        for (const ComPtr<IRyDataItem>& item : Members()) {
            ComPtr<IRyDataItemBatch> batch;
            if (SUCCEEDED(item->QueryInterface(IID_IRyDataItemBatch, batch.put_void())) && batch)
                batch->CancelBatchMarks();
        }
    } catch (...) {
        // Without memory for the list of members the marks stay; the calls still go.
    }
    return m_transactions.CancelBatchCalls();
}

HRESULT CRyDataItems::RefreshUncertainItemsAsync() {
    // Only the latest pass can still be outstanding: the timer comes every 5000 ms.
    m_refreshReads.clear();
    bool failed = false;
    const HRESULT hr = CommitBatchRead(true, true, failed);
    return failed ? E_FAIL : hr;
}

}  // namespace dataitems
