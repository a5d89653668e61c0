// A locked first-in first-out queue of server notices. The data source owns one:
// the sinks push on COM threads and post a wake-up message, and the window's
// handler takes the notices on the data source's thread. A wake-up that is lost
// (the window is gone or its queue is full) loses no text: the next handler run
// takes it, and what is left goes with the queue.
#pragma once
#include <deque>

#include "ServerNotice.h"
#include "platform/CriticalSection.h"

namespace opc {

class ServerNoticeQueue {
public:
    // False when there was no memory for it (the notice is dropped).
    bool Push(ServerNotice notice) noexcept;
    // The oldest notice; false when there is none.
    bool TryPop(ServerNotice& notice);
    // Every queued notice, oldest first; the queue is left empty.
    std::deque<ServerNotice> TakeAll();
    size_t Size() const noexcept;
    void Clear() noexcept;

private:
    mutable platform::CriticalSection m_cs;
    std::deque<ServerNotice> m_notices;
};

}  // namespace opc
