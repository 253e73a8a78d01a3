#pragma once
// MQGIFUtilities: writes a list of images as an animated GIF through an image
// destination, each frame limited to a maximum side, the whole file optionally
// held under a size in kilobytes by writing it again with smaller frames.
// Frames are decoded and scaled one at a time, so only one frame's bitmap is
// alive at once. Synchronous, on the caller's queue.

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <memory>
#include <variant>
#include <vector>

class UIImage;

class MQGIFUtilities {
public:
    MQGIFUtilities() = delete;

    /// A frame: an image, image data (decoded at scale 1), or anything else (skipped).
    using Frame = std::variant<std::monostate, std::shared_ptr<UIImage>, NSData>;

    /// The smallest longer side a size retry goes down to; a limit that needs
    /// smaller frames is not met.
    static constexpr double kMinimumRetrySide = 16;

    /// Writes the frames to `destinationPath` (replacing a file there) with a
    /// delay of 1/frameRate s each, looping for ever when `loop`, else playing
    /// once more (loop count 1). Frames longer than `maxSide` are scaled down.
    /// While the file is over `maxSize` kB it is written again with the side
    /// scaled by min(√(maxSize / kB), 0.9). true when the file was written and
    /// fits; on false nothing is left at the path.
    static bool makeAnimatedGif(const std::vector<Frame>& images, const NSURL& destinationPath, double maxSide,
                                double maxSize, double frameRate, bool loop);
    /// The maximum side is the first image's longer side; no size limit.
    static bool makeAnimatedGif(const std::vector<Frame>& images, const NSURL& destinationPath, double frameRate,
                                bool loop);
    /// The maximum side is the first image's longer side.
    static bool makeAnimatedGif(const std::vector<Frame>& images, const NSURL& destinationPath, double maxSize,
                                double frameRate, bool loop);

private:
    static bool writeOnce(const std::vector<Frame>& images, const NSURL& destinationPath, double maxSide,
                          double frameRate, bool loop, double* writtenSide);
};
