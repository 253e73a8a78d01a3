/*
 * Writes images as an animated GIF and, when a size limit is given, rewrites the file with smaller
 * frames until it fits. The shorter overloads only fill in the missing limits and forward to the
 * full one, which runs the retry loop around writeOnce. Each pass decodes the frames again from
 * the caller's list and reports the longest side it really wrote; that side and the file's size on
 * disk decide the next, smaller side.
 */
#include "MQGIFUtilities.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"

#include <Foundation/NSLog.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace {

std::shared_ptr<UIImage> imageOf(const MQGIFUtilities::Frame& frame) {
    if (auto image = std::get_if<std::shared_ptr<UIImage>>(&frame)) return *image;
    if (auto data = std::get_if<NSData>(&frame)) return UIImage::imageWithData(*data, 1);
    return nullptr;
}

// Measured in pixels of the underlying bitmap, not in points, so the image's scale plays no part.
// A missing image or bitmap counts as 0.
double longerSide(const std::shared_ptr<UIImage>& image) {
    if (!image || !image->CGImage()) return 0;
    return double(std::max(image->CGImage()->width, image->CGImage()->height));
}

// If the first frame is missing or unreadable, the huge fallback means that no frame is scaled
// down.
double firstLongerSide(const std::vector<MQGIFUtilities::Frame>& images) {
    const double side = images.empty() ? 0 : longerSide(imageOf(images.front()));
    return side > 0 ? side : std::numeric_limits<double>::max();
}

// The error_code overload keeps a failed removal from throwing.
void removeFile(const NSURL& url) {
    std::error_code ec;
    fs::remove(url.path(), ec);
}

}  // namespace

bool MQGIFUtilities::makeAnimatedGif(const std::vector<Frame>& images, const NSURL& destinationPath, double frameRate,
                                     bool loop) {
    return makeAnimatedGif(images, destinationPath, firstLongerSide(images), std::numeric_limits<double>::max(),
                           frameRate, loop);
}

bool MQGIFUtilities::makeAnimatedGif(const std::vector<Frame>& images, const NSURL& destinationPath, double maxSize,
                                     double frameRate, bool loop) {
    return makeAnimatedGif(images, destinationPath, firstLongerSide(images), maxSize, frameRate, loop);
}

// With a limit of 500 kB, a 2000 kB file at side 800 is retried at 800 × √0.25 = 400. A 520 kB
// file would only shrink by √(500/520) ≈ 0.98, so the 0.9 cap applies and the side becomes 720.
bool MQGIFUtilities::makeAnimatedGif(const std::vector<Frame>& images, const NSURL& destinationPath, double maxSide,
                                     double maxSize, double frameRate, bool loop) {
    double side = maxSide;
    for (;;) {
        double written = 0;
        if (!writeOnce(images, destinationPath, side, frameRate, loop, &written)) return false;
        if (!(maxSize < std::numeric_limits<double>::max())) return true;
        std::error_code ec;
        const auto bytes = fs::file_size(destinationPath.path(), ec);
        if (ec) return false;
        // Integer division drops the partial kilobyte, so a file 1023 bytes over 500 kB still
        // counts as 500 and passes.
        const double kB = double(bytes / 1024);
        if (!(kB > maxSize)) return true;
        // Each retry shrinks the frames by at least a tenth, from the side actually written.
        side = std::min(side, written) * std::min(std::sqrt(maxSize / kB), 0.9);
        // Written as a negation so that a NaN side, as a negative maxSize produces, also ends the
        // loop. If no frame was written, the side is 0 and it ends too.
        if (!(side >= kMinimumRetrySide)) {
            NSLog("animated GIF cannot be held under %.0f kB", maxSize);
            removeFile(destinationPath);
            return false;
        }
    }
}

bool MQGIFUtilities::writeOnce(const std::vector<Frame>& images, const NSURL& destinationPath, double maxSide,
                               double frameRate, bool loop, double* writtenSide) {
    auto destination = CGImageDestinationCreateWithURL(destinationPath, kUTTypeGIF, std::max<size_t>(images.size(), 1));
    if (!destination) {
        NSLog("failed to create image destination");
        return false;
    }
    CGImageDestinationSetProperties(
        destination, Plist::dictionary({{kCGImagePropertyGIFDictionary,
                                         Plist::dictionary({{kCGImagePropertyGIFLoopCount, loop ? 0 : 1}})}}));
    // A GIF counts delays in hundredths of a second: each frame gets the hundredths between its start and the
    // next one's, both rounded, so the delays add up to the frames' time instead of drifting by the rounding.
    auto hundredths = [frameRate](size_t frame) { return std::llround(100.0 * double(frame) / frameRate); };
    size_t written = 0;
    *writtenSide = 0;
    for (const Frame& frame : images) {
        // One frame's bitmap at a time.
        auto image = imageOf(frame);
        // A skipped frame does not advance the written count, so the frames after it close up
        // without a gap in time.
        if (!image || !image->CGImage()) continue;
        // This branch runs only when maxSide is below a real bitmap side, so the huge "no limit"
        // value never reaches the int cast.
        if (longerSide(image) > maxSide) image = MarlquinImageUtilities::scaleAndRotateImage(image, int(maxSide));
        if (!image || !image->CGImage()) continue;
        *writtenSide = std::max(*writtenSide, longerSide(image));
        // At 30 frames a second the starts round to 0, 3, 7 and 10 hundredths, giving delays of
        // 0.03, 0.04 and 0.03 s.
        const double delay = double(hundredths(written + 1) - hundredths(written)) / 100.0;
        ++written;
        CGImageDestinationAddImage(destination, image->CGImage(),
                                   Plist::dictionary({{kCGImagePropertyGIFDictionary,
                                                       Plist::dictionary({{kCGImagePropertyGIFDelayTime, delay}})}}));
    }
    if (!CGImageDestinationFinalize(destination)) {
        NSLog("failed to finalize image destination");
        return false;
    }
    return true;
}
