// A Win32 critical section (recursive, as the component's locks expect) and its guard.
#pragma once
#include <windows.h>

namespace platform {

// Wraps a Win32 critical section whose lifetime is that of the object, with a guard that enters it
// on construction and leaves it when the guard's scope ends.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&m_cs); }
    ~CriticalSection() { DeleteCriticalSection(&m_cs); }
    // A CRITICAL_SECTION must not be copied or moved once initialised.
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() noexcept { EnterCriticalSection(&m_cs); }
    void unlock() noexcept { LeaveCriticalSection(&m_cs); }
    bool try_lock() noexcept { return TryEnterCriticalSection(&m_cs) != FALSE; }

private:
    CRITICAL_SECTION m_cs;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) noexcept : m_cs(cs) { m_cs.lock(); }
    ~CriticalSectionLock() { m_cs.unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    // Held by reference, so the critical section must outlive the guard.
    CriticalSection& m_cs;
};

}  // namespace platform
