/*
 * Opens local media files as assets and edits compositions on one shared model: a track is a list
 * of segments, each placing a stretch of a file's stream, or a gap, on the track's own timeline. A
 * file is probed once, on the first question that needs it, and each of its tracks gets a single
 * segment. Compositions cut, shift and insert segments without touching media. The lists must stay
 * sorted by target start, because ranges and ends are read from the first and last entries.
 */
#include <AVFoundation/AVAsset.h>

#include "MediaBridge.h"
#include "MovieBoxes.h"

#include <Dispatch/Dispatch.h>

#include <algorithm>

using namespace avbridge;

// ---------------------------------------------------------------- tracks

AVAssetTrack::AVAssetTrack(std::weak_ptr<AVAsset> asset, CMPersistentTrackID trackID, std::string mediaType)
    : asset_(std::move(asset)), trackID_(trackID), mediaType_(std::move(mediaType)) {}

std::vector<AVCompositionTrackSegment> AVAssetTrack::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

// Covers the first segment's start to the last one's end, inner gaps included: segments [0, 2) and
// [5, 8) give [0, 8).
CMTimeRange AVAssetTrack::timeRange() const {
    std::lock_guard lock(mutex_);
    if (segments_.empty()) return kCMTimeRangeZero;
    CMTime start = segments_.front().target.start;
    CMTime end = CMTimeRangeGetEnd(segments_.back().target);
    return CMTimeRangeFromTimeToTime(start, end);
}

// The answer is the same outside the track and inside a gap. Ranges are half open, so a time on a
// boundary belongs to the later segment.
std::optional<AVCompositionTrackSegment> AVAssetTrack::segmentForTrackTime(CMTime time) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : segments_)
        if (CMTimeRangeContainsTime(s.target, time)) {
            if (s.isEmpty()) return std::nullopt;
            return s;
        }
    return std::nullopt;
}

// ---------------------------------------------------------------- assets

std::shared_ptr<AVAsset> AVAsset::assetWithURL(const NSURL& url) { return AVURLAsset::URLAssetWithURL(url); }

namespace {
// Metadata tracks add no length: video to 9.8 s, sound to 10 s and metadata to 12 s give 10 s. No
// tracks give zero.
CMTime endOfTracks(const std::vector<AVAssetTrackRef>& tracks) {
    CMTime end = kCMTimeZero;
    for (const auto& t : tracks) {
        if (t->mediaType() == AVMediaTypeMetadata) continue;
        end = CMTimeMaximum(end, CMTimeRangeGetEnd(t->timeRange()));
    }
    return end;
}
}  // namespace

CMTime AVAsset::duration() const { return endOfTracks(tracks()); }

std::vector<AVAssetTrackRef> AVAsset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<AVAssetTrackRef> out;
    for (auto& t : tracks())
        if (t->mediaType() == mediaType) out.push_back(t);
    return out;
}

AVAssetTrackRef AVAsset::trackWithTrackID(CMPersistentTrackID trackID) const {
    for (auto& t : tracks())
        if (t->trackID() == trackID) return t;
    return nullptr;
}

std::vector<AVMetadataItemRef> AVAsset::commonMetadata() const {
    std::vector<AVMetadataItemRef> out;
    for (auto& i : metadata())
        if (!i->commonKey().empty()) out.push_back(i);
    return out;
}

// The queued block holds a strong reference, so the asset must be owned by a shared_ptr. Asking
// for each key's status is what does the loading. The handler runs on the global queue and gets no
// result; it has to ask statusOfValueForKey again.
void AVAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> handler) {
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [self, keys, handler = std::move(handler)] {
        for (const auto& k : keys) self->statusOfValueForKey(k, nullptr);
        if (handler) handler();
    });
}

AVKeyValueStatus AVAsset::statusOfValueForKey(const std::string&, NSErrorPtr*) const { return AVKeyValueStatusLoaded; }

std::shared_ptr<AVURLAsset> AVURLAsset::URLAssetWithURL(const NSURL& url) { return std::make_shared<AVURLAsset>(url); }

// Threads that arrive during the probe wait for it, and later calls return at once, which is why
// the getters below read its results without a lock. A failure is kept in error_ and not tried
// again; the track list then stays empty.
void AVURLAsset::load() const {
    std::call_once(once_, [this] {
        if (!url_.isFileURL()) {
            error_ = makeError(AVErrorFileFormatNotRecognized, "Cannot Open", "only local files can be opened");
            return;
        }
        std::string why;
        auto info = avmedia::probeMedia(url_.path(), &why);
        if (!info) {
            error_ = makeError(AVErrorFileFormatNotRecognized, "Cannot Open", why);
            return;
        }
        // The tracks get a weak reference: the asset owns them, and strong ones would form a
        // cycle.
        auto self = std::const_pointer_cast<AVAsset>(shared_from_this());
        std::vector<std::pair<int, std::vector<std::string>>> metaKeys;
        if (info->firstOf(avmedia::StreamKind::Metadata)) metaKeys = avmedia::readMetadataTrackKeys(url_.path());
        for (const auto& s : info->streams) {
            const char* type = s.kind == avmedia::StreamKind::Video      ? AVMediaTypeVideo
                               : s.kind == avmedia::StreamKind::Audio    ? AVMediaTypeAudio
                               : s.kind == avmedia::StreamKind::Metadata ? AVMediaTypeMetadata
                                                                         : nullptr;
            if (!type) continue;
            auto track = std::make_shared<AVAssetTrack>(self, s.index + 1, type);
            track->naturalSize_ = CGSize{double(s.width), double(s.height)};
            track->preferredTransform_ = CGAffineTransform{s.transform[0], s.transform[1], s.transform[2],
                                                           s.transform[3], s.transform[4], s.transform[5]};
            track->nominalFrameRate_ = float(s.frameRate);
            track->estimatedDataRate_ = float(s.bitRate);
            track->format_.codec = s.codecName;
            track->format_.sampleRate = s.sampleRate;
            track->format_.channels = s.channels;
            for (auto& [index, keys] : metaKeys)
                if (index == s.index) track->format_.metadataKeys = keys;
            // Sound is timed in samples, so its bounds fall on whole samples: at 44100 Hz, 1.5 s
            // is 66150/44100. Other streams keep their own time scale.
            int32_t scale = s.kind == avmedia::StreamKind::Audio && s.sampleRate > 0 ? s.sampleRate : s.timeScale;
            double dur = s.duration > 0 ? s.duration : info->duration;
            // Target equals source, so track time is file time here: a stream that starts at 0.5 s
            // also starts at 0.5 s on the track.
            AVCompositionTrackSegment seg;
            seg.path = url_.path();
            seg.streamIndex = s.index;
            seg.source = CMTimeRangeMake(timeFromSeconds(s.start, scale), timeFromSeconds(dur, scale));
            seg.target = seg.source;
            track->segments_.push_back(seg);
            tracks_.push_back(track);
        }
        metadata_ = itemsFromFile(info->metadata);
        duration_ = endOfTracks(tracks_);
    });
}

std::vector<AVAssetTrackRef> AVURLAsset::tracks() const {
    load();
    return tracks_;
}

CMTime AVURLAsset::duration() const {
    load();
    return duration_;
}

bool AVURLAsset::isReadable() const {
    load();
    return !error_;
}

std::vector<AVMetadataItemRef> AVURLAsset::metadata() const {
    load();
    return metadata_;
}

NSErrorPtr AVURLAsset::loadError() const {
    load();
    return error_;
}

// The key is checked first, so an unknown one fails without opening the file. Known keys share one
// probe and thus one outcome.
AVKeyValueStatus AVURLAsset::statusOfValueForKey(const std::string& key, NSErrorPtr* outError) const {
    static const char* known[] = {"tracks",
                                  "duration",
                                  "playable",
                                  "readable",
                                  "exportable",
                                  "metadata",
                                  "commonMetadata",
                                  "composable",
                                  "preferredTransform",
                                  "naturalSize",
                                  "availableMetadataFormats"};
    if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
        setError(outError, makeError(AVErrorUnknown, "Unknown key", key));
        return AVKeyValueStatusFailed;
    }
    load();
    if (error_) {
        setError(outError, error_);
        return AVKeyValueStatusFailed;
    }
    return AVKeyValueStatusLoaded;
}

// ---------------------------------------------------------------- compositions

namespace {
CMTime endOf(const std::vector<AVCompositionTrackSegment>& segs) {
    return segs.empty() ? kCMTimeZero : CMTimeRangeGetEnd(segs.back().target);
}

// Splits the segment that contains `at` so that a segment boundary lies there.
void splitAt(std::vector<AVCompositionTrackSegment>& segs, CMTime at) {
    // The strict comparisons leave a time on a boundary alone, so no zero-length piece arises.
    for (size_t i = 0; i < segs.size(); ++i) {
        auto& s = segs[i];
        if (s.target.start < at && at < CMTimeRangeGetEnd(s.target)) {
            // Splitting target [2, 8) with source [10, 16) at 5 gives a head of 3: the first piece
            // keeps [2, 5) from [10, 13) and the tail takes [5, 8) from [13, 16). The tail is
            // copied before the first piece is shortened.
            CMTime head = at - s.target.start;
            AVCompositionTrackSegment tail = s;
            tail.target = CMTimeRangeMake(at, s.target.duration - head);
            if (!s.isEmpty()) tail.source = CMTimeRangeMake(s.source.start + head, s.source.duration - head);
            s.target.duration = head;
            if (!s.isEmpty()) s.source.duration = head;
            // Inserting can move the vector's storage and leave s dangling, hence the return right
            // after it.
            segs.insert(segs.begin() + long(i) + 1, tail);
            return;
        }
    }
}

// Opens room of `duration` at `at`: a gap fills any space after the track's
// end, and what lies at or after `at` moves later.
void makeRoom(std::vector<AVCompositionTrackSegment>& segs, CMTime at, CMTime duration) {
    CMTime trackEnd = endOf(segs);
    // Inserting at 6 on a track that ends at 4 first adds a gap over [4, 6).
    if (at > trackEnd) {
        AVCompositionTrackSegment gap;
        gap.target = CMTimeRangeFromTimeToTime(trackEnd, at);
        segs.push_back(gap);
    }
    // After the split each segment lies wholly before `at` or starts at or after it, so its start
    // alone decides whether it moves. The opened room is not listed: the caller must add segments
    // for it and sort.
    splitAt(segs, at);
    for (auto& s : segs)
        if (s.target.start >= at) s.target.start = s.target.start + duration;
}

void sortSegments(std::vector<AVCompositionTrackSegment>& segs) {
    std::stable_sort(segs.begin(), segs.end(),
                     [](const auto& a, const auto& b) { return a.target.start < b.target.start; });
}
}  // namespace

bool AVMutableCompositionTrack::insertTimeRange(CMTimeRange range, const AVAssetTrackRef& ofTrack, CMTime at,
                                                NSErrorPtr* outError) {
    // All checks come before the first change, so a false return leaves the track as it was.
    if (!ofTrack || CMTIMERANGE_IS_INVALID(range) || !CMTIME_IS_NUMERIC(range.start) ||
        !CMTIME_IS_NUMERIC(range.duration) || !CMTIME_IS_NUMERIC(at) || at < kCMTimeZero) {
        setError(outError, makeError(AVErrorInvalidSourceMedia, "Operation Stopped", "invalid time range or track"));
        return false;
    }
    if (ofTrack->mediaType() != mediaType_) {
        setError(outError, makeError(AVErrorInvalidSourceMedia, "Operation Stopped", "the track's media type differs"));
        return false;
    }
    // Tested before the bounds check, so an empty range succeeds even when it lies outside the
    // source.
    if (CMTIMERANGE_IS_EMPTY(range)) return true;
    const CMTimeRange src = ofTrack->timeRange();
    const CMTime srcEnd = CMTimeRangeGetEnd(src);
    if (range.start < src.start || range.start >= srcEnd) {
        setError(outError, makeError(AVErrorInvalidSourceMedia, "Operation Stopped",
                                     "the time range lies outside the source track"));
        return false;
    }
    // A range running past the source's end takes what there is.
    CMTime end = CMTimeMinimum(CMTimeRangeGetEnd(range), srcEnd);
    // The pieces are worked out from a copy of the source's segments before this track's lock is
    // taken, so a track can also be inserted into itself.
    std::vector<AVCompositionTrackSegment> parts;
    for (const auto& s : ofTrack->segments()) {
        // Cuts the segment to the wanted range and moves it to `at`. For range [3, 7) at 20, a
        // segment with target [0, 10) and source [50, 60) gives target [20, 24) and source [53,
        // 57). Gaps are carried over as gaps.
        CMTime s0 = CMTimeMaximum(s.target.start, range.start);
        CMTime s1 = CMTimeMinimum(CMTimeRangeGetEnd(s.target), end);
        if (s1 <= s0) continue;
        AVCompositionTrackSegment p = s;
        p.target = CMTimeRangeMake(at + (s0 - range.start), s1 - s0);
        if (!s.isEmpty()) p.source = CMTimeRangeMake(s.source.start + (s0 - s.target.start), s1 - s0);
        parts.push_back(p);
    }
    CMTime inserted = end - range.start;
    {
        std::lock_guard lock(mutex_);
        // Asked before anything is added: the first media to arrive gives the track its format,
        // and its size and frame rate where none are set.
        bool first = std::none_of(segments_.begin(), segments_.end(), [](auto& s) { return !s.isEmpty(); });
        makeRoom(segments_, at, inserted);
        segments_.insert(segments_.end(), parts.begin(), parts.end());
        sortSegments(segments_);
        if (first) {
            if (naturalSize_.width == 0 && naturalSize_.height == 0) naturalSize_ = ofTrack->naturalSize();
            if (nominalFrameRate_ == 0) nominalFrameRate_ = ofTrack->nominalFrameRate();
            format_ = ofTrack->format();
        }
    }
    return true;
}

void AVMutableCompositionTrack::insertEmptyTimeRange(CMTimeRange range) {
    if (CMTIMERANGE_IS_INVALID(range) || CMTIMERANGE_IS_EMPTY(range)) return;
    std::lock_guard lock(mutex_);
    makeRoom(segments_, range.start, range.duration);
    AVCompositionTrackSegment gap;
    gap.target = range;
    segments_.push_back(gap);
    sortSegments(segments_);
}

void AVMutableCompositionTrack::removeTimeRange(CMTimeRange range) {
    if (CMTIMERANGE_IS_INVALID(range) || CMTIMERANGE_IS_EMPTY(range)) return;
    std::lock_guard lock(mutex_);
    CMTime end = CMTimeRangeGetEnd(range);
    // With boundaries at both ends, each segment is wholly inside or outside the range. Removing
    // [3, 5) from one [0, 10) segment keeps [0, 3) and moves [5, 10) to [3, 8), with its source
    // unchanged.
    splitAt(segments_, range.start);
    splitAt(segments_, end);
    std::vector<AVCompositionTrackSegment> kept;
    for (auto& s : segments_) {
        if (s.target.start >= range.start && CMTimeRangeGetEnd(s.target) <= end) continue;
        if (s.target.start >= end) s.target.start = s.target.start - range.duration;
        kept.push_back(s);
    }
    segments_ = std::move(kept);
}

AVMutableCompositionTrackRef AVMutableComposition::addMutableTrackWithMediaType(const std::string& mediaType,
                                                                                CMPersistentTrackID preferredTrackID) {
    if (mediaType != AVMediaTypeVideo && mediaType != AVMediaTypeAudio && mediaType != AVMediaTypeMetadata)
        return nullptr;
    std::lock_guard lock(mutex_);
    CMPersistentTrackID id = preferredTrackID;
    auto taken = [&](CMPersistentTrackID c) {
        return std::any_of(tracks_.begin(), tracks_.end(), [&](auto& t) { return t->trackID() == c; });
    };
    // An unspecified ID becomes the lowest free one from 1 up: with 1, 2 and 4 taken it is 3. The
    // lock covers both search and append, so two callers cannot get the same ID.
    if (id == kCMPersistentTrackID_Invalid) {
        id = 1;
        while (taken(id)) ++id;
    } else if (taken(id) || id < 0) {
        return nullptr;
    }
    auto track = std::make_shared<AVMutableCompositionTrack>(weak_from_this(), id, mediaType);
    tracks_.push_back(track);
    return track;
}

void AVMutableComposition::removeTrack(const AVAssetTrackRef& track) {
    std::lock_guard lock(mutex_);
    tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(), [&](auto& t) { return t == track; }), tracks_.end());
}

std::vector<AVAssetTrackRef> AVMutableComposition::tracks() const {
    std::lock_guard lock(mutex_);
    return {tracks_.begin(), tracks_.end()};
}

bool AVMutableComposition::insertTimeRange(CMTimeRange range, const AVAssetRef& asset, CMTime at,
                                           NSErrorPtr* outError) {
    if (!asset || !asset->isReadable()) {
        setError(outError, makeError(AVErrorInvalidSourceMedia, "Operation Stopped", "the asset cannot be read"));
        return false;
    }
    // Each source track tries an empty track of its type, then an existing one, then a new one.
    // Two tracks of one type in the asset do not share a target, where they would follow each
    // other instead of playing together.
    for (const auto& src : asset->tracks()) {
        AVMutableCompositionTrackRef dst;
        for (auto& t : tracksWithMediaType(src->mediaType()))
            if (auto m = std::dynamic_pointer_cast<AVMutableCompositionTrack>(t); m && m->segments().empty()) {
                dst = m;
                break;
            }
        if (!dst) {
            // Reuse the first track of the type when this asset has only one of it.
            auto existing = tracksWithMediaType(src->mediaType());
            if (!existing.empty() && asset->tracksWithMediaType(src->mediaType()).size() == 1)
                dst = std::dynamic_pointer_cast<AVMutableCompositionTrack>(existing.front());
        }
        if (!dst) dst = addMutableTrackWithMediaType(src->mediaType(), kCMPersistentTrackID_Invalid);
        if (!dst) continue;
        // The part clipped off the front is added back to the insertion time: sound that starts at
        // 0.5 s, inserted from [0, 10) at 20, goes in at 20.5 and stays in step with the picture.
        CMTimeRange clipped = CMTimeRangeGetIntersection(range, src->timeRange());
        if (CMTIMERANGE_IS_EMPTY(clipped)) continue;
        // Has to come before the insert, after which the track is no longer empty.
        if (dst->segments().empty()) dst->setPreferredTransform(src->preferredTransform());
        if (!dst->insertTimeRange(clipped, src, at + (clipped.start - range.start), outError)) return false;
    }
    return true;
}
