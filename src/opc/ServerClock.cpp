/*
 * Estimates the server's time as the last time it told plus the local ticks since. The time and
 * its tick are stored together under the lock, since either alone would give a wrong sum.
 */
#include "ServerClock.h"

namespace opc {

LONGLONG ServerClock::LocalTicks() noexcept {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return now.QuadPart / frequency * 10000000 + now.QuadPart % frequency * 10000000 / frequency;
}

UtcTime ServerClock::AtLocked(LONGLONG local) const noexcept {
    // Callers read local before taking the lock, so another thread may have stored a later tick
    // meanwhile; the negative difference then counts as 0.
    const LONGLONG since = local - m_localTicks;
    return m_serverTime + static_cast<UtcTime>(since > 0 ? since : 0);
}

void ServerClock::SetFromStatus(UtcTime now) noexcept {
    if (now == 0) return;
    const LONGLONG local = LocalTicks();
    platform::CriticalSectionLock lock(m_cs);
    m_known = true;
    m_serverTime = now;
    m_localTicks = local;
}

void ServerClock::AdvanceToStamp(UtcTime stamp) noexcept {
    if (stamp == 0) return;
    const LONGLONG local = LocalTicks();
    platform::CriticalSectionLock lock(m_cs);
    // With time 1000 stored at tick 50, tick 80 gives 1030: stamp 1020 is ignored, 1040 is taken.
    if (m_known && AtLocked(local) >= stamp) return;
    m_known = true;
    m_serverTime = stamp;
    m_localTicks = local;
}

bool ServerClock::Now(UtcTime* now) const noexcept {
    const LONGLONG local = LocalTicks();
    platform::CriticalSectionLock lock(m_cs);
    if (!m_known) return false;
    *now = AtLocked(local);
    return true;
}

void ServerClock::Forget() noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_known = false;
}

}  // namespace opc
