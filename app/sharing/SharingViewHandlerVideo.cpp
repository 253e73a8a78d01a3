#include "SharingViewHandlerVideo.h"

#include "MQLineoGlobals.h"
#include "MQVideoBuffer.h"
#include "MQVideoBufferFrame.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A recording file is a run of records, each a head and its payload: the clip's facts (written
// again whenever one changes; the last one counts), a picture (its facts, then its bytes) or a
// repeat of the last picture, or the photo library asset the clip's movie is being saved as (its
// local identifier follows). Written in order and never rewritten, so a file cut short anywhere
// still holds every record before the cut.
struct RecordHead {
    char tag[4];
    uint32_t kind;
    uint64_t bytes;  // of the payload that follows
};
constexpr char kRecordTag[4] = {'W', 'C', 'L', 'P'};
enum RecordKind : uint32_t { kFactsRecord = 1, kPictureRecord = 2, kRepeatRecord = 3, kSavingRecord = 4 };

struct FactsRecord {
    uint64_t rate;
    int64_t orientation;
    double duration;
    double press;
    int64_t filterIndex;
    double compositeScale;
    int32_t aspectRatio;
    uint8_t flipped, hasPress, hasStyle, toFullFrame, lowLight, unused[3];
    uint32_t soundPathBytes;  // the sound file's path follows
};
struct PictureRecord {
    double width, height, resolutionWidth, resolutionHeight, maxWidth, maxHeight;
    uint64_t depth, channels;
    double sourceEnlargement;
    uint64_t bytes;  // the picture's bytes follow
};

// Larger pictures than any camera or export makes are a damaged file, not a picture.
constexpr double kMaxRecordedSide = 16384;
constexpr uint64_t kMaxRecordedBytes = uint64_t(1) << 31;
// Free space a recording leaves when it writes what a full disk held in memory (as much as the camera
// asks to be free before a capture).
constexpr uint64_t kRoomToSpare = 10 * 1024 * 1024;

std::string recordingFolder() {
    std::string folder = NSTemporaryDirectory();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = "/tmp";
    return folder;
}

}  // namespace

// The pictures of a recorded clip. Each distinct picture is written once to the clip's recording
// file (named in the temporary folder, so that the clip outlives the process until it is in the
// library) and read back into a new frame on request; a picture repeated for periods no camera
// frame reached is stored once and named again. When the file cannot be made or written, pictures
// are kept in memory instead.
class SharingViewHandlerVideo::RecordedFrames {
public:
    explicit RecordedFrames(uint64_t rate) : rate_(std::max<uint64_t>(rate, 1)) { openFile(); }
    /// The pictures of a kept recording file (readable() false when it holds none).
    RecordedFrames(const std::string& path, SharingViewHandlerVideo& clip) : rate_(1), path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        writable_ = false;
        if (fd_ >= 0) readRecords(clip);
    }
    ~RecordedFrames() {
        if (fd_ >= 0) ::close(fd_);
    }
    RecordedFrames(const RecordedFrames&) = delete;
    RecordedFrames& operator=(const RecordedFrames&) = delete;

    uint64_t rate() const { return rate_; }
    uint64_t count() const { return order_.size(); }
    /// The recording file's path while it is named ("" once it was let go, or when there is none).
    std::string path() const {
        std::lock_guard lock(pathMutex_);
        return path_;
    }
    /// The file's name goes (the clip is in the library, or was given up); its pictures stay readable.
    void letGo() {
        std::lock_guard lock(pathMutex_);
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        path_.clear();
    }

    /// Appends a copy of `frame`'s picture; false (nothing added) when it holds none. The picture is
    /// written to the file from the frame's own bytes, under its lock; a copy in memory is taken only
    /// when the file cannot take it.
    bool append(const std::shared_ptr<MQVideoIplImageBufferFrame>& frame) {
        if (!frame) return false;
        Picture picture;
        picture.resolution = frame->resolution();
        picture.maxResolution = frame->maxResolution();
        picture.depth = frame->depth();
        picture.channels = frame->channels();
        picture.sourceEnlargement = frame->sourceEnlargement();
        bool written = false;
        const bool held = frame->readImage([&](const IplImage& image) {
            picture.size = CGSizeMake(image.width, image.height);
            picture.bytes = size_t(image.imageSize);
            written = inFile_ == order_.size() && writePicture(image, picture);
        });
        if (!held) return false;
        if (!written) {
            picture.inMemory = frame->copy();
            if (!picture.inMemory) return false;
        }
        pictures_.push_back(std::move(picture));
        order_.push_back(pictures_.size() - 1);
        if (written) inFile_ = order_.size();
        return true;
    }
    /// Appends the last picture again.
    void repeatLast() {
        if (order_.empty()) return;
        order_.push_back(order_.back());
        if (inFile_ + 1 == order_.size() && writeRepeat()) inFile_ = order_.size();
    }
    /// Writes what the file could not take while the clip was made (a full disk): the pictures held in
    /// memory and the repeats among them, then the clip's facts. True when the file holds the whole clip.
    bool writeHeld(const SharingViewHandlerVideo& clip) {
        const std::string named = path();
        if (fd_ < 0 || named.empty()) return false;
        if (inFile_ == order_.size() && factsWritten_) return true;
        // Written only when all of it fits with room to spare: pictures are large, and a disk filled
        // by them would leave no room for the clip's movie (or anything else) again.
        uint64_t needed = sizeof(RecordHead) + sizeof(FactsRecord) + clip.recordedSoundPath_.size();
        for (size_t k = inFile_; k < order_.size(); ++k)
            needed += sizeof(RecordHead) +
                      (k > 0 && order_[k] == order_[k - 1] ? 0 : sizeof(PictureRecord) + pictures_[order_[k]].bytes);
        struct statvfs disk {};
        if (::statvfs(std::filesystem::path(named).parent_path().c_str(), &disk) != 0 ||
            uint64_t(disk.f_bavail) * disk.f_frsize < needed + kRoomToSpare)
            return false;
        writable_ = true;  // there is room again; a write that fails all the same says so
        while (inFile_ < order_.size()) {
            const size_t k = inFile_;
            bool written = false;
            if (k > 0 && order_[k] == order_[k - 1]) {
                written = writeRepeat();
            } else if (const auto& frame = pictures_[order_[k]].inMemory) {
                Picture copy = pictures_[order_[k]];
                frame->readImage([&](const IplImage& image) { written = writePicture(image, copy); });
            }
            if (!written) return false;
            ++inFile_;
        }
        writeFacts(clip);
        return factsWritten_;
    }
    /// Writes the clip's facts (after the pictures so far; the last written counts).
    void writeFacts(const SharingViewHandlerVideo& clip) {
        factsWritten_ = false;
        if (fd_ < 0 || !writable_) return;
        FactsRecord facts{};
        facts.rate = rate_;
        facts.orientation = clip.recordedOrientation_;
        facts.duration = clip.recordedDuration_;
        facts.flipped = clip.recordedFlipped_;
        facts.hasPress = clip.pressTime_.has_value();
        facts.press = clip.pressTime_.value_or(0);
        facts.hasStyle = clip.captureStyle_.has_value();
        if (const auto& style = clip.captureStyle_) {
            facts.filterIndex = style->filterIndex;
            facts.compositeScale = style->compositeScale;
            facts.aspectRatio = int32_t(style->aspectRatio);
            facts.toFullFrame = style->toFullFrame;
            facts.lowLight = style->lowLight;
        }
        facts.soundPathBytes = uint32_t(clip.recordedSoundPath_.size());
        const RecordHead head = makeHead(kFactsRecord, sizeof facts + clip.recordedSoundPath_.size());
        const off_t at = end_;
        if (writeAll(&head, sizeof head, at) && writeAll(&facts, sizeof facts, at + off_t(sizeof head)) &&
            writeAll(clip.recordedSoundPath_.data(), clip.recordedSoundPath_.size(),
                     at + off_t(sizeof head + sizeof facts))) {
            end_ = at + off_t(sizeof head + sizeof facts + clip.recordedSoundPath_.size());
            factsWritten_ = true;
        }
    }

    /// Notes the library asset the clip is being saved as, after the records so far (the file is
    /// opened for this one record when it was read back from an earlier run).
    void writeSaving(const std::string& localIdentifier) {
        std::lock_guard lock(pathMutex_);
        if (path_.empty()) return;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        const RecordHead head = makeHead(kSavingRecord, localIdentifier.size());
        if (writeAllTo(fd, &head, sizeof head, end_) &&
            writeAllTo(fd, localIdentifier.data(), localIdentifier.size(), end_ + off_t(sizeof head)))
            end_ += off_t(sizeof head + localIdentifier.size());
        else
            NSLog("the clip's recording %s could not note its save: %s", path_.c_str(), std::strerror(errno));
        ::close(fd);
    }

    /// The picture at clip index `k`, in a frame no other caller holds (nullptr past the end or when it
    /// cannot be read).
    MQVideoBufferFrameRef frameAt(uint64_t k) const {
        if (k >= order_.size()) return nullptr;
        const Picture& picture = pictures_[order_[k]];
        if (picture.inMemory) return picture.inMemory;
        auto frame = spareFrame(picture);
        frame->setMaxResolution(picture.maxResolution);
        frame->setSourceEnlargement(picture.sourceEnlargement);
        IplImage* image = frame->frameAsImageCV();
        if (image && (image->width != int(picture.size.width) || image->height != int(picture.size.height))) {
            frame->changeToResolution(picture.size);
            image = frame->frameAsImageCV();
        }
        if (!image || size_t(image->imageSize) != picture.bytes ||
            !readAll(image->imageData, picture.bytes, picture.offset))
            return nullptr;
        return frame;
    }

private:
    struct Picture {
        CGSize size{0, 0}, resolution{0, 0}, maxResolution{0, 0};
        uint64_t depth = 8, channels = 4;
        double sourceEnlargement = 1;
        off_t offset = 0;
        size_t bytes = 0;
        std::shared_ptr<MQVideoIplImageBufferFrame> inMemory;
    };

    /// A frame to read `picture` into: one of the last few handed out that nobody holds any more (its
    /// pages are in memory already: a fresh frame's first touch costs as much as reading it), else a
    /// new one, kept for the next request.
    std::shared_ptr<MQVideoIplImageBufferFrame> spareFrame(const Picture& picture) const {
        std::lock_guard lock(spareMutex_);
        for (const auto& spare : spares_) {
            // Only this list holds it, and only under the lock can a new holder come.
            if (spare.use_count() != 1 || spare->depth() != picture.depth || spare->channels() != picture.channels)
                continue;
            const IplImage* image = spare->frameAsImageCV();
            if (image && size_t(image->imageSize) == picture.bytes) return spare;
        }
        auto frame = MQVideoIplImageBufferFrame::initWithSize(picture.resolution, picture.depth, picture.channels);
        if (spares_.size() >= kSpareFrames) spares_.erase(spares_.begin());
        spares_.push_back(frame);
        return frame;
    }
    static constexpr size_t kSpareFrames = 6;
    mutable std::mutex spareMutex_;
    mutable std::vector<std::shared_ptr<MQVideoIplImageBufferFrame>> spares_;

    static RecordHead makeHead(RecordKind kind, uint64_t bytes) {
        RecordHead head{};
        std::memcpy(head.tag, kRecordTag, sizeof head.tag);
        head.kind = kind;
        head.bytes = bytes;
        return head;
    }

    void openFile() {
        const std::string folder = recordingFolder();
        // Named, so that a clip whose saving the process did not live to finish is found by the next start.
        std::string name = folder + "/Clip recording XXXXXX" + kRecordingExtension;
        fd_ = ::mkostemps(name.data(), int(std::strlen(kRecordingExtension)), O_CLOEXEC);
        if (fd_ >= 0) {
            path_ = name;
            return;
        }
        NSLog("the clip's recording cannot be named in %s (%s): it is kept for this run only", folder.c_str(),
              std::strerror(errno));
#ifdef O_TMPFILE
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (fd_ < 0) NSLog("the clip is kept in memory: no temporary file (%s)", std::strerror(errno));
    }

    /// Reads the records of a kept file up to the first one that is cut short or damaged.
    void readRecords(SharingViewHandlerVideo& clip) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return;
        const off_t size = st.st_size;
        off_t at = 0;
        RecordHead head{};
        while (at + off_t(sizeof head) <= size && readAll(reinterpret_cast<char*>(&head), sizeof head, at)) {
            if (std::memcmp(head.tag, kRecordTag, sizeof head.tag) != 0 || head.bytes > uint64_t(size - at)) break;
            const off_t payload = at + off_t(sizeof head);
            if (payload + off_t(head.bytes) > size) break;
            if (head.kind == kPictureRecord) {
                PictureRecord facts{};
                if (head.bytes < sizeof facts || !readAll(reinterpret_cast<char*>(&facts), sizeof facts, payload))
                    break;
                if (facts.bytes != head.bytes - sizeof facts || facts.bytes > kMaxRecordedBytes ||
                    !(facts.width >= 1 && facts.width <= kMaxRecordedSide) ||
                    !(facts.height >= 1 && facts.height <= kMaxRecordedSide) ||
                    (facts.channels != 1 && facts.channels != 3 && facts.channels != 4) || facts.depth != 8)
                    break;
                Picture picture;
                picture.size = CGSizeMake(facts.width, facts.height);
                picture.resolution = CGSizeMake(facts.resolutionWidth, facts.resolutionHeight);
                picture.maxResolution = CGSizeMake(facts.maxWidth, facts.maxHeight);
                picture.depth = facts.depth;
                picture.channels = facts.channels;
                picture.sourceEnlargement = facts.sourceEnlargement;
                picture.offset = payload + off_t(sizeof facts);
                picture.bytes = size_t(facts.bytes);
                pictures_.push_back(picture);
                order_.push_back(pictures_.size() - 1);
            } else if (head.kind == kRepeatRecord) {
                if (order_.empty()) break;
                order_.push_back(order_.back());
            } else if (head.kind == kSavingRecord) {
                if (head.bytes > 1024) break;
                std::string id(size_t(head.bytes), '\0');
                if (!readAll(id.data(), id.size(), payload)) break;
                clip.savingAs_ = id;
            } else if (head.kind == kFactsRecord) {
                FactsRecord facts{};
                if (head.bytes < sizeof facts || !readAll(reinterpret_cast<char*>(&facts), sizeof facts, payload) ||
                    facts.soundPathBytes != head.bytes - sizeof facts || facts.rate == 0 || facts.rate > 240)
                    break;
                std::string sound(facts.soundPathBytes, '\0');
                if (!readAll(sound.data(), sound.size(), payload + off_t(sizeof facts))) break;
                rate_ = facts.rate;
                clip.recordedOrientation_ = facts.orientation;
                clip.recordedFlipped_ = facts.flipped != 0;
                clip.recordedDuration_ = std::isfinite(facts.duration) ? facts.duration : 0;
                clip.pressTime_ = facts.hasPress ? std::optional<double>(facts.press) : std::nullopt;
                clip.captureStyle_ = std::nullopt;
                if (facts.hasStyle)
                    clip.captureStyle_ = MQLineoCaptureStyle{facts.filterIndex, facts.compositeScale,
                                                             MQLineoAspectRatio(facts.aspectRatio),
                                                             facts.toFullFrame != 0, facts.lowLight != 0};
                clip.recordedSoundPath_ = sound;
            } else {
                break;
            }
            at = payload + off_t(head.bytes);
            end_ = at;
        }
        inFile_ = order_.size();
        factsWritten_ = true;
    }

    /// A picture record of `image` at the file's end; `picture` gets where its bytes are.
    bool writePicture(const IplImage& image, Picture& picture) {
        if (fd_ < 0 || !writable_ || !image.imageData) return false;
        const PictureRecord facts{picture.size.width,
                                  picture.size.height,
                                  picture.resolution.width,
                                  picture.resolution.height,
                                  picture.maxResolution.width,
                                  picture.maxResolution.height,
                                  picture.depth,
                                  picture.channels,
                                  picture.sourceEnlargement,
                                  picture.bytes};
        const RecordHead head = makeHead(kPictureRecord, sizeof facts + picture.bytes);
        const off_t at = end_;
        if (!writeAll(&head, sizeof head, at) || !writeAll(&facts, sizeof facts, at + off_t(sizeof head)) ||
            !writeAll(image.imageData, picture.bytes, at + off_t(sizeof head + sizeof facts)))
            return false;
        picture.offset = at + off_t(sizeof head + sizeof facts);
        end_ = picture.offset + off_t(picture.bytes);
        return true;
    }
    bool writeRepeat() {
        if (fd_ < 0 || !writable_) return false;
        const RecordHead head = makeHead(kRepeatRecord, 0);
        if (!writeAll(&head, sizeof head, end_)) return false;
        end_ += off_t(sizeof head);
        return true;
    }

    bool writeAll(const void* from, size_t bytes, off_t at) {
        if (writeAllTo(fd_, from, bytes, at)) return true;
        // The pictures already written stay readable from the file: only new ones are held in memory.
        NSLog("the clip is kept in memory from here: %s", std::strerror(errno));
        writable_ = false;
        return false;
    }
    static bool writeAllTo(int fd, const void* from, size_t bytes, off_t at) {
        const char* data = static_cast<const char*>(from);
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd, data, bytes, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            bytes -= size_t(n);
            at += n;
        }
        return true;
    }
    bool readAll(char* data, size_t bytes, off_t at) const {
        while (bytes > 0) {
            const ssize_t n = ::pread(fd_, data, bytes, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            bytes -= size_t(n);
            at += n;
        }
        return true;
    }

    uint64_t rate_;
    int fd_ = -1;                // written on the making thread only; then only read (pread is safe from any thread)
    bool writable_ = true;       // false once a write failed (a full disk), until writeHeld tries again
    size_t inFile_ = 0;          // how many of order_ the file holds, in order (the rest are held in memory)
    bool factsWritten_ = false;  // the last facts given are in the file
    off_t end_ = 0;
    mutable std::mutex pathMutex_;
    std::string path_;
    std::vector<Picture> pictures_;
    std::vector<size_t> order_;
};

SharingViewHandlerVideo::SharingViewHandlerVideo() = default;
SharingViewHandlerVideo::~SharingViewHandlerVideo() = default;

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithFilterBuffer(
    const std::shared_ptr<MQDoubleVideoBuffer>& buffer, const NSURL& audioFile, double elapsedTime) {
    auto source = std::make_shared<SharingViewHandlerVideo>();
    const auto ring = buffer ? buffer->preProcessedVideoBuffer() : nullptr;
    source->recorded_ =
        std::make_unique<RecordedFrames>(ring ? ring->frameRate() : uint64_t(MQLineoGlobals::FramesPerSecond()));
    source->recordedDuration_ = elapsedTime;
    if (audioFile.isValid()) {
        source->recordedAudioAsset_ = AVURLAsset::URLAssetWithURL(audioFile);
        if (audioFile.isFileURL()) source->recordedSoundPath_ = audioFile.path();
    }
    const int64_t count = ring ? std::max<int64_t>(ring->maxFrames(), 0) : 0;
    std::shared_ptr<MQVideoIplImageBufferFrame> last;
    for (int64_t k = 0; k < count; ++k) {
        auto frame = std::dynamic_pointer_cast<MQVideoIplImageBufferFrame>(ring->frameAtIndex(k));
        if (!frame) break;  // a slot never written ends the clip
        if (k == 0) {
            source->recordedOrientation_ = frame->orientation();
            source->recordedFlipped_ = frame->needsFlip();
            // The facts first: a file cut short while its pictures are copied still plays at its rate.
            source->recorded_->writeFacts(*source);
        }
        if (frame == last)
            source->recorded_->repeatLast();
        else if (!source->recorded_->append(frame))
            break;
        last = frame;
    }
    // A clip of no picture leaves no file to offer.
    if (source->recorded_->count() == 0) source->recorded_->letGo();
    return source;
}

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithRecording(const std::string& path) {
    auto source = std::make_shared<SharingViewHandlerVideo>();
    source->recorded_ = std::make_unique<RecordedFrames>(path, *source);
    if (source->recorded_->count() == 0) return nullptr;
    // The sound moved with the recording is beside it, under its name.
    std::error_code ec;
    if (source->recordedSoundPath_.empty() || !std::filesystem::exists(source->recordedSoundPath_, ec)) {
        const auto beside = std::filesystem::path(path).replace_extension(kRecordingSoundExtension);
        source->recordedSoundPath_ = std::filesystem::exists(beside, ec) ? beside.string() : std::string();
    }
    if (!source->recordedSoundPath_.empty())
        source->recordedAudioAsset_ = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(source->recordedSoundPath_));
    return source;
}

void SharingViewHandlerVideo::setPressTime(double secondsSince1970) {
    pressTime_ = secondsSince1970;
    if (recorded_) recorded_->writeFacts(*this);
}

void SharingViewHandlerVideo::setCaptureStyle(const MQLineoCaptureStyle& style) {
    captureStyle_ = style;
    if (recorded_) recorded_->writeFacts(*this);
}

std::string SharingViewHandlerVideo::recordingPath() const { return recorded_ ? recorded_->path() : std::string(); }

bool SharingViewHandlerVideo::keepRecordingWhole() { return recorded_ && recorded_->writeHeld(*this); }

void SharingViewHandlerVideo::noteSavingAs(const std::string& localIdentifier) {
    if (!recorded_ || localIdentifier.empty()) return;
    recorded_->writeSaving(localIdentifier);
    savingAs_ = localIdentifier;
}

void SharingViewHandlerVideo::letRecordingGo() {
    if (!recorded_) return;
    const std::string path = recorded_->path();
    recorded_->letGo();
    // A sound moved beside a kept recording goes with it (a new clip's sound is the camera screen's).
    if (!path.empty() && !recordedSoundPath_.empty() &&
        std::filesystem::path(path).replace_extension(kRecordingSoundExtension) == recordedSoundPath_) {
        std::error_code ec;
        std::filesystem::remove(recordedSoundPath_, ec);
    }
}

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithVideoURL(const NSURL& url) {
    return initWithVideoAsset(url.isValid() ? AVAsset::assetWithURL(url) : nullptr);
}

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithVideoAsset(const AVAssetRef& asset) {
    auto source = std::make_shared<SharingViewHandlerVideo>();
    source->videoAsset_ = asset;
    if (asset) {
        const CMTime d = asset->duration();
        const uint64_t fps = MQLineoGlobals::FramesPerSecond();
        source->videoAssetNumberOfFrames_ =
            d.timescale > 0 && d.value > 0 ? uint64_t(d.value) * fps / uint64_t(d.timescale) : 0;
        source->videoAssetDuration_ = d.timescale > 0 ? CMTimeGetSeconds(d) : 0;
        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        if (generator) {
            generator->setAppliesPreferredTrackTransform(true);
            generator->setRequestedTimeToleranceBefore(kCMTimeZero);
            generator->setRequestedTimeToleranceAfter(kCMTimeZero);
        }
        source->videoAssetImageGenerator_ = generator;
    }
    return source;
}

double SharingViewHandlerVideo::videoFrameRate() const {
    if (videoAsset_) return double(MQLineoGlobals::FramesPerSecond());
    return recorded_ ? double(recorded_->rate()) : 0;
}

double SharingViewHandlerVideo::videoDuration() const {
    if (videoAsset_) return videoAssetDuration_;
    return recorded_ ? double(recorded_->count()) / double(recorded_->rate()) : 0;
}

uint64_t SharingViewHandlerVideo::videoMaxFrames() const {
    if (videoAsset_) return videoAssetNumberOfFrames_;
    return recorded_ ? recorded_->count() : 0;
}

std::shared_ptr<UIImage> SharingViewHandlerVideo::imageAtFrameIndex(uint64_t index) {
    if (!videoAsset_ || !videoAssetImageGenerator_) return nullptr;
    NSErrorPtr error;
    CGImageRef picture;
    {
        std::lock_guard lock(generatorMutex_);
        picture = videoAssetImageGenerator_->copyCGImageAtTime(
            CMTimeMake(CMTimeValue(index), CMTimeScale(MQLineoGlobals::FramesPerSecond())), nullptr, &error);
    }
    return picture ? UIImage::imageWithCGImage(picture) : nullptr;
}

SharingViewHandlerVideo::FrameRef SharingViewHandlerVideo::videoFrameAtIndex(uint64_t index, bool lowResolution) {
    if (videoAsset_) return importedFrame(index, lowResolution);
    if (!recorded_) return nullptr;
    auto frame = recorded_->frameAt(index);
    if (frame) {
        frame->setOrientation(recordedOrientation_);
        frame->setNeedsFlip(recordedFlipped_);
    }
    return frame;
}

SharingViewHandlerVideo::FrameRef SharingViewHandlerVideo::importedFrame(uint64_t index, bool lowResolution) {
    auto picture = imageAtFrameIndex(index);
    if (!picture) return nullptr;  // nothing decoded: no size to make a frame of
    auto image = CIImage::imageWithUIImage(picture);
    if (!image) return nullptr;
    const CGSize size = picture->size();
    const CGSize target = lowResolution ? MQLineoGlobals::maxImportedVideoFrameSizeForPreview(size)
                                        : MQLineoGlobals::maxImportedVideoFrameSize(size);
    FrameRef& reusable = lowResolution ? reusableFrameBufferForImportLowResolution_ : reusableFrameBufferForImport_;
    const double maxSide = std::floor(std::max(target.width, target.height));
    if (auto ipl = std::dynamic_pointer_cast<MQVideoIplImageBufferFrame>(reusable)) {
        // The size a new frame for this target would have (both sides even), so
        // that a target with an odd side still finds its frame again.
        const double s = maxSide / std::max(size.width, size.height);
        const double W = 2 * std::floor(std::floor(s * size.width) / 2),
                     H = 2 * std::floor(std::floor(s * size.height) / 2);
        const CGSize held = ipl->resolution();
        if (held.width == W && held.height == H) {
            ipl->setFrame(image);
            return reusable;
        }
    }
    reusable = MQVideoBufferFrame::CVFrameFromCIImage(image, maxSide);
    if (reusable) {
        reusable->setOrientation(0);
        reusable->setNeedsFlip(false);
    }
    return reusable;
}

SharingViewHandlerVideo::AVAssetRef SharingViewHandlerVideo::audioAsset() const {
    if (!videoAsset_) return recordedAudioAsset_;
    const auto sound = videoAsset_->tracksWithMediaType(AVMediaTypeAudio);
    if (sound.empty()) return nullptr;
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    if (track) {
        NSErrorPtr error;
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, sound.front()->timeRange().duration), sound.front(),
                               kCMTimeZero, &error);
    }
    return composition;
}
