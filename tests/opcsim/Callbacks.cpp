/*
 * Turns batches of per-item results into calls on a client's sinks. A batch holds parallel
 * vectors; the Send functions derive the master results from them, pass the vectors' own storage
 * as the arrays, and return the count that SinkList::ForEach reports. What a sink's method returns
 * is ignored.
 */
#include "Callbacks.h"

namespace opcsim {

namespace {

// ArrayOf hands the vector's storage to the sink as a VARIANT array, so a larger Variant would put
// every element after the first at the wrong address.
static_assert(sizeof(platform::Variant) == sizeof(VARIANT), "a vector of Variant is an array of VARIANT");

// S_OK when every quality is good, else S_FALSE.
HRESULT MasterQuality(const std::vector<WORD>& qualities) noexcept {
    // Only the bits under the mask count: 0xD8 & 0xC0 is 0xC0, still good, while 0x40 gives
    // S_FALSE. An empty batch gives S_OK.
    for (WORD q : qualities)
        if ((q & OPC_QUALITY_MASK) != OPC_QUALITY_GOOD) return S_FALSE;
    return S_OK;
}

// S_OK when every item error is S_OK, else S_FALSE.
HRESULT MasterError(const std::vector<HRESULT>& errors) noexcept {
    // Success codes other than S_OK also make the master error S_FALSE.
    for (HRESULT e : errors)
        if (e != S_OK) return S_FALSE;
    return S_OK;
}

// Arrays go through a proxy as top-level pointers, which must not be null even
// when empty.
template <class T>
T* ArrayOf(std::vector<T>& v, T& placeholder) noexcept {
    return v.empty() ? &placeholder : v.data();
}

template <class Method>
size_t SendData(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, DataBatch& b, Method method) {
    // These placeholders stand in for empty vectors and must live until ForEach returns.
    OPCHANDLE h = 0;
    platform::Variant v;
    WORD q = 0;
    FILETIME t{};
    HRESULT e = S_OK;
    const HRESULT masterQuality = MasterQuality(b.qualities), masterError = MasterError(b.errors);
    const DWORD count = static_cast<DWORD>(b.size());
    return sinks.ForEach<IOPCDataCallback>([&](IOPCDataCallback* sink) {
        (sink->*method)(transid, clientGroup, masterQuality, masterError, count, ArrayOf(b.clientHandles, h),
                        ArrayOf(b.values, v), ArrayOf(b.qualities, q), ArrayOf(b.timeStamps, t), ArrayOf(b.errors, e));
    });
}

}  // namespace

// Appends to all five vectors, so one index describes one item in each; SendData takes the count
// from clientHandles alone.
void DataBatch::Add(OPCHANDLE clientHandle, const VARIANT& value, WORD quality, const FILETIME& timeStamp,
                    HRESULT error) {
    clientHandles.push_back(clientHandle);
    values.emplace_back(value);
    qualities.push_back(quality);
    timeStamps.push_back(timeStamp);
    errors.push_back(error);
}

size_t SendDataChange(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, DataBatch& batch) {
    return SendData(sinks, transid, clientGroup, batch, &IOPCDataCallback::OnDataChange);
}

size_t SendReadComplete(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, DataBatch& batch) {
    return SendData(sinks, transid, clientGroup, batch, &IOPCDataCallback::OnReadComplete);
}

size_t SendWriteComplete(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup, WriteBatch& batch) {
    OPCHANDLE h = 0;
    HRESULT e = S_OK;
    const HRESULT masterError = MasterError(batch.errors);
    const DWORD count = static_cast<DWORD>(batch.size());
    return sinks.ForEach<IOPCDataCallback>([&](IOPCDataCallback* sink) {
        sink->OnWriteComplete(transid, clientGroup, masterError, count, ArrayOf(batch.clientHandles, h),
                              ArrayOf(batch.errors, e));
    });
}

size_t SendCancelComplete(const SinkList& sinks, DWORD transid, OPCHANDLE clientGroup) {
    return sinks.ForEach<IOPCDataCallback>(
        [&](IOPCDataCallback* sink) { sink->OnCancelComplete(transid, clientGroup); });
}

size_t SendShutdownRequest(const SinkList& sinks, const wchar_t* reason) {
    // A null reason becomes an empty string, as a null string pointer may not pass through a
    // proxy.
    return sinks.ForEach<IOPCShutdown>([&](IOPCShutdown* sink) { sink->ShutdownRequest(reason ? reason : L""); });
}

}  // namespace opcsim
