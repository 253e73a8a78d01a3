/*
 * Draws a range of frames from a data source into a QuickTime movie, joins it with sound, and
 * repeats it. A job carries one export through three files: the frame file, the merged file and
 * the looped result; each of the first two is deleted once the next step is over. Frames pass from
 * a drawing queue to a finishing queue to the writer's queue, with semaphores limiting how far
 * drawing runs ahead. Each way out of a job leads to finish, which lets just one caller through,
 * waits for drawing to end, cleans up and reports.
 */
#include "MQMPEGVideoExporter.h"

#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"

#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreMedia/CMTimeRange.h>
#include <CoreVideo/CVPixelBufferPool.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUUID.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// One count for the whole process, shared by the exporters. It is only a tally, so relaxed
// ordering is enough: nothing else is published through it.
std::atomic<uint64_t>& framesWrittenCount() {
    static std::atomic<uint64_t> count{0};
    return count;
}

const char* const kErrorDomain = "MQMPEGVideoExporterErrorDomain";
const char* const kStillImageTimeIdentifier = "mdta/com.apple.quicktime.still-image-time";

NSErrorPtr exportError(long code, const std::string& description, const std::string& reason = {}) {
    return NSError::make(kErrorDomain, code, description, reason);
}

std::shared_ptr<AVMutableMetadataItem> quickTimeItem(const char* key, Plist value, const char* dataType) {
    auto item = AVMutableMetadataItem::metadataItem();
    item->setKeySpace(AVMetadataKeySpaceQuickTimeMetadata);
    item->setKey(key);
    item->setValue(std::move(value));
    item->setDataType(dataType);
    return item;
}

// A job that stops early has no merged path yet, hence the check for an empty one. A file that is
// already gone is no error.
void removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
}

/// File names are made of a style's name: keep them to one path component.
std::string fileNameSafe(std::string text) {
    // A style called "Ink/Wash" becomes "Ink-Wash". Without this the slash would name a folder,
    // and a name of dots alone would point at a folder, not at a file.
    for (char& c : text)
        if (c == '/' || c == '\0') c = '-';
    if (text == "." || text == "..") text = "movie";
    return text;
}

std::string describe(const NSErrorPtr& error) {
    if (!error) return "unknown error";
    return error->failureReason.empty() ? error->localizedDescription
                                        : error->localizedDescription + " (" + error->failureReason + ")";
}

/// Frames drawn ahead of the one being encoded: the two drawing steps and encoding overlap.
constexpr uint64_t kFramesDrawnAhead = 3;

// The movie's bit rate: what a phone's camera writes for its pictures, about 17 Mbit/s for 1080p
// at 30 frames a second, in proportion to the pixels a second (at least 2 Mbit/s for small
// movies). Drawn frames are flat paper and lines, which code well at that rate: about as good as
// every frame a key frame at 100 Mbit/s (bench/export weighs both against the drawn frames).
int64_t movieBitRate(CGSize size, uint64_t frameRate) {
    // About 0.27 bits a pixel. 1920 x 1080 at 30 gives 17 Mbit/s; 640 x 480 at 15 would give about
    // 1.26 Mbit/s and is raised to the floor of 2 Mbit/s.
    constexpr double kBitsPerPixel = 17e6 / (1920.0 * 1080.0 * 30.0);
    const double rate = kBitsPerPixel * size.width * size.height * double(frameRate);
    return int64_t(std::max(2e6, std::round(rate)));
}
/// Frames between their first drawing step and the end of their second: one finishing while
/// the next begins. What a first step leaves to the second (a source's buffers) is held by at
/// most this many frames.
constexpr long kFramesInDrawing = 2;

// Guards the set of reserved names, which is shared by the process so that exporters running side
// by side cannot choose the same file.
std::mutex gReservedMutex;
std::set<std::string> gReservedPaths;

}  // namespace

// ---- one export's state ---------------------------------------------------------------

struct MQMPEGVideoExporter::Job {
    // The location counts frames from the start of the recording: it picks the source's frames
    // and, divided by the frame rate, the place in the sound.
    NSRange range;
    double minResolution = 0;
    uint64_t frameRate = 0;
    // Repeats after the first showing, so 0 means that the movie plays once.
    uint64_t loops = 0;
    AVAssetRef audio;
    std::string assetIdentifier;
    bool styleApplied = false;
    std::string tag;
    Completion completion;

    std::string framePath;   // the frame file, removed once merged
    std::string mergedPath;  // the merged file, removed once looped
    AVAssetWriterRef writer;
    AVAssetWriterInputRef video;
    std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> adaptor;
    uint64_t written = 0;  // frames appended (touched on the writer's queue only)
    // Set once, by finish. The queues read it to skip work that nobody waits for any more.
    std::atomic<bool> done{false};

    // Frames are drawn in order on two queues of their own (the source's two steps: the
    // second finishes a frame while the first begins the next) while the writer's queue
    // encodes: one signal per frame drawn (or skipped, with no pixels).
    dispatch_queue_t drawQueue;
    dispatch_queue_t finishQueue;
    dispatch_semaphore_t drawnSignal;
    dispatch_semaphore_t drawingSlots;  // kFramesInDrawing, taken by a first step, given back by the second
    std::mutex drawnMutex;
    // Finished frames by their number within the range, starting at 0. A null entry stands for a
    // frame that was skipped, so the writer can tell that it was dealt with.
    std::map<uint64_t, CVPixelBufferRef> drawn;
    uint64_t scheduled = 0;  // frames handed to the draw queue (writer's queue only)
};

// ---- data source ----------------------------------------------------------------------

std::shared_ptr<MQMPEGVideoExporterDataSource> MQMPEGVideoExporter::exporterDelegate() const {
    // The source is held weakly, so it may go away during an export. The strong reference returned
    // here keeps it alive while the caller uses it.
    std::lock_guard lock(mutex_);
    return dataSource_.lock();
}

void MQMPEGVideoExporter::setExporterDelegate(const std::shared_ptr<MQMPEGVideoExporterDataSource>& dataSource) {
    std::lock_guard lock(mutex_);
    dataSource_ = dataSource;
}

NSErrorPtr MQMPEGVideoExporter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void MQMPEGVideoExporter::setError(NSErrorPtr error) {
    std::lock_guard lock(mutex_);
    // The first error stays: later ones are often only consequences of it, such as a step that
    // fails after its input did.
    if (!error_) error_ = std::move(error);
}

// ---- metadata -------------------------------------------------------------------------

std::shared_ptr<AVMutableMetadataItem> MQMPEGVideoExporter::metadataFor(const std::string& assetIdentifier) {
    return quickTimeItem(AVMetadataQuickTimeMetadataKeyContentIdentifier, assetIdentifier,
                         kCMMetadataBaseDataType_UTF8);
}

std::shared_ptr<AVMutableMetadataItem> MQMPEGVideoExporter::metadataForMake() {
    return quickTimeItem("com.apple.quicktime.make", "Apple", kCMMetadataBaseDataType_UTF8);
}

std::shared_ptr<AVMutableMetadataItem> MQMPEGVideoExporter::metadataForModel() {
    return quickTimeItem("com.apple.quicktime.model", "iPhone 6s", kCMMetadataBaseDataType_UTF8);
}

std::shared_ptr<AVMutableMetadataItem> MQMPEGVideoExporter::metadataForSoftware() {
    return quickTimeItem("com.apple.quicktime.software", "10.1", kCMMetadataBaseDataType_UTF8);
}

std::shared_ptr<AVMutableMetadataItem> MQMPEGVideoExporter::metadataForCreationDate() {
    // ISO 8601 in local time with its offset, as QuickTime creation dates are written.
    const std::time_t now = std::time_t(std::floor(NSDate::date().timeIntervalSince1970()));
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    // At most 24 characters for a four-digit year, with the offset written without a colon, as in
    // +0200; the buffer has room to spare.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return quickTimeItem("com.apple.quicktime.creationdate", std::string(text), kCMMetadataBaseDataType_UTF8);
}

std::shared_ptr<AVMutableMetadataItem> MQMPEGVideoExporter::metadataForStillImageTime() {
    // The value itself is just a 0. What marks the still is the time range of the group this item
    // is appended in.
    return quickTimeItem("com.apple.quicktime.still-image-time", 0, kCMMetadataBaseDataType_SInt8);
}

std::vector<AVMetadataItemRef> MQMPEGVideoExporter::movieMetadata(const std::string& assetIdentifier) {
    return {metadataFor(assetIdentifier), metadataForMake(), metadataForModel(), metadataForSoftware(),
            metadataForCreationDate()};
}

std::shared_ptr<AVAssetWriterInputMetadataAdaptor> MQMPEGVideoExporter::metadataAdapter() {
    // The writer's input accepts what its format declares, so identifier and data type here must
    // match those of the still-image item: "mdta/" followed by the item's key.
    auto format = CMMetadataFormatDescriptionCreateWithMetadataSpecifications(
        kCMMetadataFormatType_Boxed, {{kStillImageTimeIdentifier, kCMMetadataBaseDataType_SInt8}});
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeMetadata, Plist(), format);
    return AVAssetWriterInputMetadataAdaptor::assetWriterInputMetadataAdaptorWithAssetWriterInput(input);
}

// ---- names ----------------------------------------------------------------------------

uint64_t MQMPEGVideoExporter::framesWrittenInProcess() { return framesWrittenCount().load(std::memory_order_relaxed); }

// Turns a repeat count into a number of copies that keeps the looped movie within the time limit,
// but gives at least one. If the limit were 30 s, a 4 s clip would fit floor(7.5) = 7 times: a
// count of 2 gives 3 copies, a count of 20 gives 7.
uint64_t MQMPEGVideoExporter::copiesForLoopCount(uint64_t count, double clipSeconds) {
    // Adding one to the largest value would wrap to 0 copies, so that value is kept as it is.
    uint64_t copies = count == std::numeric_limits<uint64_t>::max() ? count : count + 1;
    // Written as a negation so that a duration that is not a number is caught along with zero and
    // negative ones.
    if (!(clipSeconds > 0)) return 1;
    const double fit = std::floor(kMaximumLoopedSeconds / clipSeconds);
    // The ceiling of 1e9 keeps the conversion in range for very short clips, and keeps the copy
    // index in loopMovieAtURL within 32 bits.
    const uint64_t most = fit < 1 ? 1 : uint64_t(std::min(fit, 1e9));
    return std::min(copies, most);
}

// Finds a name that is neither on disk nor promised to another export. A taken "A.mov" leads to "A
// 2.mov", then "A 3.mov". The caller must give the name back with releaseOutputPath.
std::string MQMPEGVideoExporter::reserveOutputPath(const std::string& folder, const std::string& stem,
                                                   const std::string& extension) {
    const std::string base = (fs::path(folder) / fileNameSafe(stem)).string();
    // Held over both the check and the insertion; otherwise two exports could find the same name
    // free.
    std::lock_guard lock(gReservedMutex);
    for (unsigned n = 1;; ++n) {
        std::string path = (n == 1 ? base : base + " " + std::to_string(n)) + "." + extension;
        std::error_code ec;
        // The status of the link itself is asked for, so a link whose target is missing also
        // counts as a taken name.
        if (gReservedPaths.count(path) || fs::exists(fs::symlink_status(path, ec))) continue;
        gReservedPaths.insert(path);
        return path;
    }
}

// To be called once the file exists or is given up: from then on the file on disk, if there is
// one, keeps the name taken. Releasing a name that is not reserved does nothing.
void MQMPEGVideoExporter::releaseOutputPath(const std::string& path) {
    std::lock_guard lock(gReservedMutex);
    gReservedPaths.erase(path);
}

// ---- writing --------------------------------------------------------------------------

void MQMPEGVideoExporter::makeQuickTimeMovieWithFrameRange(NSRange range, double minResolution, uint64_t frameRate,
                                                           uint64_t loops, const AVAssetRef& audioAsset,
                                                           const std::string& assetIdentifier, bool styleApplied,
                                                           const std::string& fileNameTag, Completion completion) {
    // The wrapper makes a callable completion even when the caller passes none. framesWritten goes
    // on to the merge only for a job that has one.
    Completion wrapped = [completion](const NSURL& url, bool success) {
        if (completion) completion(url, success);
    };
    beginWritingVideoFrameRange(range, minResolution, frameRate, loops, audioAsset, assetIdentifier, styleApplied,
                                fileNameTag, std::move(wrapped));
}

// Sets up the writer and returns; the frames follow on the writer's queue. When the setup fails,
// the completion is called before this function returns, so a caller must not hold a lock that its
// completion needs.
void MQMPEGVideoExporter::beginWritingVideoFrameRange(NSRange range, double minResolution, uint64_t frameRate,
                                                      uint64_t loops, const AVAssetRef& audioAsset,
                                                      const std::string& assetIdentifier, bool styleApplied,
                                                      const std::string& fileNameTag, Completion completion) {
    // Shared by the blocks and handlers of this export, which keep it alive until the last of them
    // has run.
    auto job = std::make_shared<Job>();
    job->range = range;
    job->minResolution = minResolution;
    job->frameRate = frameRate;
    job->loops = loops;
    job->audio = audioAsset;
    job->assetIdentifier = assetIdentifier;
    job->styleApplied = styleApplied;
    job->tag = fileNameTag;
    job->completion = std::move(completion);

    if (range.length == 0) return fail(job, exportError(1, "There are no frames to export."));
    // The rate becomes the 32-bit timescale of the frame times, hence the upper bound, and zero
    // would leave a frame without a duration.
    if (frameRate == 0 || frameRate > uint64_t(std::numeric_limits<int32_t>::max()))
        return fail(job, exportError(2, "The frame rate is not usable."));
    auto source = exporterDelegate();
    if (!source) return fail(job, exportError(3, "The movie has no frame source."));
    if (checkCancelled(job)) return;

    // Named by the movie's stamp: a start after a crash knows it for the scratch of that capture's movie.
    job->framePath =
        NSTemporaryDirectory() + fileNameSafe(fileStem(job->tag)) + " frames " + NSUUID().UUIDString() + ".mp4";
    NSErrorPtr error;
    // QuickTime, whatever the name says: the frame file only feeds the merge.
    job->writer =
        AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(job->framePath), AVFileTypeQuickTimeMovie, &error);
    if (!job->writer) return fail(job, error ? error : exportError(4, "The movie writer could not be made."));
    // Metadata and inputs have to be in place before startWriting; the writer takes neither
    // afterwards.
    job->writer->setMetadata(movieMetadata(assetIdentifier));

    auto metadata = metadataAdapter();
    job->writer->addInput(metadata->assetWriterInput());

    // The first frame's size stands for the whole movie. The negated test below also turns away a
    // size that is not a number.
    const CGSize size = source->sizeForFrameIndex(range.location, minResolution);
    if (!(size.width >= 2 && size.height >= 2 && size.width <= 16384 && size.height <= 16384))
        return fail(job, exportError(5, "The frames have no usable size."));
    Plist settings = Plist::dictionary({
        {AVVideoCodecKey, AVVideoCodecTypeH264},
        {AVVideoWidthKey, int64_t(size.width)},
        {AVVideoHeightKey, int64_t(size.height)},
        {AVVideoCompressionPropertiesKey,
         Plist::dictionary({{AVVideoAverageBitRateKey, movieBitRate(size, frameRate)},
                            // A key frame a second, as a camera writes: pictures between them are
                            // coded as changes, which is most of the saving.
                            {AVVideoMaxKeyFrameIntervalKey, int64_t(frameRate)},
                            {AVVideoExpectedSourceFrameRateKey, int64_t(frameRate)},
                            {AVVideoProfileLevelKey, AVVideoProfileLevelH264HighAutoLevel}})},
    });
    job->video = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, settings);
    job->writer->addInput(job->video);
    // Made before writing starts, as the writer demands; its buffer pool, which drawAhead draws
    // from, exists only once writing has started.
    job->adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        job->video, Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));

    if (!job->writer->startWriting())
        return fail(job,
                    job->writer->error() ? job->writer->error() : exportError(6, "The movie could not be started."));
    // The session starts at zero, to match frame k being stamped k / rate whatever the range's
    // location.
    job->writer->startSessionAtSourceTime(kCMTimeZero);

    // Covers the first twelfth of a second, which places the still at the start of the movie.
    auto still = AVTimedMetadataGroup::make({metadataForStillImageTime()},
                                            CMTimeRangeMake(CMTimeMake(0, 12), CMTimeMake(1, 12)));
    if (!metadata->appendTimedMetadataGroup(still)) {
        // The writer's error is fetched before the cancellation changes the writer's state.
        NSErrorPtr why = job->writer->error();
        job->writer->cancelWriting();
        return fail(job, why ? why : exportError(7, "The still-image time could not be written."));
    }

    // Serial queues keep the frames in order through both drawing steps; writeNextFrame relies on
    // this when it matches signals to frames.
    job->drawQueue = dispatch_queue_create("mediaDrawQueue", DISPATCH_QUEUE_SERIAL);
    job->finishQueue = dispatch_queue_create("mediaFinishQueue", DISPATCH_QUEUE_SERIAL);
    job->drawnSignal = dispatch_semaphore_create(0);
    job->drawingSlots = dispatch_semaphore_create(kFramesInDrawing);
    auto queue = dispatch_queue_create("mediaInputQueue", DISPATCH_QUEUE_SERIAL);
    // The exporter must be owned by a shared pointer. The block holds it, so the caller may let go
    // of the exporter while the movie is being written.
    auto self = shared_from_this();
    job->video->requestMediaDataWhenReadyOnQueue(queue, [self, job] { self->writeNextFrame(job); });
}

// Returns true when the caller must stop: the job is already over, the source has cancelled, or
// the source is gone. In the last two cases it ends the job itself, so the caller just returns and
// must not call fail as well.
bool MQMPEGVideoExporter::checkCancelled(const std::shared_ptr<Job>& job) {
    if (job->done.load()) return true;
    auto source = exporterDelegate();
    if (source && !source->hasCancelledForExporter(*this)) return false;
    if (source) {
        // Set before finish, so the completion can already tell a cancellation, which records no
        // error, from a failure.
        cancelled_ = true;
    } else {
        setError(exportError(3, "The movie's frame source went away."));
    }
    if (job->video) job->video->markAsFinished();
    // Cancelling is valid only while the writer is writing; this check may also run before the
    // start or after the frame file is complete.
    if (job->writer && job->writer->status() == AVAssetWriterStatusWriting) job->writer->cancelWriting();
    finish(job, NSURL(), false);
    return true;
}

// Tops up the frames in flight. With 10 frames and none written it schedules 0 to 3; once frame 0
// is written it adds frame 4, and near the end the range's length is the limit. It must run on the
// writer's queue, which alone touches the two counters.
void MQMPEGVideoExporter::drawAhead(const std::shared_ptr<Job>& job) {
    const uint64_t until = std::min<uint64_t>(job->range.length, job->written + kFramesDrawnAhead + 1);
    auto self = shared_from_this();
    for (; job->scheduled < until; ++job->scheduled) {
        // Without a buffer the frame still passes through both queues with no pixels, because the
        // writer waits for one signal per scheduled frame.
        CVPixelBufferRef buffer;
        if (CVPixelBufferPoolCreatePixelBuffer(job->adaptor->pixelBufferPool(), &buffer) != kCVReturnSuccess)
            buffer = nullptr;
        const uint64_t k = job->scheduled;
        dispatch_async(job->drawQueue, [self, job, k, buffer] {
            // Waiting here stalls the drawing queue alone. With two slots, the first step of frame
            // 2 starts after the second step of frame 0 has ended.
            dispatch_semaphore_wait(job->drawingSlots, DISPATCH_TIME_FOREVER);
            // The source is asked here, on the finishing queue and on the writer's queue, so its
            // cancellation check must stand calls from several threads.
            auto source = self->exporterDelegate();
            MQMPEGVideoExporterDataSource::FrameCompletion rest;
            if (buffer && source && !job->done.load() && !source->hasCancelledForExporter(*self))
                rest = source->beginFrameIndex(job->range.location + k, job->range.length, job->minResolution,
                                               job->styleApplied, true);
            // Queued from a serial queue to another serial one, so frames finish in the order they
            // began. The strong source goes along, because the second step still needs it.
            dispatch_async(job->finishQueue, [self, job, k, buffer, source, rest]() mutable {
                CVPixelBufferRef pixels;
                if (rest && !job->done.load() && !source->hasCancelledForExporter(*self)) {
                    rest(buffer);
                    pixels = buffer;
                }
                rest = nullptr;  // what the first step left, released before the next frame may begin
                dispatch_semaphore_signal(job->drawingSlots);
                {
                    // The entry is stored before the signal is given, so a writer that wakes up
                    // finds it in the map.
                    std::lock_guard lock(job->drawnMutex);
                    job->drawn[k] = pixels;
                }
                dispatch_semaphore_signal(job->drawnSignal);
            });
        });
    }
}

// Called on the writer's queue again and again while the input wants data, and appends at most one
// frame a call. That way a cancellation is noticed between two frames.
void MQMPEGVideoExporter::writeNextFrame(const std::shared_ptr<Job>& job) {
    if (job->done.load() || checkCancelled(job)) return;
    if (!job->video->isReadyForMoreMediaData()) return;
    const uint64_t length = job->range.length;
    if (job->written < length) {
        const uint64_t k = job->written;
        drawAhead(job);
        // Frames finish in order and each gives one signal, so the signal number k + 1 means that
        // frame k is in the map, drawn or skipped.
        dispatch_semaphore_wait(job->drawnSignal, DISPATCH_TIME_FOREVER);
        CVPixelBufferRef buffer;
        {
            std::lock_guard lock(job->drawnMutex);
            auto it = job->drawn.find(k);
            if (it != job->drawn.end()) {
                buffer = it->second;
                // Taken out of the map so that the buffer can return to the pool once the encoder
                // is done with it.
                job->drawn.erase(it);
            }
        }
        if (!buffer) {
            // Not drawn: the export was cancelled, its source went away, or there was no memory.
            if (!checkCancelled(job)) fail(job, exportError(13, "A frame could not be drawn."));
            return;
        }
        // Frame k is shown from k/F for one period.
        if (!job->adaptor->appendPixelBuffer(buffer, CMTimeMake(int64_t(k), int32_t(job->frameRate)))) {
            // Kept before cancelWriting, so that the cause reported is the one that made the
            // append fail.
            NSErrorPtr why = job->writer->error();
            job->video->markAsFinished();
            if (job->writer->status() == AVAssetWriterStatusWriting) job->writer->cancelWriting();
            return fail(job, why ? why : exportError(8, "A frame could not be written."));
        }
        job->written = k + 1;
        framesWrittenCount().fetch_add(1, std::memory_order_relaxed);
        // Each tenth written is logged: a long export shows that it is still going.
        if ((k + 1) * 10 / length != k * 10 / length)
            LogDebug("Movie frames written: %llu of %llu", static_cast<unsigned long long>(k + 1),
                     static_cast<unsigned long long>(length));
    }
    // Reached in the same call that appended the last frame. Marking the input as finished ends
    // the calls to this method; the file is complete only when the handler runs.
    if (job->written == length) {
        job->video->markAsFinished();
        auto self = shared_from_this();
        job->writer->finishWritingWithCompletionHandler([self, job] { self->framesWritten(job); });
    }
}

// Runs the steps after the frame file: merge, then loop, each started from the handler of the one
// before. Cancellation is checked between the steps, not within them.
void MQMPEGVideoExporter::framesWritten(const std::shared_ptr<Job>& job) {
    if (job->writer->status() != AVAssetWriterStatusCompleted) {
        NSErrorPtr why = job->writer->error();
        return fail(job, why ? why : exportError(9, "The movie could not be finished."));
    }
    if (!job->completion || checkCancelled(job)) return;
    // Where the frames begin in the recording: a range from frame 45 at 30 frames a second starts
    // 1.5 s into the sound.
    const CMTime start = CMTimeMake(int64_t(job->range.location), int32_t(job->frameRate));
    auto self = shared_from_this();
    // The merged file is this export's own: a name apart from the result's.
    const std::string mergedStem = fs::path(job->framePath).stem().string() + " merged";
    mergeInto(job->audio, NSURL::fileURLWithPath(job->framePath), start, job->assetIdentifier, mergedStem,
              [self, job](const NSURL& merged) {
                  removeFile(job->framePath);
                  // The step that failed has already recorded its error, so none is passed and
                  // that one is reported.
                  if (!merged.isValid()) return self->fail(job, nullptr);
                  job->mergedPath = merged.path();
                  if (self->checkCancelled(job)) return;
                  self->loopMovieAtURL(merged, job->loops, job->assetIdentifier, job->tag,
                                       [self, job](const NSURL& looped) {
                                           removeFile(job->mergedPath);
                                           if (!looped.isValid()) return self->fail(job, nullptr);
                                           self->finish(job, looped, true);
                                       });
              });
}

// A null error means that the cause is recorded already. The log line shows the first error of
// this exporter, which need not be the one passed in.
void MQMPEGVideoExporter::fail(const std::shared_ptr<Job>& job, NSErrorPtr error) {
    if (error) setError(error);
    NSLog("movie export failed: %s", describe(this->error()).c_str());
    finish(job, NSURL(), false);
}

void MQMPEGVideoExporter::finish(const std::shared_ptr<Job>& job, const NSURL& url, bool success) {
    // The exchange lets one caller through, so the completion runs once even when a cancellation
    // and a failure meet. The flag is set before the waits below, so frames still queued are
    // skipped instead of drawn. This must not run on the drawing or finishing queue, which would
    // then wait for itself.
    if (job->done.exchange(true)) return;
    // A frame being drawn ends before the completion; frames not yet begun are skipped. The first
    // step hands every frame to the second before it ends, so the second queue is waited for last.
    if (job->drawQueue) dispatch_sync(job->drawQueue, [] {});
    if (job->finishQueue) dispatch_sync(job->finishQueue, [] {});
    // The export's own files; the result alone survives.
    removeFile(job->framePath);
    removeFile(job->mergedPath);
    // Comes last: by now no frame is being drawn and the intermediate files are gone.
    if (job->completion) job->completion(url, success);
}

// ---- merging, looping, exporting --------------------------------------------------------

std::string MQMPEGVideoExporter::fileStem(const std::string& fileNameTag) const {
    // With the stamp "S" and the tag "Ink" this gives "S - Ink". Without a stamp a name is
    // generated on each call, so two calls need not agree.
    return (fileNameStamp_.empty() ? MarlquinUtilities::generateFileName() : fileNameStamp_) + " - " + fileNameTag;
}

void MQMPEGVideoExporter::mergeWithAudio(const AVAssetRef& audio, const NSURL& video, CMTime startTime,
                                         const std::string& assetIdentifier, const std::string& fileNameTag,
                                         StepHandler handler) {
    mergeInto(audio, video, startTime, assetIdentifier, fileStem(fileNameTag), std::move(handler));
}

// Builds a composition of the recording's sound, the frame file's picture and its metadata track,
// and exports it. A missing picture ends the step with an invalid URL; a sound or metadata track
// that cannot be added is logged, and the export goes on.
void MQMPEGVideoExporter::mergeInto(const AVAssetRef& audio, const NSURL& video, CMTime startTime,
                                    const std::string& assetIdentifier, const std::string& stem, StepHandler handler) {
    auto videoAsset = AVAsset::assetWithURL(video);
    auto videoTracks = videoAsset ? videoAsset->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackRef>{};
    if (videoTracks.empty()) {
        setError(exportError(10, "The frame file has no picture."));
        if (handler) handler(NSURL());
        return;
    }
    const CMTime videoDuration = videoAsset->duration();
    auto composition = AVMutableComposition::composition();

    auto audioTracks = audio ? audio->tracksWithMediaType(AVMediaTypeAudio) : std::vector<AVAssetTrackRef>{};
    if (!audioTracks.empty()) {
        auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        const CMTime audioDuration = audio->duration();
        const double v = CMTimeGetSeconds(videoDuration), a = CMTimeGetSeconds(audioDuration);
        NSErrorPtr error;
        bool ok = true;
        // A recording shorter than the picture is moved to the end: 6 s of sound under 10 s of
        // picture start at 4 s.
        if (v > a) {
            // The sound ends with the picture.
            ok = track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, audioDuration), audioTracks[0],
                                        CMTimeSubtract(videoDuration, audioDuration), &error);
        } else if (v < a) {
            // The stretch of the recording that was heard while the frames were taken,
            // cut where the recording ends.
            CMTime length = CMTimeMinimum(videoDuration, CMTimeSubtract(audioDuration, startTime));
            // With 3 s of picture, 10 s of sound and a start at 8 s, min(3, 10 - 8) = 2 s are
            // used. A start at or past the recording's end leaves nothing to insert, and the movie
            // is silent.
            if (CMTimeGetSeconds(length) > 0)
                ok = track->insertTimeRange(CMTimeRangeMake(startTime, length), audioTracks[0], kCMTimeZero, &error);
        } else {
            ok = track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, audioDuration), audioTracks[0], kCMTimeZero,
                                        &error);
        }
        if (!ok) NSLog("audio add error: %s", describe(error).c_str());
    }

    auto videoTrack = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    NSErrorPtr error;
    if (!videoTrack->insertTimeRange(CMTimeRangeMake(kCMTimeZero, videoDuration), videoTracks[0], kCMTimeZero, &error))
        NSLog("video add error: %s", describe(error).c_str());

    auto metadataTracks = videoAsset->tracksWithMediaType(AVMediaTypeMetadata);
    if (!metadataTracks.empty()) {
        // A composition holds only what is inserted into it, so without this copy the still-image
        // time would be lost from the merged movie.
        auto track = composition->addMutableTrackWithMediaType(AVMediaTypeMetadata, kCMPersistentTrackID_Invalid);
        NSErrorPtr metaError;
        if (!track->insertTimeRange(metadataTracks[0]->timeRange(), metadataTracks[0], kCMTimeZero, &metaError))
            NSLog("metadata add error: %s", describe(metaError).c_str());
    }
    exportCompositionAs(composition, assetIdentifier, stem, std::move(handler));
}

// Lays copies of the merged movie end to end and exports them under the result's name. The picture
// is required; sound and metadata are carried over when the movie has them.
void MQMPEGVideoExporter::loopMovieAtURL(const NSURL& url, uint64_t count, const std::string& assetIdentifier,
                                         const std::string& fileNameTag, StepHandler completetion) {
    auto movie = AVAsset::assetWithURL(url);
    auto videoTracks = movie ? movie->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackRef>{};
    if (videoTracks.empty()) {
        setError(exportError(11, "The merged movie has no picture."));
        if (completetion) completetion(NSURL());
        return;
    }
    auto audioTracks = movie->tracksWithMediaType(AVMediaTypeAudio);
    auto composition = AVMutableComposition::composition();
    auto video = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    AVMutableCompositionTrackRef audio;
    if (!audioTracks.empty())
        audio = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);

    auto metadataTracks = movie->tracksWithMediaType(AVMediaTypeMetadata);
    if (!metadataTracks.empty()) {
        // Inserted once, outside the loop over the copies, so the still-image time marks the first
        // copy alone.
        auto track = composition->addMutableTrackWithMediaType(AVMediaTypeMetadata, kCMPersistentTrackID_Invalid);
        NSErrorPtr error;
        if (!track->insertTimeRange(metadataTracks[0]->timeRange(), metadataTracks[0], kCMTimeZero, &error))
            NSLog("metadata add error: %s", describe(error).c_str());
    }

    const CMTime duration = movie->duration();
    const uint64_t copies = copiesForLoopCount(count, CMTimeGetSeconds(duration));
    for (uint64_t i = 0; i < copies; ++i) {
        // Copy i begins at i times the duration: 0, 2.5 and 5 s for a clip of 2.5 s.
        // copiesForLoopCount keeps i small enough for the conversion.
        const CMTime at = CMTimeMultiply(duration, int32_t(i));
        NSErrorPtr audioError, videoError;
        bool audioOk = true;
        if (audio) {
            // The sound keeps its place within each copy (it may start after the picture).
            const CMTimeRange range = audioTracks[0]->timeRange();
            // In a 10 s movie whose sound starts at 4 s, the sound lands at 4, 14, 24 s and so on.
            audioOk = audio->insertTimeRange(range, audioTracks[0], CMTimeAdd(at, range.start), &audioError);
        }
        bool videoOk = video->insertTimeRange(CMTimeRangeMake(kCMTimeZero, duration), videoTracks[0], at, &videoError);
        if (!audioOk || !videoOk)
            NSLog("error: audio: %s, video: %s", audioOk ? "none" : describe(audioError).c_str(),
                  videoOk ? "none" : describe(videoError).c_str());
    }
    exportComposition(composition, assetIdentifier, fileNameTag, std::move(completetion));
}

void MQMPEGVideoExporter::exportComposition(const AVAssetRef& composition, const std::string& assetIdentifier,
                                            const std::string& fileNameTag, StepHandler handler) {
    exportCompositionAs(composition, assetIdentifier, fileStem(fileNameTag), std::move(handler));
}

// Shared last stage of the merge and the loop. The passthrough preset copies the coded samples, so
// neither step encodes the picture again and the quality is that of the frame file.
void MQMPEGVideoExporter::exportCompositionAs(const AVAssetRef& composition, const std::string& assetIdentifier,
                                              const std::string& stem, StepHandler handler) {
    auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetPassthrough);
    if (!session) {
        setError(exportError(12, "The movie could not be exported."));
        if (handler) handler(NSURL());
        return;
    }
    // Reserved until the session ends, because the file may not exist yet while another export is
    // looking for a name.
    const std::string path = reserveOutputPath(NSTemporaryDirectory(), stem);
    session->setOutputURL(NSURL::fileURLWithPath(path));
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    session->setShouldOptimizeForNetworkUse(true);
    // The merge and the loop each write a new file, so the identifier that pairs the movie with
    // its still is set again for both.
    session->setMetadata(movieMetadata(assetIdentifier));
    auto self = shared_from_this();
    session->exportAsynchronouslyWithCompletionHandler([self, session, path, handler] {
        const bool ok = session->status() == AVAssetExportSessionStatusCompleted;
        if (!ok) {
            NSErrorPtr why = session->error();
            self->setError(why ? why : exportError(12, "The movie could not be exported."));
            removeFile(path);  // the name was free when reserved: anything there is this export's
        }
        // Released before the handler runs: after a success the file itself keeps the name taken,
        // after a failure the name is free again.
        releaseOutputPath(path);
        if (handler) handler(ok ? NSURL::fileURLWithPath(path) : NSURL());
    });
}
