/*
 * Decodes a movie asset frame by frame and hands the sample buffers to a delegate that would
 * otherwise get them from a camera. A bundle movie is ready when its factory returns, while images
 * are first written to a temporary movie whose completion sets the asset and then the ready flag.
 * Reading goes from readInput through an asynchronous load of the tracks to readLoop, which
 * repeats readPass until it is told to stop. processInput_ has to be true for frames to flow: the
 * factories set it, and after stopReading it must be set again before another readInput delivers
 * anything. The mutex guards the asset, reader and writer handles, and the flags and counters are
 * atomic.
 */
#include "MQVideoSimulatedCameraInputReader.h"

#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUUID.h>
#include <UIKit/UIImage.h>

#include <cmath>

// ownMoviePath_ is filled only for a movie written from images, so a bundle movie is never deleted
// here.
MQVideoSimulatedCameraInputReader::~MQVideoSimulatedCameraInputReader() {
    if (!ownMoviePath_.empty()) NSFileManager::defaultManager().removeItemAtPath(ownMoviePath_);
}

std::shared_ptr<MQVideoSimulatedCameraInputReader> MQVideoSimulatedCameraInputReader::simulatedInputReaderWithVideoName(
    const std::string& name) {
    auto bundle = NSBundle::mainBundle();
    if (!bundle) return nullptr;
    const std::string path = bundle->bundlePath() + "/" + name;
    if (!NSFileManager::defaultManager().fileExistsAtPath(path)) return nullptr;
    auto reader = std::make_shared<MQVideoSimulatedCameraInputReader>();
    reader->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(path)));
    // The flags are set directly because nobody else holds the reader yet, so no earlier read
    // request can be waiting for setInputIsReady to start it.
    reader->processInput_ = true;
    reader->inputIsReady_ = true;
    return reader;
}

std::shared_ptr<MQVideoSimulatedCameraInputReader>
MQVideoSimulatedCameraInputReader::simulatedInputReaderWithSingleImageNamed(const std::string& name) {
    // The reader is returned while its movie may still be in the making. When the name finds no
    // image the list stays empty, nothing is written, and a readInput call merely leaves its
    // request waiting.
    auto reader = std::make_shared<MQVideoSimulatedCameraInputReader>();
    reader->processInput_ = true;
    std::vector<std::shared_ptr<UIImage>> images;
    if (auto image = UIImage::imageNamed(name)) images.push_back(image);
    getVideoAssetForInstance(reader, images);
    return reader;
}

std::shared_ptr<MQVideoSimulatedCameraInputReader>
MQVideoSimulatedCameraInputReader::simulatedInputReaderWithImageArray(
    const std::vector<std::shared_ptr<UIImage>>& images) {
    auto reader = std::make_shared<MQVideoSimulatedCameraInputReader>();
    reader->processInput_ = true;
    reader->playsOnce_ = true;
    getVideoAssetForInstance(reader, images);
    return reader;
}

void MQVideoSimulatedCameraInputReader::getVideoAssetForInstance(
    const std::shared_ptr<MQVideoSimulatedCameraInputReader>& reader,
    const std::vector<std::shared_ptr<UIImage>>& images) {
    // The first image gives the movie its size, so it must exist.
    if (!reader || images.empty() || !images.front()) return;
    // A movie of the reader's own in the temporary folder: nothing of the user's is touched.
    const std::string path = NSTemporaryDirectory() + "/" + kOwnMoviePrefix + NSUUID::UUID().UUIDString() + ".mp4";
    // The path is kept before writing begins, so the destructor also removes a movie that was left
    // half written.
    reader->ownMoviePath_ = path;
    std::weak_ptr<MQVideoSimulatedCameraInputReader> weak = reader;
    reader->writeImagesAsMovie(images, path, images.front()->size(),
                               [weak](const std::string& written, NSErrorPtr error) {
                                   auto self = weak.lock();
                                   if (!self || error || written.empty()) return;
                                   // The asset goes in before the ready flag: setInputIsReady may
                                   // queue a readInput, which gives up when it finds no asset.
                                   self->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(written)));
                                   self->setInputIsReady(true);
                               });
}

AVAssetRef MQVideoSimulatedCameraInputReader::videoAsset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoAsset_;
}

void MQVideoSimulatedCameraInputReader::setVideoAsset(AVAssetRef asset) {
    std::lock_guard<std::mutex> lock(mutex_);
    videoAsset_ = std::move(asset);
}

void MQVideoSimulatedCameraInputReader::setInputIsReady(bool ready) {
    // The flag is stored before the waiting request is looked at, while readInput stores its
    // request before it looks at the flag. Whichever runs second therefore sees the other, and no
    // request is lost; if both start a read, reading_ lets one through.
    inputIsReady_ = ready;
    if (ready && processInputWhenReady_) {
        std::weak_ptr<MQVideoSimulatedCameraInputReader> weak = shared_from_this();
        dispatch_async(dispatch_get_main_queue(), [weak] {
            if (auto self = weak.lock()) self->readInput();
        });
    }
}

void MQVideoSimulatedCameraInputReader::stopReading() {
    // Only the flags change here. A running pass notices before it copies its next sample, so
    // isReading() can stay true for a moment and one more frame may still arrive.
    processInput_ = false;
    processInputWhenReady_ = false;
}

void MQVideoSimulatedCameraInputReader::readInput() {
    processInputWhenReady_ = true;
    if (!inputIsReady_) return;
    processInputWhenReady_ = false;
    // exchange returns the old value, so true means that another read already holds the flag. From
    // here on each way out has to clear it, or later reads would be refused.
    if (reading_.exchange(true)) return;  // one read loop at a time
    auto asset = videoAsset();
    if (!asset) {
        reading_ = false;
        return;
    }
    std::weak_ptr<MQVideoSimulatedCameraInputReader> weak = shared_from_this();
    // The handler holds the reader weakly while the tracks load, then strongly for as long as
    // readLoop runs, so the reader cannot be destroyed in the middle of a pass.
    asset->loadValuesAsynchronouslyForKeys({"tracks"}, [weak] {
        if (auto self = weak.lock()) self->readLoop();
    });
}

void MQVideoSimulatedCameraInputReader::readLoop() {
    // Movies repeat; a list of images plays once. A pass that fails or gives no
    // frame ends the reading instead of starting over for ever.
    while (processInput_) {
        // A 90-frame movie returns 90 and is started again. If it is stopped after 40 frames, the
        // pass returns 40 and the loop condition ends the reading.
        const long frames = readPass();
        if (frames <= 0 || playsOnce_) break;
    }
    reading_ = false;
}

long MQVideoSimulatedCameraInputReader::readPass() {
    auto asset = videoAsset();
    auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackRef>{};
    if (tracks.empty()) return -1;
    NSErrorPtr error;
    // An AVAssetReader goes through its asset just once, so each pass makes a new one.
    auto reader = AVAssetReader::assetReaderWithAsset(asset, &error);
    if (!reader || error) {
        NSLog("error initializing AVAssetReader");
        return -1;
    }
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks.front(),
        Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, Plist(int64_t(kCVPixelFormatType_32BGRA))}}));
    if (!reader->canAddOutput(output)) return -1;
    reader->addOutput(output);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        assetReader_ = reader;
    }
    if (!reader->startReading()) return -1;
    // Counted only after startReading succeeds; the earlier failures return -1 without counting as
    // a pass.
    ++passes_;
    long frames = 0;
    while (reader->status() == AVAssetReaderStatusReading) {
        if (!processInput_) {
            reader->cancelReading();
            return frames;
        }
        CMSampleBufferRef sample = output->copyNextSampleBuffer();
        // A null sample means that no more are coming. The status then leaves Reading, and the
        // loop condition ends the pass.
        if (!sample) continue;
        // The delegate is looked up for each frame, as it is held weakly and may change or go
        // away. Without one, the frame still counts towards the pass, so the movie keeps playing,
        // but not towards framesDelivered_.
        if (auto d = delegate()) {
            d->inputReaderDidCreateSampleBuffer(this, sample);
            ++framesDelivered_;
        }
        ++frames;
    }
    // The status is read before cancelReading, so that the result tells how the pass itself ended.
    const bool failed = reader->status() == AVAssetReaderStatusFailed;
    reader->cancelReading();
    return failed ? -1 : frames;
}

void MQVideoSimulatedCameraInputReader::writeImagesAsMovie(const std::vector<std::shared_ptr<UIImage>>& images,
                                                           const std::string& path, CGSize size,
                                                           WriteCompletion completion) {
    // The outcomes below all report through this wrapper, which also allows an empty completion.
    auto finish = [completion](const std::string& p, NSErrorPtr e) {
        if (completion) completion(p, std::move(e));
    };
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeMPEG4, &error);
    if (!writer || error) {
        finish("", error ? error : NSError::make("MQVideoSimulatedCameraInputReader", -1, "cannot write " + path));
        return;  // reported once; nothing more is written
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        videoWriter_ = writer;
    }
    // H.264 wants even sides.
    const int w = std::max(2, int(size.width) & ~1), h = std::max(2, int(size.height) & ~1);
    // The movie takes the evened sides worked out above: 641 by 480 becomes 640 by 480, and a side
    // of 1 is masked to 0 and then lifted to 2.
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo, Plist::dictionary({{AVVideoCodecKey, Plist(AVVideoCodecTypeH264)},
                                             {AVVideoWidthKey, Plist(w)},
                                             {AVVideoHeightKey, Plist(h)}}));
    auto adaptor =
        AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(input, {});
    writer->addInput(input);
    // The input has to be added before writing starts, and the session opened before the first
    // picture is appended; AVAssetWriter accepts no other order.
    if (!writer->startWriting()) {
        finish("", writer->error());
        return;
    }
    writer->startSessionAtSourceTime(kCMTimeZero);
    long i = 0;
    for (const auto& image : images) {
        auto pixels = image ? pixelBufferFromCGImage(image->CGImage(), {double(w), double(h)}) : nullptr;
        if (!pixels) break;
        // i * 30 units of 1/30 second make i whole seconds: image 0 stands at 0, image 2 at 60/30
        // = 2 seconds.
        if (!input->isReadyForMoreMediaData() || !adaptor->appendPixelBuffer(pixels, CMTimeMake(i * 30, 30))) break;
        ++i;
    }
    input->markAsFinished();
    // The handler holds the writer weakly, so that the two do not keep each other alive;
    // videoWriter_ holds it while the reader lives. If both are gone, the completion still gets an
    // error.
    std::weak_ptr<AVAssetWriter> weakWriter = writer;
    writer->finishWritingWithCompletionHandler([finish, weakWriter, path] {
        auto w = weakWriter.lock();
        if (w && w->status() == AVAssetWriterStatusCompleted)
            finish(path, nullptr);
        else
            finish("", w ? w->error() : NSError::make("MQVideoSimulatedCameraInputReader", -1, "movie not written"));
    });
}

CVPixelBufferRef MQVideoSimulatedCameraInputReader::pixelBufferFromCGImage(const CGImageRef& image, CGSize size) {
    if (!image) return nullptr;
    const size_t w = size_t(size.width), h = size_t(size.height);
    CVPixelBufferRef buffer;
    CVPixelBufferAttributes attributes;
    attributes.cgImageCompatibility = true;
    attributes.cgBitmapContextCompatibility = true;
    // B, G, R, x in memory: the form the movie writer takes.
    if (CVPixelBufferCreate(w, h, kCVPixelFormatType_32BGRA, &attributes, &buffer) != kCVReturnSuccess) return nullptr;
    // The pixels may be touched only between lock and unlock, so the unlock below runs whether or
    // not a context was made.
    CVPixelBufferLockBaseAddress(buffer, 0);
    // The row length comes from the buffer, as rows may be padded beyond w * 4 bytes.
    auto context =
        CGBitmapContextCreate(CVPixelBufferGetBaseAddress(buffer), w, h, 8, CVPixelBufferGetBytesPerRow(buffer),
                              CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    if (context) {
        if (w < h) {
            // Together the two steps send a drawn point (x, y) to (y, h - x). In a 480 by 640
            // buffer, a 640 by 480 image has its corner (0, 0) at (0, 640) and (640, 480) at (480,
            // 0), so it fills the buffer exactly.
            CGContextRotateCTM(context, -M_PI_2);
            CGContextTranslateCTM(context, -double(h), 0);
        }
        // The image is drawn at its own pixel size and is not scaled to the buffer.
        CGContextDrawImage(context, CGRectMake(0, 0, double(CGImageGetWidth(image)), double(CGImageGetHeight(image))),
                           image);
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return context ? buffer : nullptr;
}
