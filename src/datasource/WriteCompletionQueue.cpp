/*
 * Carries finished item writes to the thread of a window, which is woken by one posted message for
 * however many completions are waiting. The inbox creates the queue on first request, hands out
 * counted references to it and closes it at the end. The reader calls WokenUp before draining with
 * TryPop, so that a completion arriving meanwhile posts a new wake-up.
 */
#include "WriteCompletionQueue.h"

#include <new>
#include <utility>

#include "platform/HResult.h"

namespace datasource {

using platform::CriticalSectionLock;

WriteCompletionQueue::WriteCompletionQueue(HWND window, UINT wakeUpMessage) noexcept
    : m_window(window), m_wakeUpMessage(wakeUpMessage) {}

STDMETHODIMP WriteCompletionQueue::QueueWriteCompletion(IOpcItem* item, DWORD transactionId, HRESULT result) {
    RETURN_HR_IF_NULL(E_POINTER, item);
    HWND wake = nullptr;
    {
        CriticalSectionLock lock(m_cs);
        if (m_closed) return RPC_E_DISCONNECTED;
        try {
            m_completions.push_back(WriteCompletion{platform::ComPtr<IOpcItem>(item), transactionId, result});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (!m_wakeUpOutstanding) {
            m_wakeUpOutstanding = true;
            // Copied under the lock because Close may clear m_window before the post below, which
            // runs unlocked.
            wake = m_window;
        }
    }
    if (wake && !PostMessageW(wake, m_wakeUpMessage, 0, 0)) {
        // The next completion asks again; the data source resumes its window's
        // work after every hold as well.
        CriticalSectionLock lock(m_cs);
        m_wakeUpOutstanding = false;
    }
    // A failed post still counts as success, since the completion is already queued.
    return S_OK;
}

void WriteCompletionQueue::WokenUp() noexcept {
    CriticalSectionLock lock(m_cs);
    m_wakeUpOutstanding = false;
}

bool WriteCompletionQueue::TryPop(WriteCompletion& completion) noexcept {
    CriticalSectionLock lock(m_cs);
    if (m_completions.empty()) return false;
    completion = std::move(m_completions.front());
    m_completions.pop_front();
    return true;
}

bool WriteCompletionQueue::Empty() const noexcept {
    CriticalSectionLock lock(m_cs);
    return m_completions.empty();
}

void WriteCompletionQueue::Close() noexcept {
    std::deque<WriteCompletion> dropped;
    {
        CriticalSectionLock lock(m_cs);
        // Set in the same locked step that empties the queue, so no completion can slip in
        // afterwards.
        m_closed = true;
        m_window = nullptr;
        dropped.swap(m_completions);
    }
    // The items' references go here, without the lock: an item released now may
    // call back into its own queue.
}

HRESULT WriteCompletionInbox::GetQueue(HWND window, UINT wakeUpMessage, IRyWriteCompletionQueue** out) noexcept {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    if (!m_queue) {
        // Only the first call needs a window; later calls return the existing queue and ignore
        // both arguments.
        RETURN_HR_IF_NULL(E_FAIL, window);
        platform::ComObject<WriteCompletionQueue>* queue = nullptr;
        RETURN_IF_FAILED(platform::ComObject<WriteCompletionQueue>::CreateInstance(&queue, window, wakeUpMessage));
        m_queue = platform::ComPtr<platform::ComObject<WriteCompletionQueue>>(queue);
    }
    *out = m_queue.get();
    (*out)->AddRef();
    return S_OK;
}

void WriteCompletionInbox::WokenUp() noexcept {
    if (m_queue) m_queue->WokenUp();
}

bool WriteCompletionInbox::TryPop(WriteCompletion& completion) noexcept {
    return m_queue && m_queue->TryPop(completion);
}

bool WriteCompletionInbox::Empty() const noexcept { return !m_queue || m_queue->Empty(); }

void WriteCompletionInbox::Close() noexcept {
    if (!m_queue) return;
    // Closing comes before letting go because others may still hold references to the queue: their
    // later completions are then refused with RPC_E_DISCONNECTED instead of piling up unread.
    m_queue->Close();
    m_queue.reset();
}

}  // namespace datasource
