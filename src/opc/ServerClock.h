// What is known of a server's clock: the time it last told (its status, or the
// newest time stamp of a data change) and this computer's monotonic clock at
// that moment, so that its time now costs no call to the server. Shared by the
// data-source thread (status, write stamps) and the threads that deliver the
// server's callbacks.
#pragma once
#include <windows.h>

#include "OpcTime.h"
#include "platform/CriticalSection.h"

namespace opc {

class ServerClock {
public:
    // The server said its time is `now` (its status): the clock follows it.
    void SetFromStatus(UtcTime now) noexcept;
    // The server sent a value stamped `stamp`: its time is at least that, so the
    // clock moves forward to it when it was behind; never back.
    void AdvanceToStamp(UtcTime stamp) noexcept;
    // The server's time now, from what it last told plus the local time since;
    // false while it has told nothing.
    bool Now(UtcTime* now) const noexcept;
    void Forget() noexcept;

private:
    static LONGLONG LocalTicks() noexcept;  // 100 ns units, monotonic
    UtcTime AtLocked(LONGLONG local) const noexcept;

    mutable platform::CriticalSection m_cs;
    bool m_known = false;
    UtcTime m_serverTime = 0;  // the server's time ...
    LONGLONG m_localTicks = 0;  // ... at this local moment
};

}  // namespace opc
