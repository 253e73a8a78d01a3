/*
 * Pulls decoded pictures or sound out of an asset's tracks, one sample buffer per call. An output
 * is made for a track, attached with addOutput, and given its decoder when startReading passes it
 * the reader's time range; copyNextSampleBuffer then draws on that decoder until the range ends.
 * An output reports its end or its error back to the reader, whose status becomes Completed once
 * every output has finished. Reader and output have a mutex each, and neither is held while the
 * other is taken, so the two cannot deadlock.
 */
#include <AVFoundation/AVAssetReader.h>

#include "MediaBridge.h"

#include <Foundation/NSException.h>

#include <algorithm>

using namespace avbridge;

// What one run of start sets up. At most one of pictures and sound is filled; with neither, done
// is set at once.
struct AVAssetReaderTrackOutput::State {
    std::unique_ptr<TrackPictureReader> pictures;
    std::unique_ptr<TrackSoundReader> sound;
    CMFormatDescriptionRef audioFormat;
    int rate = 0, channels = 0;
    // Seconds on the track's timeline at which the next sound buffer starts.
    double soundPosition = 0;
    double end = 0;
    int32_t timeScale = 600;
    bool done = false;
};

std::shared_ptr<AVAssetReaderTrackOutput> AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
    const AVAssetTrackRef& track, const Plist& settings) {
    if (!track) throw NSException(NSInvalidArgumentException, "AVAssetReaderTrackOutput needs a track");
    if (track->mediaType() == AVMediaTypeVideo && settings.isDictionary()) {
        // A missing key is accepted, since BGRA is what comes out anyway; only an explicit request
        // for another format is refused.
        const Plist* f = settings.objectForKey(kCVPixelBufferPixelFormatTypeKey);
        if (f && uint32_t(f->longLongValue()) != kCVPixelFormatType_32BGRA)
            throw NSException(NSInvalidArgumentException, "only 32-bit BGRA output is available");
    }
    auto out = std::shared_ptr<AVAssetReaderTrackOutput>(new AVAssetReaderTrackOutput);
    out->track_ = track;
    out->settings_ = settings;
    return out;
}

AVAssetReaderTrackOutput::~AVAssetReaderTrackOutput() = default;

// Works out the part of the track to read, in seconds. With a track ending at 10 s and a range of
// 5 s from 2 s, end becomes min(10, 7) = 7; a range without a numeric duration runs to the track's
// end.
void AVAssetReaderTrackOutput::start(CMTimeRange range) {
    std::lock_guard lock(mutex_);
    state_ = std::make_unique<State>();
    CMTimeRange trackRange = track_->timeRange();
    double start = std::max(seconds(range.start), 0.0);
    double end = seconds(CMTimeRangeGetEnd(trackRange));
    if (CMTIME_IS_NUMERIC(range.duration)) end = std::min(end, start + seconds(range.duration));
    state_->end = end;
    if (track_->mediaType() == AVMediaTypeVideo) {
        state_->pictures = std::make_unique<TrackPictureReader>(track_);
        state_->pictures->restart(CMTimeMakeWithSeconds(start, 600));
    } else if (track_->mediaType() == AVMediaTypeAudio) {
        const Plist* r = settings_.isDictionary() ? settings_.objectForKey(AVSampleRateKey) : nullptr;
        const Plist* c = settings_.isDictionary() ? settings_.objectForKey(AVNumberOfChannelsKey) : nullptr;
        // Settings win over the track's own format, and 44100 Hz with 2 channels stands in where
        // neither gives a value.
        state_->rate =
            r ? int(r->doubleValue()) : (track_->format().sampleRate > 0 ? track_->format().sampleRate : 44100);
        state_->channels = c ? c->intValue() : (track_->format().channels > 0 ? track_->format().channels : 2);
        state_->channels = std::clamp(state_->channels, 1, 8);
        state_->sound = std::make_unique<TrackSoundReader>(track_, state_->rate, state_->channels);
        state_->sound->restart(start, end);
        state_->soundPosition = start;
        state_->audioFormat = CMAudioFormatDescriptionCreate(
            CMAudioMakeLinearPCMDescription(state_->rate, uint32_t(state_->channels), true));
    } else {
        state_->done = true;
    }
}

// Returns null both at the end and on failure, so callers tell them apart by the reader's status.
// The reader is reached through a weak reference: once it is gone, or is not Reading, nothing more
// comes out.
CMSampleBufferRef AVAssetReaderTrackOutput::copyNextSampleBuffer() {
    auto reader = reader_.lock();
    if (!reader || reader->status() != AVAssetReaderStatusReading) return nullptr;
    std::unique_lock lock(mutex_);
    if (!state_ || state_->done) return nullptr;
    CMSampleBufferRef out;
    if (state_->pictures) {
        NSErrorPtr error;
        auto f = state_->pictures->next(&error);
        // The end is exclusive, and the small margin keeps rounding in the seconds from letting
        // through a frame that starts right on it.
        if (!f || f->time >= state_->end - 1e-9) {
            state_->done = true;
            // Released before calling the reader, which takes its own mutex, so the two locks are
            // never nested.
            lock.unlock();
            if (error)
                reader->fail(error);
            else
                reader->outputFinished(this);
            return nullptr;
        }
        CMSampleTimingInfo timing;
        timing.presentationTimeStamp = CMTimeMakeWithSeconds(f->time, 600);
        timing.decodeTimeStamp = timing.presentationTimeStamp;
        timing.duration = f->duration > 0 ? CMTimeMakeWithSeconds(f->duration, 600) : kCMTimeInvalid;
        auto buffer = pixelBufferFromFrame(*f);
        if (!buffer || CMSampleBufferCreateReadyWithImageBuffer(buffer, nullptr, timing, &out) != noErr) return nullptr;
        return out;
    }
    std::vector<float> samples;
    size_t n = state_->sound->read(samples, 4096);
    if (n == 0) {
        state_->done = true;
        lock.unlock();
        reader->outputFinished(this);
        return nullptr;
    }
    // With the sample rate as time scale, a buffer's start falls on a whole sample. At 48000 Hz,
    // 4096 frames move soundPosition on by about 0.0853 s, or 4096 ticks.
    CMTime pts = CMTimeMakeWithSeconds(state_->soundPosition, state_->rate);
    state_->soundPosition += double(n) / state_->rate;
    if (CMSampleBufferCreateWithAudioData(state_->audioFormat, samples.data(), int64_t(n), pts, &out) != noErr)
        return nullptr;
    return out;
}

std::shared_ptr<AVAssetReader> AVAssetReader::assetReaderWithAsset(const AVAssetRef& asset, NSErrorPtr* outError) {
    if (!asset || !asset->isReadable()) {
        NSErrorPtr e;
        if (auto url = std::dynamic_pointer_cast<AVURLAsset>(asset)) e = url->loadError();
        setError(outError,
                 e ? e : makeError(AVErrorFileFormatNotRecognized, "Cannot Open", "the asset cannot be read"));
        return nullptr;
    }
    auto r = std::shared_ptr<AVAssetReader>(new AVAssetReader);
    r->asset_ = asset;
    return r;
}

std::vector<std::shared_ptr<AVAssetReaderOutput>> AVAssetReader::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

// An output belongs to one living reader at a time, can be added only before reading starts, and
// must come from a track of this reader's asset.
bool AVAssetReader::canAddOutput(const std::shared_ptr<AVAssetReaderOutput>& output) const {
    if (!output || !output->reader_.expired()) return false;
    std::lock_guard lock(mutex_);
    if (status_ != AVAssetReaderStatusUnknown) return false;
    if (auto t = std::dynamic_pointer_cast<AVAssetReaderTrackOutput>(output)) {
        auto tracks = asset_->tracks();
        if (std::find(tracks.begin(), tracks.end(), t->track()) == tracks.end()) return false;
    }
    return true;
}

void AVAssetReader::addOutput(const std::shared_ptr<AVAssetReaderOutput>& output) {
    if (!canAddOutput(output)) throw NSException(NSInvalidArgumentException, "AVAssetReader: cannot add this output");
    std::lock_guard lock(mutex_);
    // Weak, because the reader owns its outputs: a strong reference back would keep both alive for
    // ever.
    output->reader_ = weak_from_this();
    outputs_.push_back(output);
}

// Can be called once: even the failure for having no outputs leaves the Unknown status, so another
// call throws.
bool AVAssetReader::startReading() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != AVAssetReaderStatusUnknown)
            throw NSException(NSInternalInconsistencyException, "AVAssetReader: startReading called twice");
        if (outputs_.empty()) {
            status_ = AVAssetReaderStatusFailed;
            error_ = makeError(AVErrorOperationNotAllowed, "Cannot Read", "no outputs");
            return false;
        }
    }
    // Runs on a copy of the list without the reader's lock. Status turns to Reading only
    // afterwards, so copyNextSampleBuffer gives nothing until each output has its decoder.
    for (auto& o : outputs()) o->start(range_);
    std::lock_guard lock(mutex_);
    status_ = AVAssetReaderStatusReading;
    return true;
}

void AVAssetReader::cancelReading() {
    std::lock_guard lock(mutex_);
    if (status_ == AVAssetReaderStatusReading || status_ == AVAssetReaderStatusUnknown)
        status_ = AVAssetReaderStatusCancelled;
}

AVAssetReaderStatus AVAssetReader::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

NSErrorPtr AVAssetReader::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void AVAssetReader::outputFinished(AVAssetReaderOutput* output) {
    std::lock_guard lock(mutex_);
    // An output is counted once however often it reports, as the sizes compared below would
    // otherwise match too early.
    if (std::find(finished_.begin(), finished_.end(), output) == finished_.end()) finished_.push_back(output);
    if (status_ == AVAssetReaderStatusReading && finished_.size() == outputs_.size())
        status_ = AVAssetReaderStatusCompleted;
}

void AVAssetReader::fail(NSErrorPtr error) {
    std::lock_guard lock(mutex_);
    // The first final status stands: an error that arrives after a cancel or an earlier failure
    // changes nothing.
    if (status_ != AVAssetReaderStatusReading) return;
    status_ = AVAssetReaderStatusFailed;
    error_ = std::move(error);
}
