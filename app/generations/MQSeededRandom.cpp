/*
 * Wraps one shared minimal-standard generator, taking the lock for each call so that draws from
 * several threads never overlap.
 */
#include "MQSeededRandom.h"

#include <mutex>
#include <random>

namespace MQSeededRandom {
namespace {

std::mutex gMutex;
std::minstd_rand& generator() {
    static std::minstd_rand g(1);
    return g;
}

}  // namespace

int rand() {
    std::lock_guard<std::mutex> lock(gMutex);
    // The generator's smallest value is 1, so subtracting 1 makes 0 possible.
    return int(generator()() - 1);
}

uint32_t arc4random() {
    std::lock_guard<std::mutex> lock(gMutex);
    // Two draws supply 16 bits each, high half first.
    const uint32_t hi = uint32_t(generator()() & 0xFFFF), lo = uint32_t(generator()() & 0xFFFF);
    return (hi << 16) | lo;
}

void seed(uint32_t value) {
    std::lock_guard<std::mutex> lock(gMutex);
    generator().seed(value == 0 ? 1 : value);
}

}  // namespace MQSeededRandom
