/*
 * Ties a strip of thumbnails and a draggable marker to a time range of a video. The marker's place
 * is kept as a fraction of the track from 0 to 1, so drags, times and layout all meet in
 * setMarkerPosition, which moves a constraint and can tell the delegate. A new video or new bounds
 * starts a thumbnail load; its pictures return through the main queue and appear together once the
 * last request is answered. Player seeks follow a separate path, with one in flight and the newest
 * time waiting.
 */
#include "MQScrubber.h"

#include "MQVideoHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVPlayer.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIStackView.h>

#include <algorithm>
#include <cmath>

using namespace MQScrubberConstants;

std::shared_ptr<UIColor> MQScrubberConstants::scrubberMarkerColor() {
    static const auto color = UIColor::whiteColor();
    return color;
}

std::shared_ptr<UIColor> MQScrubberConstants::scrubberTrimColor() {
    // The lookup runs once, and its result serves every later call.
    static const auto color = [] {
        auto named = UIColor::colorNamed("Pembrook Yellow", NSBundle::mainBundle());
        return named ? named : UIColor::systemYellowColor();
    }();
    return color;
}

namespace {

// Returns the constraint so that callers can keep it and change its constant later.
NSLayoutConstraintRef activate(NSLayoutConstraintRef c) {
    c->setActive(true);
    return c;
}

// NaN needs its own test because it fails every comparison. It arises from 0 / 0, for example when
// a time equal to the start is placed in an empty range, and becomes 0.
CGFloat clampUnit(CGFloat f) {
    if (std::isnan(f) || f < 0) return 0;
    return f > 1 ? 1 : f;
}

}  // namespace

// ---- Companion views -------------------------------------------------------

MQScrubberSegment::MQScrubberSegment() : UIView(CGRectZero), thumbnailView(std::make_shared<UIStackView>()) {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setClipsToBounds(true);
    thumbnailView->setTranslatesAutoresizingMaskIntoConstraints(false);
    thumbnailView->setAxis(UILayoutConstraintAxisHorizontal);
    thumbnailView->setSpacing(0);
    thumbnailView->setDistribution(UIStackViewDistributionFillEqually);
}

MQScrubberHandle::MQScrubberHandle() : UIView(CGRectZero) { setTranslatesAutoresizingMaskIntoConstraints(false); }

bool MQScrubberHandle::didMoveBeyond(CGFloat tolerance) const {
    return tolerance < std::fabs(positionDragStartPointX - positionDragLastPointX);
}

// ---- Creation and layout ---------------------------------------------------

std::shared_ptr<MQScrubber> MQScrubber::make(CGRect frame) {
    auto s = std::make_shared<MQScrubber>(frame);
    // Runs after construction because the constraints need a shared_ptr to the view, and because
    // the virtual setupViews reaches a subclass's version only once the object is complete.
    s->initFromNib();
    return s;
}

MQScrubber::MQScrubber(CGRect frame)
    : UIView(frame),
      marker(std::make_shared<MQScrubberHandle>()),
      segmentViews{std::make_shared<MQScrubberSegment>()},
      thumbnailSet(std::make_shared<MQScrubberThumbnailSet>()) {}

// Stops picture requests that are still pending; their callbacks hold the scrubber only weakly.
MQScrubber::~MQScrubber() {
    if (assetGenerator_) assetGenerator_->cancelAllCGImageGeneration();
}

void MQScrubber::initFromNib() {
    tracking_ = std::make_shared<UILongPressGestureRecognizer>();
    // With no minimum duration the press begins on touch down, so a plain tap moves the marker as
    // well as a drag.
    tracking_->setMinimumPressDuration(0);
    tracking_->setAllowableMovement(1e9);
    tracking_->addTarget(this, [this](UIGestureRecognizer* r) { didMoveMarker(r); });
    addGestureRecognizer(tracking_);
    setupViews();
}

void MQScrubber::setupViews() {
    // The segment is added before the marker so that the marker is drawn on top of it.
    setupSegment(segmentViews.front());
    setupMarker();
    reset();
}

void MQScrubber::setupSegment(const std::shared_ptr<MQScrubberSegment>& segment) {
    segment->layer()->setCornerRadius(scrubberCornerRadius);
    segment->layer()->setCornerCurve(kCACornerCurveContinuous);
    segment->setBackgroundColor(UIColor::colorNamed("ScrubberSegmentBackgroundColor", NSBundle::mainBundle()));
    addSubview(segment);
    auto self = sharedView();
    activate(segment->heightAnchor()->constraintEqualToConstant(stripHeight));
    activate(segment->centerYAnchor()->constraintEqualToAnchor(centerYAnchor()));
    // Starts at zero and gets its real value in layoutDidChange, when the view's size is known.
    segment->width = activate(segment->widthAnchor()->constraintEqualToConstant(0));
    segment->left = activate(segment->leftAnchor()->constraintEqualToAnchor(leftAnchor(), trackInset));
    segment->addSubview(segment->thumbnailView);
    // The row takes its width from the scrubber, not from the segment. A narrower segment
    // therefore crops the pictures through its clipping instead of squeezing them.
    activate(NSLayoutConstraint::constraintWithItem(segment->thumbnailView, NSLayoutAttributeWidth,
                                                    NSLayoutRelationEqual, self, NSLayoutAttributeWidth, 1,
                                                    -2 * trackInset));
    activate(segment->thumbnailView->heightAnchor()->constraintEqualToAnchor(segment->heightAnchor()));
    activate(segment->thumbnailView->leftAnchor()->constraintEqualToAnchor(segment->leftAnchor()));
    activate(segment->thumbnailView->topAnchor()->constraintEqualToAnchor(segment->topAnchor()));
}

void MQScrubber::setupMarker() {
    marker->setBackgroundColor(scrubberMarkerColor());
    marker->layer()->setCornerRadius(2.5);
    addSubview(marker);
    activate(marker->widthAnchor()->constraintEqualToConstant(5));
    activate(marker->centerYAnchor()->constraintEqualToAnchor(centerYAnchor()));
    activate(marker->heightAnchor()->constraintEqualToConstant(stripHeight));
    marker->positionX = activate(marker->centerXAnchor()->constraintEqualToAnchor(centerXAnchor(), 0));
    reset();
}

void MQScrubber::layoutSubviews() {
    // Layout passes that leave the bounds alone must not reach layoutDidChange, which would throw
    // away the thumbnails and load them again. The base call comes last so that it works with the
    // updated constants.
    if (!CGRectEqualToRect(bounds(), lastBounds_)) {
        lastBounds_ = bounds();
        layoutDidChange();
    }
    UIView::layoutSubviews();
}

void MQScrubber::layoutDidChange() {
    reloadThumbnails();
    if (!segmentViews.empty() && segmentViews.front()->width)
        segmentViews.front()->width->setConstant(frame().size.width - 2 * trackInset);
    // The constraint's constant is in points, so the same fraction has to be applied again for the
    // new width. The delegate is not told because the time has not changed.
    setMarkerPosition(marker->positionFraction, false, false);
}

CGFloat MQScrubber::width() const { return frame().size.width - 2 * trackInset; }

// ---- Marker ----------------------------------------------------------------

void MQScrubber::setMarkerPosition(CMTime time, bool animated, bool informDelegate) {
    const double from = CMTimeGetSeconds(startTime), to = CMTimeGetSeconds(endTime);
    // In a range from 10 to 20 seconds, 15 gives 0.5. An empty range divides by zero, and the
    // clamp in the other overload turns the result into 0 or 1.
    setMarkerPosition(CGFloat((CMTimeGetSeconds(time) - from) / (to - from)), animated, informDelegate);
}

// The constraint is measured from the view's centre, hence the 0.5: in a view 400 points wide the
// track is 320, and a fraction of 0.25 puts the marker 80 points left of the centre.
void MQScrubber::setMarkerPosition(CGFloat fraction, bool animated, bool informDelegate) {
    marker->positionFraction = clampUnit(fraction);
    if (marker->positionX)
        marker->positionX->setConstant((frame().size.width - 2 * trackInset) * (marker->positionFraction - 0.5));
    // Changing the constant moves nothing until layout runs; forcing layout inside the animation
    // block is what animates the move. Otherwise the next layout pass applies it.
    if (animated) {
        std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(weak_from_this().lock());
        UIView::animateWithDuration(0.01, 0, UIViewAnimationOptionCurveEaseOut, [weak] {
            if (auto v = weak.lock()) v->layoutIfNeeded();
        });
    }
    if (informDelegate) {
        const CMTime time = getCMTime(marker->positionFraction);
        if (auto d = scrubberViewDelegate()) d->scrubberMarkerDidChange(this, marker->positionFraction, time);
    }
}

// For a range of 0 to 6000 at timescale 600, a fraction of 0.5 gives 3000, which is 5 seconds. The
// start's value is added unconverted, so a start other than zero must use the timescale of the
// span.
CMTime MQScrubber::getCMTime(CGFloat fractionalPosition) const {
    const CMTime span = endTime - startTime;
    int64_t value = startTime.value + int64_t(double(span.value) * fractionalPosition);
    // The far end maps to one tick before the end time, 5999 in that example, so the result stays
    // inside the range.
    if (fractionalPosition == 1) value -= 1;
    return CMTimeMake(value, span.timescale);
}

// The delegate is told to interrupt playback before the marker jumps, and then receives the start
// position as a marker change. The time range is kept.
void MQScrubber::reset() {
    if (auto d = scrubberViewDelegate()) d->scrubberWillInterruptPlayback(this);
    setMarkerPosition(CGFloat(0), false, true);
    setNeedsLayout();
}

void MQScrubber::setVideoAsset(std::shared_ptr<AVAsset> asset) {
    videoAsset_ = std::move(asset);
    // A null asset leaves the range, the marker and the loaded thumbnails as they are.
    if (!videoAsset_) return;
    // The range must be set before reset, which reports a time worked out from it, and before the
    // reload, which spreads its requests over it.
    startTime = kCMTimeZero;
    endTime = videoAsset_->duration();
    reset();
    reloadThumbnails();
}

void MQScrubber::hapticFeedback(UIImpactFeedbackStyle style) {
    UIImpactFeedbackGenerator generator(style);
    generator.impactOccurred();
}

// ---- Thumbnails ------------------------------------------------------------

long MQScrubber::thumbnailCount(CGFloat trackWidth) {
    // A track of no width holds none; a narrow one still shows one picture.
    if (!(trackWidth > 0)) return 0;
    // Rounded up, so a 320 point track gets ceil(6.4) = 7 pictures, which the stack view then
    // narrows to about 45.7 points each.
    return long(std::ceil(trackWidth / thumbnailSpacing));
}

// The times are evenly spaced with both ends included: five over 0 to 10 seconds are 0, 2.5, 5,
// 7.5 and 10. A count of one is handled apart because the step divides by count - 1.
std::vector<CMTime> MQScrubber::thumbnailTimes(long count, CMTime start, CMTime end) {
    std::vector<CMTime> times;
    if (count <= 0) return times;
    const CMTime span = end - start;
    const double from = CMTimeGetSeconds(start), seconds = CMTimeGetSeconds(span);
    for (long i = 0; i < count; ++i) {
        // One thumbnail shows the start.
        const double at = count == 1 ? from : from + seconds / double(count - 1) * double(i);
        // Cut down to a whole tick of the span's timescale. This value later becomes the picture's
        // key in the set.
        times.push_back(CMTimeMake(int64_t(at * span.timescale), span.timescale));
    }
    return times;
}

void MQScrubber::clearThumbnails() {
    // A new set instead of an emptied one: callbacks of an earlier load still hold the old set,
    // and so cannot add to the new strip.
    thumbnailSet = std::make_shared<MQScrubberThumbnailSet>();
    for (auto& segment : segmentViews)
        for (auto view : std::vector<std::shared_ptr<UIView>>(segment->thumbnailView->arrangedSubviews())) {
            // Taking a view out of the arrangement leaves it a subview, so it must also be removed
            // from its superview. The loop walks a copy of the list because this changes the
            // original.
            segment->thumbnailView->removeArrangedSubview(view);
            view->removeFromSuperview();
        }
}

void MQScrubber::reloadThumbnails() {
    auto delegate = scrubberViewDelegate();
    // A delegate that refuses keeps the present strip; nothing is cleared or cancelled.
    if (delegate && !delegate->scrubberThumbnailsShouldLoad(this)) return;
    clearThumbnails();
    if (assetGenerator_) assetGenerator_->cancelAllCGImageGeneration();
    const long count = thumbnailCount(width());
    thumbnailSet->imageCount = count;
    if (count == 0 || !videoAsset_) return;
    const auto times = thumbnailTimes(count, startTime, endTime);
    if (delegate) {
        // Sent for each load that gets this far, so the delegate hears the range again after a
        // change of bounds too.
        delegate->scrubberTimeStartDidChange(this, 0, startTime);
        delegate->scrubberTimeEndDidChange(this, 1, endTime);
    }
    assetGenerator_ = AVAssetImageGenerator::assetImageGeneratorWithAsset(videoAsset_);
    if (!assetGenerator_) return;
    assetGenerator_->setVideoComposition(videoComposition);
    assetGenerator_->setAppliesPreferredTrackTransform(true);
    const double pixels = UIScreen::mainScreen()->scale() * stripHeight;
    // The generator reduces each picture to the strip's height as it makes it
    // (the shorter side to `pixels`), so no full-size picture is handed over.
    if (auto size = MQVideoHelper::getResolution(videoAsset_); size && size->width > 0 && size->height > 0) {
        const double shorter = std::min(size->width, size->height);
        if (shorter > pixels) {
            // At a screen scale of 3 the strip is 150 pixels high, so a 1920 by 1080 video is
            // limited to about 267 by 150. Videos already at or below that height get no limit.
            const double s = pixels / shorter;
            assetGenerator_->setMaximumSize(CGSizeMake(std::ceil(size->width * s), std::ceil(size->height * s)));
        }
    }
    // Captured by the callback, so that each picture is counted in the load that asked for it.
    auto set = thumbnailSet;
    std::weak_ptr<MQScrubber> weak = std::static_pointer_cast<MQScrubber>(weak_from_this().lock());
    assetGenerator_->generateCGImagesAsynchronouslyForTimes(
        times, [weak, set, pixels](CMTime requested, CGImageRef image, CMTime, AVAssetImageGeneratorResult result,
                                   NSErrorPtr) {
            // Cancelled requests need no count: reloadThumbnails replaces the set before it
            // cancels, so theirs is no longer the current one.
            if (result == AVAssetImageGeneratorCancelled) return;
            std::shared_ptr<UIImage> thumbnail;
            if (image && result == AVAssetImageGeneratorSucceeded) {
                // Reduced to the strip's height in device pixels on the generator's thread.
                auto ci = CIImage::imageWithCGImage(image);
                const CGRect extent = ci->extent();
                const double shorter = std::min(extent.size.width, extent.size.height);
                // Rounding can leave the picture a fraction of a pixel off; within one pixel it is
                // used as it is, without a second scaling.
                if (std::fabs(shorter - pixels) < 1) {
                    thumbnail = UIImage::imageWithCGImage(image);
                } else if (shorter > 0) {
                    const double scale = pixels / shorter;
                    auto scaled = ci->imageByApplyingTransform(CGAffineTransformMakeScale(scale, scale));
                    if (auto cg = CIContext::context()->createCGImage(scaled, scaled->extent()))
                        thumbnail = UIImage::imageWithCGImage(cg);
                }
            }
            // The set is only touched on the main thread, and only while the scrubber lives.
            dispatch_async(dispatch_get_main_queue(), [weak, set, key = requested.value, thumbnail] {
                if (auto self = weak.lock()) self->thumbnailArrived(set, key, thumbnail);
            });
        });
}

void MQScrubber::thumbnailArrived(const std::shared_ptr<MQScrubberThumbnailSet>& set, int64_t key,
                                  std::shared_ptr<UIImage> image) {
    // Failures count too: with seven requests and one failure, the seventh answer completes the
    // strip with six pictures. Answers to a replaced set are still counted there, but fail the
    // comparison with thumbnailSet.
    ++set->answered;
    if (image) set->images[key] = std::move(image);
    // A picture that could not be made leaves its place to its neighbours
    // rather than holding back the whole strip.
    if (set == thumbnailSet && set->answered == set->imageCount) finishLoadingThumbnails();
}

void MQScrubber::finishLoadingThumbnails() {
    // Returns early only while answers are outstanding and pictures are lacking, so a load with
    // failures still passes once everything is answered.
    if (thumbnailSet->answered < thumbnailSet->imageCount &&
        long(thumbnailSet->images.size()) != thumbnailSet->imageCount)
        return;
    for (auto& segment : segmentViews) {
        // The map is ordered by time value, so the pictures stand from left to right in time order
        // even if they arrived in another. Each segment gets its own image views, as a view can
        // have only one superview.
        for (auto& [key, image] : thumbnailSet->images) {
            auto view = std::make_shared<UIImageView>(image);
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            view->setClipsToBounds(true);
            view->setContentMode(UIViewContentModeScaleAspectFill);
            segment->thumbnailView->addArrangedSubview(view);
        }
        segment->setNeedsDisplay();
    }
    if (auto d = scrubberViewDelegate()) d->scrubberThumbnailsDidLoad(this);
}

// ---- Seeking ---------------------------------------------------------------

void MQScrubber::seek(CMTime time, const std::shared_ptr<AVPlayer>& player) {
    if (!player) return;
    // Stored before the check below, so a request made during a seek replaces the one waiting.
    scrubberCurrentTime_ = time;
    // While a seek is in flight the newest time waits; it is sought when that seek lands.
    if (scrubberSeekInProgress_) return;
    seekPlayer(time, player);
}

// If 1, 2 and 3 seconds are asked for in quick succession, 1 is sought at once and 2 is
// overwritten by 3. When the first seek lands, 3 differs from the chase time and is sought next; 2
// is skipped.
void MQScrubber::seekPlayer(CMTime time, const std::shared_ptr<AVPlayer>& player) {
    scrubberChaseTime_ = time;
    scrubberSeekInProgress_ = true;
    std::weak_ptr<MQScrubber> weak = std::static_pointer_cast<MQScrubber>(weak_from_this().lock());
    std::weak_ptr<AVPlayer> weakPlayer = player;
    // Zero tolerance on both sides asks for the exact time rather than a nearby frame that is
    // quicker to reach.
    player->seekToTime(time, kCMTimeZero, kCMTimeZero, [weak, weakPlayer](bool) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared even when the player is gone, or later seeks would wait for ever.
        self->scrubberSeekInProgress_ = false;
        auto p = weakPlayer.lock();
        if (p && self->scrubberCurrentTime_ != self->scrubberChaseTime_)
            self->seekPlayer(self->scrubberCurrentTime_, p);
    });
}

// ---- Dragging --------------------------------------------------------------

void MQScrubber::touchedScrubber(UIGestureRecognizer* recognizer) {
    auto delegate = scrubberViewDelegate();
    if (delegate) delegate->scrubberWillInterruptPlayback(this);
    dragState = recognizer->state();
    const CGFloat x = recognizer->locationInView(this).x;
    // In a view 400 points wide, a touch at x = 120 gives (120 - 40) / 320 = 0.25. Touches in the
    // side insets clamp to the nearest end.
    setMarkerPosition(clampUnit((x - trackInset) / (frame().size.width - 2 * trackInset)), true, true);
    // Read again because the callbacks just made may have changed or released the delegate.
    delegate = scrubberViewDelegate();
    // A cancelled touch ends the drag just as a lifted finger does, so the delegate gets its
    // closing calls either way.
    if (dragState == UIGestureRecognizerStateEnded || dragState == UIGestureRecognizerStateCancelled) {
        const CMTime time = getCMTime(marker->positionFraction);
        if (delegate) {
            delegate->scrubberMarkerDidEndScrubbing(this, marker->positionFraction, time);
            delegate->scrubberDidStopScrollingMarker(this);
        }
    } else if (dragState == UIGestureRecognizerStateBegan || dragState == UIGestureRecognizerStateChanged) {
        marker->positionDragStartPointX = x;
        if (delegate) delegate->scrubberDidUpdateMarkerPosition(this, marker.get());
    }
}

bool MQScrubber::dragInProgress() const {
    return dragState == UIGestureRecognizerStateBegan || dragState == UIGestureRecognizerStateChanged;
}

void MQScrubber::didMoveMarker(UIGestureRecognizer* recognizer) { touchedScrubber(recognizer); }
