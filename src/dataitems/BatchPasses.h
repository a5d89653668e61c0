// What the collection's passes over its members share (batch commits, the
// refresh of uncertain items, activation commits): each member with its place in
// the server, the members group by group in the server's order, and the slices
// of at most one call's size.
#pragma once
#include <windows.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "RyDataItemBatch.h"
#include "RyDataSource2.h"
#include "opc/COPCGroup.h"
#include "opc/CRyOPCServer.h"
#include "platform/ComPtr.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace dataitems {

// One member as a pass sees it.
struct PassMember : BatchPassState {
    platform::ComPtr<IRyDataItem> item;
    platform::ComPtr<IRyDataItemBatch> batch;
    platform::Variant writeValue;  // the waiting batch write, when the pass asked for it
};

// Appends item with its place in the server and its batch marks (with a copy of
// its waiting batch write when withWriteValue); E_FAIL for an item that is no
// data item of this component.
inline HRESULT AddPassMember(platform::ComPtr<IRyDataItem> item, opc::CRyOPCServer* server,
                             std::vector<PassMember>& members, bool withWriteValue = false) {
    PassMember member;
    member.item = std::move(item);
    if (FAILED(member.item->QueryInterface(IID_IRyDataItemBatch, member.batch.put_void())) || !member.batch)
        return E_FAIL;
    RETURN_IF_FAILED(member.batch->GetPassState(server, &member, withWriteValue ? member.writeValue.put() : nullptr));
    members.push_back(std::move(member));
    return S_OK;
}

// The members, each with its place in the server (and its waiting batch write
// when withWriteValues); E_FAIL for a member that is no data item of this component.
inline HRESULT CollectMembers(const std::vector<platform::ComPtr<IRyDataItem>>& items, opc::CRyOPCServer* server,
                              std::vector<PassMember>& members, bool withWriteValues = false) {
    members.reserve(items.size());
    for (const platform::ComPtr<IRyDataItem>& item : items)
        RETURN_IF_FAILED(AddPassMember(item, server, members, withWriteValues));
    return S_OK;
}

// Runs visit(group, positions) for every group of the server's list that has
// members, in the list's order; positions are the group's members in the
// collection's order.
template <class Visit>
void ForEachServerGroup(const opc::CRyOPCServer& server, const std::vector<PassMember>& members, Visit&& visit) {
    std::unordered_map<opc::COPCGroup*, std::vector<size_t>> groups;
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].group) groups[members[i].group].push_back(i);
    for (const auto& owned : server.Groups()) {
        const auto found = groups.find(owned.get());
        if (found != groups.end()) visit(owned.get(), found->second);
    }
}

// Runs send(first, count) over positions in slices of at most chunk.
template <class Send>
void ForEachChunk(const std::vector<size_t>& positions, DWORD chunk, Send&& send) {
    for (size_t first = 0; first < positions.size(); first += chunk)
        send(first, static_cast<DWORD>(std::min<size_t>(chunk, positions.size() - first)));
}

// Whether group is still one of the server's groups.
inline bool IsGroupOf(const opc::CRyOPCServer& server, const opc::COPCGroup* group) noexcept {
    for (const auto& owned : server.Groups())
        if (owned.get() == group) return true;
    return false;
}

}  // namespace dataitems
