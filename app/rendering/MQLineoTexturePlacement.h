#pragma once
// MQLineoTexturePlacement: where a tiled overlay texture (line, blob or paper
// texture) sits on the frame. Every `cycle` frames, counted as often as the
// placement advances, the texture jumps to a new random offset, scaled by the
// given factor. The placement starts as the identity, so frames rendered
// before the first jump show the texture unmoved. Safe to use from several
// render threads at once.
//
// A stage that lays a texture is given the placement it advances; a filter
// holds the three it uses (MQLineoTexturePlacements) and its schedule hands
// them on. A sequence of frames drawn in order (a movie's or GIF's) lays its
// textures with placements of its own (MQLineoSequenceTexturePlacements).

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <mutex>
#include <random>

class MQLineoTexturePlacement {
public:
    /// The placements of the three textures that the live filter's instances share (so a
    /// texture moves on once per frame over all of them).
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

/// The placements of a filter's line, blob and paper textures.
struct MQLineoTexturePlacements {
    MQLineoTexturePlacement* lines;
    MQLineoTexturePlacement* blobs;
    MQLineoTexturePlacement* paper;
    /// MQLineoTexturePlacement::lines(), blobs() and paper().
    static MQLineoTexturePlacements shared() {
        return {&MQLineoTexturePlacement::lines(), &MQLineoTexturePlacement::blobs(),
                &MQLineoTexturePlacement::paper()};
    }
};

/// The placements one sequence of frames drawn in order (a movie's or GIF's) lays its textures
/// with: its own, so that the sequence neither moves the textures of a live filter drawing beside
/// it nor is moved by them, and two sequences never move each other's. A fresh one starts as a
/// texture placement does (the identity, then its own random offsets).
struct MQLineoSequenceTexturePlacements {
    MQLineoTexturePlacement lines{0x5E011AE5}, blobs{0x5E0B10B5}, paper{0x5E09A9E4};
    MQLineoTexturePlacement halftone{0x5E0300D7};  ///< generation 030's halftone screen
    MQLineoTexturePlacements placements() { return {&lines, &blobs, &paper}; }
};
