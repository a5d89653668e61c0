// Out of memory on demand, for the tests of what a failed allocation leaves behind.
// The places whose allocations such a test reaches ask first; in the product no
// countdown is ever set, and asking costs one read.
#pragma once
#include <atomic>

namespace platform {

namespace detail {
extern std::atomic<long> g_allocationCountdown;
void CountAllocationPoint();
}  // namespace detail

// The points-th allocation point from now on fails once, as an allocation there
// would; 0 ends a countdown. For test programs.
void FailAllocationPoint(long points) noexcept;

// Throws std::bad_alloc where the countdown ends.
inline void AllocationPoint() {
    if (detail::g_allocationCountdown.load(std::memory_order_relaxed) != 0) detail::CountAllocationPoint();
}

}  // namespace platform
