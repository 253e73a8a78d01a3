/*
 * Plays a queue of media items without a running loop: the position is an anchor time plus the
 * clock time elapsed since, multiplied by the rate. Seeks, rate changes and item changes move the
 * anchor, raise a generation number and schedule ticks, end timer and sound afresh; timers holding
 * an older number do nothing. Pictures are pulled by the caller and decoded by the item, which can
 * follow a paused player's newer seeks meanwhile. Methods ending in Locked expect the player's
 * mutex_ to be held, and an item's mutex_ is taken after the player's.
 */
#include <AVFoundation/AVPlayer.h>

#include "MediaBridge.h"
#include "SoundOutput.h"

#include <Foundation/NSException.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

using namespace avbridge;

struct AVPlayerTimeObserver {
    CMTime interval;
    dispatch_queue_t queue;
    std::function<void(CMTime)> block;
    bool removed = false;
};

struct AVPlayerStatusObserver {
    std::function<void(AVPlayerStatus)> block;
    // Atomic because removal sets it before taking the player's lock, while blocks already queued
    // read it on the main queue.
    std::atomic<bool> removed{false};
};

// Holds at most one spare pixel allocation. The item owns it and the pixel buffers it gave out
// point to it weakly, so a buffer may be released after the item is gone.
struct AVPlayerItem::PictureBytes {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
};

struct AVPlayer::Sound {
    // Null while nothing is sounding, even though the Sound object stays; check both levels before
    // use.
    std::unique_ptr<SoundOutput> output;
};

namespace {
// Rounds up to a whole nanosecond so that a timer is not set short of its target. A negative
// delay, as when the target has just passed, becomes zero.
dispatch_time_t after(double seconds) {
    return dispatch_time(DISPATCH_TIME_NOW, int64_t(std::ceil(std::max(0.0, seconds) * 1e9)));
}
// Units per second for times computed from the clock: 1.5 s becomes 900000/600000.
constexpr int32_t kPlayerTimescale = 600000;
// Decoding towards a picture a tolerant seek asked for, after which one decoded on the way stands
// in: one display frame. A scrub then shows a picture every few frames decoded (a 1080p frame
// takes a processor 10-15 ms), at least 15 a second on two processors; the pictures trail the
// drag no further for it, since a move past the next key frame is sought from there.
constexpr double kEarlyPictureAfter = 1.0 / 60;
}  // namespace

// ---------------------------------------------------------------- items

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithAsset(const AVAssetRef& asset) {
    // The other factories come through here, so an item that exists has a non-null asset_ and the
    // methods below use it unchecked.
    if (!asset) return nullptr;
    auto item = std::shared_ptr<AVPlayerItem>(new AVPlayerItem);
    item->asset_ = asset;
    return item;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithURL(const NSURL& url) {
    return playerItemWithAsset(AVURLAsset::URLAssetWithURL(url));
}

AVPlayerItem::~AVPlayerItem() = default;

std::shared_ptr<AVPlayerItem> AVPlayerItem::copy() const {
    // Only the asset and the composition carry over; position and player do not. The looper
    // depends on getting a distinct object, since a queue refuses an item it already holds.
    auto item = playerItemWithAsset(asset_);
    item->composition_ = videoComposition();
    return item;
}

// Indefinite for an unreadable asset, which is why the player tests for a numeric duration before
// it clamps a seek or times the end.
CMTime AVPlayerItem::duration() const { return asset_->isReadable() ? asset_->duration() : kCMTimeIndefinite; }

AVPlayerItemStatus AVPlayerItem::status() const {
    return asset_->isReadable() ? AVPlayerItemStatusReadyToPlay : AVPlayerItemStatusFailed;
}

NSErrorPtr AVPlayerItem::error() const {
    if (asset_->isReadable()) return nullptr;
    if (auto url = std::dynamic_pointer_cast<AVURLAsset>(asset_)) return url->loadError();
    return makeError(AVErrorInvalidSourceMedia, "Cannot Open", "the item cannot be played");
}

CMTime AVPlayerItem::currentTime() const {
    std::shared_ptr<AVPlayer> player;
    {
        // The item's lock is dropped before the player is asked. The player locks itself first and
        // an item second, so calling it with this lock held could deadlock.
        std::lock_guard lock(mutex_);
        player = player_.lock();
        if (!player) return time_;
    }
    if (player->currentItem().get() == this) return player->currentTime();
    std::lock_guard lock(mutex_);
    return time_;
}

void AVPlayerItem::seekToTime(CMTime time, std::function<void(bool)> completion) {
    auto player = player_.lock();
    if (player && player->currentItem().get() == this) return player->seekToTime(time, std::move(completion));
    {
        std::lock_guard lock(mutex_);
        // An item that is not current only remembers the time; the player takes it as the anchor
        // when the item reaches the front. The completion then reports true at once, through the
        // main queue.
        time_ = time;
    }
    if (completion) dispatch_async(dispatch_get_main_queue(), [completion] { completion(true); });
}

CVPixelBufferRef AVPlayerItem::copyPixelBufferAtTime(CMTime time) {
    return copyPixelBufferFollowing(time, {}, nullptr);
}

CVPixelBufferRef AVPlayerItem::copyPixelBufferFollowing(CMTime time, const std::function<CMTime()>& newest,
                                                        CMTime* shown, int width, int height,
                                                        const std::function<CMTime()>& toleranceBefore) {
    // Set before any early return, so a caller gets the requested time back even when there is no
    // picture.
    if (shown) *shown = time;
    auto tracks = asset_->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return nullptr;
    const CMTime end = CMTimeRangeGetEnd(tracks.front()->timeRange());
    // A track's range excludes its end, so a request at the end would find no picture. With an end
    // of 10 s, a request for 10 s or later becomes 5999999/600000.
    auto clamped = [end](CMTime t) {
        if (t >= end) t = end - CMTimeMake(1, kPlayerTimescale);  // the last picture stays up at the end
        return t < kCMTimeZero ? kCMTimeZero : t;
    };
    std::function<CMTime()> follow;
    // Remembers the followed time before clamping, so that the caller can be told the time it
    // asked for.
    CMTime lastAsked = time;
    if (newest)
        follow = [&newest, &clamped, &lastAsked] {
            const CMTime t = newest();
            // An invalid time means there is nothing newer to follow; the reader passes it to the
            // decoder as NaN.
            if (!CMTIME_IS_NUMERIC(t)) return kCMTimeInvalid;
            lastAsked = t;
            return clamped(t);
        };
    // Held for the whole decode, as the reader and its decoder serve one request at a time. The
    // callbacks take the player's lock while this one is held, so this method must not be called
    // with the player's lock held.
    std::lock_guard lock(picturesMutex_);
    if (!pictures_) {
        pictures_ = std::make_unique<TrackPictureReader>(tracks.front());
        pictures_->setJumps(true);  // a paused player's pictures follow a scrub's moves
    }
    // A composition works on the pictures at their own size.
    auto composition = videoComposition();
    if (composition || width <= 0 || height <= 0) width = height = 0;
    // The size is passed on only when it changes; 0 by 0 stands for the picture's own size.
    if (width != picturesWidth_ || height != picturesHeight_) {
        pictures_->setOutputSize(width, height);
        picturesWidth_ = width, picturesHeight_ = height;
    }
    if (!recycled_) recycled_ = std::make_shared<PictureBytes>();
    // The bytes of a picture shown before serve a later one (no new allocation, no clearing).
    std::vector<uint8_t> spare;
    {
        std::lock_guard bytesLock(recycled_->mutex);
        spare.swap(recycled_->bytes);
    }
    // answered is the time the reader settled on, and actual is the time of the decoded picture
    // itself. They differ when a request falls between two frames.
    CMTime actual = time, answered = time;
    avmedia::EarlyPicture early;
    if (toleranceBefore)
        early = {[&toleranceBefore] {
                     const CMTime t = toleranceBefore();
                     return CMTIME_IS_NUMERIC(t) && t > kCMTimeZero ? CMTimeGetSeconds(t) : 0.0;
                 },
                 kEarlyPictureAfter};
    // Example with an end of 10 s: a drag followed to 12 s is decoded at the clamped time, yet
    // shown becomes 12 s because lastAsked clamps to the answer. If the answer was an earlier move
    // or a picture on the way, shown gets the answered time instead.
    auto f = pictures_->frameFollowing(clamped(time), follow, &answered, &actual, nullptr, std::move(spare), early);
    if (!f) return nullptr;
    // The time asked for (or followed to), not the clamped one: what a caller compares.
    if (shown && answered != clamped(time)) *shown = clamped(lastAsked) == answered ? lastAsked : answered;
    // Weak, so a buffer that outlives the item frees its bytes instead of keeping the pool alive.
    std::weak_ptr<PictureBytes> pool = recycled_;
    auto buffer = pixelBufferFromFrame(std::move(*f), [pool](std::vector<uint8_t>&& bytes) {
        if (auto p = pool.lock()) {
            std::lock_guard bytesLock(p->mutex);
            if (p->bytes.empty()) p->bytes = std::move(bytes);
        }
    });
    // The composition gets the time of the decoded picture, not the time requested.
    return composition ? composition->apply(buffer, actual) : buffer;
}

AVVideoCompositionRef AVPlayerItem::videoComposition() const {
    std::lock_guard lock(mutex_);
    return composition_;
}

void AVPlayerItem::setVideoComposition(AVVideoCompositionRef composition) {
    std::lock_guard lock(mutex_);
    composition_ = std::move(composition);
}

// ---------------------------------------------------------------- player

std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(const AVPlayerItemRef& item) {
    // The player must already belong to a shared_ptr when an item is set, because itemsChanged
    // uses weak_from_this for the item's back pointer and for the timers.
    auto p = std::shared_ptr<AVPlayer>(new AVPlayer);
    p->replaceCurrentItemWithPlayerItem(item);
    return p;
}

std::shared_ptr<AVPlayer> AVPlayer::playerWithURL(const NSURL& url) {
    return playerWithPlayerItem(AVPlayerItem::playerItemWithURL(url));
}

AVPlayer::AVPlayer() = default;
AVPlayer::~AVPlayer() = default;
AVQueuePlayer::AVQueuePlayer() { actionAtItemEnd_ = AVPlayerActionAtItemEndAdvance; }

AVPlayerItemRef AVPlayer::currentItem() const {
    std::lock_guard lock(mutex_);
    return items_.empty() ? nullptr : items_.front();
}

// Replaces only the front of the queue. With a null item the front is removed and the next queued
// item, if there is one, becomes current.
void AVPlayer::replaceCurrentItemWithPlayerItem(const AVPlayerItemRef& item) {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
        items_.front()->player_.reset();
        items_.erase(items_.begin());
    }
    if (item) items_.insert(items_.begin(), item);
    itemsChanged(true);
}

// Run with mutex_ held after the front of the queue changes. It links the new front item to this
// player and resumes from that item's remembered time. It calls status(), which locks mutex_ again
// through currentItem(), so that mutex has to be recursive.
void AVPlayer::itemsChanged(bool keepPlaying) {
    auto item = items_.empty() ? nullptr : items_.front();
    if (item) {
        std::lock_guard lock(item->mutex_);
        item->player_ = weak_from_this();
        anchorTime_ = item->time_;
    } else {
        anchorTime_ = kCMTimeZero;
    }
    anchorClock_ = ProcessClock::mediaTime();
    toleranceBefore_ = kCMTimeZero;
    if (!item || !keepPlaying) rate_ = item ? rate_ : 0;
    // Makes the completion of a seek still pending on the previous item report false.
    ++seekId_;
    restartLocked(true);
    // Observers are told only when the status differs from the last one announced, so a change
    // from one playable item to another is silent.
    AVPlayerStatus now = status();
    if (now != lastStatus_) {
        lastStatus_ = now;
        for (auto& o : statusObservers_)
            dispatch_async(dispatch_get_main_queue(), [o, now] {
                if (!o->removed) o->block(now);
            });
    }
}

AVPlayerStatusObserverRef AVPlayer::addStatusObserver(std::function<void(AVPlayerStatus)> block) {
    auto o = std::make_shared<AVPlayerStatusObserver>();
    o->block = std::move(block);
    std::lock_guard lock(mutex_);
    statusObservers_.push_back(o);
    // Read and queued under the lock, so the initial report goes on the main queue ahead of any
    // later change.
    AVPlayerStatus now = lastStatus_;
    dispatch_async(dispatch_get_main_queue(), [o, now] {
        if (!o->removed && o->block) o->block(now);
    });
    return o;
}

void AVPlayer::removeStatusObserver(const AVPlayerStatusObserverRef& o) {
    if (!o) return;
    // Set first, so a report that is queued but not yet running finds the flag and skips its
    // block.
    o->removed = true;
    std::lock_guard lock(mutex_);
    statusObservers_.erase(std::remove(statusObservers_.begin(), statusObservers_.end(), o), statusObservers_.end());
}

AVPlayerStatus AVPlayer::status() const {
    auto item = currentItem();
    if (!item) return AVPlayerStatusUnknown;
    return item->status() == AVPlayerItemStatusFailed ? AVPlayerStatusFailed : AVPlayerStatusReadyToPlay;
}

NSErrorPtr AVPlayer::error() const {
    auto item = currentItem();
    return item ? item->error() : nullptr;
}

float AVPlayer::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

AVPlayerTimeControlStatus AVPlayer::timeControlStatus() const {
    std::lock_guard lock(mutex_);
    return rate_ != 0 && !items_.empty() ? AVPlayerTimeControlStatusPlaying : AVPlayerTimeControlStatusPaused;
}

bool AVPlayer::isMuted() const {
    std::lock_guard lock(mutex_);
    return muted_;
}

void AVPlayer::setMuted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
    // Muting drops the output altogether; unmuting during normal playback starts a new one at the
    // current position.
    updateSoundLocked();
}

float AVPlayer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AVPlayer::setVolume(float v) {
    std::lock_guard lock(mutex_);
    // Clamped, so 1.5 is stored as 1. A running output is adjusted in place, and the stored value
    // is given to later outputs when they start.
    volume_ = std::clamp(v, 0.0f, 1.0f);
    if (sound_ && sound_->output) sound_->output->setVolume(volume_);
}

AVPlayerActionAtItemEnd AVPlayer::actionAtItemEnd() const {
    std::lock_guard lock(mutex_);
    return actionAtItemEnd_;
}

void AVPlayer::setActionAtItemEnd(AVPlayerActionAtItemEnd a) {
    std::lock_guard lock(mutex_);
    // Looked up when the end is reached, so a change made while an item plays still applies to
    // that item.
    actionAtItemEnd_ = a;
}

// Example: anchored at 10 s when the clock read 100, at rate 2 with the clock now at 104, gives 18
// s; in a 15 s item that is held at 15. A negative rate runs down and stops at 0.
double AVPlayer::itemSecondsLocked() const {
    double t = seconds(anchorTime_) + (ProcessClock::mediaTime() - anchorClock_) * rate_;
    double end = items_.empty() ? 0 : seconds(items_.front()->duration());
    return std::clamp(t, 0.0, std::max(0.0, end));
}

// While paused the anchor is returned untouched, so a seek time reads back with its own timescale
// and no rounding. Past the end the item's exact duration is returned, for the same reason.
CMTime AVPlayer::currentTimeLocked() const {
    if (rate_ == 0 || items_.empty()) return anchorTime_;
    double t = itemSecondsLocked();
    if (std::abs(t - seconds(anchorTime_)) < 1e-9) return anchorTime_;
    CMTime end = items_.front()->duration();
    if (CMTIME_IS_NUMERIC(end) && t >= seconds(end)) return end;
    return CMTimeMakeWithSeconds(t, kPlayerTimescale);
}

CMTime AVPlayer::currentTime() const {
    std::lock_guard lock(mutex_);
    return currentTimeLocked();
}

void AVPlayer::setRate(float rate) {
    std::lock_guard lock(mutex_);
    if (rate == rate_) return;
    // The position so far is fixed at the old rate before the rate changes. Otherwise 4 s played
    // at rate 1 would count as 8 s after a switch to rate 2. The anchor time must be computed
    // before anchorClock_ moves.
    anchorTime_ = currentTimeLocked();
    anchorClock_ = ProcessClock::mediaTime();
    toleranceBefore_ = kCMTimeZero;  // a picture at a time played to is the exact one
    rate_ = items_.empty() ? 0 : rate;
    restartLocked(true);
}

void AVPlayer::seekToTime(CMTime time) { seekToTime(time, kCMTimeZero, kCMTimeZero, nullptr); }

void AVPlayer::seekToTime(CMTime time, std::function<void(bool)> completion) {
    seekToTime(time, kCMTimePositiveInfinity, kCMTimePositiveInfinity, std::move(completion));
}

// Clamps the time to the item, moves the anchor and restarts the timers; decoding is left to the
// next picture request. The tolerance after the time is not used. A tolerance before it counts
// only when numeric: infinity is stored as zero, which asks for the exact picture.
void AVPlayer::seekToTime(CMTime time, CMTime toleranceBefore, CMTime, std::function<void(bool)> completion) {
    std::lock_guard lock(mutex_);
    if (items_.empty() || !CMTIME_IS_NUMERIC(time)) {
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion] { completion(false); });
        return;
    }
    CMTime end = items_.front()->duration();
    if (time < kCMTimeZero) time = kCMTimeZero;
    if (CMTIME_IS_NUMERIC(end) && time > end) time = end;
    anchorTime_ = time;
    anchorClock_ = ProcessClock::mediaTime();
    toleranceBefore_ = CMTIME_IS_NUMERIC(toleranceBefore) ? toleranceBefore : kCMTimeZero;
    // Identifies this seek. The completion reports true only if no later seek or item change has
    // raised the number by the time it runs.
    const uint64_t id = ++seekId_;
    restartLocked(true);
    if (completion) {
        std::weak_ptr<AVPlayer> weak = weak_from_this();
        dispatch_async(dispatch_get_main_queue(), [weak, id, completion] {
            auto self = weak.lock();
            bool finished = false;
            if (self) {
                std::lock_guard lock(self->mutex_);
                finished = self->seekId_ == id;
            }
            // Called with the lock released, so the block may seek or change the player itself.
            completion(finished);
        });
    }
}

// After any jump, rate or item change: observers hear the new time at once
// and their ticks, the end of the item and the sound start over.
void AVPlayer::restartLocked(bool notifyObservers) {
    // Outdates the ticks and end timers already scheduled; they cannot be withdrawn, so they
    // compare this number when they fire.
    ++generation_;
    if (!items_.empty()) {
        // Saves the position into the item, which keeps it for when the item is no longer current.
        std::lock_guard lock(items_.front()->mutex_);
        items_.front()->time_ = anchorTime_;
    }
    for (auto& o : observers_) {
        if (notifyObservers && !items_.empty()) {
            CMTime t = currentTimeLocked();
            auto block = o->block;
            auto obs = o;
            dispatch_async(o->queue, [obs, block, t] {
                if (!obs->removed) block(t);
            });
        }
        scheduleObserverLocked(o);
    }
    scheduleEndLocked();
    updateSoundLocked();
}

// Schedules one tick; each tick that fires schedules the next. While paused nothing is scheduled,
// and restartLocked starts the chain again when the rate changes.
void AVPlayer::scheduleObserverLocked(const AVPlayerTimeObserverRef& o) {
    if (rate_ == 0 || items_.empty() || o->removed) return;
    const double interval = seconds(o->interval);
    if (interval <= 0) return;
    // Ticks fall on multiples of the interval; a time within a microsecond of
    // one counts as on it, so clock rounding never repeats a tick.
    const double t = itemSecondsLocked();
    // Example with an interval of 0.5 s at 1.2 s: playing forward the next tick is at 1.5, playing
    // backward at 1.0. At exactly 1.0 forward it is 1.5, not 1.0 again.
    double next =
        rate_ > 0 ? (std::floor(t / interval + 1e-6) + 1) * interval : (std::ceil(t / interval - 1e-6) - 1) * interval;
    // Turns item time into clock time. From 1.2 to 1.5 at rate 2 is 0.15 s; backward both
    // difference and rate are negative, so the delay stays positive.
    const double delay = (next - t) / rate_;
    // Weak, so that a pending tick does not keep the player alive.
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    const uint64_t gen = generation_;
    dispatch_after(after(delay), o->queue, [weak, o, gen] {
        auto self = weak.lock();
        if (!self || o->removed) return;
        CMTime now;
        {
            std::lock_guard lock(self->mutex_);
            if (self->generation_ != gen) return;
            now = self->currentTimeLocked();
            // The next tick is set up under the lock, before the block is called outside it. A
            // block that seeks or pauses then raises the generation and cancels that tick.
            self->scheduleObserverLocked(o);
        }
        o->block(now);
    });
}

// Only forward playback of an item with a numeric duration gets an end timer. At 45 s of 60 and
// rate 1.5 it fires after 10 s.
void AVPlayer::scheduleEndLocked() {
    if (rate_ <= 0 || items_.empty()) return;
    CMTime end = items_.front()->duration();
    if (!CMTIME_IS_NUMERIC(end)) return;
    const double remaining = seconds(end) - itemSecondsLocked();
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    const uint64_t gen = generation_;
    dispatch_after(after(remaining / rate_), dispatch_get_main_queue(), [weak, gen] {
        if (auto self = weak.lock()) self->reachedEnd(gen);
    });
}

// Runs on the main queue when the end timer fires. The end action is carried out first and the
// notification posted afterwards, so an observer sees the player already paused, held or moved on.
void AVPlayer::reachedEnd(uint64_t gen) {
    AVPlayerItemRef item;
    {
        std::lock_guard lock(mutex_);
        if (generation_ != gen || items_.empty()) return;
        item = items_.front();
        // Set to the exact duration, since the timer fires a little late and the computed position
        // would carry rounding.
        anchorTime_ = item->duration();
        anchorClock_ = ProcessClock::mediaTime();
        switch (actionAtItemEnd_) {
        case AVPlayerActionAtItemEndPause:
            rate_ = 0;
            restartLocked(true);
            break;
        case AVPlayerActionAtItemEndNone:
            // Keeps its rate, held at the end.
            ++generation_;
            updateSoundLocked();
            break;
        case AVPlayerActionAtItemEndAdvance: advanceLocked(); break;
        }
    }
    // Posted after the lock is released, because handlers call back into the player: the looper
    // inserts a new copy from here. The local item reference keeps the object alive although the
    // queue may have dropped it.
    NSNotificationCenter::defaultCenter().postNotificationName(AVPlayerItemDidPlayToEndTimeNotification, item.get());
}

// Drops the front item and starts the next one from zero at the current rate. An emptied queue
// sets the rate to 0.
void AVPlayer::advanceLocked() {
    if (items_.empty()) return;
    {
        auto& old = items_.front();
        // This lock ends before the erase below, which may destroy the item together with its
        // mutex.
        std::lock_guard lock(old->mutex_);
        old->player_.reset();
    }
    items_.erase(items_.begin());
    if (!items_.empty()) {
        std::lock_guard lock(items_.front()->mutex_);
        // Without this itemsChanged would resume the item at whatever time it last remembered.
        items_.front()->time_ = kCMTimeZero;
    } else {
        rate_ = 0;
    }
    itemsChanged(true);
}

AVPlayerTimeObserverRef AVPlayer::addPeriodicTimeObserverForInterval(CMTime interval, dispatch_queue_t queue,
                                                                     std::function<void(CMTime)> block) {
    // A zero or negative interval has no next multiple to wait for, so it is rejected here with an
    // exception.
    if (!CMTIME_IS_NUMERIC(interval) || interval <= kCMTimeZero || !block)
        throw NSException(NSInvalidArgumentException, "a periodic time observer needs a positive interval and a block");
    auto o = std::make_shared<AVPlayerTimeObserver>();
    o->interval = interval;
    o->queue = queue ? queue : dispatch_get_main_queue();
    o->block = std::move(block);
    std::lock_guard lock(mutex_);
    observers_.push_back(o);
    // The first call comes at the next multiple of the interval if the player is running; a paused
    // player calls nothing until it is restarted.
    scheduleObserverLocked(o);
    return o;
}

void AVPlayer::removeTimeObserver(const AVPlayerTimeObserverRef& o) {
    if (!o) return;
    std::lock_guard lock(mutex_);
    o->removed = true;
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

CVPixelBufferRef AVPlayer::currentPixelBuffer(CMTime* shown, int width, int height) {
    AVPlayerItemRef item;
    CMTime t;
    {
        // Takes the item and time together, then lets go of the lock before decoding, which may be
        // slow and calls back into the two lambdas below.
        std::lock_guard lock(mutex_);
        if (items_.empty()) return nullptr;
        item = items_.front();
        t = currentTimeLocked();
    }
    // Followed only while paused (scrubbing); a playing picture is the one for its time.
    auto newest = [this, &item]() -> CMTime {
        std::lock_guard lock(mutex_);
        // Once the player runs again or another item is in front, the decoder stops following and
        // finishes the time it has.
        if (rate_ != 0 || items_.empty() || items_.front() != item) return kCMTimeInvalid;
        return anchorTime_;
    };
    // The tolerance of the newest seek, asked with it: a drag's moves may show pictures on the way,
    // its exact end may not.
    auto tolerance = [this, &item]() -> CMTime {
        std::lock_guard lock(mutex_);
        if (rate_ != 0 || items_.empty() || items_.front() != item) return kCMTimeZero;
        return toleranceBefore_;
    };
    return item->copyPixelBufferFollowing(t, newest, shown, width, height, tolerance);
}

void AVPlayer::updateSoundLocked() {
    // Sound follows the real clock only; a manual clock plays silently.
    bool wanted = rate_ == 1.0f && !muted_ && !items_.empty() && !ProcessClock::isManual() &&
                  !items_.front()->asset()->tracksWithMediaType(AVMediaTypeAudio).empty();
    // Whether there is an output at all is asked off this thread (the main thread's, as a rule:
    // the audio system's opening would stall a screen's turn); sound wanted before the answer
    // starts when it comes, from where the movie then is.
    std::optional<bool> output = wanted ? SoundOutput::availableIfKnown() : std::nullopt;
    // The late answer only triggers a new evaluation on the main queue. Rate, mute and item are
    // looked at afresh there, so a player paused in the meantime stays silent.
    if (wanted && !output) {
        std::weak_ptr<AVPlayer> weak = weak_from_this();
        SoundOutput::whenKnown([weak] {
            dispatch_async(dispatch_get_main_queue(), [weak] {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->mutex_);
                    self->updateSoundLocked();
                }
            });
        });
    }
    if (!wanted || !output.value_or(false)) {
        if (sound_) sound_->output.reset();
        return;
    }
    if (!sound_) sound_ = std::make_unique<Sound>();
    // Each call while sound is wanted begins a new output at the current position, which is how
    // sound keeps up after a seek.
    sound_->output = SoundOutput::start(items_.front()->asset()->tracksWithMediaType(AVMediaTypeAudio).front(),
                                        itemSecondsLocked(), volume_);
}

// ---------------------------------------------------------------- queue player

std::shared_ptr<AVQueuePlayer> AVQueuePlayer::queuePlayerWithItems(const std::vector<AVPlayerItemRef>& items) {
    auto p = std::shared_ptr<AVQueuePlayer>(new AVQueuePlayer);
    std::lock_guard lock(p->mutex_);
    // Nulls and repeated items are dropped: an item holds one position and one player, so it can
    // stand in a queue only once.
    for (auto& i : items)
        if (i && std::find(p->items_.begin(), p->items_.end(), i) == p->items_.end()) p->items_.push_back(i);
    p->itemsChanged(false);
    return p;
}

std::vector<AVPlayerItemRef> AVQueuePlayer::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void AVQueuePlayer::advanceToNextItem() {
    std::lock_guard lock(mutex_);
    advanceLocked();
}

bool AVQueuePlayer::canInsertItem(const AVPlayerItemRef& item, const AVPlayerItemRef& afterItem) const {
    std::lock_guard lock(mutex_);
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return false;
    return !afterItem || std::find(items_.begin(), items_.end(), afterItem) != items_.end();
}

// A null afterItem appends at the end; an item that cannot be inserted is ignored without a
// report.
void AVQueuePlayer::insertItem(const AVPlayerItemRef& item, const AVPlayerItemRef& afterItem) {
    if (!canInsertItem(item, afterItem)) return;
    std::lock_guard lock(mutex_);
    bool wasEmpty = items_.empty();
    auto at = afterItem ? std::find(items_.begin(), items_.end(), afterItem) + 1 : items_.end();
    items_.insert(at, item);
    // Only a queue that was empty gets a new front, so inserting elsewhere leaves timers and sound
    // running.
    if (wasEmpty) itemsChanged(true);
}

void AVQueuePlayer::removeItem(const AVPlayerItemRef& item) {
    std::lock_guard lock(mutex_);
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    // Removing the current item moves on to the next one; removing a waiting item does not touch
    // playback.
    if (it == items_.begin()) return advanceLocked();
    items_.erase(it);
}

void AVQueuePlayer::removeAllItems() {
    std::lock_guard lock(mutex_);
    for (auto& i : items_) {
        std::lock_guard l(i->mutex_);
        i->player_.reset();
    }
    items_.clear();
    rate_ = 0;
    itemsChanged(false);
}

// ---------------------------------------------------------------- looper

std::shared_ptr<AVPlayerLooper> AVPlayerLooper::playerLooperWithPlayer(const std::shared_ptr<AVQueuePlayer>& player,
                                                                       const AVPlayerItemRef& templateItem) {
    if (!player || !templateItem) return nullptr;
    auto l = std::shared_ptr<AVPlayerLooper>(new AVPlayerLooper);
    l->player_ = player;
    l->template_ = templateItem;
    // A template that cannot play still yields a looper, carrying the failed status and the error,
    // and the player's queue is left as it was.
    if (templateItem->status() == AVPlayerItemStatusFailed) {
        l->status_ = AVPlayerLooperStatusFailed;
        l->error_ = templateItem->error();
        return l;
    }
    player->removeAllItems();
    player->setActionAtItemEnd(AVPlayerActionAtItemEndAdvance);
    // Two copies queued: when one ends, the next is already there and a new copy joins behind it.
    auto shared = l->shared_;
    for (int i = 0; i < 2; ++i) {
        auto copy = templateItem->copy();
        // Raw pointers serve only to recognise the looper's own items in notifications; they are
        // compared, not dereferenced.
        shared->items.push_back(copy.get());
        player->insertItem(copy, nullptr);
    }
    std::weak_ptr<AVQueuePlayer> weakPlayer = player;
    auto templ = templateItem;
    l->token_ = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [shared, weakPlayer, templ](const NSNotification& n) {
            std::lock_guard lock(shared->mutex);
            auto it = std::find(shared->items.begin(), shared->items.end(), n.object);
            // The observer hears the end of items in every player, so those that are not this
            // looper's copies are passed over.
            if (it == shared->items.end()) return;
            shared->items.erase(it);
            ++shared->loops;
            auto p = weakPlayer.lock();
            // The finished loop is already counted; once disabled, no new copy is added.
            if (!p || !shared->enabled) return;
            auto copy = templ->copy();
            shared->items.push_back(copy.get());
            p->insertItem(copy, nullptr);
        });
    l->status_ = AVPlayerLooperStatusReady;
    return l;
}

AVPlayerLooper::~AVPlayerLooper() = default;

void AVPlayerLooper::disableLooping() {
    // Copies already queued play to their end; only the adding of further ones stops.
    shared_->enabled = false;
    status_ = AVPlayerLooperStatusCancelled;
}
