#pragma once
// The generations' pseudo-random numbers: one process-wide generator with a
// fixed start, in place of the C library's rand() and of arc4random(), so a
// run draws the same point colours, shuffles and orders every time. Tests
// reseed it. Calls may come from any thread (one lock).

#include <cstdint>

namespace MQSeededRandom {

/// 0 … 2^31 − 2, like the C library's rand().
int rand();
/// 0 … 2^32 − 1.
uint32_t arc4random();
/// Restarts the sequence (the program starts as if seeded with 1).
void seed(uint32_t value);

}  // namespace MQSeededRandom
