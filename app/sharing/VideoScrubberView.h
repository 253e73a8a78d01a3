#pragma once
// VideoScrubberView: the clip control of the sharing screen's trim drawer — a
// strip of styled thumbnails with, over it, a transparent overlay holding a
// start trimmer, an end trimmer and a playhead. It converts between frame
// indices and horizontal places, reports the frame under the playhead while
// the user drags or while it plays the clip by itself, and answers the trimmed
// range. Sizes are in points, frames count from 0. Main thread only.

#include <UIKit/UICollectionView.h>
#include <UIKit/UIControl.h>

#include <cstdint>
#include <memory>

class CALayer;
class NSTimer;
class UIImage;
class UIImageView;
class VideoScrubberView;
class ScrubberTransparentView;

class VideoScrubberViewDatasource {
public:
    virtual ~VideoScrubberViewDatasource() = default;
    virtual std::shared_ptr<UIImage> thumbnailForVideoScrubberView(VideoScrubberView* scrubber,
                                                                   uint64_t frameIndex) = 0;
    virtual uint64_t numberOfFramesForVideoScrubberView(VideoScrubberView* scrubber) = 0;
    virtual uint64_t frameRateForVideoScrubberView(VideoScrubberView* scrubber) = 0;
    virtual double durationOfVideoForVideoScrubberView(VideoScrubberView* scrubber) = 0;
    /// Declared for the screen; the scrubber does not ask it.
    virtual std::shared_ptr<UIImage> imageForVideoScrubberView(VideoScrubberView* scrubber, uint64_t frameIndex) = 0;
};

class VideoScrubberViewDelegate {
public:
    virtual ~VideoScrubberViewDelegate() = default;
    virtual void videoScrubberViewStartTrimmerChanged(VideoScrubberView* scrubber, uint64_t frameIndex) = 0;
    virtual void videoScrubberViewEndTrimmerChanged(VideoScrubberView* scrubber, uint64_t frameIndex) = 0;
    virtual void videoScrubberViewWillChangedToFrameIndex(VideoScrubberView* scrubber, uint64_t frameIndex) = 0;
    /// true when autoplay stops or a touch begins, false when autoplay starts.
    virtual void videoScrubberViewAutoPlayStopped(VideoScrubberView* scrubber, bool stopped) = 0;
    /// 0.1 s after a touch ended.
    virtual void videoScrubberViewDidEndInteraction(VideoScrubberView* scrubber) = 0;
};

class ScrubberTransparentViewDelegate {
public:
    virtual ~ScrubberTransparentViewDelegate() = default;
    virtual uint64_t numberOfFramesForVideoScrubberView(ScrubberTransparentView* view) = 0;
    virtual uint64_t frameRateForVideoScrubberView(ScrubberTransparentView* view) = 0;
    virtual double pointsPerIndex() = 0;
    virtual double positionForFrameIndex(uint64_t index) = 0;
    virtual double scrubberHorizontalPadding() = 0;
    virtual void videoScrubberViewStartTrimmerChangedToPosition(ScrubberTransparentView* view, double position) = 0;
    virtual void videoScrubberViewEndTrimmerChangedToPosition(ScrubberTransparentView* view, double position) = 0;
    virtual void videoScrubberViewWillChangedToPosition(ScrubberTransparentView* view, double position) = 0;
    virtual void videoScrubberViewAutoPlayStopped(ScrubberTransparentView* view, bool stopped) = 0;
    virtual void videoScrubberViewDidEndInteraction(ScrubberTransparentView* view, double position) = 0;
};

/// The overlay: draws the handles with layers and tracks the touches.
class ScrubberTransparentView : public UIControl {
public:
    enum Moving : uint64_t {
        MovingNothing = 0,
        MovingAutoplay = 1,
        MovingPlayhead = 2,
        MovingStart = 3,
        MovingEnd = 4
    };
    static constexpr double kTrimmerWidth = 20, kPlayheadWidth = 6;

    explicit ScrubberTransparentView(CGRect frame);
    std::shared_ptr<ScrubberTransparentViewDelegate> touchDelegate() const { return touchDelegate_.lock(); }
    void setTouchDelegate(std::weak_ptr<ScrubberTransparentViewDelegate> d) { touchDelegate_ = std::move(d); }
    double position() const { return position_; }
    void setPosition(double p) { position_ = p; }
    uint64_t currentlyMoving() const { return currentlyMoving_; }
    void setCurrentlyMoving(uint64_t m) { currentlyMoving_ = m; }

    /// Places the shades, edges and playhead for `position` (see the class comment of the scrubber).
    void updateLayerFramesToInitialPosition(bool initial);
    void layoutSubviews() override;
    bool pointInside(CGPoint point, UIEvent* event) const override;
    bool beginTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;

    const std::shared_ptr<CALayer>& startScrubLayer() const { return startScrubLayer_; }
    const std::shared_ptr<CALayer>& endScrubLayer() const { return endScrubLayer_; }
    const std::shared_ptr<CALayer>& scrubberView() const { return scrubberView_; }
    const std::shared_ptr<CALayer>& leftTrimmedLayer() const { return leftTrimmedLayer_; }
    const std::shared_ptr<CALayer>& rightTrimmedLayer() const { return rightTrimmedLayer_; }
    const std::shared_ptr<CALayer>& topEdgeLayer() const { return topEdgeLayer_; }

private:
    double padding() const;
    void layoutHandles();
    std::weak_ptr<ScrubberTransparentViewDelegate> touchDelegate_;
    double position_ = -1;
    uint64_t currentlyMoving_ = 0;
    double lastDx_ = 0;
    CGSize lastSize_{};
    std::shared_ptr<CALayer> scrubberView_, startScrubLayer_, endScrubLayer_, leftTrimmedLayer_, rightTrimmedLayer_,
        topEdgeLayer_, bottomEdgeLayer_, middleDraggingLayer_;
    std::shared_ptr<UIImage> normalScrubberLayerImage_, scrubberLeftActive_, scrubberRightActive_;
};

/// One thumbnail of the strip.
class VideoScrubberCollectionViewCell : public UICollectionViewCell {
public:
    explicit VideoScrubberCollectionViewCell(CGRect frame);
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

private:
    std::shared_ptr<UIImageView> imageView_;
};

class VideoScrubberView : public UIControl,
                          public ScrubberTransparentViewDelegate,
                          public UICollectionViewDataSource,
                          public UICollectionViewDelegate {
public:
    static std::shared_ptr<VideoScrubberView> make(CGRect frame);
    explicit VideoScrubberView(CGRect frame);
    ~VideoScrubberView() override;

    std::shared_ptr<VideoScrubberViewDatasource> dataSource() const { return dataSource_.lock(); }
    /// Stores the data source and asks for a new layout.
    void setDataSource(std::weak_ptr<VideoScrubberViewDatasource> d);
    std::shared_ptr<VideoScrubberViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VideoScrubberViewDelegate> d) { delegate_ = std::move(d); }

    uint64_t frameIndex() const { return frameIndex_; }
    /// Moves the playhead to the frame (to the range's start past its end) and reports it.
    void setFrameIndex(uint64_t index);
    /// The first and last frame of the trimmed range (at most N - 1).
    uint64_t startFrameIndex();
    uint64_t endFrameIndex();
    bool autoPlay() const { return autoPlay_; }
    void setAutoPlay(bool on);
    void stopAutoPlay() { setAutoPlay(false); }
    void redrawCurrentFrame();
    /// Recomputes the strip's geometry / reloads its thumbnails.
    void reload();
    void updateThumbnails();

    // Geometry (D duration, N frames, W width).
    double scrubberHorizontalPadding() override;
    double pointsPerIndex() override;
    double positionForFrameIndex(uint64_t index) override;
    /// The frame at a place; may be N (one past the last frame).
    uint64_t frameIndexForPosition(double x);
    uint64_t numberOfThumbnails();
    bool stripScrolls();

    const std::shared_ptr<ScrubberTransparentView>& transparentView() const { return transparentView_; }
    const std::shared_ptr<UICollectionView>& collectionViewThumbnails() const { return collectionViewThumbnails_; }

    void layoutSubviews() override;
    void didMoveToWindow() override;

    // ScrubberTransparentViewDelegate
    uint64_t numberOfFramesForVideoScrubberView(ScrubberTransparentView* view) override;
    uint64_t frameRateForVideoScrubberView(ScrubberTransparentView* view) override;
    void videoScrubberViewStartTrimmerChangedToPosition(ScrubberTransparentView* view, double position) override;
    void videoScrubberViewEndTrimmerChangedToPosition(ScrubberTransparentView* view, double position) override;
    void videoScrubberViewWillChangedToPosition(ScrubberTransparentView* view, double position) override;
    void videoScrubberViewAutoPlayStopped(ScrubberTransparentView* view, bool stopped) override;
    void videoScrubberViewDidEndInteraction(ScrubberTransparentView* view, double position) override;

    // The strip.
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void scrollViewDidScroll(UIScrollView* scrollView) override;

private:
    void build();
    uint64_t frameCount();
    double duration();
    std::weak_ptr<VideoScrubberViewDatasource> dataSource_;
    std::weak_ptr<VideoScrubberViewDelegate> delegate_;
    uint64_t frameIndex_ = 0;
    bool autoPlay_ = false;
    CGSize lastSize_{};
    std::shared_ptr<UICollectionView> collectionViewThumbnails_;
    std::shared_ptr<ScrubberTransparentView> transparentView_;
    std::shared_ptr<NSTimer> timer_;
    bool built_ = false;
};
using VideoScrubberViewRef = std::shared_ptr<VideoScrubberView>;
