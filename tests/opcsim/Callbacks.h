// The calls the server makes into its clients: IOPCDataCallback on a group's
// sinks and IOPCShutdown on a server's, with the arguments built the way OPC
// defines them. They run on the server's own thread; the server owns all memory.
#pragma once
#include <windows.h>
#include <vector>

#include "OpcDa.h"
#include "SinkList.h"
#include "platform/Variant.h"

namespace opcsim {

// The per-item arrays of a data change or a read completion.
struct DataBatch {
    std::vector<OPCHANDLE> clientHandles;
    std::vector<platform::Variant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timeStamps;
    std::vector<HRESULT> errors;

    void Add(OPCHANDLE clientHandle, const VARIANT& value, WORD quality, const FILETIME& timeStamp, HRESULT error);
    size_t size() const noexcept { return clientHandles.size(); }
};

// The per-item arrays of a write completion.
struct WriteBatch {
    std::vector<OPCHANDLE> clientHandles;
    std::vector<HRESULT> errors;
    size_t size() const noexcept { return clientHandles.size(); }
};

// Each returns how many sinks it reached.
size_t SendDataChange(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, DataBatch& batch);
size_t SendReadComplete(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, DataBatch& batch);
size_t SendWriteComplete(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, WriteBatch& batch);
size_t SendCancelComplete(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup);
size_t SendShutdownRequest(const SinkList& sinks, const wchar_t* reason);

}  // namespace opcsim
