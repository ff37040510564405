/*
 * Sums seconds and nanoseconds as 64-bit milliseconds before cutting to 32 bits.
 */
#include "Ticks.h"

#include <time.h>

namespace platform {

uint32_t TickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

}  // namespace platform
