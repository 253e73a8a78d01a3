#pragma once
// The timeline control of a video editor: a rounded strip of thumbnails
// with a thin marker the user drags to pick a time. It loads the thumbnails
// of its video in the background, places the marker from a time or a
// fraction, reports marker changes, drag ends and thumbnail loads to its
// delegate, and can drive a player with exact seeks, one at a time (the
// newest request is sought when the seek in flight lands).
//
// Built in code under the nib names "MQScrubber" and "MQTrimScrubber"
// (MQScrubber::make / MQTrimScrubber::make stand for the nib's decoding).

#include <CoreMedia/CMTime.h>
#include <UIKit/UIFeedbackGenerator.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIView.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AVAsset;
class AVAssetImageGenerator;
class AVPlayer;
class AVVideoComposition;
class NSLayoutConstraint;
class UIColor;
class UIImage;
class UIStackView;
class MQScrubber;
class MQScrubberHandle;

/// Shared constants of the scrubbers.
namespace MQScrubberConstants {
inline constexpr CGFloat scrubberCornerRadius = 5.0;
inline constexpr CGFloat scrubberHandleWidth = 20.0;
/// Track inset on each side, strip height and points of track per thumbnail.
inline constexpr CGFloat trackInset = 40.0;
inline constexpr CGFloat stripHeight = 50.0;
inline constexpr CGFloat thumbnailSpacing = 50.0;
/// White.
std::shared_ptr<UIColor> scrubberMarkerColor();
/// The host's colour "Pembrook Yellow"; system yellow when it has none.
std::shared_ptr<UIColor> scrubberTrimColor();
}  // namespace MQScrubberConstants

/// What both scrubbers report. The last four are optional (empty by default).
class MQScrubberDelegate {
public:
    virtual ~MQScrubberDelegate() = default;
    virtual void scrubberWillInterruptPlayback(MQScrubber* scrubber) = 0;
    virtual void scrubberMarkerDidChange(MQScrubber* scrubber, double fractionalPosition, CMTime time) = 0;
    virtual void scrubberMarkerDidEndScrubbing(MQScrubber* scrubber, double fractionalPosition, CMTime time) = 0;
    virtual void scrubberTimeStartDidChange(MQScrubber* scrubber, double fractionalPosition, CMTime time) = 0;
    virtual void scrubberTimeEndDidChange(MQScrubber* scrubber, double fractionalPosition, CMTime time) = 0;
    virtual bool scrubberThumbnailsShouldLoad(MQScrubber* scrubber) = 0;
    virtual void scrubberThumbnailsDidLoad(MQScrubber* scrubber) = 0;
    virtual void scrubberSplitDidFinishAnimating(MQScrubber* scrubber) = 0;

    virtual void scrubberDidUpdateMarkerPosition(MQScrubber*, MQScrubberHandle*) {}
    virtual void scrubberDidUpdateLeftHandlePosition(MQScrubber*, MQScrubberHandle*) {}
    virtual void scrubberDidUpdateRightHandlePosition(MQScrubber*, MQScrubberHandle*) {}
    virtual void scrubberDidStopScrollingMarker(MQScrubber*) {}
};

/// The thumbnails of one load, keyed by the value of the requested time.
class MQScrubberThumbnailSet {
public:
    long imageCount = 0;
    std::map<int64_t, std::shared_ptr<UIImage>> images;
    /// Requests answered so far (pictures and failures).
    long answered = 0;
};

/// The rounded strip holding a row of thumbnails.
class MQScrubberSegment : public UIView {
public:
    MQScrubberSegment();
    std::shared_ptr<NSLayoutConstraint> width;
    std::shared_ptr<NSLayoutConstraint> left;
    std::shared_ptr<UIStackView> thumbnailView;
};

/// The marker view, also the base of the trim handles.
class MQScrubberHandle : public UIView {
public:
    MQScrubberHandle();
    CGFloat positionFraction = 0;
    std::shared_ptr<NSLayoutConstraint> positionX;
    CGFloat positionDragStartPointX = 0;
    CGFloat positionDragLastPointX = 0;
    bool didMoveBeyond(CGFloat tolerance) const;
};

class MQScrubber : public UIView {
public:
    /// A scrubber with its tracking gesture, segment and marker set up.
    static std::shared_ptr<MQScrubber> make(CGRect frame = CGRectZero);
    explicit MQScrubber(CGRect frame = CGRectZero);
    ~MQScrubber() override;

    std::shared_ptr<MQScrubberHandle> marker;
    std::vector<std::shared_ptr<MQScrubberSegment>> segmentViews;
    std::shared_ptr<MQScrubberThumbnailSet> thumbnailSet;
    CMTime startTime = kCMTimeZero;
    CMTime endTime = kCMTimeZero;
    UIGestureRecognizerState dragState = UIGestureRecognizerStatePossible;
    std::shared_ptr<AVVideoComposition> videoComposition;

    std::shared_ptr<MQScrubberDelegate> scrubberViewDelegate() const { return delegate_.lock(); }
    void setScrubberViewDelegate(std::weak_ptr<MQScrubberDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<AVAsset>& videoAsset() const { return videoAsset_; }
    /// The range becomes the whole asset, the marker goes to the start and the thumbnails reload.
    virtual void setVideoAsset(std::shared_ptr<AVAsset> asset);

    void layoutSubviews() override;
    virtual void layoutDidChange();
    virtual void finishLoadingThumbnails();
    /// The track width: the view's width less the insets.
    virtual CGFloat width() const;
    virtual void setMarkerPosition(CMTime time, bool animated, bool informDelegate);
    virtual void setMarkerPosition(CGFloat fraction, bool animated, bool informDelegate);
    virtual void hapticFeedback(UIImpactFeedbackStyle style);
    virtual void reset();
    /// Exact seek of the player, one in flight.
    virtual void seek(CMTime time, const std::shared_ptr<AVPlayer>& player);
    virtual CMTime getCMTime(CGFloat fractionalPosition) const;
    virtual void clearThumbnails();
    virtual void reloadThumbnails();
    virtual void touchedScrubber(UIGestureRecognizer* recognizer);
    virtual bool dragInProgress() const;
    virtual void didMoveMarker(UIGestureRecognizer* recognizer);

    /// How many thumbnails a track of `trackWidth` points holds, and the times
    /// they show over start … end (the first at the start, the last at the end).
    static long thumbnailCount(CGFloat trackWidth);
    static std::vector<CMTime> thumbnailTimes(long count, CMTime start, CMTime end);

    /// The time of the seek in flight and the newest time asked for.
    CMTime seekChaseTime() const { return scrubberChaseTime_; }
    bool isSeekInProgress() const { return scrubberSeekInProgress_; }

protected:
    /// The decoding initialiser's set-up (gesture, segment, marker).
    void initFromNib();
    virtual void setupViews();
    void setupSegment(const std::shared_ptr<MQScrubberSegment>& segment);
    void setupMarker();
    std::shared_ptr<MQScrubber> sharedScrubber() { return std::static_pointer_cast<MQScrubber>(shared_from_this()); }

    std::shared_ptr<AVAsset> videoAsset_;

private:
    void thumbnailArrived(const std::shared_ptr<MQScrubberThumbnailSet>& set, int64_t key,
                          std::shared_ptr<UIImage> image);
    void seekPlayer(CMTime time, const std::shared_ptr<AVPlayer>& player);

    std::weak_ptr<MQScrubberDelegate> delegate_;
    CGRect lastBounds_ = CGRectZero;
    std::shared_ptr<AVAssetImageGenerator> assetGenerator_;
    CMTime scrubberCurrentTime_ = kCMTimeZero;
    CMTime scrubberChaseTime_ = kCMTimeZero;
    bool scrubberSeekInProgress_ = false;
    std::shared_ptr<UILongPressGestureRecognizer> tracking_;
};
