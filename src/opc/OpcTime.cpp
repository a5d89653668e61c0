/*
 * Reads this computer's UTC system clock as one comparable 64-bit number.
 */
#include "OpcTime.h"

namespace opc {

UtcTime UtcNow() noexcept {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ToUtcTime(now);
}

}  // namespace opc
