/*
 * Keeps server notices in arrival order under one lock, so that pushing and taking threads never
 * touch the deque together. Taking all and clearing swap the deque out instead of walking it under
 * the lock.
 */
#include "ServerNoticeQueue.h"

#include <new>
#include <utility>

namespace opc {

bool ServerNoticeQueue::Push(ServerNotice notice) noexcept {
    try {
        platform::CriticalSectionLock lock(m_cs);
        m_notices.push_back(std::move(notice));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ServerNoticeQueue::TryPop(ServerNotice& notice) {
    platform::CriticalSectionLock lock(m_cs);
    if (m_notices.empty()) return false;
    notice = std::move(m_notices.front());
    m_notices.pop_front();
    return true;
}

std::deque<ServerNotice> ServerNoticeQueue::TakeAll() {
    std::deque<ServerNotice> taken;
    platform::CriticalSectionLock lock(m_cs);
    taken.swap(m_notices);
    return taken;
}

size_t ServerNoticeQueue::Size() const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    return m_notices.size();
}

void ServerNoticeQueue::Clear() noexcept {
    // Declared before the lock and so destroyed after it: the dropped texts are freed with the
    // queue already unlocked.
    std::deque<ServerNotice> dropped;
    platform::CriticalSectionLock lock(m_cs);
    dropped.swap(m_notices);
}

}  // namespace opc
