/*
 * Carries data between media files and the framework's objects: metadata pairs and timed samples,
 * pictures and sound on a track's timeline, and frame geometry and pixel buffers. Both readers
 * walk the track's segments, each of which maps a stretch of track time (target) to a stretch of a
 * source file, or to nothing. Source time is source start plus the distance from the target start,
 * and picture times are converted back before they are returned. One decoder is held at a time and
 * reused where possible. The geometry functions return new frames and leave their input unchanged.
 */
#include "MediaBridge.h"

#include <CoreGraphics/CGImageLimits.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

// Builds items with read-only fields set (the one friend of AVMetadataItem).
struct AVMetadataItemAccess {
    static AVMetadataItemRef make(std::string keySpace, std::string key, std::string commonKey, Plist value,
                                  std::string dataType) {
        auto i = std::make_shared<AVMetadataItem>();
        i->keySpace_ = std::move(keySpace);
        i->key_ = std::move(key);
        i->commonKey_ = std::move(commonKey);
        i->value_ = std::move(value);
        i->dataType_ = std::move(dataType);
        return i;
    }
};

namespace avbridge {

NSErrorPtr makeError(long code, const std::string& description, const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, code, description, reason);
}

// Picks out a full disk by searching the message text, case-sensitively; other messages give the
// caller's own code.
long writeErrorCode(const std::string& why, long otherwise) {
    return why.find("No space") != std::string::npos || why.find("quota") != std::string::npos ? AVErrorDiskFull
                                                                                               : otherwise;
}

// An empty result means the file type has no container here.
std::string containerForFileType(const std::string& t) {
    if (t == AVFileTypeQuickTimeMovie) return "mov";
    if (t == AVFileTypeMPEG4 || t == AVFileTypeAppleM4V) return "mp4";
    if (t == AVFileTypeAppleM4A) return "ipod";
    return {};
}

namespace {
// Seconds from the start of 1970 to the start of 2001, UTC.
constexpr double kUnixFrom2001 = 978307200.0;

std::string isoDate(double absoluteTime) {
    double since1970 = absoluteTime + kUnixFrom2001;
    // Floor rather than truncation keeps the fraction positive before 1970: -0.25 gives second -1
    // and 750000 microseconds.
    time_t secs = time_t(std::floor(since1970));
    int micros = int(std::lround((since1970 - double(secs)) * 1e6));
    // A fraction such as 0.9999997 rounds up to 1000000 microseconds, which would not fit the six
    // digits, so it carries into the seconds.
    if (micros >= 1000000) secs += 1, micros -= 1000000;
    struct tm tm;
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    return buf;
}

std::string valueText(const Plist& v) {
    if (v.isDate()) return isoDate(v.dateValue());
    return v.stringValue();
}

// Common keys and the QuickTime keys that carry them.
struct CommonKey {
    const char* common;
    const char* quickTime;
};
// Read in both directions: fileMetadata goes from common to QuickTime key, itemsFromFile back
// again. A pair added here works for both.
const CommonKey kCommonKeys[] = {
    {AVMetadataCommonKeyCreationDate, "com.apple.quicktime.creationdate"},
    {AVMetadataCommonKeyMake, "com.apple.quicktime.make"},
    {AVMetadataCommonKeyModel, "com.apple.quicktime.model"},
    {AVMetadataCommonKeySoftware, "com.apple.quicktime.software"},
    {AVMetadataCommonKeyTitle, "com.apple.quicktime.title"},
};
}  // namespace

// Turns items into key and text pairs for a file. Common keys are translated through the table, or
// to creation_time for the creation date; a common key with no entry keeps its own name. Null
// items and those without a key are dropped.
std::vector<std::pair<std::string, std::string>> fileMetadata(const std::vector<AVMetadataItemRef>& items) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& i : items) {
        if (!i || i->key().empty()) continue;
        std::string key = i->key();
        if (i->keySpace() == AVMetadataKeySpaceCommon) {
            if (key == AVMetadataCommonKeyCreationDate)
                key = "creation_time";
            else
                for (auto& c : kCommonKeys)
                    if (key == c.common) key = c.quickTime;
        }
        std::string text = valueText(i->value());
        if (key == "creation_time" && !i->value().isDate()) continue;  // the file wants a real date there
        out.emplace_back(key, text);
    }
    return out;
}

std::vector<AVMetadataItemRef> itemsFromFile(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<AVMetadataItemRef> out;
    for (const auto& [k, v] : pairs) {
        // These entries describe the container and its writer rather than the content, so they do
        // not become items.
        if (k == "major_brand" || k == "minor_version" || k == "compatible_brands" || k == "encoder") continue;
        // The value stays the file's text; it is not parsed into a date.
        if (k == "creation_time") {
            out.push_back(AVMetadataItemAccess::make(AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate,
                                                     AVMetadataCommonKeyCreationDate, Plist(v),
                                                     kCMMetadataBaseDataType_UTF8));
            continue;
        }
        // Stays empty for keys outside the table; such items are found by their full key only.
        std::string common;
        for (auto& c : kCommonKeys)
            if (k == c.quickTime) common = c.common;
        out.push_back(AVMetadataItemAccess::make(AVMetadataKeySpaceQuickTimeMetadata, k, common, Plist(v),
                                                 kCMMetadataBaseDataType_UTF8));
    }
    return out;
}

// Gives space/key#type, leaving out the #type part when the item has no data type. metadataSample
// strips that part again to compare keys.
std::string trackKey(const AVMetadataItem& item) {
    std::string space = item.keySpace().empty() ? AVMetadataKeySpaceQuickTimeMetadata : item.keySpace();
    std::string k = space + "/" + item.key();
    if (!item.dataType().empty()) k += "#" + item.dataType();
    return k;
}

// Packs items into one sample as a run of boxes: a 4-byte size that includes the 8-byte header, a
// 4-byte key id, then the value, all big-endian. A 16-bit 5 for the first key becomes 00 00 00 0A,
// 00 00 00 01, 00 05. The items must not contain null.
std::vector<uint8_t> metadataSample(const std::vector<AVMetadataItemRef>& items, const std::vector<std::string>& keys) {
    std::vector<uint8_t> out;
    auto put = [&](uint64_t v, int bytes) {
        for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    for (const auto& item : items) {
        std::string want = trackKey(*item);
        std::string bare = want.substr(0, want.find('#'));
        // Ids are positions in keys counted from 1, which leaves 0 to mean not found; such an item
        // is left out of the sample.
        size_t id = 0;
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == want || keys[k].substr(0, keys[k].find('#')) == bare) id = k + 1;
        if (!id) continue;
        const std::string& t = item->dataType();
        std::vector<uint8_t> value;
        auto integer = [&](int bytes) {
            int64_t v = item->value().longLongValue();
            for (int s = (bytes - 1) * 8; s >= 0; s -= 8) value.push_back(uint8_t(uint64_t(v) >> s));
        };
        if (t == kCMMetadataBaseDataType_SInt8)
            integer(1);
        else if (t == kCMMetadataBaseDataType_SInt16)
            integer(2);
        else if (t == kCMMetadataBaseDataType_SInt32)
            integer(4);
        else if (t == kCMMetadataBaseDataType_SInt64)
            integer(8);
        else if (t == kCMMetadataBaseDataType_Float32) {
            float f = item->value().floatValue();
            uint32_t bits;
            // Copies the bit pattern, so the shifts below can write the float in big-endian order
            // on any machine.
            std::memcpy(&bits, &f, 4);
            for (int s = 24; s >= 0; s -= 8) value.push_back(uint8_t(bits >> s));
        } else if (t == kCMMetadataBaseDataType_Float64) {
            double f = item->value().doubleValue();
            uint64_t bits;
            std::memcpy(&bits, &f, 8);
            for (int s = 56; s >= 0; s -= 8) value.push_back(uint8_t(bits >> s));
        } else {
            std::string s = valueText(item->value());
            value.assign(s.begin(), s.end());
        }
        put(8 + value.size(), 4);
        put(id, 4);
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

// ---------------------------------------------------------------- pictures

TrackPictureReader::TrackPictureReader(AVAssetTrackRef track) : track_(std::move(track)) {
    // Without a track there are no segments, and requests then end as if no picture existed.
    if (track_) segments_ = track_->segments();
}

void TrackPictureReader::setOutputSize(int w, int h) {
    // Remembered as well as passed on, because a decoder opened later for another segment needs
    // the same size.
    outW_ = w, outH_ = h;
    if (decoder_) decoder_->setOutputSize(w, h);
}

// Makes decoder_ match the segment. Neighbouring segments cut from the same file and stream share
// the open decoder, so after this call it may still stand at an earlier position and the caller
// has to place it.
bool TrackPictureReader::openSegment(size_t index, NSErrorPtr* error) {
    const auto& s = segments_[index];
    if (decoder_ && openPath_ == s.path && openStream_ == s.streamIndex) return true;
    std::string why;
    decoder_ = avmedia::VideoDecoder::open(s.path, s.streamIndex, &why, inOrder_ ? 0 : 2, jumps_ && !inOrder_);
    if (!decoder_) {
        openPath_.clear();
        setError(error, makeError(AVErrorDecodeFailed, "Cannot Decode", why));
        return false;
    }
    decoder_->setOutputSize(outW_, outH_);
    openPath_ = s.path;
    openStream_ = s.streamIndex;
    return true;
}

std::optional<avmedia::BGRAFrame> TrackPictureReader::frameAt(CMTime t, CMTime* actual, NSErrorPtr* error) {
    return frameFollowing(t, {}, nullptr, actual, error);
}

// Finds the segment holding t, decodes the picture there and reports its time on the track. With a
// segment starting at 10 s on the track and 2 s in the file, t = 12 s is decoded at 4 s; a picture
// stamped 3.96 s in the file comes back as 11.96 s. An empty segment, or a time outside all
// segments, ends in the no-image error.
std::optional<avmedia::BGRAFrame> TrackPictureReader::frameFollowing(CMTime t, const std::function<CMTime()>& newest,
                                                                     CMTime* answered, CMTime* actual,
                                                                     NSErrorPtr* error, std::vector<uint8_t> spare,
                                                                     const avmedia::EarlyPicture& early) {
    if (answered) *answered = t;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const auto& s = segments_[i];
        if (!CMTimeRangeContainsTime(s.target, t)) continue;
        if (s.isEmpty()) break;
        if (!openSegment(i, error)) return std::nullopt;
        double srcStart = seconds(s.source.start);
        double want = srcStart + seconds(t - s.target.start);
        // Newer times inside this segment, in the file's seconds; the decoder tells which it
        // settled on.
        std::function<double()> follow;
        // Pairs each time in file seconds with the CMTime it came from, so the decoder's answer
        // can be turned back into the caller's exact time instead of a rounded conversion.
        std::vector<std::pair<double, CMTime>> handed;
        if (newest)
            follow = [&]() -> double {
                const CMTime n = newest();
                // NaN tells the decoder there is nothing to follow. A time in another segment
                // counts as such, since it may need a different file.
                if (!CMTIME_IS_NUMERIC(n) || !CMTimeRangeContainsTime(s.target, n)) return std::nan("");
                const double at = srcStart + seconds(n - s.target.start);
                // The callback may be polled many times while the target stands still, so only
                // changes are recorded.
                if (handed.empty() || handed.back().first != at) handed.emplace_back(at, n);
                return at;
            };
        // Taken, not copied: the decoder decodes it again only if the same time is asked for next.
        avmedia::BGRAFrame f;
        // Lends the old allocation to the decoder for the new picture.
        f.pixels = std::move(spare);
        double settled = want;
        if (!decoder_->takePictureAt(want, f, follow, &settled, early)) {
            setError(error, makeError(AVErrorDecodeFailed, "Cannot Decode", "no picture could be decoded"));
            return std::nullopt;
        }
        // The first picture of a cut may begin before the segment's source start; max keeps it
        // from landing before the segment on the track.
        double trackTime = seconds(s.target.start) + std::max(0.0, f.time - srcStart);
        // At least 600 units per second, so a track with a coarse timescale, 30 for example, does
        // not round picture times too far.
        int32_t scale = s.target.start.timescale > 0 ? std::max<int32_t>(s.target.start.timescale, 600) : 600;
        if (answered && settled != want) {
            // A newer time followed, or a picture decoded on the way standing in (its own time).
            auto it = std::find_if(handed.rbegin(), handed.rend(), [&](const auto& h) { return h.first == settled; });
            *answered = it != handed.rend() ? it->second : timeFromSeconds(trackTime, scale);
        }
        if (actual) *actual = timeFromSeconds(trackTime, scale);
        f.time = trackTime;
        return f;
    }
    setError(error, makeError(AVErrorNoImageAtTime, "Cannot Open", "there is no picture at this time"));
    return std::nullopt;
}

// Prefers a key frame within the tolerances, as it spares decoding the frames after it, and
// otherwise falls back to the exact picture through frameAt.
std::optional<avmedia::BGRAFrame> TrackPictureReader::frameNear(CMTime t, CMTime before, CMTime after, CMTime* actual,
                                                                NSErrorPtr* error) {
    for (size_t i = 0; i < segments_.size(); ++i) {
        const auto& s = segments_[i];
        if (!CMTimeRangeContainsTime(s.target, t)) continue;
        if (s.isEmpty()) break;
        if (!openSegment(i, error)) return std::nullopt;
        const double srcStart = seconds(s.source.start);
        const double want = srcStart + seconds(t - s.target.start);
        // Example: wanting 4 s with 0.5 s allowed before puts the earliest at 3.5, so a key frame
        // at 3.2 is refused. Infinite tolerances become bounds that no real time reaches.
        const double earliest = CMTIME_IS_POSITIVE_INFINITY(before) ? -1e300 : want - seconds(before);
        const double latest = CMTIME_IS_POSITIVE_INFINITY(after) ? 1e300 : want + seconds(after);
        const avmedia::BGRAFrame* key = decoder_->keyPictureAt(want);
        // The key frame must also lie inside this segment's stretch of the source.
        if (key && key->time >= std::max(earliest, srcStart - 1e-6) && key->time <= latest) {
            // Copied, since the pointer refers to the decoder's own picture and the time is
            // changed below.
            avmedia::BGRAFrame f = *key;
            const double trackTime = seconds(s.target.start) + std::max(0.0, f.time - srcStart);
            const int32_t scale = s.target.start.timescale > 0 ? std::max<int32_t>(s.target.start.timescale, 600) : 600;
            if (actual) *actual = timeFromSeconds(trackTime, scale);
            f.time = trackTime;
            return f;
        }
        break;
    }
    return frameAt(t, actual, error);
}

// Only resets the cursor. The next read opens the decoder and places it, so errors show up there
// and not here.
void TrackPictureReader::restart(CMTime from) {
    from_ = seconds(from);
    started_ = false;
    segment_ = 0;
}

// An empty result means either the end of the track or a failure; error is written only for a
// failure.
std::optional<avmedia::BGRAFrame> TrackPictureReader::next(NSErrorPtr* error) {
    if (!step(false, error)) return std::nullopt;
    return std::move(picture_);
}

// Hands on the decoder's frame without a copy or colour conversion. The track time goes out
// through time, because the frame itself keeps the file's timing.
const AVFrame* TrackPictureReader::nextDecoded(double* time, NSErrorPtr* error) {
    if (!step(true, error)) return nullptr;
    if (time) *time = time_;
    return decoded_;
}

// Advances both sequential readers by one picture. segment_ says where the cursor is and started_
// whether the decoder has been placed in that segment; leaving a segment clears started_, so the
// next one is placed afresh even in the same file. Returns false at the end of the track or on an
// error.
bool TrackPictureReader::step(bool decoded, NSErrorPtr* error) {
    picture_.reset();
    decoded_ = nullptr;
    while (segment_ < segments_.size()) {
        const auto& s = segments_[segment_];
        double t0 = seconds(s.target.start), t1 = seconds(CMTimeRangeGetEnd(s.target));
        double src0 = seconds(s.source.start);
        // Empty segments and those wholly before the starting time give no pictures. The small
        // slack keeps rounding from opening a segment that ends exactly at from_.
        if (s.isEmpty() || t1 <= from_ + 1e-9) {
            ++segment_, started_ = false;
            continue;
        }
        double frameTime = 0;
        // Reads one picture in the chosen form and leaves its file time in frameTime. For the
        // first converted picture frameTime is also the input: the place to start.
        auto read = [&] {
            if (decoded) {
                decoded_ = decoder_->nextDecoded(&frameTime);
                return decoded_ != nullptr;
            }
            picture_ = started_ ? decoder_->next() : decoder_->frameAt(frameTime);
            if (picture_) frameTime = picture_->time;
            return picture_.has_value();
        };
        bool got;
        if (!started_) {
            if (!openSegment(segment_, error)) return false;
            // Starting at 12 s in a segment at 10 s on the track and 2 s in the file places the
            // decoder at 4 s.
            const double begin = std::max(t0, from_);
            frameTime = src0 + (begin - t0);
            if (decoded) decoder_->startDecoded(frameTime);
            got = read();
            started_ = true;
            // The picture on screen at the start may have begun earlier, at 3.96 s say; it is
            // moved up to 4 s so that the output begins at the requested time.
            if (got) frameTime = std::max(frameTime, src0 + (begin - t0));
        } else {
            got = read();
        }
        if (!got) {
            // Damage stops the reading with an error, while a source that simply runs out moves on
            // to the next segment.
            if (decoder_ && decoder_->failed()) {
                setError(error, makeError(AVErrorDecodeFailed, "Cannot Decode", "the movie's pictures are damaged"));
                return false;
            }
            ++segment_, started_ = false;
            continue;
        }
        double trackTime = t0 + (frameTime - src0);
        // A picture at or past the segment's end belongs to material that was cut away. It is
        // dropped, and the next segment takes over.
        if (trackTime >= t1 - 1e-9) {
            ++segment_, started_ = false;
            continue;
        }
        time_ = trackTime;
        if (picture_) picture_->time = trackTime;
        return true;
    }
    // A picture dropped at the last segment's end may still be held here.
    picture_.reset();
    decoded_ = nullptr;
    return false;
}

// ---------------------------------------------------------------- sound

TrackSoundReader::TrackSoundReader(AVAssetTrackRef track, int sampleRate, int channels)
    : track_(std::move(track)), rate_(sampleRate), channels_(channels) {
    if (track_) segments_ = track_->segments();
    end_ = track_ ? seconds(CMTimeRangeGetEnd(track_->timeRange())) : 0;
}

void TrackSoundReader::restart(double from, double end) {
    position_ = std::max(0.0, from);
    end_ = end;
    // No segment has this index, so the next read opens a decoder and seeks even if the same
    // segment continues.
    segment_ = size_t(-1);
}

// Fills up to maxFrames interleaved frames, moving through segments and gaps, and returns the
// count; less than maxFrames means the end was reached. Missing sound becomes silence, so the
// timeline keeps its length.
size_t TrackSoundReader::read(std::vector<float>& out, size_t maxFrames) {
    size_t total = 0;
    // Half a frame, about 11 microseconds at 44100. It absorbs the rounding that builds up in
    // position_, which could otherwise leave a sliver at a boundary.
    const double tick = 0.5 / rate_;
    while (total < maxFrames && position_ < end_ - tick) {
        // Find the segment that covers the position (or the gap before the next one).
        size_t idx = segments_.size();
        double segEnd = end_;
        for (size_t i = 0; i < segments_.size(); ++i) {
            double a = seconds(segments_[i].target.start), b = seconds(CMTimeRangeGetEnd(segments_[i].target));
            if (position_ + tick >= a && position_ < b - tick) {
                idx = i, segEnd = std::min(b, end_);
                break;
            }
            // The first segment starting later marks the end of a gap. This needs the segments
            // sorted by target start.
            if (a > position_) {
                segEnd = std::min(a, end_);
                break;
            }
        }
        // With position 1.0 s in a gap that lasts until 1.5 s, want is 22050 frames at 44100,
        // limited by the room left.
        size_t want = std::min(maxFrames - total, size_t(std::llround((segEnd - position_) * rate_)));
        // Guarantees progress; with zero frames position_ would never move and the loop would not
        // end.
        if (want == 0) want = 1;
        size_t got = 0;
        if (idx < segments_.size() && !segments_[idx].isEmpty()) {
            const auto& s = segments_[idx];
            // Opening and seeking happen only on entering a segment. After that the decoder runs
            // on, so consecutive reads join without a break.
            if (segment_ != idx || !decoder_) {
                decoder_ = avmedia::AudioDecoder::open(s.path, s.streamIndex, rate_, channels_);
                segment_ = idx;
                if (decoder_) decoder_->seek(seconds(s.source.start) + (position_ - seconds(s.target.start)));
            }
            if (decoder_) got = decoder_->read(out, want);
        }
        if (got == 0) {  // gap, or the file ran out early: silence
            out.insert(out.end(), want * channels_, 0.0f);
            got = want;
        }
        total += got;
        position_ += double(got) / rate_;
    }
    return total;
}

// ---------------------------------------------------------------- geometry

avmedia::BGRAFrame applyTransform(const avmedia::BGRAFrame& in, CGAffineTransform t) {
    // Only the four linear terms matter: the result is cropped to the drawn picture, so a
    // translation would change nothing.
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) return in;
    const double w = in.width, h = in.height;
    double xs[4], ys[4];
    const double cx[4] = {0, w, 0, w}, cy[4] = {0, 0, h, h};
    // The transformed corners give the bounding box. A quarter turn with a=0, b=1, c=-1, d=0 sends
    // 1920x1080 to x from -1080 to 0 and y from 0 to 1920, so the output is 1080x1920.
    for (int i = 0; i < 4; ++i) xs[i] = t.a * cx[i] + t.c * cy[i], ys[i] = t.b * cx[i] + t.d * cy[i];
    double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    avmedia::BGRAFrame out;
    // A track's matrix is outside input: a scaled one must not ask for more
    // than the picture limit (an empty frame says it did).
    if (!CGImageSizeWithinLimit(std::round(maxX - minX), std::round(maxY - minY))) return out;
    out.width = std::max(1, int(std::lround(maxX - minX)));
    out.height = std::max(1, int(std::lround(maxY - minY)));
    out.time = in.time, out.duration = in.duration;
    out.pixels.assign(size_t(out.width) * out.height * 4, 0);
    const double det = t.a * t.d - t.b * t.c;
    // A matrix that flattens the picture has no inverse; the result stays all zero bytes.
    if (std::abs(det) < 1e-12) return out;
    for (int oy = 0; oy < out.height; ++oy)
        for (int ox = 0; ox < out.width; ++ox) {
            // Works backward from each output pixel's centre to the nearest source pixel, which
            // leaves no holes. In the quarter turn above, output (0, 0) maps to source (0.5,
            // 1079.5), the bottom left pixel. Pixels that fall outside the source stay zero.
            double px = ox + 0.5 + minX, py = oy + 0.5 + minY;
            double sx = (t.d * px - t.c * py) / det, sy = (-t.b * px + t.a * py) / det;
            int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            if (ix < 0 || iy < 0 || ix >= in.width || iy >= in.height) continue;
            std::memcpy(&out.pixels[(size_t(oy) * out.width + ox) * 4], &in.pixels[(size_t(iy) * in.width + ix) * 4],
                        4);
        }
    return out;
}

// Reduces a frame to fit the box and keeps its proportions; it never enlarges. A limit of zero or
// less leaves that side free.
avmedia::BGRAFrame fitWithin(const avmedia::BGRAFrame& in, double maxW, double maxH) {
    if ((maxW <= 0 && maxH <= 0) || in.width == 0 || in.height == 0) return in;
    // 1920x1080 into 1280x1280 gives factors 0.667 and 1.185; the smaller one wins and the result
    // is 1280x720.
    double sx = maxW > 0 ? maxW / in.width : 1e9, sy = maxH > 0 ? maxH / in.height : 1e9;
    double s = std::min(sx, sy);
    if (s >= 1) return in;
    int w = std::max(1, int(std::lround(in.width * s))), h = std::max(1, int(std::lround(in.height * s)));
    SwsContext* c = sws_getContext(in.width, in.height, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_AREA, nullptr,
                                   nullptr, nullptr);
    avmedia::BGRAFrame out;
    out.width = w, out.height = h, out.time = in.time, out.duration = in.duration;
    out.pixels.resize(size_t(w) * h * 4);
    const uint8_t* src[4] = {in.pixels.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {in.width * 4, 0, 0, 0};
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(c, src, srcStride, 0, in.height, dst, dstStride);
    sws_freeContext(c);
    return out;
}

// Gives the transformed picture within the box without first drawing an enlarged one. Doubling
// 1920x1080 for a 960x960 box would otherwise draw 3840x2160 only to reduce it again.
avmedia::BGRAFrame transformWithin(const avmedia::BGRAFrame& in, CGAffineTransform t, double maxW, double maxH) {
    const double det = t.a * t.d - t.b * t.c;
    // Matrices that keep or reduce the picture's area cost no more than the frame itself.
    if (std::abs(det) <= 1 + 1e-9 || in.width == 0 || in.height == 0 || (maxW <= 0 && maxH <= 0))
        return fitWithin(applyTransform(in, t), maxW, maxH);
    const double w = in.width, h = in.height;
    // The size of the transformed bounding box, computed without touching pixels: 3840x2160 in
    // that example, so s is 0.25.
    const double boxW = std::abs(t.a) * w + std::abs(t.c) * h, boxH = std::abs(t.b) * w + std::abs(t.d) * h;
    const double s = std::min({1.0, maxW > 0 ? maxW / boxW : 1.0, maxH > 0 ? maxH / boxH : 1.0});
    CGAffineTransform drawn = t;
    drawn.a *= s, drawn.b *= s, drawn.c *= s, drawn.d *= s;
    // When the drawing is smaller than the frame, the frame is reduced first
    // (averaging its pixels) and drawn from there.
    const double shrink = std::sqrt(std::abs(drawn.a * drawn.d - drawn.b * drawn.c));
    avmedia::BGRAFrame source = shrink < 1 ? fitWithin(in, w * shrink, h * shrink) : in;
    if (source.width == 0 || source.height == 0) return {};
    // Makes up in the matrix for the reduction already done. In the example the drawn scale is
    // 0.5, the source becomes 960x540 and the factor 2 brings the matrix back to identity.
    const double fx = w / source.width, fy = h / source.height;
    drawn.a *= fx, drawn.b *= fx, drawn.c *= fy, drawn.d *= fy;
    avmedia::BGRAFrame out = applyTransform(source, drawn);
    // Rounding can leave the result a pixel over the size asked for.
    return fitWithin(out, maxW, maxH);
}

// Copies the frame into a newly created buffer; returns null for an empty frame or when creation
// fails.
CVPixelBufferRef pixelBufferFromFrame(const avmedia::BGRAFrame& f) {
    CVPixelBufferRef buf;
    if (f.width <= 0 || f.height <= 0 ||
        CVPixelBufferCreate(size_t(f.width), size_t(f.height), kCVPixelFormatType_32BGRA, nullptr, &buf) !=
            kCVReturnSuccess)
        return nullptr;
    CVPixelBufferLockBaseAddress(buf, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buf));
    const size_t stride = CVPixelBufferGetBytesPerRow(buf);
    // Row by row, because the buffer's rows may be padded beyond the frame's width.
    for (int y = 0; y < f.height; ++y)
        std::memcpy(base + y * stride, &f.pixels[size_t(y) * f.width * 4], size_t(f.width) * 4);
    CVPixelBufferUnlockBaseAddress(buf, 0);
    return buf;
}

// Wraps the frame's own memory instead of copying it. The size check matters because the buffer
// reads that memory directly for as long as it lives.
CVPixelBufferRef pixelBufferFromFrame(avmedia::BGRAFrame&& f, std::function<void(std::vector<uint8_t>&&)> giveBack) {
    if (f.width <= 0 || f.height <= 0 || f.pixels.size() < size_t(f.width) * size_t(f.height) * 4) return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(f.pixels));
    // Holds the bytes until the buffer is released, then offers them to giveBack. That may be long
    // after this call, so whatever giveBack refers to must still be valid or be checked there.
    auto release = [bytes, giveBack = std::move(giveBack)](void*) mutable {
        if (giveBack) giveBack(std::move(*bytes));
        bytes.reset();
    };
    CVPixelBufferRef buf;
    if (CVPixelBufferCreateWithBytes(size_t(f.width), size_t(f.height), kCVPixelFormatType_32BGRA, bytes->data(),
                                     size_t(f.width) * 4, std::move(release), nullptr, &buf) != kCVReturnSuccess)
        return nullptr;
    return buf;
}

// Falls back to the unchanged frame when the composition returns nothing, the same buffer or
// another pixel format. The result may differ in size from the input but keeps its time and
// duration.
avmedia::BGRAFrame applyComposition(const AVVideoComposition& composition, const avmedia::BGRAFrame& frame,
                                    CMTime time) {
    CVPixelBufferRef in = pixelBufferFromFrame(frame);
    CVPixelBufferRef out = composition.apply(in, time);
    if (!out || out == in || CVPixelBufferGetPixelFormatType(out) != kCVPixelFormatType_32BGRA) return frame;
    avmedia::BGRAFrame result;
    result.width = int(CVPixelBufferGetWidth(out));
    result.height = int(CVPixelBufferGetHeight(out));
    result.time = frame.time;
    result.duration = frame.duration;
    result.pixels.resize(size_t(result.width) * result.height * 4);
    CVPixelBufferLockBaseAddress(out, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(out));
    const size_t stride = CVPixelBufferGetBytesPerRow(out);
    for (int y = 0; y < result.height; ++y)
        std::memcpy(&result.pixels[size_t(y) * result.width * 4], base + y * stride, size_t(result.width) * 4);
    CVPixelBufferUnlockBaseAddress(out, kCVPixelBufferLock_ReadOnly);
    return result;
}

// Swaps blue and red for the RGBA image and sets alpha to 255, so a picture with empty corners
// comes out opaque there.
CGImageRef imageFromFrame(const avmedia::BGRAFrame& f) {
    std::vector<uint8_t> rgba(f.pixels.size());
    for (size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
        rgba[i] = f.pixels[i + 2];
        rgba[i + 1] = f.pixels[i + 1];
        rgba[i + 2] = f.pixels[i];
        rgba[i + 3] = 255;
    }
    return CGImageCreateWithRGBA(size_t(f.width), size_t(f.height), rgba, true);
}

}  // namespace avbridge
