// The completions of the items' asynchronous writes, kept until the data
// source's thread applies them. The OPC worker thread reaches the queue through
// the items (each holds the queue of the data source it is bound in) and never
// waits here: it appends the completion with a reference to its item and, when
// no wake-up is outstanding, posts one to the hidden window. The window's
// handler hands each completion to its item on the data source's thread, where
// the item may call the server and fire its events.
//
// The queue holds no reference to the data source, so the worker never holds (or
// drops) one; when the data source goes, its end closes the queue and the items
// still holding it only learn that nobody applies their completions.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <deque>

#include "dataitems/RyDataSourceServer.h"
#include "opc/IOpcItem.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"

namespace datasource {

struct WriteCompletion {
    platform::ComPtr<IOpcItem> item;
    DWORD transactionId = 0;
    HRESULT result = S_OK;
};

class WriteCompletionQueue : public IRyWriteCompletionQueue, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(WriteCompletionQueue)
    INTERFACE_ENTRY(IRyWriteCompletionQueue)
    END_INTERFACE_TABLE()

    // window: woken with wakeUpMessage for each batch of completions.
    WriteCompletionQueue(HWND window, UINT wakeUpMessage) noexcept;

    // Any thread: keeps the completion and wakes the window. RPC_E_DISCONNECTED
    // once closed, E_OUTOFMEMORY when it could not be kept.
    STDMETHOD(QueueWriteCompletion)(IOpcItem* item, DWORD transactionId, HRESULT result) override;

    // The reader woke: a completion from now on asks for a new wake-up.
    void WokenUp() noexcept;
    // The oldest completion; false when there is none.
    bool TryPop(WriteCompletion& completion) noexcept;
    bool Empty() const noexcept;
    // Keeps nothing more and lets go of what waits (on the caller's thread).
    void Close() noexcept;

private:
    mutable platform::CriticalSection m_cs;
    std::deque<WriteCompletion> m_completions;
    HWND m_window;
    const UINT m_wakeUpMessage;
    bool m_wakeUpOutstanding = false;
    bool m_closed = false;
};

// The data source's end of its queue: made when the first item asks for it,
// closed when the data source goes. The data source's thread only.
class WriteCompletionInbox {
public:
    WriteCompletionInbox() = default;
    ~WriteCompletionInbox() { Close(); }
    WriteCompletionInbox(const WriteCompletionInbox&) = delete;
    WriteCompletionInbox& operator=(const WriteCompletionInbox&) = delete;

    // The queue with a reference; E_FAIL without a window to wake.
    HRESULT GetQueue(HWND window, UINT wakeUpMessage, IRyWriteCompletionQueue** out) noexcept;
    void WokenUp() noexcept;
    bool TryPop(WriteCompletion& completion) noexcept;
    bool Empty() const noexcept;
    void Close() noexcept;

private:
    platform::ComPtr<platform::ComObject<WriteCompletionQueue>> m_queue;
};

}  // namespace datasource
