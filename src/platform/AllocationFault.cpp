/*
 * Counts armed allocation points down atomically across threads and throws at the last.
 */
#include "AllocationFault.h"

#include <new>

namespace platform {

namespace detail {

std::atomic<long> g_allocationCountdown{0};

void CountAllocationPoint() {
    long left = g_allocationCountdown.load();
    // A failed exchange reloads left, so only one of several racing threads takes 1 and throws.
    while (left > 0 && !g_allocationCountdown.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) throw std::bad_alloc();
}

}  // namespace detail

void FailAllocationPoint(long points) noexcept { detail::g_allocationCountdown.store(points > 0 ? points : 0); }

}  // namespace platform
