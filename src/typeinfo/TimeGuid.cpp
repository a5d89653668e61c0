/*
 * Makes GUIDs from a UTC time, a running counter and three node words that stay fixed for the life
 * of the process. Both entry points turn the time into a 64-bit FILETIME value and call Compose
 * under the lock, which guards the shared generator state. MakeTimeGuid reads the clock and limits
 * how many GUIDs one clock value may get; MakeTimeGuidAt takes the caller's time and has no such
 * limit.
 */
#include "TimeGuid.h"

#include <cstdint>

namespace {

// Process-wide state, set on first use and never reset.
struct GuidMakerState {
    SRWLOCK lock = SRWLOCK_INIT;
    bool seeded = false;
    uint64_t random = 0;  // generator state
    uint32_t counter = 0;
    uint16_t nodeA = 0;
    uint16_t nodeB = 0;
    uint16_t nodeC = 0;
    // GUIDs made at lastTime; the 16 counter bits can tell 65536 apart.
    uint64_t lastTime = 0;
    uint32_t madeAtLastTime = 0;
};

GuidMakerState& State() noexcept {
    // A local static is initialised once, even when several threads make the first call together.
    static GuidMakerState state;
    return state;
}

// Advances x in place, so successive calls differ; the sums and products wrap modulo 2^64.
uint64_t SplitMix(uint64_t& x) noexcept {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Seeded from what differs between processes started at the same moment (the
// process id above all), so that their node words differ.
void Seed(GuidMakerState& s) noexcept {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    uint64_t x = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ GetCurrentThreadId();
    uint64_t mixed = SplitMix(x);
    mixed ^= static_cast<uint64_t>(counter.QuadPart);
    mixed = SplitMix(mixed) ^ ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    mixed = SplitMix(mixed) ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s)) ^ GetTickCount();
    s.random = mixed;
    s.seeded = true;
}

// Seeds on first use; the caller must hold the lock, since the state changes with each call.
uint32_t NextRandom(GuidMakerState& s) noexcept {
    if (!s.seeded) Seed(s);
    return static_cast<uint32_t>(SplitMix(s.random) >> 32);
}

uint64_t ToTime(const FILETIME& ft) noexcept {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Low byte first: 0x1234 is stored as 34 12.
void PutWord(BYTE* at, uint16_t word) noexcept {
    at[0] = static_cast<BYTE>(word & 0xFF);
    at[1] = static_cast<BYTE>(word >> 8);
}

// Fills guid from time; the caller holds the lock.
void Compose(GuidMakerState& s, uint64_t time, GUID* guid) noexcept {
    guid->Data1 = static_cast<DWORD>(time & 0xFFFFFFFFu);
    guid->Data2 = static_cast<WORD>((time >> 32) & 0xFFFF);
    // The low four bits of the top word are replaced by 2: 0x01DA becomes 0x01D2.
    guid->Data3 = static_cast<WORD>((((time >> 48) & 0xFFFF) & 0xFFF0) | 0x0002);
    // Zero means not started; the counter then begins at a random value.
    if (s.counter == 0) s.counter = NextRandom(s);
    ++s.counter;
    PutWord(&guid->Data4[0], static_cast<uint16_t>(s.counter & 0xFFFF));
    // Zero marks the node words as not yet chosen, so a random result of 0 is drawn again.
    while (s.nodeA == 0) {
        s.nodeA = static_cast<uint16_t>((GetTickCount() * NextRandom(s)) & 0xFFFF);
        s.nodeB = static_cast<uint16_t>(NextRandom(s));
        s.nodeC = static_cast<uint16_t>(NextRandom(s));
    }
    PutWord(&guid->Data4[2], s.nodeA);
    PutWord(&guid->Data4[4], s.nodeB);
    PutWord(&guid->Data4[6], s.nodeC);
}

// Converts the time it is given and does not read the clock. An impossible date, such as month 13,
// gives false.
bool CurrentTime(const SYSTEMTIME& utc, uint64_t* time) noexcept {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&utc, &ft)) return false;
    *time = ToTime(ft);
    return true;
}

}  // namespace

HRESULT MakeTimeGuid(GUID* guid) noexcept {
    if (!guid) return E_POINTER;
    GuidMakerState& s = State();
    for (;;) {
        SYSTEMTIME utc{};
        GetSystemTime(&utc);
        uint64_t time = 0;
        if (!CurrentTime(utc, &time)) return E_FAIL;
        AcquireSRWLockExclusive(&s.lock);
        // Any difference counts, so a clock that was set back starts a new count too; s.counter
        // just runs on.
        if (time != s.lastTime) {
            s.lastTime = time;
            s.madeAtLastTime = 0;
        }
        // A 65537th GUID in the same millisecond would repeat the counter bits:
        // wait for the clock instead.
        if (s.madeAtLastTime < 0x10000u) {
            ++s.madeAtLastTime;
            Compose(s, time, guid);
            ReleaseSRWLockExclusive(&s.lock);
            return S_OK;
        }
        // Released before the wait, so that other threads are not held up.
        ReleaseSRWLockExclusive(&s.lock);
        Sleep(0);
    }
}

namespace typeinfo {

// Leaves lastTime alone and does not wait; consecutive calls with the same time differ in the
// counter bits.
HRESULT MakeTimeGuidAt(const SYSTEMTIME& utc, GUID* guid) noexcept {
    if (!guid) return E_POINTER;
    uint64_t time = 0;
    if (!CurrentTime(utc, &time)) return E_FAIL;
    GuidMakerState& s = State();
    AcquireSRWLockExclusive(&s.lock);
    Compose(s, time, guid);
    ReleaseSRWLockExclusive(&s.lock);
    return S_OK;
}

}  // namespace typeinfo
