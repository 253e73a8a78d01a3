/*
 * Shows one image, or a timed sequence of them, as the contents of the view's layer. Setters store
 * their value and call updateContents, which asks displayedImage for the image that currently
 * wins, tints it if it is a template, turns it upright and passes pixels, scale and stretch area
 * to the layer. Animation runs through scheduleFrame, which picks a frame from the clock and sets
 * a timer for the next one until the repeats run out or stopAnimating is called.
 */
#include <UIKit/UIImageView.h>
#include <UIKit/UIImage.h>

#include "KitEngine.h"

#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

namespace {

// True for the quarter-turn orientations, where the shown width is the stored height and the
// reverse.
bool turned(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
           o == UIImageOrientationRightMirrored;
}

/// The image's pixels as it is shown: its CGImage when its orientation is up, otherwise a copy drawn upright.
CGImageRef uprightPixels(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    const CGImageRef& stored = image->CGImage();
    if (!stored || image->imageOrientation() == UIImageOrientationUp) return stored;
    // The context takes the shown size in pixels: a stored 4000 by 3000 image tagged right needs
    // 3000 by 4000.
    const bool swap = turned(image->imageOrientation());
    const size_t w = swap ? CGImageGetHeight(stored) : CGImageGetWidth(stored);
    const size_t h = swap ? CGImageGetWidth(stored) : CGImageGetHeight(stored);
    auto context =
        CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    // Falls back to the stored pixels, so a failed context shows the image unturned instead of
    // leaving the layer empty.
    if (!context) return stored;
    // The image draws itself upright into a y-down space, as in an image context.
    CGContextTranslateCTM(context, 0, CGFloat(h));
    // Together with the translation this maps y = 0 to the top edge at h and y = h to the bottom
    // at 0.
    CGContextScaleCTM(context, 1, -1);
    image->drawInContext(context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)));
    CGImageRef upright = CGBitmapContextCreateImage(context);
    return upright ? upright : stored;
}

const std::string& gravityFor(UIViewContentMode m) {
    switch (m) {
    case UIViewContentModeScaleAspectFit: return kCAGravityResizeAspect;
    case UIViewContentModeScaleAspectFill: return kCAGravityResizeAspectFill;
    case UIViewContentModeCenter: return kCAGravityCenter;
    case UIViewContentModeTop: return kCAGravityTop;
    case UIViewContentModeBottom: return kCAGravityBottom;
    case UIViewContentModeLeft: return kCAGravityLeft;
    case UIViewContentModeRight: return kCAGravityRight;
    case UIViewContentModeTopLeft: return kCAGravityTopLeft;
    case UIViewContentModeTopRight: return kCAGravityTopRight;
    case UIViewContentModeBottomLeft: return kCAGravityBottomLeft;
    case UIViewContentModeBottomRight: return kCAGravityBottomRight;
    // Scale to fill and the modes without a gravity of their own, such as redraw, stretch the
    // contents to the bounds.
    default: return kCAGravityResize;
    }
}
}  // namespace

UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

// The base is initialized from image->size() before the body moves the pointer into setImage, so
// the size is read while the pointer is still valid. A null image gives an empty frame.
UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIView(image ? CGRect{{0, 0}, image->size()} : CGRectZero) {
    setUserInteractionEnabled(false);
    setImage(std::move(image));
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    image_ = std::move(image);
    updateContents();
    invalidateIntrinsicContentSize();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
    highlightedImage_ = std::move(image);
    updateContents();
}

void UIImageView::setHighlighted(bool h) {
    highlighted_ = h;
    updateContents();
}

void UIImageView::setContentMode(UIViewContentMode mode) {
    UIView::setContentMode(mode);
    layer()->setContentsGravity(gravityFor(mode));
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
    // An animation frame wins over the highlighted image, which wins over the plain one. The
    // highlighted flag has no effect without a highlighted image.
    auto img = animating_ && frameImage_ ? frameImage_ : highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (img && preferredSymbolConfiguration_)
        img = img->imageByApplyingSymbolConfiguration(preferredSymbolConfiguration_);
    return img;
}

void UIImageView::setPreferredSymbolConfiguration(UIImageSymbolConfigurationRef configuration) {
    preferredSymbolConfiguration_ = std::move(configuration);
    updateContents();
    invalidateIntrinsicContentSize();
}

void UIImageView::didMoveToSuperview() {
    UIView::didMoveToSuperview();
    // The inherited tint may differ under the new superview.
    if (auto img = displayedImage(); img && img->rendersAsTemplate()) updateContents();
}

// Safe to call repeatedly, as it derives the layer's state afresh from the members. Scale and caps
// come from the untinted image.
void UIImageView::updateContents() {
    auto img = displayedImage();
    layer()->setContentsGravity(gravityFor(contentMode()));
    auto shown = img && img->rendersAsTemplate() ? img->imageWithTintColor(tintColor()) : img;
    // The layer gets the pixels as the image is shown: a photo's orientation tag turns them upright.
    layer()->setContents(shown ? uprightPixels(shown) : nullptr);
    // The unit rectangle makes the whole image stretch, which is right for an image without caps.
    CGRect center{{0, 0}, {1, 1}};
    if (img) {
        layer()->setContentsScale(img->scale());
        // Resizable images stretch between their cap insets.
        UIEdgeInsets caps = img->capInsets();
        CGSize s = img->size();
        // Caps are turned into fractions of the image size, and the size check avoids a division
        // by zero. A 40 by 20 image with caps of 10 left and right and 5 top and bottom gives
        // {0.25, 0.25, 0.5, 0.5}. Caps wider than the image give a stretch area of zero, not a
        // negative one.
        if (caps != UIEdgeInsetsZero && s.width > 0 && s.height > 0)
            center = CGRectMake(caps.left / s.width, caps.top / s.height,
                                std::max(0.0, s.width - caps.left - caps.right) / s.width,
                                std::max(0.0, s.height - caps.top - caps.bottom) / s.height);
    }
    layer()->setContentsCenter(center);
}

CGSize UIImageView::intrinsicContentSize() const {
    auto img = displayedImage();
    return img ? img->size() : CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
}

CGSize UIImageView::sizeThatFits(CGSize) const {
    auto img = displayedImage();
    return img ? img->size() : CGSizeZero;
}

void UIImageView::startAnimating() {
    if (animationImages_.empty()) return;
    animating_ = true;
    animationStart_ = ProcessClock::mediaTime();
    scheduleFrame();
}

// Resets frameImage_ before updating, so the plain or highlighted image comes back.
void UIImageView::stopAnimating() {
    animating_ = false;
    if (timer_) kit::Engine::shared().cancelTimer(timer_);
    timer_ = 0;
    frameImage_.reset();
    updateContents();
}

// The frame is computed from the time since the start, not counted up, so a late timer skips
// frames and the sequence does not drift. Four images over 2 s last 0.5 s each: at 1.2 s the frame
// is 2 and the next timer is due at 1.5 s. With a repeat count of 3 it stops at frame 12, after 6
// s.
void UIImageView::scheduleFrame() {
    if (!animating_ || animationImages_.empty()) return;
    // Without a duration each image lasts a thirtieth of a second.
    double total = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
    double per = total / double(animationImages_.size());
    double elapsed = ProcessClock::mediaTime() - animationStart_;
    long frame = long(std::floor(elapsed / per));
    if (repeatCount_ > 0 && frame >= long(animationImages_.size()) * repeatCount_) {
        stopAnimating();
        return;
    }
    frameImage_ = animationImages_[size_t(frame) % animationImages_.size()];
    updateContents();
    std::weak_ptr<UIView> weak = sharedView();
    timer_ = kit::Engine::shared().scheduleTimer(animationStart_ + double(frame + 1) * per, [weak] {
        if (auto v = std::static_pointer_cast<UIImageView>(weak.lock())) {
            // The timer has fired, so its id is dropped first; otherwise stopAnimating would
            // cancel a finished timer.
            v->timer_ = 0;
            v->scheduleFrame();
        }
    });
}
