/*
 * Keeps a frame counter, the current transform and a random generator for one texture, all guarded
 * by one mutex. Both public ways of advancing end in the private advance(), which counts a frame
 * and, when the counter wraps to 0, draws a new transform; otherwise the last one is returned
 * again.
 */
#include "MQLineoTexturePlacement.h"

#include <cmath>

MQLineoTexturePlacement& MQLineoTexturePlacement::lines() {
    // The fixed seed makes the run of offsets repeat from one launch to the next, given the same
    // calls.
    static MQLineoTexturePlacement placement(0x11AE5);
    return placement;
}
MQLineoTexturePlacement& MQLineoTexturePlacement::blobs() {
    static MQLineoTexturePlacement placement(0xB10B5);
    return placement;
}
MQLineoTexturePlacement& MQLineoTexturePlacement::paper() {
    static MQLineoTexturePlacement placement(0x9A9E4);
    return placement;
}

CGAffineTransform MQLineoTexturePlacement::advance(int64_t cycle, double scale, double width, double height) {
    return advance(cycle, scale, width, height, false);
}

CGAffineTransform MQLineoTexturePlacement::advanceTurned(int64_t cycle, double scale, double width, double height) {
    return advance(cycle, scale, width, height, true);
}

CGAffineTransform MQLineoTexturePlacement::advance(int64_t cycle, double scale, double width, double height,
                                                   bool turned) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a cycle of 3 the counter goes 1, 2, 0, so the first jump comes on the third call. A
    // cycle of 1 jumps on every call.
    counter_ = cycle > 0 ? (counter_ + 1) % cycle : counter_ + 1;
    if (counter_ == 0) {
        // The turn is drawn before the two offsets, so turned and unturned advances use up the
        // generator differently and give different offsets from the same seed.
        const double turn = turned ? (double(random_() % 50) - 25) * 0.01 : 0;
        const uint64_t w = width >= 1 ? uint64_t(std::trunc(width)) : 0;
        const uint64_t h = height >= 1 ? uint64_t(std::trunc(height)) : 0;
        const uint64_t rx = random_(), ry = random_();
        placement_ = CGAffineTransform{scale, 0, 0, scale, double(w ? rx % w : rx), double(h ? ry % h : ry)};
        if (turned) {
            const double c = std::cos(turn) * scale, s = std::sin(turn) * scale;
            placement_.a = c, placement_.b = s, placement_.c = -s, placement_.d = c;
        }
    }
    return placement_;
}

CGAffineTransform MQLineoTexturePlacement::placement() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return placement_;
}

int64_t MQLineoTexturePlacement::counter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counter_;
}

void MQLineoTexturePlacement::reset(uint32_t seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    counter_ = 0;
    placement_ = CGAffineTransform{};
    random_.seed(seed);
}
