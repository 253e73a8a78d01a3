#pragma once
// MQLineoTexturePlacement: where a tiled overlay texture (line, blob or paper
// texture) sits on the frame. Every `cycle` frames, counted over all filter
// instances that render, the texture jumps to a new random offset, scaled by
// the given factor. The placement starts as the identity, so frames rendered
// before the first jump show the texture unmoved. Safe to use from several
// render threads at once.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <mutex>
#include <random>

class MQLineoTexturePlacement {
public:
    /// The process-wide placements of the three textures.
    static MQLineoTexturePlacement& lines();
    static MQLineoTexturePlacement& blobs();
    static MQLineoTexturePlacement& paper();

    explicit MQLineoTexturePlacement(uint32_t seed) : random_(seed) {}

    /// Counts one frame: counter := (counter + 1) mod cycle (a cycle of 0 or less only counts up).
    /// When the counter is then 0, the placement becomes: scale by `scale`, then move by a random
    /// whole offset in [0, width) × [0, height) (an extent side below 1 leaves that offset unreduced).
    /// Returns the placement for this frame.
    CGAffineTransform advance(int64_t cycle, double scale, double width, double height);
    /// As advance, with a random turn between the scale and the move: a whole number of hundredths
    /// of a radian from −0.25 to 0.24.
    CGAffineTransform advanceTurned(int64_t cycle, double scale, double width, double height);
    CGAffineTransform placement() const;
    int64_t counter() const;
    /// Back to counter 0, the identity placement and the given random seed (tests).
    void reset(uint32_t seed);

private:
    CGAffineTransform advance(int64_t cycle, double scale, double width, double height, bool turned);
    mutable std::mutex mutex_;
    int64_t counter_ = 0;
    CGAffineTransform placement_{};
    std::minstd_rand random_;
};
