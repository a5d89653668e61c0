/*
 * Gives tests a client's view of the simulation. Callbacks arriving at the sink are turned into
 * CallbackEvent records and appended under a lock, and tests read them back as copies. In a
 * single-threaded apartment callbacks arrive only while messages are served, so a test pumps first
 * and then looks at the events. The call wrappers move results from task memory into vectors,
 * leaving the caller nothing to free.
 */
#include "SimClient.h"

#include <sstream>

#include "platform/Bstr.h"
#include "platform/MessagePump.h"

namespace opcsim_test {

ComPtr<platform::ComObject<RecordingSink>> RecordingSink::Create() {
    platform::ComObject<RecordingSink>* sink = nullptr;
    platform::ComObject<RecordingSink>::CreateInstance(&sink);
    return ComPtr<platform::ComObject<RecordingSink>>(sink);
}

void RecordingSink::Record(CallbackEvent event) {
    // Thread and time are taken before the lock, so waiting for it doesn't shift the recorded
    // tick. This must run on the thread that delivers the callback, or threadId would mean
    // nothing.
    event.threadId = GetCurrentThreadId();
    event.tick = GetTickCount64();
    platform::CriticalSectionLock lock(m_cs);
    m_events.push_back(std::move(event));
}

void RecordingSink::RecordData(CallbackEvent::Kind kind, DWORD transid, OPCHANDLE group, HRESULT quality,
                               HRESULT error, DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities,
                               FILETIME* stamps, HRESULT* errors) {
    CallbackEvent event{kind};
    event.transid = transid;
    event.clientGroup = group;
    event.masterQuality = quality;
    event.masterError = error;
    // The five arrays run in parallel, so index i means the same item in every vector of the
    // event. They belong to the caller and are valid only during the callback, hence the copies.
    // With a count of 0 none of them is touched.
    for (DWORD i = 0; i < count; ++i) {
        event.clientHandles.push_back(handles[i]);
        event.values.emplace_back(values[i]);
        event.qualities.push_back(qualities[i]);
        event.timeStamps.push_back(stamps[i]);
        event.errors.push_back(errors[i]);
    }
    Record(std::move(event));
}

STDMETHODIMP RecordingSink::OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                         HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                         VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                         HRESULT* pErrors) {
    RecordData(CallbackEvent::DataChange, dwTransid, hGroup, hrMasterquality, hrMastererror, dwCount, phClientItems,
               pvValues, pwQualities, pftTimeStamps, pErrors);
    return S_OK;
}

STDMETHODIMP RecordingSink::OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                           HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                           VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                           HRESULT* pErrors) {
    RecordData(CallbackEvent::ReadComplete, dwTransid, hGroup, hrMasterquality, hrMastererror, dwCount,
               phClientItems, pvValues, pwQualities, pftTimeStamps, pErrors);
    return S_OK;
}

STDMETHODIMP RecordingSink::OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                                            OPCHANDLE* pClienthandles, HRESULT* pErrors) {
    // A write completion carries no values, qualities or time stamps, so those vectors stay empty
    // and masterQuality keeps its default S_OK.
    CallbackEvent event{CallbackEvent::WriteComplete};
    event.transid = dwTransid;
    event.clientGroup = hGroup;
    event.masterError = hrMastererr;
    event.clientHandles.assign(pClienthandles, pClienthandles + dwCount);
    event.errors.assign(pErrors, pErrors + dwCount);
    Record(std::move(event));
    return S_OK;
}

STDMETHODIMP RecordingSink::OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) {
    CallbackEvent event{CallbackEvent::CancelComplete};
    event.transid = dwTransid;
    event.clientGroup = hGroup;
    Record(std::move(event));
    return S_OK;
}

STDMETHODIMP RecordingSink::ShutdownRequest(LPCWSTR szReason) {
    CallbackEvent event{CallbackEvent::Shutdown};
    // A null reason gets a text of its own, so a test can tell it from an empty one.
    event.reason = szReason ? szReason : L"(null)";
    Record(std::move(event));
    return S_OK;
}

// The copy is made under the lock, so a caller can walk it while further callbacks are recorded.
std::vector<CallbackEvent> RecordingSink::Events() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_events;
}

std::vector<CallbackEvent> RecordingSink::EventsOf(CallbackEvent::Kind kind) const {
    std::vector<CallbackEvent> events;
    // Events() returns a temporary that lives as long as the loop, so moving out of it leaves
    // m_events intact.
    for (CallbackEvent& e : Events())
        if (e.kind == kind) events.push_back(std::move(e));
    return events;
}

void RecordingSink::Clear() {
    platform::CriticalSectionLock lock(m_cs);
    m_events.clear();
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    // The pump takes an absolute deadline: at tick 100000 a timeout of 5000 gives 105000. The sum
    // is 64 bits wide, so it doesn't wrap as a 32-bit tick count would.
    return platform::PumpMessagesUntil(GetTickCount64() + timeoutMs, done);
}

void PumpFor(DWORD ms) {
    // The condition never holds, so only the deadline ends the pumping.
    PumpUntil([] { return false; }, ms);
}

AddedItems AddItems(IOPCItemMgt* group, const std::vector<ItemSpec>& items) {
    std::vector<OPCITEMDEF> definitions;
    // The definitions point at the strings and blobs inside items instead of copying them, so
    // items must stay unchanged until the call returns. The casts are there because OPCITEMDEF has
    // non-const pointers.
    for (const ItemSpec& item : items) {
        OPCITEMDEF d{};
        d.szAccessPath = const_cast<LPWSTR>(L"");
        d.szItemID = const_cast<LPWSTR>(item.itemId);
        d.bActive = item.active;
        d.hClient = item.clientHandle;
        d.dwBlobSize = static_cast<DWORD>(item.blob.size());
        d.pBlob = item.blob.empty() ? nullptr : const_cast<BYTE*>(item.blob.data());
        d.vtRequestedDataType = item.requestedType;
        definitions.push_back(d);
    }
    AddedItems added;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    added.hr = group->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), &results, &errors);
    // S_FALSE is not a failure here: some items were refused, and the loop still copies an entry
    // for each, with the reason in errors. After a real failure only hr is set.
    if (FAILED(added.hr)) return added;
    for (size_t i = 0; i < items.size(); ++i) {
        // The order matters: copy the blob, free it, clear the pointer, then store the result, so
        // that no stored result keeps a pointer to freed memory. An item without a blob gets an
        // empty vector, which keeps the indexes aligned.
        added.blobs.emplace_back(results[i].pBlob, results[i].pBlob + results[i].dwBlobSize);
        CoTaskMemFree(results[i].pBlob);
        results[i].pBlob = nullptr;
        added.results.push_back(results[i]);
    }
    CoTaskMemFree(results);
    added.errors = TakeErrors(errors, items.size());
    return added;
}

ReadValues SyncRead(IOPCSyncIO* io, OPCDATASOURCE source, std::vector<OPCHANDLE> handles) {
    ReadValues read;
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    read.hr = io->Read(source, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors);
    if (FAILED(read.hr)) return read;
    for (size_t i = 0; i < handles.size(); ++i) {
        read.clientHandles.push_back(states[i].hClient);
        read.values.emplace_back();
        // The Variant takes over the contents of the VARIANT, such as a string, so states can be
        // freed below without a VariantClear for each entry.
        read.values.back().attach(states[i].vDataValue);
        read.qualities.push_back(states[i].wQuality);
        read.timeStamps.push_back(states[i].ftTimeStamp);
    }
    CoTaskMemFree(states);
    read.errors = TakeErrors(errors, handles.size());
    return read;
}

// Takes ownership of the array, so the caller must not use or free it afterwards. A null array
// gives an empty vector whatever count says, and CoTaskMemFree accepts null.
std::vector<HRESULT> TakeErrors(HRESULT* errors, size_t count) {
    std::vector<HRESULT> copy;
    if (errors) copy.assign(errors, errors + count);
    CoTaskMemFree(errors);
    return copy;
}

std::vector<std::wstring> LogLines(IOpcSimControl* control, const std::wstring& prefix) {
    platform::Bstr log;
    std::vector<std::wstring> lines;
    // A failed call looks the same to the caller as a log without matching lines.
    if (FAILED(control->GetCallLog(log.put()))) return lines;
    std::wistringstream text(log.str());
    // A line shorter than the prefix doesn't match: comparing "ab" with "abc" is not 0. An empty
    // prefix matches every line.
    for (std::wstring line; std::getline(text, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

}  // namespace opcsim_test
