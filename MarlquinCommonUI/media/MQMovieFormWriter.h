#pragma once
// The forms a movie can be shared in besides itself: an animated GIF made
// from its frames, and a still+movie pair (the still carries the pair's
// asset identifier in its maker notes, key "17"; the library pairs the two).
// The export screen and the app's own sharing both write them here.
// Synchronous, on the caller's queue (frames are read on a background queue).

#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <memory>
#include <string>
#include <vector>

class UIImage;
class PHAssetCreationRequest;

class MQMovieFormWriter {
public:
    MQMovieFormWriter() = delete;

    /// A GIF's frame rate and the most frames it holds: a longer movie is
    /// sampled more sparsely (each frame shown longer), so it still plays in real time.
    static constexpr double kGifFramesPerSecond = 15;
    static constexpr size_t kGifMaximumFrames = 150;
    /// The longer side of a GIF's frames at most.
    static constexpr double kGifMaximumSide = 480;

    /// The movie's pictures at `framesPerSecond` from its start, upright, the
    /// longer side at most maxSide (0: natural size); at most maxFrames of them,
    /// spread over the whole movie. *interval is the time between two.
    static std::vector<std::shared_ptr<UIImage>> movieFrames(const NSURL& movie, double framesPerSecond,
                                                             size_t maxFrames, double maxSide, double* interval);
    /// The picture at `seconds` (clamped to the movie), upright, at its natural size.
    static std::shared_ptr<UIImage> movieFrame(const NSURL& movie, double seconds);
    /// The movie as an animated GIF at `destination` (looping for ever): true
    /// when the file was written; on false nothing is left there.
    static bool writeAnimatedGif(const NSURL& movie, const NSURL& destination);

    /// The movie without its sound: its picture (and timed metadata) copied
    /// sample for sample into a QuickTime movie at `destination`, no sound
    /// track. True when the file was written; on false nothing is left there.
    static bool writeMovieWithoutSound(const NSURL& movie, const NSURL& destination);

    /// The still encoded as JPEG or HEIC at the quality with the maker notes
    /// { "17": identifier } (any other maker note replaced); empty when it cannot be encoded.
    static NSData stillWithAssetIdentifier(const std::shared_ptr<UIImage>& image, const std::string& assetIdentifier,
                                           MQImageFormatType format, double quality);
    /// Inside a library change block: one asset of the still and its paired
    /// movie. With moveFiles the library takes both files; otherwise they stay.
    static std::shared_ptr<PHAssetCreationRequest> pairCreationRequest(const NSURL& still, const NSURL& movie,
                                                                       bool moveFiles);
};
