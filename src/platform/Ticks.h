// The system's millisecond tick count, the clock transfers time themselves with.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, cut to 32 bits: it wraps about every 49.7 days, so callers
// take differences in unsigned arithmetic.
uint32_t TickCount();

}  // namespace platform
