#pragma once
// Playback on the process clock. A player's time advances with
// ProcessClock's media time at its rate; periodic observers, the end of an
// item and seek completions are delivered through Dispatch queues, so under
// the manual clock nothing happens until a test advances it. Sound goes to
// the machine's audio output through SDL2 when there is one (and the clock
// is the system clock); otherwise playback is silent. Drawing is the view's
// business: currentPixelBuffer() gives the picture at the current time.

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVVideoComposition.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSNotificationCenter.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

inline const char* const AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

enum AVPlayerItemStatus : long {
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};
enum AVPlayerStatus : long {
    AVPlayerStatusUnknown = 0,
    AVPlayerStatusReadyToPlay = 1,
    AVPlayerStatusFailed = 2,
};
enum AVPlayerActionAtItemEnd : long {
    AVPlayerActionAtItemEndAdvance = 0,
    AVPlayerActionAtItemEndPause = 1,
    AVPlayerActionAtItemEndNone = 2,
};
enum AVPlayerTimeControlStatus : long {
    AVPlayerTimeControlStatusPaused = 0,
    AVPlayerTimeControlStatusWaitingToPlayAtSpecifiedRate = 1,
    AVPlayerTimeControlStatusPlaying = 2,
};

class AVPlayer;
namespace avbridge {
class TrackPictureReader;
}

class AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem> {
public:
    static std::shared_ptr<AVPlayerItem> playerItemWithAsset(const AVAssetRef& asset);
    static std::shared_ptr<AVPlayerItem> playerItemWithURL(const NSURL& url);
    ~AVPlayerItem();
    /// A new item over the same asset (loopers play copies of a template).
    std::shared_ptr<AVPlayerItem> copy() const;

    const AVAssetRef& asset() const { return asset_; }
    CMTime duration() const;
    AVPlayerItemStatus status() const;
    NSErrorPtr error() const;
    /// The player's time while this item is its current item, else the item's own.
    CMTime currentTime() const;
    /// Seeks the item (through its player when it has one); completion on the main queue.
    void seekToTime(CMTime time, std::function<void(bool)> completion = nullptr);
    /// The picture shown at the item time, the video composition applied (nullptr without video).
    CVPixelBufferRef copyPixelBufferAtTime(CMTime time);
    /// The same, following newer times while it decodes: `newest` is asked after each frame
    /// decoded (an invalid time changes nothing), and a newer time replaces the one asked for,
    /// which is dropped; `shown` tells the item time the picture is for. A picture for an item
    /// without a video composition is decoded straight to `width` × `height` when those are
    /// given (a view showing it smaller than the movie's own size); 0 × 0: its own size.
    /// `toleranceBefore`, asked with `newest`: when above zero, once decoding has taken a while, a
    /// picture decoded on the way that lies no more than that before the time stands in (`shown`
    /// tells its own time), and the next call decodes on from it.
    CVPixelBufferRef copyPixelBufferFollowing(CMTime time, const std::function<CMTime()>& newest, CMTime* shown,
                                              int width = 0, int height = 0,
                                              const std::function<CMTime()>& toleranceBefore = {});
    AVVideoCompositionRef videoComposition() const;
    void setVideoComposition(AVVideoCompositionRef composition);

private:
    friend class AVPlayer;
    friend class AVQueuePlayer;
    AVAssetRef asset_;
    mutable std::mutex mutex_;
    CMTime time_ = kCMTimeZero;
    std::weak_ptr<AVPlayer> player_;
    std::mutex picturesMutex_;  // decoding: apart from mutex_, so a seek never waits on a picture
    std::unique_ptr<avbridge::TrackPictureReader> pictures_;
    int picturesWidth_ = 0, picturesHeight_ = 0;  // the size pictures_ decodes to (0: their own)
    struct PictureBytes;                          // the bytes of a picture whose buffer went,
    std::shared_ptr<PictureBytes> recycled_;      // for the next one (under picturesMutex_)
    AVVideoCompositionRef composition_;
};

using AVPlayerItemRef = std::shared_ptr<AVPlayerItem>;

struct AVPlayerTimeObserver;
using AVPlayerTimeObserverRef = std::shared_ptr<AVPlayerTimeObserver>;
struct AVPlayerStatusObserver;
using AVPlayerStatusObserverRef = std::shared_ptr<AVPlayerStatusObserver>;

class AVPlayer : public std::enable_shared_from_this<AVPlayer> {
public:
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(const AVPlayerItemRef& item);
    static std::shared_ptr<AVPlayer> playerWithURL(const NSURL& url);
    virtual ~AVPlayer();

    AVPlayerItemRef currentItem() const;
    void replaceCurrentItemWithPlayerItem(const AVPlayerItemRef& item);
    AVPlayerStatus status() const;
    NSErrorPtr error() const;

    void play() { setRate(defaultRate_); }
    void pause() { setRate(0); }
    float rate() const;
    /// Non-zero starts playback at that speed (negative rates play back to the start).
    void setRate(float rate);
    float defaultRate() const { return defaultRate_; }
    void setDefaultRate(float r) { defaultRate_ = r; }
    AVPlayerTimeControlStatus timeControlStatus() const;
    bool isMuted() const;
    void setMuted(bool muted);
    float volume() const;
    void setVolume(float volume);
    AVPlayerActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(AVPlayerActionAtItemEnd action);

    CMTime currentTime() const;
    void seekToTime(CMTime time);
    /// Playback lands exactly on the time. While paused, a finite tolerance before the time lets
    /// the picture be one decoded on the way there, when the exact one takes longer than a
    /// display frame or two to decode (a scrub's moves; currentPixelBuffer's `shown` tells its
    /// time); an infinite tolerance is met exactly. The completion runs on the main queue:
    /// finished is false when a later seek (or an item change) overtook this one.
    void seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, std::function<void(bool)> completion);
    void seekToTime(CMTime time, std::function<void(bool)> completion);

    /// Calls the block on the queue every `interval` of item time while
    /// playing (at multiples of the interval), and at once when playback
    /// starts, stops or jumps. nullptr queue: the main queue.
    AVPlayerTimeObserverRef addPeriodicTimeObserverForInterval(CMTime interval, dispatch_queue_t queue,
                                                               std::function<void(CMTime)> block);
    void removeTimeObserver(const AVPlayerTimeObserverRef& observer);

    /// Watching "status" (key-value observation on the platform): the block
    /// hears the current status on the main queue, then every change.
    AVPlayerStatusObserverRef addStatusObserver(std::function<void(AVPlayerStatus)> block);
    void removeStatusObserver(const AVPlayerStatusObserverRef& observer);

    /// The picture of the current item at the current time, for a view to draw. While paused,
    /// seeks made as it decodes move it on to the newest time (the one it started for is then
    /// dropped): `shown` tells the item time the picture is for.
    /// `width` × `height`: the size to decode to, as copyPixelBufferFollowing() has it.
    CVPixelBufferRef currentPixelBuffer(CMTime* shown = nullptr, int width = 0, int height = 0);

protected:
    AVPlayer();
    /// The items in play order; AVPlayer holds at most one.
    std::vector<AVPlayerItemRef> items_;
    mutable std::recursive_mutex mutex_;
    AVPlayerActionAtItemEnd actionAtItemEnd_ = AVPlayerActionAtItemEndPause;
    float rate_ = 0;
    void itemsChanged(bool keepPlaying);
    void advanceLocked();

private:
    friend class AVPlayerItem;
    double itemSecondsLocked() const;
    CMTime currentTimeLocked() const;
    void restartLocked(bool notifyObservers);
    void scheduleObserverLocked(const AVPlayerTimeObserverRef& o);
    void scheduleEndLocked();
    void reachedEnd(uint64_t generation);
    void updateSoundLocked();

    float defaultRate_ = 1.0f;
    bool muted_ = false;
    float volume_ = 1.0f;
    CMTime anchorTime_ = kCMTimeZero;       // item time at anchorClock_
    CMTime toleranceBefore_ = kCMTimeZero;  // the last seek's, while paused there
    double anchorClock_ = 0;
    uint64_t generation_ = 0;  // bumped by every jump, rate or item change
    uint64_t seekId_ = 0;
    std::vector<AVPlayerTimeObserverRef> observers_;
    std::vector<AVPlayerStatusObserverRef> statusObservers_;
    AVPlayerStatus lastStatus_ = AVPlayerStatusUnknown;
    struct Sound;
    std::unique_ptr<Sound> sound_;
};

using AVPlayerRef = std::shared_ptr<AVPlayer>;

class AVQueuePlayer : public AVPlayer {
public:
    static std::shared_ptr<AVQueuePlayer> queuePlayerWithItems(const std::vector<AVPlayerItemRef>& items);
    std::vector<AVPlayerItemRef> items() const;
    void advanceToNextItem();
    bool canInsertItem(const AVPlayerItemRef& item, const AVPlayerItemRef& afterItem) const;
    /// afterItem nullptr appends.
    void insertItem(const AVPlayerItemRef& item, const AVPlayerItemRef& afterItem);
    void removeItem(const AVPlayerItemRef& item);
    void removeAllItems();

protected:
    AVQueuePlayer();
};

enum AVPlayerLooperStatus : long {
    AVPlayerLooperStatusUnknown = 0,
    AVPlayerLooperStatusReady = 1,
    AVPlayerLooperStatusFailed = 2,
    AVPlayerLooperStatusCancelled = 3,
};

/// Loops a template item on a queue player by keeping copies of it queued.
class AVPlayerLooper {
public:
    static std::shared_ptr<AVPlayerLooper> playerLooperWithPlayer(const std::shared_ptr<AVQueuePlayer>& player,
                                                                  const AVPlayerItemRef& templateItem);
    ~AVPlayerLooper();
    AVPlayerLooperStatus status() const { return status_; }
    NSErrorPtr error() const { return error_; }
    /// Completed loops so far.
    long loopCount() const { return loops_->load(); }
    /// Stops adding copies; the queued ones still play.
    void disableLooping();

private:
    std::weak_ptr<AVQueuePlayer> player_;
    AVPlayerItemRef template_;
    AVPlayerLooperStatus status_ = AVPlayerLooperStatusUnknown;
    NSErrorPtr error_;
    // Shared with the end-of-item observer, which may run on another thread.
    struct Shared {
        std::mutex mutex;
        std::vector<const void*> items;  // the copies this looper queued
        std::atomic<long> loops{0};
        std::atomic<bool> enabled{true};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<std::atomic<long>> loops_ = std::shared_ptr<std::atomic<long>>(shared_, &shared_->loops);
    NSNotificationToken token_;
};
