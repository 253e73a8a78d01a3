/*
 * Previews, scrubs and exports one clip cut to an edit range. load() builds a fresh player from
 * editedAsset(), and set() can repeat that to swap a composition; two layers trade places on a
 * load so the old picture stays behind the new one. The cut movie starts at zero, so player times
 * are relative to editStartTime and updateScrubber() adds it back. Seeks share one in-flight flag
 * and one pending slot. Player, seek and export callbacks hold weak references, and a change to
 * the edit range reaches the player with the next load().
 */
#include "MQEditableAVAssetVideo.h"

#include "MQScrubber.h"
#include "MQVideoHelper.h"

#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGImage.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotificationCenter.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIView.h>

#include <cmath>
#include <cstdio>

// ---- Small enumerations ----------------------------------------------------

std::optional<MQVideoSeekDirection> MQVideoSeekDirection::fromRawValue(long raw) {
    if (raw == forward || raw == backward) return MQVideoSeekDirection(Value(raw));
    return std::nullopt;
}

std::string MQVideoFPS::title() const { return std::to_string(long(value_)) + " fps"; }

std::optional<MQVideoFPS> MQVideoFPS::fromRawValue(long raw) {
    for (MQVideoFPS f : allCases())
        if (f.rawValue() == raw) return f;
    return std::nullopt;
}

// Compares the whole title, so "24 fps" gives fps24 while "24" or "24 FPS" gives none.
std::optional<MQVideoFPS> MQVideoFPS::getTypeFromString(const std::string& value) {
    for (MQVideoFPS f : allCases())
        if (f.title() == value) return f;
    return std::nullopt;
}

std::vector<MQVideoFPS> MQVideoFPS::allCases() { return {fps12, fps15, fps18, fps24, fps30}; }

// ---- Creation --------------------------------------------------------------

namespace {
const char* const kHighestQualityPreset = "AVAssetExportPresetHighestQuality";
}

MQEditableAVAssetVideo::MQEditableAVAssetVideo()
    : exportPreset(kHighestQualityPreset),
      videoGravity(AVLayerVideoGravityResizeAspect),
      selectedCMTime(CMTimeMakeWithSeconds(0, 10000)) {}

MQEditableAVAssetVideo::MQEditableAVAssetVideo(const NSURL& url)
    : MQEditableAVAsset(url),
      exportPreset(kHighestQualityPreset),
      videoGravity(AVLayerVideoGravityResizeAspect),
      selectedCMTime(CMTimeMakeWithSeconds(0, 10000)) {
    avURLAsset = AVURLAsset::URLAssetWithURL(url);
}

MQEditableAVAssetVideo::~MQEditableAVAssetVideo() { reset(); }

std::shared_ptr<MQEditableAVAssetVideo> MQEditableAVAssetVideo::copy() const {
    auto c = std::make_shared<MQEditableAVAssetVideo>();
    c->avAsset = avAsset;
    c->phAsset = phAsset;
    c->avURLAsset = avURLAsset;
    c->url = url;
    c->editStartTime = editStartTime;
    c->editEndTime = editEndTime;
    return c;
}

namespace {
// The downcast holds because self already has this type. The result is empty for an object no
// shared pointer holds, and also while its destructor runs.
std::weak_ptr<MQEditableAVAssetVideo> weakOf(MQEditableAVAssetVideo* self) {
    return std::static_pointer_cast<MQEditableAVAssetVideo>(self->weak_from_this().lock());
}

/// `apply` on the main queue while the view lives; at once for a view no shared pointer holds.
void applyOnMain(MQEditableAVAssetVideo* view, std::function<void(MQEditableAVAssetVideo&)> apply) {
    auto weak = weakOf(view);
    if (weak.expired()) {
        apply(*view);
        return;
    }
    // Queued even when the caller is on the main thread, so the change lands after the calling
    // method has returned.
    dispatch_async(dispatch_get_main_queue(), [weak, apply = std::move(apply)] {
        if (auto self = weak.lock()) apply(*self);
    });
}
}  // namespace

bool MQEditableAVAssetVideo::isMuted() const { return avQueuePlayer ? avQueuePlayer->isMuted() : true; }

void MQEditableAVAssetVideo::setIsMuted(bool muted) {
    if (avQueuePlayer) avQueuePlayer->setMuted(muted);
}

// ---- Edit range ------------------------------------------------------------

CMTimeRange MQEditableAVAssetVideo::getCMTimeRange() const {
    if (!avAsset) return kCMTimeRangeZero;
    const CMTime start = editStartTime.value_or(kCMTimeZero);
    const CMTime end = editEndTime.value_or(avAsset->duration());
    return CMTimeRangeMake(start, end - start);
}

std::shared_ptr<AVAsset> MQEditableAVAssetVideo::editedAsset() {
    if (!avAsset) return nullptr;
    if (editStartTime && *editStartTime == kCMTimeZero && editEndTime && *editEndTime == avAsset->duration())
        return avAsset;
    auto movie = AVMutableMovie::movie();
    NSErrorPtr error;
    // Inserting at zero makes the cut movie's own times start at zero wherever the range lies in
    // the source. When the insertion fails, the uncut source is returned.
    if (!movie->insertTimeRange(getCMTimeRange(), avAsset, kCMTimeZero, false, &error)) return avAsset;
    return movie;
}

CMTime MQEditableAVAssetVideo::getCMTime(float fractionalPosition) const {
    if (!avPlayerItem) return kCMTimeZero;
    const CMTime start = editStartTime.value_or(kCMTimeZero);
    const CMTime end = editEndTime.value_or(avPlayerItem->duration());
    const CMTime span = end - start;
    const double f =
        (std::isnan(fractionalPosition) || fractionalPosition < 0) ? 0.0 : std::min(double(fractionalPosition), 1.0);
    // The fraction is taken in ticks of the span. For 1800 ticks at 600 per second, 0.5 gives 900
    // (1.5 s) and 1.0 gives 1799, one tick before the end, so that the time still lies inside the
    // range.
    int64_t value = int64_t(f * double(span.value));
    if (fractionalPosition == 1.0f) value -= 1;
    return CMTimeMake(value, span.timescale);
}

// ---- Playback --------------------------------------------------------------

void MQEditableAVAssetVideo::removePlayerObservation() {
    endObservation_.reset();
    // The time observer has to be removed through the player that issued it, so this runs before
    // avQueuePlayer is replaced or released.
    if (playerFrameChangeObserver_) {
        if (avQueuePlayer) avQueuePlayer->removeTimeObserver(playerFrameChangeObserver_);
        playerFrameChangeObserver_.reset();
    }
}

// Leaves a running preview untouched when the asset is missing or unreadable, since the checks
// come before any change. Otherwise the current player becomes the previous one, the layers swap
// roles and observers are attached to the new player, which is left paused: callers start it.
bool MQEditableAVAssetVideo::load() {
    auto asset = editedAsset();
    if (!asset || !asset->isReadable()) return false;
    removePlayerObservation();

    auto item = AVPlayerItem::playerItemWithAsset(asset);
    item->setVideoComposition(videoComposition);
    avPlayerItem = item;

    const bool muted = avQueuePlayer ? avQueuePlayer->isMuted() : true;
    // The old player is kept, paused, so the back layer can go on showing its last picture until
    // the new player has one. Its status observer is taken off now because statusObserver_ is
    // about to hold the new player's.
    avQueuePlayer1_ = avQueuePlayer;
    if (avQueuePlayer1_) {
        avQueuePlayer1_->pause();
        if (statusObserver_) avQueuePlayer1_->removeStatusObserver(statusObserver_);
        statusObserver_.reset();
    }
    avQueuePlayer = AVQueuePlayer::queuePlayerWithItems({item});
    avQueuePlayer->setMuted(muted);

    auto weak = weakOf(this);
    statusObserver_ = avQueuePlayer->addStatusObserver([weak](AVPlayerStatus status) {
        auto self = weak.lock();
        if (self && status == AVPlayerStatusReadyToPlay) self->updatePlayerFrame();
    });
    endObservation_ = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, item.get(), [weak](const NSNotification& n) {
            if (auto self = weak.lock()) self->playerItemDidReachEnd(n.object);
        });
    // A queue player by default advances past a finished item and drops it. With no action the
    // item stays, and playerItemDidReachEnd() can rewind it.
    avQueuePlayer->setActionAtItemEnd(AVPlayerActionAtItemEndNone);

    // With a host view, the first load creates layer A, the second creates B above it and the
    // third moves A to the front again, so from then on two layers are reused in turn.
    std::swap(avPlayerLayer_, avPlayerLayer1_);
    if (!avPlayerLayer_ && avPlayerView) {
        avPlayerLayer_ = AVPlayerLayer::playerLayerWithPlayer(avQueuePlayer);
        avPlayerLayer_->setVideoGravity(videoGravity);
        avPlayerView->layer()->addSublayer(avPlayerLayer_);
        updatePlayerFrame();
    }
    if (avPlayerLayer_) {
        // Without a host view there is no layer tree to put the front layer in:
        // it only gets the new player.
        if (avPlayerLayer1_ && avPlayerView) {
            avPlayerLayer_->removeFromSuperlayer();
            if (avPlayerLayer1_->superlayer() == avPlayerView->layer().get())
                avPlayerView->layer()->insertSublayerAbove(avPlayerLayer_, avPlayerLayer1_.get());
            else
                avPlayerView->layer()->addSublayer(avPlayerLayer_);
        }
        avPlayerLayer_->setPlayer(avQueuePlayer);
    }

    playerFrameChangeObserver_ =
        avQueuePlayer->addPeriodicTimeObserverForInterval(CMTimeMake(1, 30), nullptr, [weak](CMTime time) {
            auto self = weak.lock();
            if (!self || !self->avQueuePlayer) return;
            if (self->avQueuePlayer->rate() != 0 && !self->avQueuePlayer->error()) self->updateScrubber(time);
        });
    return true;
}

void MQEditableAVAssetVideo::playerItemDidReachEnd(const void* item) {
    // A notification for an item that load() has since replaced must not rewind the new player.
    if (item != avPlayerItem.get()) return;
    if (!avQueuePlayer) return;
    avQueuePlayer->pause();
    auto weak = weakOf(this);
    avQueuePlayer->seekToTime(kCMTimeZero, kCMTimeZero, kCMTimeZero, [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->updateScrubber(kCMTimeZero);
        if (self->avQueuePlayer) self->avQueuePlayer->play();
    });
}

// Turns a time within the cut clip into a marker position on the scrubber. With editStartTime at 2
// s, a time of 1 s and a scrubber from 0 to 10 s, the marker goes to (3 - 0) / 10 = 0.3.
void MQEditableAVAssetVideo::updateScrubber(CMTime time) {
    const CMTime start = editStartTime.value_or(kCMTimeZero);
    auto s = scrubber.lock();
    if (!s) return;
    s->marker->setAlpha(1.0);
    const CMTime absolute = start + time;
    const double from = CMTimeGetSeconds(s->startTime), to = CMTimeGetSeconds(s->endTime);
    s->setMarkerPosition(CGFloat((CMTimeGetSeconds(absolute) - from) / (to - from)), false, false);
}

void MQEditableAVAssetVideo::play() {
    setPosterFrame(nullptr);
    // Shown here as well because setPosterFrame() returns early when there is no poster view, and
    // otherwise may do its work later on the main queue.
    if (avPlayerLayer_) avPlayerLayer_->setHidden(false);
    if (avQueuePlayer) avQueuePlayer->play();
}

void MQEditableAVAssetVideo::pause() {
    if (avQueuePlayer) avQueuePlayer->pause();
}

bool MQEditableAVAssetVideo::isPlaying() const {
    return avQueuePlayer && avQueuePlayer->rate() != 0 && !avQueuePlayer->error();
}

// Seeks to the current time with zero tolerance, which makes a paused player render its picture
// again, for instance after set() gave the item another composition.
void MQEditableAVAssetVideo::updatePausedFrame() {
    if (avQueuePlayer) avQueuePlayer->seekToTime(avQueuePlayer->currentTime(), kCMTimeZero, kCMTimeZero, [](bool) {});
}

void MQEditableAVAssetVideo::setPlayer(bool hidden) {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    if (hidden)
        pause();
    else
        setPosterFrame(nullptr);
    if (avPlayerLayer_) avPlayerLayer_->setHidden(hidden);
    CATransaction::commit();
}

void MQEditableAVAssetVideo::setVideoGravity(const std::string& gravity) {
    videoGravity = gravity;
    if (avPlayerLayer_) avPlayerLayer_->setVideoGravity(gravity);
}

void MQEditableAVAssetVideo::set(std::shared_ptr<AVVideoComposition> composition, bool reload) {
    videoComposition = std::move(composition);
    if (!reload) {
        if (avPlayerItem) avPlayerItem->setVideoComposition(videoComposition);
        return;
    }
    // Playing state and position are read before the pause and load(), which puts a new, paused
    // player at the start of the clip. If load() fails, avQueuePlayer is still the old player and
    // the seek below returns it to where it was.
    const bool wasPlaying = isPlaying();
    CMTime time = kCMTimeZero;
    if (avQueuePlayer) {
        avQueuePlayer->pause();
        time = avQueuePlayer->currentTime();
    }
    load();
    if (!avQueuePlayer) return;
    auto weak = weakOf(this);
    avQueuePlayer->seekToTime(time, kCMTimeZero, kCMTimeZero, [weak, wasPlaying](bool finished) {
        auto self = weak.lock();
        if (!self || !finished) return;
        if (self->avPlayerLayer_) self->avPlayerLayer_->setHidden(false);
        if (wasPlaying) {
            self->setPosterFrame(nullptr);
            if (self->avPlayerLayer_) self->avPlayerLayer_->setHidden(false);
            if (self->avQueuePlayer) self->avQueuePlayer->play();
        }
        std::weak_ptr<AVQueuePlayer> previous = self->avQueuePlayer1_;
        // The previous player keeps its items for one more second (1e9 ns), so its picture stays
        // behind the front layer while the new one draws its first. The weak reference leaves a
        // player released meanwhile alone.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(1e9)), dispatch_get_main_queue(), [previous] {
            if (auto p = previous.lock()) p->removeAllItems();
        });
    });
}

void MQEditableAVAssetVideo::updatePlayerFrame() {
    applyOnMain(this, [](MQEditableAVAssetVideo& self) {
        if (!self.avPlayerLayer_) return;
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        // The layer fills its host: the superlayer's bounds (its frame would
        // offset the picture by the host's own position).
        CALayer* super = self.avPlayerLayer_->superlayer();
        self.avPlayerLayer_->setFrame(super ? super->bounds() : CGRectZero);
        CATransaction::commit();
    });
}

void MQEditableAVAssetVideo::setPosterFrame(const std::shared_ptr<UIImage>& image) {
    if (posterFrameImageView.expired() || !avPlayerLayer_) return;
    applyOnMain(this, [image](MQEditableAVAssetVideo& self) {
        auto view = self.posterFrameImageView.lock();
        if (!view || !self.avPlayerLayer_) return;
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        view->setContentMode(UIViewContentModeScaleAspectFit);
        view->setImage(image);
        // Poster and player layer take turns: an image pauses playback and hides the layer, and
        // clearing it shows the layer without starting playback.
        if (image) {
            if (self.avQueuePlayer) self.avQueuePlayer->pause();
            self.avPlayerLayer_->setHidden(true);
        } else {
            self.avPlayerLayer_->setHidden(false);
        }
        CATransaction::commit();
    });
}

void MQEditableAVAssetVideo::exportStarted() {
    if (avPlayerView) avPlayerView->setHidden(true);
}

void MQEditableAVAssetVideo::exportEnded() {
    if (avPlayerView) avPlayerView->setHidden(false);
}

// ---- Seeking ---------------------------------------------------------------

void MQEditableAVAssetVideo::seekTo(CMTime time) { seek(time, true); }

void MQEditableAVAssetVideo::scrubTo(CMTime time) { seek(time, false); }

// Runs one seek at a time. If 1 s is in flight and 2 s and then 3 s are asked for, the pending
// slot ends up with 3 s, so 2 s is skipped and finishSeek() goes on to 3 s.
void MQEditableAVAssetVideo::seek(CMTime time, bool exact) {
    if (isSeekInProgress) {
        // Kept, not dropped: the newest request is sought once the seek in flight lands.
        pendingSeekTime_ = time;
        pendingSeekExact_ = exact;
        return;
    }
    // The same time again needs a seek only to make a tolerant one exact.
    if (time == chaseTime && (chaseExact_ || !exact)) return;
    // Returning before the flag is raised matters: with no player no completion would come to
    // lower it, and later seeks would just be parked.
    if (!avQueuePlayer) return;
    isSeekInProgress = true;
    chaseTime = time;
    chaseExact_ = exact;
    pendingSeekTime_.reset();
    auto weak = weakOf(this);
    // For a scrub the tolerance is 2 s, or 1200 ticks of 1/600 s, before the time and zero after
    // it, so the picture is not later than the one asked for.
    const CMTime before = exact ? kCMTimeZero : CMTimeMakeWithSeconds(kScrubToleranceBefore, 600);
    avQueuePlayer->seekToTime(time, before, kCMTimeZero, [weak, time](bool) {
        if (auto self = weak.lock()) self->finishSeek(time);
    });
}

void MQEditableAVAssetVideo::finishSeek(CMTime sought) {
    updateScrubber(sought);
    // Lowered before the pending seek starts, or seek() would park that request again instead of
    // carrying it out.
    isSeekInProgress = false;
    if (pendingSeekTime_) {
        const CMTime next = *pendingSeekTime_;
        pendingSeekTime_.reset();
        seek(next, pendingSeekExact_);
    }
}

void MQEditableAVAssetVideo::seekToDirection(MQVideoSeekDirection direction) {
    if (!avQueuePlayer) return;
    const double seconds = CMTimeGetSeconds(avQueuePlayer->currentTime());
    // A frameRate already set is used as it is; otherwise the clip's rate is looked up and kept
    // until reset(). At 24 fps a step is about 0.042 s, so from 1 s the targets are 1.042 s and
    // 0.958 s.
    std::optional<float> rate = frameRate;
    if (!rate) {
        if (!avAsset) return;
        frameRate = rate = MQVideoHelper::getFrameRate(avAsset);
        if (!rate) return;
    }
    const float step = 1.0f / *rate;
    const double target = direction == MQVideoSeekDirection::backward ? seconds - double(step) : seconds + double(step);
    if (!(target > 0)) return;
    const int32_t timescale = avAsset ? avAsset->duration().timescale : 10000;
    selectedCMTime = CMTimeMakeWithSeconds(target, timescale);
    seekTo(selectedCMTime);
}

// ---- Stills ----------------------------------------------------------------

std::shared_ptr<UIImage> MQEditableAVAssetVideo::uiImage(CMTime time) {
    // The time counts from the start of the cut clip, as in the player. The calling thread waits
    // until the frame has been made.
    auto asset = editedAsset();
    if (!asset) return nullptr;
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    generator->setAppliesPreferredTrackTransform(true);
    generator->setRequestedTimeToleranceBefore(kCMTimeZero);
    generator->setRequestedTimeToleranceAfter(kCMTimeZero);
    generator->setVideoComposition(videoComposition);
    NSErrorPtr error;
    if (auto image = generator->copyCGImageAtTime(time, nullptr, &error)) {
        if (auto rgb = CGImageCreateCopyWithColorSpace(image, CGColorSpaceCreateDeviceRGB()))
            uiImageCache = UIImage::imageWithCGImage(rgb);
    }
    return uiImageCache;
}

std::shared_ptr<UIImage> MQEditableAVAssetVideo::uiImage() {
    if (!avPlayerItem) return nullptr;
    return uiImage(avQueuePlayer ? avQueuePlayer->currentTime() : avPlayerItem->currentTime());
}

// ---- Export ----------------------------------------------------------------

void MQEditableAVAssetVideo::stopProgressTimer() {
    // The run loop owns the repeating timer and keeps firing it until it is invalidated; the weak
    // member is just a handle for that.
    if (auto timer = exportProgressCheckTimer_.lock()) timer->invalidate();
    exportProgressCheckTimer_.reset();
}

void MQEditableAVAssetVideo::exportTo(const NSURL& url, std::function<void(float)> progress,
                                      std::function<void(bool)> completion) {
    auto report = [completion](bool ok) {
        if (completion) completion(ok);
    };
    if (!avAsset) return report(false);
    isExportInProgress = true;
    exportURL_ = url;
    // An export session does not overwrite, so a file already at the URL is deleted first.
    // exportURL_ has to be set before, because cleanUpExport() works on it.
    cleanUpExport();
    auto session = AVAssetExportSession::exportSessionWithAsset(avAsset, exportPreset);
    if (!session) {
        isExportInProgress = false;
        return report(false);
    }
    exportSession_ = session;
    session->setCanPerformMultiplePassesOverSourceMediaData(exportMultipass);
    session->setVideoComposition(videoComposition);
    session->setTimeRange(getCMTimeRange());
    session->setOutputURL(url);
    session->setOutputFileType(AVFileTypeQuickTimeMovie);

    // Each export takes the next number, and its handler changes the shared state only while that
    // number is still current. If export 2 starts while 1 runs, the late end of 1 leaves the flag,
    // the timer and the file of 2 alone but still calls its own completion.
    const uint64_t generation = ++exportGeneration_;
    auto weak = weakOf(this);
    // The progress timer runs on the main run loop whichever thread started the export.
    auto timer = NSTimer::timerWithTimeInterval(0.5, true, [weak, progress](NSTimer&) {
        auto self = weak.lock();
        if (self && self->exportSession_ && progress) progress(self->exportSession_->progress());
    });
    NSRunLoop::mainRunLoop()->addTimer(timer);
    exportProgressCheckTimer_ = timer;
    dispatch_async(dispatch_get_main_queue(), [timer] {
        if (timer->isValid()) timer->fire();
    });

    // A weak reference, because the session holds this handler and a strong one would keep both
    // alive in a cycle.
    std::weak_ptr<AVAssetExportSession> weakSession = session;
    session->exportAsynchronouslyWithCompletionHandler([weak, weakSession, generation, progress, report] {
        // Success and failure alike are reported once, on the main queue.
        dispatch_async(dispatch_get_main_queue(), [weak, weakSession, generation, progress, report] {
            auto self = weak.lock();
            if (!self) return;
            auto session = weakSession.lock();
            const bool current = self->exportGeneration_ == generation;
            if (current) self->stopProgressTimer();
            if (session && session->status() == AVAssetExportSessionStatusCompleted) {
                if (progress) progress(1.0f);
                if (current) self->isExportInProgress = false;
                report(true);
                return;
            }
            if (session && session->error())
                std::printf("Error:\n%s\n", session->error()->localizedDescription.c_str());
            // Deletes the unfinished output. For a stale export exportURL_ may already name the
            // newer one's file, hence the check.
            if (current) {
                self->cleanUpExport();
                self->isExportInProgress = false;
            }
            report(false);
        });
    });
}

// Stops the session before deleting its output. The caller's completion is not called here; it
// comes through the handler given to the session.
void MQEditableAVAssetVideo::cancelExport() {
    if (!exportSession_) return;
    exportSession_->cancelExport();
    stopProgressTimer();
    isExportInProgress = false;
    cleanUpExport();
}

void MQEditableAVAssetVideo::cleanUpExport() {
    if (exportURL_) NSFileManager::defaultManager().removeItemAtURL(*exportURL_, nullptr);
}

// ---- Reset -----------------------------------------------------------------

void MQEditableAVAssetVideo::reset() {
    MQEditableAVAsset::reset();
    if (exportSession_) exportSession_->cancelExport();
    exportSession_.reset();
    stopProgressTimer();
    removePlayerObservation();
    if (avQueuePlayer) {
        if (statusObserver_) avQueuePlayer->removeStatusObserver(statusObserver_);
        avQueuePlayer->pause();
        avQueuePlayer->removeAllItems();
    }
    statusObserver_.reset();
    avQueuePlayer.reset();
    if (avQueuePlayer1_) {
        avQueuePlayer1_->pause();
        avQueuePlayer1_->removeAllItems();
    }
    avQueuePlayer1_.reset();
    // The layers leave the view but are kept, so a later load() can use them again; videoGravity
    // is reapplied to them below. The URL, edit range and host view stay as well.
    if (avPlayerLayer_) avPlayerLayer_->removeFromSuperlayer();
    if (avPlayerLayer1_) avPlayerLayer1_->removeFromSuperlayer();
    avPlayerItem.reset();
    avPlayerLooper.reset();
    videoComposition.reset();
    if (auto poster = posterFrameImageView.lock()) poster->setImage(nullptr);
    if (avPlayerLayer_) avPlayerLayer_->setVideoGravity(videoGravity);
    if (avPlayerLayer1_) avPlayerLayer1_->setVideoGravity(videoGravity);
    frameRate.reset();
    pendingSeekTime_.reset();
}
