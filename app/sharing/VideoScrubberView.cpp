/*
 * Draws a video strip of thumbnails with two trimmers and a playhead over it, and turns drags into
 * frame indices. The overlay tracks the touch and keeps a raw drag position, its layout pass
 * clamps the layers, and it reports positions to the scrubber as its touch delegate. The scrubber
 * converts positions to frames using clip duration, padding and the strip's scroll offset, then
 * tells its own delegate. Auto-play runs the other way: a timer advances the frame index, which is
 * converted back into a playhead position. Views must come from make(), since building needs a
 * shared pointer to the view.
 */
#include "VideoScrubberView.h"

#include "MQLineoGlobals.h"

#include <Dispatch/Dispatch.h>
#include <Dispatch/NSTimer.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIDevice.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kStripHeight = 60;

CGColorRef colour(double r, double g, double b, double a = 1) { return UIColor::colorWithRed(r, g, b, a)->CGColor(); }

/// The layer's centre x and its edges, in the overlay's coordinates.
double centreX(const std::shared_ptr<CALayer>& l) { return l->frame().origin.x + l->frame().size.width / 2; }
double leftEdge(const std::shared_ptr<CALayer>& l) { return l->frame().origin.x; }
double rightEdge(const std::shared_ptr<CALayer>& l) { return l->frame().origin.x + l->frame().size.width; }
// Moves the layer sideways and keeps its size, so layoutHandles must have given it a width first.
void setCentreX(const std::shared_ptr<CALayer>& l, double x) {
    CGRect f = l->frame();
    f.origin.x = x - f.size.width / 2;
    l->setFrame(f);
}

void showImage(const std::shared_ptr<CALayer>& layer, const std::shared_ptr<UIImage>& image) {
    layer->setContents(image ? image->CGImage() : nullptr);
}

}  // namespace

// ---------------------------------------------------------------- overlay

ScrubberTransparentView::ScrubberTransparentView(CGRect frame) : UIControl(frame) {
    setBackgroundColor(UIColor::clearColor());
    layer()->setCornerRadius(3);
    // The z order puts the shades at -1 under the edges and handles at 0. Among layers of equal z
    // the later one lies on top, so the start trimmer covers the end trimmer where they meet.
    auto make = [this](double z) {
        auto l = CALayer::layer();
        l->setZPosition(z);
        layer()->addSublayer(l);
        return l;
    };
    const CGColorRef edge = colour(41 / 255.0, 43 / 255.0, 47 / 255.0);
    topEdgeLayer_ = make(0);
    topEdgeLayer_->setBackgroundColor(edge);
    bottomEdgeLayer_ = make(0);
    bottomEdgeLayer_->setBackgroundColor(edge);
    // Has no picture of its own. It follows the playhead, and its centre is the position from
    // which a playhead drag starts.
    middleDraggingLayer_ = make(-1);
    scrubberView_ = make(0);
    scrubberView_->setContentsGravity("center");
    // At the scale of the picture the bundle gave for this screen.
    auto playhead = UIImage::imageNamed("Scrubber Middle Normal");
    scrubberView_->setContentsScale(playhead ? playhead->scale() : UIScreen::mainScreen()->scale());
    showImage(scrubberView_, playhead);
    const CGColorRef shade = colour(248 / 255.0, 248 / 255.0, 248 / 255.0, 0.6);
    leftTrimmedLayer_ = make(-1);
    leftTrimmedLayer_->setBackgroundColor(shade);
    rightTrimmedLayer_ = make(-1);
    rightTrimmedLayer_->setBackgroundColor(shade);
    endScrubLayer_ = make(0);
    showImage(endScrubLayer_, UIImage::imageNamed("Scrubber Right Normal"));
    startScrubLayer_ = make(0);
    showImage(startScrubLayer_, UIImage::imageNamed("Scrubber Left Normal"));
    scrubberLeftActive_ = UIImage::imageNamed("Scrubber Left Active");
    scrubberRightActive_ = UIImage::imageNamed("Scrubber Right Active");
}

// Without a delegate this falls back to 25, the value the scrubber gives for clips that are not
// over-long.
double ScrubberTransparentView::padding() const {
    auto d = touchDelegate();
    return d ? d->scrubberHorizontalPadding() : 25;
}

// Puts both trimmers back at the ends, which discards any trim. The playhead layers only get their
// size here and stand at x 0 until updateLayerFramesToInitialPosition places them. Actions are
// disabled so that the layers jump instead of animating.
void ScrubberTransparentView::layoutHandles() {
    const CGSize s = bounds().size;
    const double p = padding();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    scrubberView_->setFrame(CGRectMake(0, 0, kPlayheadWidth, s.height));
    middleDraggingLayer_->setFrame(CGRectMake(0, 0, kPlayheadWidth, s.height));
    startScrubLayer_->setFrame(CGRectMake(p, 0, kTrimmerWidth, s.height));
    endScrubLayer_->setFrame(CGRectMake(s.width - kTrimmerWidth - p, 0, kTrimmerWidth, s.height));
    CATransaction::commit();
}

void ScrubberTransparentView::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGSize s = bounds().size;
    // Running layoutHandles on every layout pass would throw away the user's trim, so it happens
    // only when the size has really changed.
    if (s.width == lastSize_.width && s.height == lastSize_.height) return;
    lastSize_ = s;
    layoutHandles();
    updateLayerFramesToInitialPosition(false);
}

// Places every layer from position_ and the kind of drag in progress. With initial set the
// trimmers first return to the ends; otherwise the one not being dragged stays where it is.
// Nothing moves without a delegate, because the padding and frame spacing come from it.
void ScrubberTransparentView::updateLayerFramesToInitialPosition(bool initial) {
    auto d = touchDelegate();
    if (!d) return;
    if (initial) layoutHandles();
    const CGSize s = bounds().size;
    const double p = d->scrubberHorizontalPadding();
    // The trimmed range never holds fewer than 0.2 s of frames.
    const double gap = d->pointsPerIndex() * std::trunc(double(d->frameRateForVideoScrubberView(this)) * 0.2);
    // Without this, implicit animations would make the layers lag behind the finger.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    double playhead;
    // The end trimmer's centre stays within the right padding, then at least the gap away from the
    // start trimmer. The gap is applied last and so wins if both cannot hold. With the start
    // trimmer's right edge at 100 and a gap of 6, the centre cannot go below 116.
    if (currentlyMoving_ == MovingEnd) {
        double endX = std::max(position_, 30.0);
        playhead = position_;
        endX = std::max(std::min(s.width - 10 - p, endX), rightEdge(startScrubLayer_) + gap + 10);
        setCentreX(endScrubLayer_, endX);
    } else if (currentlyMoving_ == MovingStart) {
        double startX = position_;
        playhead = position_;
        // Measured from where the end trimmer's frame lies: at rest the trimmer stands
        // one frame past the last one, and the range's end is the last frame.
        const uint64_t n = d->numberOfFramesForVideoScrubberView(this);
        const double endEdge =
            n ? std::min(leftEdge(endScrubLayer_), d->positionForFrameIndex(n - 1) + 3) : leftEdge(endScrubLayer_);
        // The left limit is applied first and the gap last, so here too the gap wins when the
        // range is too narrow for both.
        startX = std::min(std::max(p + 10, startX), endEdge - gap - 10);
        setCentreX(startScrubLayer_, startX);
    } else {
        // A negative position stands for no usable place and becomes that of the first frame.
        if (position_ < 0) position_ = d->positionForFrameIndex(0);
        playhead = position_;
    }
    // Read after the dragged trimmer has moved, since the shades, the playhead limits and the edge
    // lines below all follow from these two values.
    const double startLeft = leftEdge(startScrubLayer_), endLeft = leftEdge(endScrubLayer_);
    leftTrimmedLayer_->setFrame(CGRectMake(0, 0, std::max(0.0, startLeft), kStripHeight));
    rightTrimmedLayer_->setFrame(CGRectMake(endLeft, 0, std::max(0.0, s.width - endLeft), kStripHeight));
    // Keeps the playhead 2.5 points inside the trimmers. With the start's right edge at 45 and the
    // end's left edge at 351, it stays between 47.5 and 348.5. While a trimmer is dragged,
    // position_ is that trimmer's centre, so this clamp makes the playhead hug its inner side.
    playhead = std::min(std::max(playhead, rightEdge(startScrubLayer_) + 2.5), endLeft - 2.5);
    setCentreX(scrubberView_, playhead);
    setCentreX(middleDraggingLayer_, playhead);
    const double edgeLeft = startLeft + kTrimmerWidth;
    topEdgeLayer_->setFrame(CGRectMake(edgeLeft, 0, std::max(0.0, endLeft - edgeLeft), 2));
    bottomEdgeLayer_->setFrame(CGRectMake(edgeLeft, s.height - 2, std::max(0.0, endLeft - edgeLeft), 2));
    CATransaction::commit();
}

// Takes touches on the handles and in the range between the trimmers. Elsewhere the overlay
// declines, so a touch on the shaded parts can reach the thumbnail strip below and scroll it.
bool ScrubberTransparentView::pointInside(CGPoint point, UIEvent*) const {
    auto inside = [&](const std::shared_ptr<CALayer>& l) { return CGRectContainsPoint(l->frame(), point); };
    if (inside(endScrubLayer_) || inside(startScrubLayer_) || inside(scrubberView_)) return true;
    return point.x > rightEdge(startScrubLayer_) && point.x < leftEdge(endScrubLayer_) && point.y >= 0 &&
           point.y <= bounds().size.height;
}

bool ScrubberTransparentView::beginTrackingWithTouch(UITouch* touch, UIEvent*) {
    auto d = touchDelegate();
    // Must come before currentlyMoving_ is set: the scrubber answers by calling
    // setAutoPlay(false), which sets it to MovingNothing and would wipe out the choice made below.
    if (d) d->videoScrubberViewAutoPlayStopped(this, true);
    const double x = touch->locationInView(this).x;
    lastDx_ = 0;
    const double dEnd = std::abs(x - centreX(endScrubLayer_)), dStart = std::abs(x - centreX(startScrubLayer_)),
                 dPlay = std::abs(x - centreX(scrubberView_));
    enum { Start, End, Playhead } choice;
    // A touch on or beyond a trimmer takes that trimmer; in between the nearest handle wins, and
    // ties go to the playhead. With the start centred at 35, the playhead at 100 and the end at
    // 361, a touch at 60 is 25 from the start and 40 from the playhead, so it takes the start; at
    // 70 the distances are 35 and 30, and it takes the playhead.
    if (x >= leftEdge(endScrubLayer_))
        choice = End;
    else if (dEnd < dPlay && dEnd < dStart)
        choice = End;
    else if (x <= rightEdge(startScrubLayer_))
        choice = Start;
    else if (dPlay <= dStart)
        choice = Playhead;
    else if (dEnd <= dStart)
        choice = Playhead;
    else
        choice = Start;
    if (choice == Playhead) {
        currentlyMoving_ = MovingPlayhead;
        // The drag starts from the handle's centre, not from the finger, so the handle does not
        // jump on touch down.
        position_ = centreX(middleDraggingLayer_);
        return true;
    }
    const auto& trimmer = choice == Start ? startScrubLayer_ : endScrubLayer_;
    currentlyMoving_ = choice == Start ? MovingStart : MovingEnd;
    position_ = centreX(trimmer);
    // Kept so that endTrackingWithTouch can put the resting picture back.
    normalScrubberLayerImage_ = UIImage::imageNamed(choice == Start ? "Scrubber Left Normal" : "Scrubber Right Normal");
    showImage(trimmer, choice == Start ? scrubberLeftActive_ : scrubberRightActive_);
    return true;
}

bool ScrubberTransparentView::continueTrackingWithTouch(UITouch* touch, UIEvent*) {
    auto d = touchDelegate();
    const double dx = touch->locationInView(this).x - touch->previousLocationInView(this).x;
    lastDx_ = dx;
    // Adds the finger's movement without clamping to the trimmer limits, which the layout pass
    // applies to the layers alone. A clip of a single frame has nowhere to move, so its position
    // is held at 0.
    position_ = d && d->numberOfFramesForVideoScrubberView(this) == 1 ? 0 : position_ + dx;
    updateLayerFramesToInitialPosition(false);
    if (!d) return true;
    // Sends the playhead's clamped centre, so the layout pass above has to run first. The trimmer
    // reports that follow send the raw position_ instead.
    if (dx != 0) d->videoScrubberViewWillChangedToPosition(this, centreX(scrubberView_));
    if (currentlyMoving_ == MovingStart)
        d->videoScrubberViewStartTrimmerChangedToPosition(this, position_);
    else if (currentlyMoving_ == MovingEnd)
        d->videoScrubberViewEndTrimmerChangedToPosition(this, position_);
    return true;
}

void ScrubberTransparentView::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    auto d = touchDelegate();
    // A null touch counts as no movement.
    const double dx = touch ? touch->locationInView(this).x - touch->previousLocationInView(this).x : 0;
    updateLayerFramesToInitialPosition(false);
    if (dx != 0) {
        position_ += dx;
        if (d) d->videoScrubberViewWillChangedToPosition(this, position_);
    }
    // Has to run before currentlyMoving_ is cleared, as that tells which trimmer was highlighted.
    if (currentlyMoving_ == MovingStart || currentlyMoving_ == MovingEnd)
        showImage(currentlyMoving_ == MovingStart ? startScrubLayer_ : endScrubLayer_, normalScrubberLayerImage_);
    currentlyMoving_ = MovingNothing;
    std::weak_ptr<ScrubberTransparentViewDelegate> weakDelegate = touchDelegate_;
    auto self = std::static_pointer_cast<ScrubberTransparentView>(shared_from_this());
    std::weak_ptr<ScrubberTransparentView> weakSelf = self;
    // Copied now, so a new drag begun within the 0.1 s delay does not alter the reported position.
    // The block holds the view and delegate weakly, and reports nothing if either is gone by then.
    const double at = position_;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.1 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   [weakDelegate, weakSelf, at] {
                       auto delegate = weakDelegate.lock();
                       auto view = weakSelf.lock();
                       if (delegate && view) delegate->videoScrubberViewDidEndInteraction(view.get(), at);
                   });
}

// ---------------------------------------------------------------- cell

VideoScrubberCollectionViewCell::VideoScrubberCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
    imageView_ = std::make_shared<UIImageView>(contentView()->bounds());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    // Aspect fill lets a picture overflow its cell, so it is clipped to keep it off the
    // neighbouring thumbnails.
    imageView_->setClipsToBounds(true);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView()->addSubview(imageView_);
    NSLayoutConstraint::activateConstraints({
        imageView_->leadingAnchor()->constraintEqualToAnchor(contentView()->leadingAnchor()),
        imageView_->trailingAnchor()->constraintEqualToAnchor(contentView()->trailingAnchor()),
        imageView_->topAnchor()->constraintEqualToAnchor(contentView()->topAnchor()),
        imageView_->bottomAnchor()->constraintEqualToAnchor(contentView()->bottomAnchor()),
    });
}

// ---------------------------------------------------------------- scrubber

std::shared_ptr<VideoScrubberView> VideoScrubberView::make(CGRect frame) {
    // Building is a separate step because build() calls shared_from_this, which does not work
    // inside the constructor.
    auto view = std::make_shared<VideoScrubberView>(frame);
    view->build();
    return view;
}

VideoScrubberView::VideoScrubberView(CGRect frame) : UIControl(frame) {}

VideoScrubberView::~VideoScrubberView() {
    // The run loop holds a scheduled repeating timer, which would go on firing after the view is
    // gone.
    if (timer_) timer_->invalidate();
}

void VideoScrubberView::build() {
    // A second call would add the strip and overlay twice.
    if (built_) return;
    built_ = true;
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    collectionViewThumbnails_ = std::make_shared<UICollectionView>(bounds(), layout);
    collectionViewThumbnails_->setBackgroundColor(UIColor::clearColor());
    collectionViewThumbnails_->setShowsHorizontalScrollIndicator(false);
    // Together with the overlay's 100 this keeps the thumbnails beneath the handles.
    collectionViewThumbnails_->layer()->setZPosition(-100);
    collectionViewThumbnails_->setTranslatesAutoresizingMaskIntoConstraints(false);
    collectionViewThumbnails_->registerCellClass(
        "ImageCell", [] { return std::make_shared<VideoScrubberCollectionViewCell>(CGRectZero); });
    auto self = std::static_pointer_cast<VideoScrubberView>(shared_from_this());
    collectionViewThumbnails_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collectionViewThumbnails_->setCollectionDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    addSubview(collectionViewThumbnails_);

    transparentView_ = std::make_shared<ScrubberTransparentView>(bounds());
    transparentView_->layer()->setZPosition(100);
    transparentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    transparentView_->setTouchDelegate(std::static_pointer_cast<ScrubberTransparentViewDelegate>(self));
    addSubview(transparentView_);
    std::vector<NSLayoutConstraintRef> pins;
    for (const std::shared_ptr<UIView>& v : {std::static_pointer_cast<UIView>(collectionViewThumbnails_),
                                             std::static_pointer_cast<UIView>(transparentView_)}) {
        pins.push_back(v->leadingAnchor()->constraintEqualToAnchor(leadingAnchor()));
        pins.push_back(v->trailingAnchor()->constraintEqualToAnchor(trailingAnchor()));
        pins.push_back(v->topAnchor()->constraintEqualToAnchor(topAnchor()));
        pins.push_back(v->bottomAnchor()->constraintEqualToAnchor(bottomAnchor()));
    }
    NSLayoutConstraint::activateConstraints(pins);
}

void VideoScrubberView::setDataSource(std::weak_ptr<VideoScrubberViewDatasource> d) {
    dataSource_ = std::move(d);
    // Forgetting the size makes the next layout pass run in full, so cell widths, insets and
    // trimmers are worked out from the new source.
    lastSize_ = CGSizeZero;
    setNeedsLayout();
}

uint64_t VideoScrubberView::frameCount() {
    auto d = dataSource();
    return d ? d->numberOfFramesForVideoScrubberView(this) : 0;
}

double VideoScrubberView::duration() {
    auto d = dataSource();
    return d ? d->durationOfVideoForVideoScrubberView(this) : 0;
}

// Clips longer than both limits get 50 points at each side, others 25. The value is recomputed on
// each call, but the insets and trimmers take it up only in a full layout pass, so a changed
// duration needs reload().
double VideoScrubberView::scrubberHorizontalPadding() {
    return duration() > std::max(MQLineoGlobals::MaxVideoImportDuration(), MQLineoGlobals::MaxVideoDuration()) ? 50
                                                                                                               : 25;
}

// Gives the points between neighbouring frames, counting 15 frames to a second. A 10 s clip within
// the import limit, in a view 396 wide with padding 25, gives (396 - 46 - 50) / 150 = 2. Longer
// clips are capped at the import limit, so their frames keep a fixed spacing and the rest is
// reached by scrolling.
double VideoScrubberView::pointsPerIndex() {
    const double De = std::min(duration(), MQLineoGlobals::MaxVideoImportDuration());
    // Written as a negation so that a NaN duration also ends here, along with zero, before the
    // division.
    if (!(De > 0)) return 0;
    return (bounds().size.width - 46 - 2 * scrubberHorizontalPadding()) / (De * 15);
}

// At rest the offset and inset cancel out, so with 2 points per frame and padding 25, frame 30
// lies at 60 + 25 + 23 = 108. Scrolling the strip forward moves it left.
double VideoScrubberView::positionForFrameIndex(uint64_t index) {
    const CGPoint off = collectionViewThumbnails_ ? collectionViewThumbnails_->contentOffset() : CGPointZero;
    const double inset = collectionViewThumbnails_ ? collectionViewThumbnails_->contentInset().left : 0;
    return pointsPerIndex() * double(index) + scrubberHorizontalPadding() + 23 - (off.x + inset);
}

// The inverse of positionForFrameIndex, rounded to the nearest frame. With the same figures, 108
// gives 60 / 2 = 30 and 109 gives 30.5, which rounds to 31.
uint64_t VideoScrubberView::frameIndexForPosition(double x) {
    const uint64_t n = frameCount();
    // Both sides of the division are cut to whole millionths of a point. A spacing of zero ends
    // the method here instead of dividing by it.
    const double per = std::floor(pointsPerIndex() * 1e6);
    if (n == 0 || per <= 0) return 0;
    const CGPoint off = collectionViewThumbnails_ ? collectionViewThumbnails_->contentOffset() : CGPointZero;
    const double inset = collectionViewThumbnails_ ? collectionViewThumbnails_->contentInset().left : 0;
    const double r = std::round(std::floor((x - 23 - scrubberHorizontalPadding() + off.x + inset) * 1e6) / per);
    // Positions left of the first frame are negative and must not reach the unsigned conversion.
    if (!(r > 0)) return 0;
    // A place right of the last frame is the last frame, never one past it.
    return std::min<uint64_t>(uint64_t(r), n - 1);
}

// The frame 3 points inside the start trimmer. Before the view has a width this is 0 and
// endFrameIndex is the last frame, so the whole clip counts as selected.
uint64_t VideoScrubberView::startFrameIndex() {
    const uint64_t n = frameCount();
    if (bounds().size.width <= 0 || n == 0) return 0;
    return std::min<uint64_t>(frameIndexForPosition(rightEdge(transparentView_->startScrubLayer()) + 3), n - 1);
}

uint64_t VideoScrubberView::endFrameIndex() {
    const uint64_t n = frameCount();
    if (n == 0) return 0;
    if (bounds().size.width <= 0) return n - 1;
    return std::min<uint64_t>(frameIndexForPosition(leftEdge(transparentView_->endScrubLayer()) - 3), n - 1);
}

// Scales the minimum count by the duration, rounds up and never goes below that minimum. With a
// minimum of 10 and an import limit of 60 s as the larger limit, a 90 s clip gets 15 thumbnails
// and a 30 s clip keeps 10.
uint64_t VideoScrubberView::numberOfThumbnails() {
    const double D = duration();
    const uint64_t n = MQLineoGlobals::MinNumberOfThumbnails();
    const double M = D > MQLineoGlobals::MaxVideoDuration() ? MQLineoGlobals::MaxVideoImportDuration()
                                                            : MQLineoGlobals::MaxVideoDuration();
    const double c = M > 0 ? std::ceil(D * double(n) / M) : 0;
    return std::max<uint64_t>(c > 0 ? uint64_t(c) : 0, n);
}

bool VideoScrubberView::stripScrolls() { return numberOfThumbnails() > MQLineoGlobals::MinNumberOfThumbnails(); }

// Lays everything out again at once, which also returns the trimmers to the ends. To refresh just
// the pictures and keep the trim, use updateThumbnails.
void VideoScrubberView::reload() {
    lastSize_ = CGSizeZero;
    setNeedsLayout();
    layoutIfNeeded();
}

void VideoScrubberView::updateThumbnails() {
    if (collectionViewThumbnails_) collectionViewThumbnails_->reloadData();
}

void VideoScrubberView::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGSize s = bounds().size;
    if (s.width == lastSize_.width && s.height == lastSize_.height) return;
    lastSize_ = s;
    const uint64_t count = numberOfThumbnails();
    const bool scrolls = stripScrolls();
    const double p = scrubberHorizontalPadding();
    // A scrolling strip has cells 60 wide; a fixed one shares the space between its insets. At
    // width 396 with padding 25 and 10 thumbnails, that is 306 / 10 = 30.6 each.
    const double width = scrolls ? 60 : count ? (s.width - 40 - 2 * p) / double(count) : 0;
    auto layout = collectionViewThumbnails_->collectionViewLayout();
    layout->setItemSize(CGSizeMake(std::max(1.0, width), kStripHeight));
    collectionViewThumbnails_->setContentInset(UIEdgeInsetsMake(0, p + 20, 0, p + 20));
    collectionViewThumbnails_->setScrollEnabled(scrolls);
    collectionViewThumbnails_->setUserInteractionEnabled(scrolls);
    // Cancels the left inset, so the strip rests at its first thumbnail and the position formulas
    // start from a shift of zero.
    collectionViewThumbnails_->setContentOffset(CGPointMake(-(p + 20), 0));
    collectionViewThumbnails_->reloadData();
    transparentView_->setFrame(bounds());
    // Comes last because it reads the overlay's new bounds and, through positionForFrameIndex, the
    // strip's offset and inset set above.
    transparentView_->updateLayerFramesToInitialPosition(true);
}

void VideoScrubberView::didMoveToWindow() {
    // Leaving the window stops the playback timer. Coming back does not restart it; that takes
    // another setAutoPlay(true).
    if (!window() && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void VideoScrubberView::setFrameIndex(uint64_t index) {
    // Going past the end of the trimmed range wraps to its start, which makes auto-play loop. With
    // a range of 10 to 40, index 41 becomes 10.
    frameIndex_ = index > endFrameIndex() ? startFrameIndex() : index;
    transparentView_->setPosition(positionForFrameIndex(frameIndex_));
    transparentView_->updateLayerFramesToInitialPosition(false);
    if (auto d = delegate()) d->videoScrubberViewWillChangedToFrameIndex(this, frameIndex_);
}

void VideoScrubberView::redrawCurrentFrame() {
    if (frameCount() != 0) setFrameIndex(frameIndex_);
}

void VideoScrubberView::setAutoPlay(bool on) {
    autoPlay_ = on;
    // The old timer goes first, so switching on twice does not leave two timers advancing the
    // frame.
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (on) {
        transparentView_->setCurrentlyMoving(ScrubberTransparentView::MovingAutoplay);
        auto d = dataSource();
        const uint64_t rate = d ? d->frameRateForVideoScrubberView(this) : 0;
        // Without a frame rate there is no interval to compute, so no timer is made, though the
        // delegate is still told that playback is on.
        if (rate > 0) {
            // The timer's block holds the view weakly, so a running timer does not keep it alive.
            std::weak_ptr<VideoScrubberView> weak = std::static_pointer_cast<VideoScrubberView>(shared_from_this());
            timer_ = NSTimer::scheduledTimerWithTimeInterval(1.0 / double(rate), true, [weak](NSTimer&) {
                if (auto self = weak.lock()) self->setFrameIndex(self->frameIndex_ + 1);
            });
        }
        if (auto del = delegate()) del->videoScrubberViewAutoPlayStopped(this, false);
    } else {
        transparentView_->setCurrentlyMoving(ScrubberTransparentView::MovingNothing);
        if (auto del = delegate()) del->videoScrubberViewAutoPlayStopped(this, true);
    }
}

uint64_t VideoScrubberView::numberOfFramesForVideoScrubberView(ScrubberTransparentView*) { return frameCount(); }

uint64_t VideoScrubberView::frameRateForVideoScrubberView(ScrubberTransparentView*) {
    auto d = dataSource();
    return d ? d->frameRateForVideoScrubberView(this) : 0;
}

void VideoScrubberView::videoScrubberViewStartTrimmerChangedToPosition(ScrubberTransparentView*, double position) {
    // Called after the playhead report of the same drag step, so this index is the one frameIndex_
    // keeps.
    frameIndex_ = frameIndexForPosition(position + 3);
    if (auto d = delegate()) d->videoScrubberViewStartTrimmerChanged(this, frameIndex_);
}

void VideoScrubberView::videoScrubberViewEndTrimmerChangedToPosition(ScrubberTransparentView*, double position) {
    frameIndex_ = frameIndexForPosition(position - 3);
    if (auto d = delegate()) d->videoScrubberViewEndTrimmerChanged(this, frameIndex_);
}

void VideoScrubberView::videoScrubberViewWillChangedToPosition(ScrubberTransparentView*, double position) {
    frameIndex_ = frameIndexForPosition(position);
    if (auto d = delegate()) d->videoScrubberViewWillChangedToFrameIndex(this, frameIndex_);
}

void VideoScrubberView::videoScrubberViewAutoPlayStopped(ScrubberTransparentView*, bool stopped) {
    if (!stopped) return;
    // setAutoPlay(false) reports the stop itself.
    setAutoPlay(false);
}

void VideoScrubberView::videoScrubberViewDidEndInteraction(ScrubberTransparentView*, double position) {
    // Arrives 0.1 s after the touch ended and sets frameIndex_ from the position captured then.
    frameIndex_ = frameIndexForPosition(position);
    if (auto d = delegate()) d->videoScrubberViewDidEndInteraction(this);
}

long VideoScrubberView::numberOfItemsInSection(UICollectionView*, long) { return long(numberOfThumbnails()); }

UICollectionViewCellRef VideoScrubberView::cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    auto cell = std::static_pointer_cast<VideoScrubberCollectionViewCell>(
        view->dequeueReusableCellWithReuseIdentifier("ImageCell", path));
    const uint64_t count = numberOfThumbnails();
    // Spreads the thumbnails evenly by whole frames: 300 frames over 10 cells gives frames 0, 30
    // and so on up to 270. With fewer frames than cells the step is 0 and they all show the first
    // frame.
    const uint64_t step = count ? frameCount() / count : 0;
    auto d = dataSource();
    // The image is set even when null, as a reused cell would otherwise go on showing its previous
    // picture.
    cell->imageView()->setImage(d ? d->thumbnailForVideoScrubberView(this, uint64_t(path.item) * step) : nullptr);
    return cell;
}

// The playhead stands still while the frames slide under it, so the delegate hears which frame is
// there now. At 2 points per frame, scrolling 20 points moves 10 frames on.
void VideoScrubberView::scrollViewDidScroll(UIScrollView*) {
    // The strip gets its delegate in build() before the overlay exists, so a scroll callback could
    // come too early.
    if (!transparentView_ || !stripScrolls()) return;
    if (auto d = delegate())
        d->videoScrubberViewWillChangedToFrameIndex(this,
                                                    frameIndexForPosition(centreX(transparentView_->scrubberView())));
}
