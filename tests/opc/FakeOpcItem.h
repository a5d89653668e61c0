// A data item as the OPC client sees it, recording what reaches it: the silent
// stores, the notes of accepted data changes and the write completions, each with
// the thread it came on. Its quality follows the stored value's marker, as the
// real item's store does (empty: uncertain, error: bad, anything else: good).
#pragma once
#include <windows.h>
#include <atomic>
#include <utility>
#include <vector>

#include "OpcDa.h"
#include "opc/IOpcItem.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace opc_test {

class FakeOpcItem : public IOpcItem, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeOpcItem)
    INTERFACE_ENTRY(IOpcItem)
    END_INTERFACE_TABLE()

    static platform::ComPtr<platform::ComObject<FakeOpcItem>> Create();

    // IOpcItem
    BOOL STDMETHODCALLTYPE IsOffline() override { return offline.load(); }
    BOOL STDMETHODCALLTYPE GetWriteTime(opc::UtcTime* time) override;
    void STDMETHODCALLTYPE NoteDataChange(opc::UtcTime stamp, WORD quality) override;
    BOOL STDMETHODCALLTYPE StoreSilently(const VARIANT& value, WORD quality,
                                         const opc::ValuesChangeEntry& entry) override;
    void STDMETHODCALLTYPE OnWriteComplete(DWORD transactionId, HRESULT result) override;

    OPCHANDLE ClientHandle() const noexcept { return static_cast<OPCHANDLE>(reinterpret_cast<UINT_PTR>(this)); }
    LONG Cookie() const noexcept { return static_cast<LONG>(reinterpret_cast<INT_PTR>(this)) ^ 0x5A5A; }

    void SetWriteTime(opc::UtcTime time);
    platform::Variant Value() const;
    SHORT Quality() const;
    int StoreCount() const;
    opc::UtcTime DataChangeTime() const;
    WORD NotedQuality() const;
    struct WriteCompletion {
        DWORD transactionId;
        HRESULT result;
        DWORD threadId;
    };
    std::vector<WriteCompletion> WriteCompletions() const;
    DWORD LastStoreThread() const;

    std::atomic<bool> offline{false};
    std::atomic<bool> writePending{false};  // the silent store ignores values meanwhile

private:
    mutable platform::CriticalSection m_cs;
    opc::UtcTime m_writeTime = 0;
    opc::UtcTime m_dataChangeTime = 0;
    WORD m_notedQuality = 0;
    WORD m_lastServerQuality = 0;
    platform::Variant m_value{0L};
    SHORT m_quality = 0xC0;
    int m_stores = 0;
    DWORD m_lastStoreThread = 0;
    std::vector<WriteCompletion> m_writes;
};

using FakeItemPtr = platform::ComPtr<platform::ComObject<FakeOpcItem>>;

}  // namespace opc_test
