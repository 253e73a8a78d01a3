/*
 * Turns a movie into other forms: single pictures, an animated GIF, a copy without sound, and a
 * still and movie pair for the photo library. Reading a series of frames and exporting both start
 * asynchronous work and then block the calling thread on a semaphore, so results are complete on
 * return and the caller should not be the main thread. The GIF path takes its pictures from
 * movieFrames and sets its rate from the number that arrived. Failures come back as an empty list,
 * null, empty data or false.
 */
#include "MQMovieFormWriter.h"

#include "MQGIFUtilities.h"
#include "MarlquinCommonUI/helpers/MQViewStyle.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAssetChangeRequest.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// Zero tolerance on both sides makes the generator decode the picture at the exact time; otherwise
// it may answer with a nearby one, and close times could repeat a picture. The track transform
// turns the pictures upright. A maxSide of 0 or less keeps the full size.
std::shared_ptr<AVAssetImageGenerator> exactGenerator(const NSURL& movie, double maxSide) {
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(AVURLAsset::URLAssetWithURL(movie));
    if (!generator) return nullptr;
    generator->setAppliesPreferredTrackTransform(true);
    generator->setRequestedTimeToleranceBefore(kCMTimeZero);
    generator->setRequestedTimeToleranceAfter(kCMTimeZero);
    if (maxSide > 0) generator->setMaximumSize(CGSizeMake(maxSide, maxSide));
    return generator;
}

// An invalid or indefinite time converts to NaN or infinity; both become 0, which movieFrames
// takes as nothing to read.
double durationOf(const NSURL& movie) {
    const double seconds = CMTimeGetSeconds(AVURLAsset::URLAssetWithURL(movie)->duration());
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

}  // namespace

// Picks evenly spaced times, requests them in one batch and waits for the last answer. The
// interval is written only once a generator exists, so the caller's value stands when the movie
// cannot be read.
std::vector<std::shared_ptr<UIImage>> MQMovieFormWriter::movieFrames(const NSURL& movie, double framesPerSecond,
                                                                     size_t maxFrames, double maxSide,
                                                                     double* interval) {
    std::vector<std::shared_ptr<UIImage>> frames;
    const double duration = durationOf(movie);
    auto generator = duration > 0 && framesPerSecond > 0 && maxFrames > 0 ? exactGenerator(movie, maxSide) : nullptr;
    if (!generator) return frames;
    double step = 1 / framesPerSecond;
    // Too many pictures widen the step instead of cutting off the end: 10 seconds at 10 per second
    // would be 100, so with maxFrames 50 the step grows from 0.1 to 0.2 seconds.
    if (duration / step > double(maxFrames)) step = duration / double(maxFrames);
    if (interval) *interval = step;
    std::vector<CMTime> times;
    // The small margin absorbs rounding in the repeated addition. Ten steps of 0.1 add up to
    // slightly less than 1, which would otherwise give a one-second movie an eleventh time at its
    // very end.
    for (double t = 0; t < duration - 1e-6 && times.size() < maxFrames; t += step)
        times.push_back(CMTimeMakeWithSeconds(t, 600));
    // The generator reads the track once, front to back, and answers each time in order.
    auto slots = std::make_shared<std::vector<std::shared_ptr<UIImage>>>(times.size());
    auto done = dispatch_semaphore_create(0);
    // Shared, because the handler outlives single calls and counts across them. It is changed
    // without a lock, so the answers must arrive one after another.
    auto index = std::make_shared<size_t>(0);
    const size_t count = times.size();
    generator->generateCGImagesAsynchronouslyForTimes(
        times,
        [slots, done, index, count](CMTime, CGImageRef image, CMTime, AVAssetImageGeneratorResult result, NSErrorPtr) {
            if (result == AVAssetImageGeneratorSucceeded && image) (*slots)[*index] = UIImage::imageWithCGImage(image);
            // Advances for failed times as well. Otherwise later pictures would land in the wrong
            // slots and the count would never be reached, leaving the wait below without an end.
            if (++*index == count) dispatch_semaphore_signal(done);
        });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    // Drops the empty slots of failed times, so the result can be shorter than the list of times
    // while keeping its order.
    for (auto& frame : *slots)
        if (frame) frames.push_back(frame);
    return frames;
}

std::shared_ptr<UIImage> MQMovieFormWriter::movieFrame(const NSURL& movie, double seconds) {
    auto generator = exactGenerator(movie, 0);
    if (!generator) return nullptr;
    // The last picture for a time at or past the end.
    generator->setRequestedTimeToleranceBefore(kCMTimePositiveInfinity);
    const double duration = durationOf(movie);
    // For a 5 second movie, a request for 9 becomes 5 and one for -1 becomes 0. An unreadable
    // length gives 0, the first picture.
    const double at = std::clamp(seconds, 0.0, duration);
    CGImageRef image = generator->copyCGImageAtTime(CMTimeMakeWithSeconds(at, 600), nullptr, nullptr);
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

bool MQMovieFormWriter::writeAnimatedGif(const NSURL& movie, const NSURL& destination) {
    double interval = 1 / kGifFramesPerSecond;
    const auto pictures = movieFrames(movie, kGifFramesPerSecond, kGifMaximumFrames, kGifMaximumSide, &interval);
    if (pictures.empty()) {
        NSLog("No frame of the movie could be read for the GIF");
        return false;
    }
    std::vector<MQGIFUtilities::Frame> frames(pictures.begin(), pictures.end());
    // The frames share the movie's length: the GIF plays as long as the movie does.
    const double duration = durationOf(movie);
    // Uses the pictures that were really read: 45 frames of a 6 second movie give 7.5 per second,
    // so skipped frames do not shorten the GIF. The interval serves only if the length cannot be
    // read here.
    const double rate = duration > 0 ? double(frames.size()) / duration : 1 / interval;
    return MQGIFUtilities::makeAnimatedGif(frames, destination, kGifMaximumSide, std::numeric_limits<double>::max(),
                                           rate, true);
}

// Copies just the video and metadata tracks into a composition, which leaves the sound out, and
// exports it with the passthrough preset, so the samples are not encoded again.
bool MQMovieFormWriter::writeMovieWithoutSound(const NSURL& movie, const NSURL& destination) {
    auto asset = AVURLAsset::URLAssetWithURL(movie);
    if (!asset || asset->tracksWithMediaType(AVMediaTypeVideo).empty()) return false;
    auto composition = AVMutableComposition::composition();
    for (const char* kind : {AVMediaTypeVideo, AVMediaTypeMetadata})
        for (const auto& track : asset->tracksWithMediaType(kind)) {
            auto copy = composition->addMutableTrackWithMediaType(kind, kCMPersistentTrackID_Invalid);
            NSErrorPtr error;
            // Inserting at the track's own start keeps the tracks aligned: one that begins at 0.5
            // seconds still does so in the copy.
            if (!copy || !copy->insertTimeRange(track->timeRange(), track, track->timeRange().start, &error))
                return false;
            // The new track does not take over the transform by itself; without it, a recording
            // stored rotated would play sideways.
            copy->setPreferredTransform(track->preferredTransform());
        }
    auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetPassthrough);
    if (!session) return false;
    std::error_code ec;
    // The export session does not overwrite, so an existing file would make it fail. The error
    // code overload keeps a failed removal from throwing.
    std::filesystem::remove(destination.path(), ec);
    session->setOutputURL(destination);
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    session->setMetadata(asset->metadata());  // the movie's own items (creation date, place)
    auto done = dispatch_semaphore_create(0);
    session->exportAsynchronouslyWithCompletionHandler([done] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    if (session->status() == AVAssetExportSessionStatusCompleted) return true;
    NSLog("The movie could not be written without its sound: %s",
          session->error() ? session->error()->localizedDescription.c_str() : "no reason given");
    // Clears away what a failed export may have left, so a partial movie is not taken for a
    // finished one.
    std::filesystem::remove(destination.path(), ec);
    return false;
}

NSData MQMovieFormWriter::stillWithAssetIdentifier(const std::shared_ptr<UIImage>& image,
                                                   const std::string& assetIdentifier, MQImageFormatType format,
                                                   double quality) {
    // An image backed only by a CIImage has no CGImage and ends here with empty data.
    if (!image || !image->CGImage()) return {};
    // The pixels go to the encoder once; the maker notes hold only the identifier.
    Plist properties = Plist::dictionary(
        {{kCGImagePropertyMakerAppleDictionary, Plist::dictionary({{"17", assetIdentifier}})},
         {kCGImageDestinationOrientation, Plist(long(MQCGImagePropertyOrientation(image->imageOrientation())))}});
    // PNG is lossless and gets no quality. For the other formats a value such as 1.4 is held to 1.
    if (format != MQImageFormatType::png)
        properties.setObject(Plist(std::clamp(quality, 0.0, 1.0)), kCGImageDestinationLossyCompressionQuality);
    auto output = std::make_shared<NSData>();
    auto destination = CGImageDestinationCreateWithData(output, format.typeIdentifier(), 1);
    if (!destination) return {};
    CGImageDestinationAddImage(destination, image->CGImage(), properties);
    // The output holds a complete image only after finalizing succeeds, so it must not be read
    // earlier.
    if (!CGImageDestinationFinalize(destination)) return {};
    return *output;
}

// Photos accepts creation requests only inside a library change block, so this must be called from
// one. Both resources go into one request, which makes them a single asset.
std::shared_ptr<PHAssetCreationRequest> MQMovieFormWriter::pairCreationRequest(const NSURL& still, const NSURL& movie,
                                                                               bool moveFiles) {
    auto request = PHAssetCreationRequest::creationRequestForAsset();
    if (!request) return nullptr;
    PHAssetResourceCreationOptions photo;
    auto source = CGImageSourceCreateWithURL(still);
    // The type is read from the file itself, with JPEG as the fallback when the still cannot be
    // opened.
    photo.uniformTypeIdentifier = source ? CGImageSourceGetType(source) : std::string("public.jpeg");
    // With moveFiles Photos takes the files over instead of copying them, so the caller must not
    // count on them afterwards.
    photo.shouldMoveFile = moveFiles;
    request->addResourceWithType(PHAssetResourceType::photo, still, photo);
    PHAssetResourceCreationOptions paired;
    paired.uniformTypeIdentifier = "com.apple.quicktime-movie";
    paired.shouldMoveFile = moveFiles;
    request->addResourceWithType(PHAssetResourceType::pairedVideo, movie, paired);
    return request;
}
