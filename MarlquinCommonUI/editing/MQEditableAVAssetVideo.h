#pragma once
// The video variant of the editable asset: a looping, muted-by-default
// preview through a queue player shown in a layer of a host view, an edit
// range that cuts the clip, exact seeking with one seek in flight (the newest
// request is sought when it completes), frame steps, stills of any time, a
// video composition that can be swapped without the preview going blank, a
// poster still over the player, a scrubber whose marker follows playback,
// and export of the edited range with progress reports.

#include "MQEditableAVAsset.h"

#include <CoreMedia/CMTimeRange.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AVAssetExportSession;
class AVPlayerItem;
class AVPlayerLayer;
class AVPlayerLooper;
class AVQueuePlayer;
class AVVideoComposition;
class MQScrubber;
class NSTimer;
class UIImageView;
class UIView;
struct AVPlayerTimeObserver;
struct AVPlayerStatusObserver;
class NSNotificationObserver;

/// One frame later or earlier.
class MQVideoSeekDirection {
public:
    enum Value : long { forward = 0, backward = 1 };
    constexpr MQVideoSeekDirection(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }
    long rawValue() const { return value_; }
    static std::optional<MQVideoSeekDirection> fromRawValue(long raw);

private:
    Value value_;
};

/// Frame rates a host may offer.
class MQVideoFPS {
public:
    enum Value : long { fps12 = 12, fps15 = 15, fps18 = 18, fps24 = 24, fps30 = 30 };
    constexpr MQVideoFPS(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }
    long rawValue() const { return value_; }
    /// "24 fps".
    std::string title() const;
    static std::optional<MQVideoFPS> fromRawValue(long raw);
    static std::optional<MQVideoFPS> getTypeFromString(const std::string& value);
    static std::vector<MQVideoFPS> allCases();

private:
    Value value_;
};

/// Hold it in a std::shared_ptr: seek, loop, export and player reports reach
/// it through a weak reference and are dropped for an object held otherwise.
class MQEditableAVAssetVideo : public MQEditableAVAsset {
public:
    /// Every property at its initial value.
    MQEditableAVAssetVideo();
    /// The base's URL initialiser, then a URL asset over the same URL.
    explicit MQEditableAVAssetVideo(const NSURL& url);
    ~MQEditableAVAssetVideo() override;

    // Host-visible state.
    bool isExportInProgress = false;
    std::string exportPreset;
    bool exportMultipass = true;
    std::shared_ptr<AVQueuePlayer> avQueuePlayer;
    std::shared_ptr<UIView> avPlayerView;
    std::shared_ptr<AVPlayerItem> avPlayerItem;
    std::shared_ptr<AVPlayerLooper> avPlayerLooper;
    std::optional<CMTime> editStartTime;
    std::optional<CMTime> editEndTime;
    std::weak_ptr<UIImageView> posterFrameImageView;
    std::weak_ptr<MQScrubber> scrubber;
    std::shared_ptr<AVVideoComposition> videoComposition;
    std::optional<float> frameRate;
    std::string videoGravity;
    bool isSeekInProgress = false;
    CMTime chaseTime = kCMTimeZero;
    CMTime selectedCMTime;
    double totalDuration = 0;

    /// The current player's muted flag; true without a player.
    bool isMuted() const;
    void setIsMuted(bool muted);

    /// A new object sharing the source and the edit range (no player, layers or export).
    std::shared_ptr<MQEditableAVAssetVideo> copy() const;
    std::shared_ptr<MQEditableAVAssetVideo> mutableCopy() const { return copy(); }

    /// The end-of-item handler: rewinds and plays on (the loop).
    virtual void playerItemDidReachEnd(const void* item);
    /// The source cut to the edit range (no sample data copied); the source
    /// itself when the range is the whole clip.
    virtual std::shared_ptr<AVAsset> editedAsset();
    bool load() override;
    void reset() override;
    std::shared_ptr<UIImage> uiImage() override;

    virtual void play();
    virtual void pause();
    virtual bool isPlaying() const;
    virtual void updatePausedFrame();
    virtual void setPlayer(bool hidden);
    virtual void set(std::shared_ptr<AVVideoComposition> composition, bool reload);
    /// A fraction of the edit range as a time relative to its start.
    virtual CMTime getCMTime(float fractionalPosition) const;
    virtual CMTimeRange getCMTimeRange() const;
    /// The exact frame at the time, cached as the still; the previous still when it fails.
    virtual std::shared_ptr<UIImage> uiImage(CMTime time);
    /// Writes the edit range as a QuickTime movie. Progress (0 … 1) and the
    /// single completion arrive on the main queue.
    virtual void exportTo(const NSURL& url, std::function<void(float)> progress, std::function<void(bool)> completion);
    virtual void cancelExport();
    virtual void cleanUpExport();
    virtual void updatePlayerFrame();
    virtual void setPosterFrame(const std::shared_ptr<UIImage>& image);
    virtual void exportStarted();
    virtual void exportEnded();
    /// Exact seek with one seek in flight; a request made meanwhile is kept
    /// and the newest one is sought when the seek in flight completes.
    virtual void seekTo(CMTime time);
    /// A drag's move: the same, but the picture shown may be one decoded on the way (from the key
    /// frame before the time on), up to kScrubToleranceBefore earlier, when the exact one takes
    /// longer to decode, so that a drag shows pictures as it goes. The drag's end seeks exactly
    /// (seekTo).
    void scrubTo(CMTime time);
    /// Seconds: a movie's usual distance between key frames.
    static constexpr double kScrubToleranceBefore = 2.0;
    virtual void seekToDirection(MQVideoSeekDirection direction);
    virtual void setVideoGravity(const std::string& gravity);

    /// The layers (front shows the current player; back the previous one).
    const std::shared_ptr<AVPlayerLayer>& frontPlayerLayer() const { return avPlayerLayer_; }
    const std::shared_ptr<AVPlayerLayer>& backPlayerLayer() const { return avPlayerLayer1_; }
    const std::shared_ptr<AVQueuePlayer>& previousPlayer() const { return avQueuePlayer1_; }
    const std::shared_ptr<AVAssetExportSession>& exportSession() const { return exportSession_; }

protected:
    void updateScrubber(CMTime time);

private:
    void stopProgressTimer();
    void removePlayerObservation();
    void finishSeek(CMTime sought);
    void seek(CMTime time, bool exact);

    std::shared_ptr<AVAssetExportSession> exportSession_;
    std::weak_ptr<NSTimer> exportProgressCheckTimer_;
    std::optional<NSURL> exportURL_;
    std::shared_ptr<AVPlayerLayer> avPlayerLayer_;
    std::shared_ptr<AVPlayerLayer> avPlayerLayer1_;
    std::shared_ptr<AVQueuePlayer> avQueuePlayer1_;
    std::shared_ptr<AVPlayerTimeObserver> playerFrameChangeObserver_;
    std::shared_ptr<AVPlayerStatusObserver> statusObserver_;
    std::shared_ptr<NSNotificationObserver> endObservation_;
    /// The newest request made while a seek was in flight.
    std::optional<CMTime> pendingSeekTime_;
    bool pendingSeekExact_ = true;
    bool chaseExact_ = true;  // whether chaseTime was sought exactly
    /// Bumped by every export start, so a stale session's report is dropped.
    uint64_t exportGeneration_ = 0;
};
