/*
 * Writes a time range of an asset to a new local file on a background queue, either by copying
 * compressed packets or by decoding and encoding again. Starting an export queues run(), which
 * checks the settings, takes one of the two paths and reports through finish(), which publishes
 * the outcome and calls the handler. Both paths turn the range into seconds, add their output
 * tracks before beginning the file, then write in time order while watching for a cancel. Settings
 * and status are shared with callers under mutex_.
 */
#include <AVFoundation/AVAssetExportSession.h>

#include "MediaBridge.h"

#include <Dispatch/Dispatch.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace avbridge;

std::vector<std::string> AVAssetExportSession::allExportPresets() {
    return {AVAssetExportPresetPassthrough, AVAssetExportPresetHighestQuality};
}

std::vector<std::string> AVAssetExportSession::exportPresetsCompatibleWithAsset(const AVAssetRef& asset) {
    if (!asset || !asset->isReadable()) return {};
    return allExportPresets();
}

std::shared_ptr<AVAssetExportSession> AVAssetExportSession::exportSessionWithAsset(const AVAssetRef& asset,
                                                                                   const std::string& preset) {
    auto presets = allExportPresets();
    if (!asset || std::find(presets.begin(), presets.end(), preset) == presets.end()) return nullptr;
    auto s = std::shared_ptr<AVAssetExportSession>(new AVAssetExportSession);
    s->asset_ = asset;
    s->preset_ = preset;
    return s;
}

void AVAssetExportSession::determineCompatibilityOfExportPreset(const std::string& preset, const AVAssetRef& asset,
                                                                const std::string& fileType,
                                                                std::function<void(bool)> handler) {
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [=] {
        auto s = exportSessionWithAsset(asset, preset);
        bool ok = s && asset->isReadable();
        if (ok) {
            auto types = s->supportedFileTypes();
            ok = std::find(types.begin(), types.end(), fileType) != types.end();
        }
        if (handler) handler(ok);
    });
}

std::vector<std::string> AVAssetExportSession::supportedFileTypes() const {
    if (!asset_->isReadable()) return {};
    bool video = !asset_->tracksWithMediaType(AVMediaTypeVideo).empty();
    if (!video) return {AVFileTypeAppleM4A, AVFileTypeQuickTimeMovie};
    return {AVFileTypeQuickTimeMovie, AVFileTypeMPEG4, AVFileTypeAppleM4V};
}

NSURL AVAssetExportSession::outputURL() const {
    std::lock_guard lock(mutex_);
    return url_;
}
void AVAssetExportSession::setOutputURL(const NSURL& url) {
    std::lock_guard lock(mutex_);
    url_ = url;
}
std::string AVAssetExportSession::outputFileType() const {
    std::lock_guard lock(mutex_);
    return fileType_;
}
void AVAssetExportSession::setOutputFileType(const std::string& type) {
    std::lock_guard lock(mutex_);
    fileType_ = type;
}
CMTimeRange AVAssetExportSession::timeRange() const {
    std::lock_guard lock(mutex_);
    return range_;
}
void AVAssetExportSession::setTimeRange(CMTimeRange range) {
    std::lock_guard lock(mutex_);
    range_ = range;
}
std::vector<AVMetadataItemRef> AVAssetExportSession::metadata() const {
    std::lock_guard lock(mutex_);
    return metadata_;
}
void AVAssetExportSession::setMetadata(std::vector<AVMetadataItemRef> items) {
    std::lock_guard lock(mutex_);
    metadata_ = std::move(items);
    // Tells an empty list set on purpose from no list at all: the first leaves the source's
    // metadata out, the second keeps it.
    metadataSet_ = true;
}
AVVideoCompositionRef AVAssetExportSession::videoComposition() const {
    std::lock_guard lock(mutex_);
    return composition_;
}
void AVAssetExportSession::setVideoComposition(AVVideoCompositionRef c) {
    std::lock_guard lock(mutex_);
    composition_ = std::move(c);
}
AVAssetExportSessionStatus AVAssetExportSession::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}
NSErrorPtr AVAssetExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void AVAssetExportSession::cancelExport() {
    // A running export sees the flag at its next sample and reports the cancel itself; a session
    // that has not started changes status here.
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (status_ == AVAssetExportSessionStatusUnknown) status_ = AVAssetExportSessionStatusCancelled;
}

void AVAssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == AVAssetExportSessionStatusWaiting || status_ == AVAssetExportSessionStatusExporting) return;
        handler_ = std::move(handler);
        // A session cancelled before its start keeps that status but is still queued, so that
        // run() calls the handler.
        if (status_ == AVAssetExportSessionStatusUnknown) status_ = AVAssetExportSessionStatusWaiting;
    }
    // The strong reference keeps the session alive until run() returns, even if the caller lets go
    // of it.
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [self] { self->run(); });
}

void AVAssetExportSession::finish(AVAssetExportSessionStatus status, NSErrorPtr error) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        error_ = std::move(error);
        // The handler is moved out and called after the lock is released, because it can ask for
        // status() or error(), which take the same lock. Clearing handler_ makes it run once.
        handler = std::move(handler_);
        handler_ = nullptr;
    }
    // The writing loops stop at 0.99, so 1 means a finished and checked file.
    if (status == AVAssetExportSessionStatusCompleted) progress_ = 1.0f;
    if (handler) handler();
}

void AVAssetExportSession::run() {
    if (cancelled_) {
        finish(AVAssetExportSessionStatusCancelled,
               makeError(AVErrorOperationCancelled, "Operation Stopped", "the export was cancelled"));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        status_ = AVAssetExportSessionStatusExporting;
    }
    const NSURL url = outputURL();
    const std::string type = outputFileType();
    const std::string container = containerForFileType(type);
    auto fail = [&](long code, const std::string& why) {
        finish(AVAssetExportSessionStatusFailed, makeError(code, "Operation Stopped", why));
    };
    if (!url.isFileURL() || url.path().empty()) return fail(AVErrorExportFailed, "no output file URL");
    auto supported = supportedFileTypes();
    if (container.empty() || std::find(supported.begin(), supported.end(), type) == supported.end())
        return fail(AVErrorFileFormatNotRecognized, "unsupported output file type '" + type + "'");
    std::error_code ec;
    // An existing file is refused, not overwritten. The removals further down count on this check,
    // as they take the file at the path to be this export's own.
    if (std::filesystem::exists(url.path(), ec))
        return fail(AVErrorFileAlreadyExists, "a file already exists at " + url.path());
    if (!asset_->isReadable()) {
        NSErrorPtr e;
        if (auto u = std::dynamic_pointer_cast<AVURLAsset>(asset_)) e = u->loadError();
        return finish(AVAssetExportSessionStatusFailed,
                      e ? e : makeError(AVErrorInvalidSourceMedia, "Operation Stopped", "the asset cannot be read"));
    }
    if (preset_ == AVAssetExportPresetPassthrough && videoComposition())
        return fail(AVErrorInvalidVideoComposition, "a pass-through export cannot apply a video composition");
    std::string why;
    long code = AVErrorExportFailed;
    bool ok = preset_ == AVAssetExportPresetPassthrough ? exportPassthrough(container, &why, &code)
                                                        : exportReencoded(container, &why, &code);
    // Looked at before ok, because a cancelled path returns false with no reason given. A cancel
    // that comes after the last write also removes the file.
    if (cancelled_) {
        std::filesystem::remove(url.path(), ec);
        return finish(AVAssetExportSessionStatusCancelled,
                      makeError(AVErrorOperationCancelled, "Operation Stopped", "the export was cancelled"));
    }
    if (!ok) return fail(code, why);
    // A damaged source can give a well-formed file with no media in it: that
    // is a failed export, not a completed one.
    auto written = AVURLAsset::URLAssetWithURL(url);
    // Written as a negated comparison so that a NaN length fails too. Metadata tracks add nothing
    // to the duration, so a file with timed metadata alone is refused as well.
    if (!written || written->tracks().empty() || !(CMTimeGetSeconds(written->duration()) > 0)) {
        std::filesystem::remove(url.path(), ec);
        return fail(AVErrorExportFailed, "the source gave no media to export");
    }
    finish(AVAssetExportSessionStatusCompleted, nullptr);
}

namespace {

struct ExportRange {
    double start = 0, end = 0;
};

// Clamps to the asset. A start or duration that is not numeric, such as an infinite one, leaves
// the asset's own bound in place. For a 10 s asset, start 8 with duration 5 gives [8, 10), and
// start 12 gives an empty range at 10.
ExportRange exportRange(CMTimeRange range, CMTime duration) {
    ExportRange r;
    r.end = seconds(duration);
    if (CMTIME_IS_NUMERIC(range.start)) r.start = std::clamp(seconds(range.start), 0.0, r.end);
    if (CMTIME_IS_NUMERIC(range.duration)) r.end = std::min(r.end, r.start + std::max(0.0, seconds(range.duration)));
    return r;
}

// The parts of a track's segments inside [start, end), in output time.
struct Span {
    AVCompositionTrackSegment segment;
    double srcStart, srcEnd;  // seconds in the file
    double outStart;          // output seconds at srcStart
};

// With range [4, 7), a segment with target [0, 10) and source [20, 30) gives srcStart 24, srcEnd
// 27 and outStart 0. Gaps yield no span, but later spans keep their place because outStart is
// counted from the range's start. The 1e-9 drops slivers left by rounding.
std::vector<Span> spansOf(const AVAssetTrackRef& track, ExportRange r) {
    std::vector<Span> out;
    for (const auto& s : track->segments()) {
        double t0 = seconds(s.target.start), t1 = seconds(CMTimeRangeGetEnd(s.target));
        double a = std::max(t0, r.start), b = std::min(t1, r.end);
        if (b <= a + 1e-9 || s.isEmpty()) continue;
        double src0 = seconds(s.source.start);
        out.push_back({s, src0 + (a - t0), src0 + (b - t0), a - r.start});
    }
    return out;
}

// Copies the compressed packets of one track, span by span.
struct PacketCursor {
    int outTrack = -1;
    std::vector<Span> spans;
    size_t span = 0;
    std::unique_ptr<avmedia::PacketReader> reader;
    std::string openPath;
    int openStream = -1;
    // NaN marks a span whose first packet has not been chosen yet.
    double shift = 0;  // output = packet time + shift
    bool started = false;
    bool metadata = false;
    double nextTime = 0;  // output time of the packet held in `held`
    AVPacket* held = nullptr;
    bool done = false;

    // True means either a packet in held with its nextTime, or done set after the last span; false
    // means a file could not be opened. The held packet has to be used before the next call, which
    // replaces it.
    bool advance(std::string* why) {
        held = nullptr;
        while (span < spans.size()) {
            Span& p = spans[span];
            if (!started) {
                if (!reader || openPath != p.segment.path || openStream != p.segment.streamIndex) {
                    reader = avmedia::PacketReader::open(p.segment.path, p.segment.streamIndex, why);
                    if (!reader) return false;
                    openPath = p.segment.path, openStream = p.segment.streamIndex;
                }
                reader->seekToKeyFrame(p.srcStart);
                started = true;
                shift = std::nan("");
            }
            AVPacket* pkt = reader->next();
            // Running out of packets ends the span, not the track: the next span may seek back or
            // open another file.
            if (!pkt) {
                ++span, started = false;
                continue;
            }
            double t = reader->packetTime(pkt);
            if (std::isnan(shift)) {
                // Cuts start on the key frame at or before the wanted time, placed at the span's start.
                if (!metadata && t > p.srcStart + 1e-6 && !reader->isKey(pkt)) continue;
                // A cut at the very start of the output keeps the frames from the key
                // frame on before time zero, where the file's edit list hides them;
                // later cuts start on the key frame itself.
                bool exact = metadata || (span == 0 && p.outStart < 1e-9);
                // Take a key frame at 4.0 and a wanted start of 4.6. At output time 0 the shift is
                // -4.6 and the key frame lands at -0.6, hidden; in a later span due at 5.0 the
                // shift is 1.0 and the key frame itself lands at 5.0.
                shift = exact ? p.outStart - p.srcStart : p.outStart - t;
            }
            if (t >= p.srcEnd - 1e-9) {
                ++span, started = false;
                continue;
            }
            // Timed metadata needs no lead-in from a key frame, so samples before the start are
            // dropped instead of getting times before the span.
            if (metadata && t + 1e-9 < p.srcStart) continue;
            held = pkt;
            nextTime = t + shift;
            return true;
        }
        done = true;
        return true;
    }
};

}  // namespace

std::unique_ptr<avmedia::Muxer> AVAssetExportSession::openMuxer(const std::string& container, std::string* why) {
    auto muxer = avmedia::Muxer::create(outputURL().path(), container, why);
    if (!muxer) return nullptr;
    // The flag is read in a block of its own, because metadata() below takes the same lock.
    bool own;
    {
        std::lock_guard lock(mutex_);
        own = metadataSet_;
    }
    // Without metadata of its own the export keeps the source file's.
    for (const auto& [k, v] : fileMetadata(own ? metadata() : asset_->metadata())) muxer->setMetadata(k, v);
    muxer->setFastStart(fastStart_);
    return muxer;
}

bool AVAssetExportSession::exportPassthrough(const std::string& container, std::string* why, long* code) {
    const ExportRange r = exportRange(timeRange(), asset_->duration());
    auto muxer = openMuxer(container, why);
    if (!muxer) return false;
    std::vector<PacketCursor> cursors;
    // The samples the file will hold at most: each span copies at most its stream's samples.
    int64_t mostSamples = 0;
    // Stays true while each copied track's sample count is known and its spans read one stream,
    // since the count comes from the first span's stream. Three spans over a 300-sample stream
    // give a bound of 900.
    bool counted = true;
    for (const auto& track : asset_->tracks()) {
        auto spans = spansOf(track, r);
        if (spans.empty()) continue;
        const bool metadata = track->mediaType() == AVMediaTypeMetadata;
        // Timed metadata goes only into a mov file, and only when its keys are known; otherwise
        // the track is left out and the export goes on.
        if (metadata && (container != "mov" || track->format().metadataKeys.empty())) continue;
        PacketCursor c;
        c.spans = spans;
        const auto& first = spans.front().segment;
        auto probe = avmedia::PacketReader::open(first.path, first.streamIndex, why);
        if (!probe) return false;
        for (const auto& s : spans)
            counted = counted && s.segment.path == first.path && s.segment.streamIndex == first.streamIndex;
        counted = counted && probe->sampleCount() > 0;
        mostSamples += probe->sampleCount() * int64_t(spans.size());
        if (metadata) {
            c.metadata = true;
            c.outTrack = muxer->addMetadataTrack(track->format().metadataKeys, 600);
        } else {
            CGAffineTransform t = track->preferredTransform();
            double m[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
            // Copied samples keep their own clock, so no time is rounded.
            int32_t scale = probe->timeBaseNum() == 1 ? probe->timeBaseDen() : kVideoTimeScale;
            c.outTrack = muxer->addCopyStream(probe->parameters(), scale, m, why);
            if (c.outTrack < 0) {
                *code = AVErrorInvalidSourceMedia;
                return false;
            }
        }
        // The reader that told the stream's set-up reads its packets too.
        c.reader = std::move(probe);
        // These must match the reader handed over, or advance() would open the file a second time.
        c.openPath = first.path;
        c.openStream = first.streamIndex;
        cursors.push_back(std::move(c));
    }
    if (counted) muxer->setMostSamples(mostSamples);
    if (cursors.empty()) {
        *why = "nothing to export in the time range";
        return false;
    }
    if (!muxer->begin(why)) return false;
    // Gives each cursor its first packet, since the merge below compares nextTime. A track with
    // nothing to give is marked done.
    for (auto& c : cursors)
        if (!c.advance(why)) return false;
    const double length = std::max(1e-6, r.end - r.start);
    for (;;) {
        if (cancelled_) return false;
        // Merges the tracks by output time, so that sound and picture lie close together in the
        // file: with video due at 0.04 and sound at 0.023, the sound goes first. Equal times go to
        // the earlier track.
        PacketCursor* best = nullptr;
        for (auto& c : cursors)
            if (!c.done && (!best || c.nextTime < best->nextTime)) best = &c;
        if (!best) break;
        bool ok;
        if (best->metadata) {
            std::vector<uint8_t> payload(best->held->data, best->held->data + best->held->size);
            // The sample is clipped at the range's end and lasts at least one tick. In a 3 s
            // export, a 0.5 s sample at 2.9 is written at tick 1740 of 600 per second and lasts 60
            // ticks.
            double dur = best->held->duration * double(best->reader->timeBaseNum()) / best->reader->timeBaseDen();
            double end = std::min(best->nextTime + dur, r.end - r.start);
            ok = muxer->writeMetadataSample(
                best->outTrack, payload, {int64_t(std::llround(best->nextTime * 600)), 600},
                {std::max<int64_t>(1, int64_t(std::llround((end - best->nextTime) * 600))), 600}, why);
        } else {
            ok = muxer->writeCopiedPacket(best->outTrack, best->held, best->reader->timeBaseNum(),
                                          best->reader->timeBaseDen(), best->shift, why);
        }
        if (!ok) return false;
        // Frames kept from before time zero have negative times; the clamp holds progress at 0 for
        // them.
        progress_ = float(std::clamp(best->nextTime / length, 0.0, 0.99));
        if (!best->advance(why)) return false;
    }
    // Skips completing a file that run() is about to remove.
    if (cancelled_) return false;
    if (!muxer->finish(why)) {
        *code = writeErrorCode(*why, *code);
        return false;
    }
    return true;
}

bool AVAssetExportSession::exportReencoded(const std::string& container, std::string* why, long* code) {
    const ExportRange r = exportRange(timeRange(), asset_->duration());
    auto muxer = openMuxer(container, why);
    if (!muxer) return false;
    // Just the first track of each kind is encoded; further ones and timed metadata are not
    // written.
    auto videoTracks = asset_->tracksWithMediaType(AVMediaTypeVideo);
    auto audioTracks = asset_->tracksWithMediaType(AVMediaTypeAudio);
    int vOut = -1, aOut = -1;
    std::unique_ptr<TrackPictureReader> pictures;
    std::unique_ptr<TrackSoundReader> sound;
    int rate = 44100, channels = 2;
    avmedia::VideoSettings vs;
    const AVVideoCompositionRef composition = videoComposition();
    if (!videoTracks.empty() && container != "ipod") {
        const auto& t = videoTracks.front();
        const int sourceWidth = int(t->naturalSize().width), sourceHeight = int(t->naturalSize().height);
        vs.width = sourceWidth;
        vs.height = sourceHeight;
        vs.timeScale = kVideoTimeScale;
        CGAffineTransform m = t->preferredTransform();
        if (composition && composition->renderSize().width >= 1 && composition->renderSize().height >= 1) {
            // The composition's pictures have a size of their own: the track's turn is kept and
            // moved so that the turned picture starts at the origin again.
            vs.width = int(std::lround(composition->renderSize().width));
            vs.height = int(std::lround(composition->renderSize().height));
            // Turning the picture without the move shows where its corner lands. For 640 by 480
            // under a quarter turn (0, 1, -1, 0), x runs from -480 to 0, so tx becomes 480 and ty
            // 0.
            const CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, vs.width, vs.height),
                                                             CGAffineTransformMake(m.a, m.b, m.c, m.d, 0, 0));
            m.tx = -turned.origin.x;
            m.ty = -turned.origin.y;
        }
        double tr[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
        std::copy(tr, tr + 6, vs.transform);
        vOut = muxer->addVideoEncoder(vs, why);
        if (vOut < 0) {
            *code = AVErrorEncoderNotFound;
            return false;
        }
        pictures = std::make_unique<TrackPictureReader>(t);
        // Read at the source's size even when the output has another: the composition's handler
        // gets source pictures and makes the new size itself.
        pictures->setOutputSize(sourceWidth, sourceHeight);
        pictures->setReadsInOrder(true);
        pictures->restart(CMTimeMakeWithSeconds(r.start, 600));
    }
    if (!audioTracks.empty()) {
        const auto& t = audioTracks.front();
        // Where the track tells no rate or channel count, 44100 Hz and two channels are used.
        // Sound with more than two channels is written with two.
        if (t->format().sampleRate > 0) rate = t->format().sampleRate;
        if (t->format().channels > 0) channels = std::min(t->format().channels, 2);
        aOut = muxer->addAudioEncoder({rate, channels, 192000}, why);
        if (aOut < 0) {
            *code = AVErrorEncoderNotFound;
            return false;
        }
        sound = std::make_unique<TrackSoundReader>(t, rate, channels);
        sound->restart(r.start, std::min(r.end, seconds(CMTimeRangeGetEnd(t->timeRange()))));
    }
    if (vOut < 0 && aOut < 0) {
        *why = "nothing to export";
        return false;
    }
    if (!muxer->begin(why)) return false;
    const double length = std::max(1e-6, r.end - r.start);
    double soundDone = 0;
    bool soundEnded = !sound;
    // Writes sound up to `until` seconds of output, in blocks of up to 4096 frames (about 0.09 s
    // at 44100 Hz), counting time from the frames written. False means the encoder failed; running
    // out of sound is no failure.
    auto pumpSound = [&](double until) {
        while (!soundEnded && soundDone < until) {
            std::vector<float> buf;
            size_t n = sound->read(buf, 4096);
            if (n == 0) {
                soundEnded = true;
                break;
            }
            if (!muxer->writeAudio(aOut, buf.data(), n, why)) return false;
            soundDone += double(n) / rate;
        }
        return true;
    };
    if (pictures) {
        NSErrorPtr error;
        double last = -1;
        // Places one picture at its output time; false on an encoding failure.
        auto place = [&](double time, const auto& write) {
            // A picture from before the range is moved to its start: with the range from 4.0, one
            // at 3.98 goes out at 0. Output times must rise, so a further picture that also falls
            // on 0 is dropped, which is no failure.
            const double t = std::max(0.0, time - r.start);
            if (t <= last) return true;
            last = t;
            if (!write(avmedia::Rational{int64_t(std::llround(t * 600)), 600})) return false;
            // Keeps sound about half a second ahead, so the two are interleaved: a picture at 2.0
            // brings sound up to 2.5.
            if (!pumpSound(t + 0.5)) return false;
            progress_ = float(std::clamp(t / length, 0.0, 0.99));
            return true;
        };
        if (!composition && vs.width % 2 == 0 && vs.height % 2 == 0) {
            // Nothing to draw over the pictures: the decoder's frames go to the encoder as they are,
            // with no round trip through BGRA.
            double time = 0;
            // Null means the end or a failure; the error check after both loops tells which.
            while (const AVFrame* f = pictures->nextDecoded(&time, &error)) {
                if (cancelled_) return false;
                if (time >= r.end - 1e-9) break;
                if (!place(time, [&](avmedia::Rational at) { return muxer->writeVideoFrame(vOut, f, at, why); }))
                    return false;
            }
        } else {
            while (auto f = pictures->next(&error)) {
                if (cancelled_) return false;
                if (f->time >= r.end - 1e-9) break;
                // The handler is given the time on the asset's timeline, before the range's start
                // is taken off.
                if (composition) *f = applyComposition(*composition, *f, CMTimeMakeWithSeconds(f->time, 600));
                // The encoder was set up for one size, so a handler that crops without a matching
                // render size ends here.
                if (f->width != vs.width || f->height != vs.height) {
                    *why = "the video composition gave a picture of another size than its render size";
                    *code = AVErrorInvalidVideoComposition;
                    return false;
                }
                if (!place(f->time, [&](avmedia::Rational at) {
                        return muxer->writeVideo(vOut, f->pixels.data(), size_t(f->width) * 4, at, why);
                    }))
                    return false;
            }
        }
        if (error) {
            *why = error->failureReason;
            *code = AVErrorDecodeFailed;
            return false;
        }
    }
    // The limit lies far past the end of real sound: this drains what is left after the last
    // picture, or writes the whole of a sound-only export.
    if (cancelled_ || !pumpSound(1e18)) return false;
    if (!muxer->finish(why)) {
        *code = writeErrorCode(*why, *code);
        return false;
    }
    return true;
}
