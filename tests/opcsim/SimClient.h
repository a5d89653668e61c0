// A raw OPC client for the simulation's own tests: a sink that records every
// callback, message pumping for the test's single-threaded apartment, and small
// wrappers that free what OPC calls return.
#pragma once
#include <windows.h>
#include <olectl.h>
#include <functional>
#include <string>
#include <vector>

#include "OpcDa.h"
#include "OpcSimControl.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace opcsim_test {

using platform::ComPtr;

struct CallbackEvent {
    enum Kind { DataChange, ReadComplete, WriteComplete, CancelComplete, Shutdown };
    Kind kind;
    DWORD transid = 0;
    OPCHANDLE clientGroup = 0;
    HRESULT masterQuality = S_OK;
    HRESULT masterError = S_OK;
    std::vector<OPCHANDLE> clientHandles;
    std::vector<platform::Variant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timeStamps;
    std::vector<HRESULT> errors;
    std::wstring reason;
    DWORD threadId = 0;
    ULONGLONG tick = 0;
};

// Serves IOPCDataCallback and IOPCShutdown; copies what each call brings.
class RecordingSink : public IOPCDataCallback, public IOPCShutdown, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(RecordingSink)
    INTERFACE_ENTRY(IOPCDataCallback)
    INTERFACE_ENTRY(IOPCShutdown)
    END_INTERFACE_TABLE()

    static ComPtr<platform::ComObject<RecordingSink>> Create();

    STDMETHOD(OnDataChange)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                            FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnReadComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                              DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                              FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnWriteComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                               OPCHANDLE* pClienthandles, HRESULT* pErrors) override;
    STDMETHOD(OnCancelComplete)(DWORD dwTransid, OPCHANDLE hGroup) override;
    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override;

    std::vector<CallbackEvent> Events() const;
    std::vector<CallbackEvent> EventsOf(CallbackEvent::Kind kind) const;
    size_t CountOf(CallbackEvent::Kind kind) const { return EventsOf(kind).size(); }
    void Clear();

private:
    void Record(CallbackEvent event);
    void RecordData(CallbackEvent::Kind kind, DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error,
                    DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* stamps,
                    HRESULT* errors);
    mutable platform::CriticalSection m_cs;
    std::vector<CallbackEvent> m_events;
};

using SinkPtr = ComPtr<platform::ComObject<RecordingSink>>;

// Serves incoming calls and messages on this thread until done() or the timeout.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
void PumpFor(DWORD ms);

// One item to add.
struct ItemSpec {
    const wchar_t* itemId;
    VARTYPE requestedType = VT_EMPTY;
    OPCHANDLE clientHandle = 0;
    BOOL active = TRUE;
    std::vector<BYTE> blob;
};

// What AddItems returned, copied out of the task memory (which is freed).
struct AddedItems {
    HRESULT hr = E_FAIL;
    std::vector<OPCITEMRESULT> results;  // pBlob already freed; blobs copied below
    std::vector<std::vector<BYTE>> blobs;
    std::vector<HRESULT> errors;
};
AddedItems AddItems(IOPCItemMgt* group, const std::vector<ItemSpec>& items);

// What IOPCSyncIO::Read returned.
struct ReadValues {
    HRESULT hr = E_FAIL;
    std::vector<OPCHANDLE> clientHandles;
    std::vector<platform::Variant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timeStamps;
    std::vector<HRESULT> errors;
};
ReadValues SyncRead(IOPCSyncIO* io, OPCDATASOURCE source, std::vector<OPCHANDLE> handles);

// An HRESULT array returned by a call, copied (and the array freed).
std::vector<HRESULT> TakeErrors(HRESULT* errors, size_t count);

// Lines of the call log starting with prefix, in order.
std::vector<std::wstring> LogLines(IOpcSimControl* control, const std::wstring& prefix);

inline platform::Variant I4(long v) { return platform::Variant(v); }

}  // namespace opcsim_test
