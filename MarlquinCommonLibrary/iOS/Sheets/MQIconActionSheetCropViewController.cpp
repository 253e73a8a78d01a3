/*
 * Lets the user zoom and move a picture behind a square window, choose the colour around it, and
 * renders the visible square at a requested pixel size. The scroll view works with three scales,
 * whole picture, filled square and twice that, and snaps to them after a pinch or double tap. It
 * reports through cropDelegate to the screen, which dims its buttons to match. cropImage reads the
 * live zoom, offset and background colour from the views, so what is on screen is the only record
 * of the user's choice and the view must be loaded first.
 */
#include "MQIconActionSheetCropViewController.h"

#include "MarlquinPixelMap.h"

#include <CoreGraphics/CGPath.h>
#include <Foundation/NSLog.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UISwitch.h>

#include <cmath>

// ---- the zooming view ----

MQIconActionSheetCropScrollView::MQIconActionSheetCropScrollView(CGRect frame) : UIScrollView(frame) {}

// The view is its own scroll delegate and needs a shared pointer to itself for that, which a
// constructor cannot supply, so instances should come from here. The tap handler holds a weak
// pointer, because the view owns the recognizer and a strong one would form a cycle.
std::shared_ptr<MQIconActionSheetCropScrollView> MQIconActionSheetCropScrollView::make(CGRect frame) {
    auto view = std::make_shared<MQIconActionSheetCropScrollView>(frame);
    view->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(view));
    std::weak_ptr<MQIconActionSheetCropScrollView> weak = view;
    auto doubleTap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer*) {
        if (auto v = weak.lock()) v->handleDoubleTap();
    });
    doubleTap->setNumberOfTapsRequired(2);
    view->addGestureRecognizer(doubleTap);
    return view;
}

MQIconActionSheetCropScrollView::~MQIconActionSheetCropScrollView() {
    if (preview) preview->removeFromSuperview();
}

void MQIconActionSheetCropScrollView::setImage(const std::shared_ptr<UIImage>& image) {
    if (preview) preview->removeFromSuperview();
    previewSource = image;
    // Resets the zoom left from the previous picture before the new one is measured and laid out.
    setMinimumZoomScale(1);
    setMaximumZoomScale(1);
    setZoomScale(1);
    if (!image) return;
    preview = std::make_shared<UIImageView>(image);
    CGSize size = image->size();
    preview->setFrame(CGRectMake(0, 0, size.width, size.height));
    addSubview(preview);
    CGSize view = bounds().size;
    // The smaller ratio shows the whole picture, the larger fills the view. A 600 x 300 picture in
    // a 300 x 300 view gives 0.5 and 1, hence minimum 0.5, medium 1 and maximum 2. The picture's
    // sides must not be zero, as they are divisors.
    double wr = view.width / size.width, hr = view.height / size.height;
    // Raised before the minimum is set, because a small picture can need a minimum above the 1 set
    // earlier.
    setMaximumZoomScale(2 * std::max(wr, hr));
    mediumZoomScale = std::max(wr, hr);
    setMinimumZoomScale(std::min(wr, hr));
    setContentSize(size);
    setZoomScale(maximumZoomScale());
    double z = maximumZoomScale();
    // The picture opens at the largest scale, centred. In the 600 x 300 example the offset is
    // (1200 - 300) / 2 = 450 across and (600 - 300) / 2 = 150 down.
    setContentOffset(CGPointMake(std::max((size.width * z - view.width) / 2, 0.0),
                                 std::max((size.height * z - view.height) / 2, 0.0)));
}

UIView* MQIconActionSheetCropScrollView::viewForZoomingInScrollView(UIScrollView*) { return preview.get(); }

// Switches between filled and whole, split halfway between the two scales. With 0.5 and 1 the
// limit is 0.75: at 0.6 the picture goes to 1, at 2 it goes back to 0.5.
void MQIconActionSheetCropScrollView::handleDoubleTap() {
    double mid = minimumZoomScale() + (mediumZoomScale - minimumZoomScale()) / 2;
    snapTo(zoomScale() < mid ? mediumZoomScale : minimumZoomScale());
}

void MQIconActionSheetCropScrollView::snapTo(double scale) { snapToClosestZoom(scale); }

// Picks the target by two midpoints. For scales 0.5, 1 and 2 these are 0.75 and 1.5, so 0.7 goes
// to 0.5, 1.2 to 1 and 1.6 to 2. For a square picture the minimum and medium are equal.
void MQIconActionSheetCropScrollView::snapToClosestZoom(double t) {
    double lo = minimumZoomScale() + (mediumZoomScale - minimumZoomScale()) / 2;
    double hi = mediumZoomScale + (maximumZoomScale() - mediumZoomScale) / 2;
    double target = t < lo ? minimumZoomScale() : t < hi ? mediumZoomScale : maximumZoomScale();
    CGSize image = previewSource ? previewSource->size() : CGSizeZero;
    CGSize view = bounds().size;
    double min = minimumZoomScale();
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(
        0.15,
        [this, t, lo, image, view, min, target] {
            if (t < lo) {
                // The insets centre the whole picture in the square. At 0.5 the 600 x 300 picture
                // is 300 x 150, which gives 75 above and below and 0 at the sides; the offset set
                // after the zoom is then (0, -75).
                double tb = std::max((view.height - image.height * min) / 2, 0.0);
                double lr = std::max((view.width - image.width * min) / 2, 0.0);
                setContentInset(UIEdgeInsetsMake(tb, lr, tb, lr));
            }
            setZoomScale(target);
            if (t < lo) setContentOffset(CGPointMake(-contentInset().left, -contentInset().top));
        },
        [weak, t](bool) {
            // The completion runs after the animation, when the view may be gone, hence the weak
            // pointer.
            auto self = std::static_pointer_cast<MQIconActionSheetCropScrollView>(weak.lock());
            if (!self) return;
            auto d = self->cropDelegate.lock();
            double z = self->zoomScale();
            // Once the picture fills the square the insets would only let it be dragged away from
            // the edges, so they are cleared. A square picture always lands in this branch, as its
            // minimum equals its medium scale.
            if (z >= self->mediumZoomScale) {
                self->setContentInset(UIEdgeInsetsZero);
                if (d) d->didZoomIn();
            } else if (z == self->minimumZoomScale()) {
                if (d) d->didZoomOut();
            }
            if (d) d->didEndZooming();
            CGSize content = self->contentSize();
            NSLog("%s(%d): %i x %i scale %f normalized to -> %f", "MQIconActionSheetCropViewController.cpp", __LINE__,
                  int(content.width), int(content.height), t, z);
        });
}

// Above the medium scale the user's zoom is kept as it is; at or below it the picture snaps. The
// delegate hears didEndZooming at once and, after a snap, again from its completion, so it must
// bear repeated calls.
void MQIconActionSheetCropScrollView::scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat scale) {
    if (scale <= mediumZoomScale)
        snapToClosestZoom(scale);
    else
        setContentInset(UIEdgeInsetsZero);
    if (auto d = cropDelegate.lock()) d->didEndZooming();
}

// ---- the screen ----

MQIconActionSheetCropViewController::MQIconActionSheetCropViewController() {
    defaultBackgroundColor_ = UIColor::colorWithRed(1, 1, 1, 1);
    CGFloat r = 0, g = 0, b = 0, a = 0;
    defaultBackgroundColor_->getRed(&r, &g, &b, &a);
    NSLog("%s(%d): BACKCOLOR INIT RGB = %f %f %f", "MQIconActionSheetCropViewController.cpp", __LINE__, r, g, b);
}

// The screen's layout: the crop area (a square as wide as the screen less
// margins) over the background view, its dashed outline on top, the zoom and
// colour buttons under it.
void MQIconActionSheetCropViewController::loadView() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, screen.size.width, screen.size.width + 80));
    root->setBackgroundColor(UIColor::clearColor());
    setView(root);
    double side = screen.size.width - 40;
    CGRect area = CGRectMake(20, 10, side, side);
    backgroundColorView = std::make_shared<UIView>(area);
    root->addSubview(backgroundColorView);
    cropView = MQIconActionSheetCropScrollView::make(area);
    cropView->setClipsToBounds(true);
    root->addSubview(cropView);
    cropViewFrame = std::make_shared<UIView>(area);
    // The outline lies above the crop view, so it has to let touches through to the scrolling
    // underneath.
    cropViewFrame->setUserInteractionEnabled(false);
    root->addSubview(cropViewFrame);
    auto button = [&](const std::string& title, CGRect frame, std::function<void()> act) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->setFrame(frame);
        b->addTarget(
            this, [act](UIControl*) { act(); }, UIControlEventTouchUpInside);
        root->addSubview(b);
        return b;
    };
    // Four buttons and three gaps of 10 share the width of the crop area: with a side of 335 each
    // button is (335 - 30) / 4 = 76.25 wide.
    double y = CGRectGetMaxY(area) + 12, w = (side - 30) / 4;
    zoomInButton = button("Whole", CGRectMake(20, y, w, 36), [this] { zoomIn(); });
    zoomOutButton = button("Fill", CGRectMake(20 + (w + 10), y, w, 36), [this] { zoomOut(); });
    backgroundBlackButton = button("Black", CGRectMake(20 + 2 * (w + 10), y, w, 36), [this] { pickBlack(); });
    backgroundWhiteButton = button("White", CGRectMake(20 + 3 * (w + 10), y, w, 36), [this] { pickWhite(); });
    doCopyTextSwitch = std::make_shared<UISwitch>(CGRectMake(20, y + 44, 51, 31));
    doCopyTextSwitch->setHidden(true);
    root->addSubview(doCopyTextSwitch);
    doCopyToClipboardMessage = std::make_shared<UILabel>(CGRectMake(80, y + 44, side - 60, 31));
    doCopyToClipboardMessage->setHidden(true);
    root->addSubview(doCopyToClipboardMessage);
}

void MQIconActionSheetCropViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A colour or picture set before loading was only stored, so both are applied to the views
    // here.
    setDefaultBackgroundColor(defaultBackgroundColor_);
    if (imageToEdit_) {
        cropView->cropDelegate = std::dynamic_pointer_cast<MQIconActionSheetCropScrollViewDelegate>(sharedController());
        cropView->setImage(imageToEdit_);
    }
    // The crop area's outline: a dashed line one device pixel inside the frame.
    double px = 1.0 / UIScreen::mainScreen()->scale();
    auto outline = CAShapeLayer::layer();
    CGRect b = cropViewFrame->bounds();
    outline->setPath(CGPathCreateWithRect(CGRectInset(b, px, px), nullptr));
    outline->setStrokeColor(UIColor::colorWithWhite(0, 0.25)->CGColor());
    // A shape layer fills its path with black by default, which would cover the picture.
    outline->setFillColor(nullptr);
    outline->setLineWidth(1.0);
    outline->setLineDashPattern({3, 3});
    outline->setFrame(b);
    // Setting the frame leaves the position at the layer's middle. Position and anchor point must
    // both become zero to keep the outline's corner at the view's corner; changing just one would
    // shift it by half its size.
    outline->setPosition(CGPointMake(0, 0));
    outline->setAnchorPoint(CGPointMake(0, 0));
    cropViewFrame->layer()->addSublayer(outline);
}

void MQIconActionSheetCropViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    bool square = cropView->imageIsSquare();
    // In a square picture the whole and filled scales are the same, and no strip of background is
    // left at the sides to colour.
    for (auto& b : {zoomInButton, zoomOutButton, backgroundBlackButton, backgroundWhiteButton}) b->setHidden(square);
}

void MQIconActionSheetCropViewController::setDefaultBackgroundColor(std::shared_ptr<UIColor> color) {
    defaultBackgroundColor_ = std::move(color);
    if (backgroundColorView) backgroundColorView->setBackgroundColor(defaultBackgroundColor_);
}

// Before loading the picture is only kept for viewDidLoad. Afterwards it is shown at once, and the
// background returns to the default colour, dropping one picked for the previous picture.
void MQIconActionSheetCropViewController::setImageToEdit(const std::shared_ptr<UIImage>& image) {
    imageToEdit_ = image;
    if (!isViewLoaded()) return;
    setDefaultBackgroundColor(defaultBackgroundColor_);
    cropView->cropDelegate = std::dynamic_pointer_cast<MQIconActionSheetCropScrollViewDelegate>(sharedController());
    cropView->setImage(image);
}

// The names run crosswise: the button titled Whole calls zoomIn, which makes the crop view zoom
// out. The dimmed button marks the opposite choice, as didEndZooming also does.
void MQIconActionSheetCropViewController::zoomIn() {
    cropView->zoomOut();
    auto in = zoomInButton, out = zoomOutButton;
    UIView::animateWithDuration(0.35, [in, out] {
        out->setAlpha(0.5);
        in->setAlpha(1.0);
    });
}

void MQIconActionSheetCropViewController::zoomOut() {
    cropView->zoomMedium();
    auto in = zoomInButton, out = zoomOutButton;
    UIView::animateWithDuration(0.35, [in, out] {
        out->setAlpha(1.0);
        in->setAlpha(0.5);
    });
}

// The colour lies behind the picture, so the whole picture is brought into view first to uncover
// it.
void MQIconActionSheetCropViewController::pickBlack() {
    zoomIn();
    imageColorPicked(UIColor::colorWithRed(0, 0, 0, 1));
}

void MQIconActionSheetCropViewController::pickWhite() {
    zoomIn();
    imageColorPicked(UIColor::colorWithRed(1, 1, 1, 1));
}

// Null means the default colour. The picked colour is stored only in backgroundColorView, where
// cropImage reads it, and defaultBackgroundColor_ is left alone.
void MQIconActionSheetCropViewController::imageColorPicked(std::shared_ptr<UIColor> color) {
    if (!color) {
        color = defaultBackgroundColor_;
        CGFloat r = 0, g = 0, b = 0, a = 0;
        color->getRed(&r, &g, &b, &a);
        NSLog("%s(%d): RGB = %f %f %f", "MQIconActionSheetCropViewController.cpp", __LINE__, r, g, b);
    }
    auto view = backgroundColorView;
    UIView::animateWithDuration(
        0.25, 0, UIViewAnimationOptionCurveEaseInOut | UIViewAnimationOptionBeginFromCurrentState,
        [view, color] { view->setBackgroundColor(color); }, nullptr);
}

// Exact comparison works for snapped zooms, since the target is taken from these same two scales.
// At a free zoom neither matches and both buttons are fully opaque.
void MQIconActionSheetCropViewController::didEndZooming() {
    auto in = zoomInButton, out = zoomOutButton;
    bool atMin = cropView->zoomScale() == cropView->minimumZoomScale();
    bool atMedium = cropView->zoomScale() == cropView->mediumZoomScale;
    UIView::animateWithDuration(0.35, [out, atMin] { out->setAlpha(atMin ? 0.5 : 1.0); });
    UIView::animateWithDuration(0.35, [in, atMedium] { in->setAlpha(atMedium ? 0.5 : 1.0); });
}

void MQIconActionSheetCropViewController::cancelCrop() { dismissViewControllerAnimated(true); }

// The preview's frame already includes the zoom, and z cancels out in the formula, so the result
// is the displayed size in whole points: 600 x 300 at zoom 0.5 gives 300 x 150.
CGSize MQIconActionSheetCropViewController::zoomedPreviewSize() const {
    if (!cropView->preview) return CGSizeZero;
    double z = cropView->zoomScale();
    CGSize f = cropView->preview->frame().size;
    return CGSizeMake(std::round((1 / z) * (f.width * z)), std::round((1 / z) * (f.height * z)));
}

// Gives the size of the complete picture at the output's scale, where the crop square is N wide. A
// 600 x 300 picture shown at zoom 1 in a 300 square, with N 150, gives g = 600 / 300 * 150 / 600 =
// 0.5 and so 300 x 150.
CGSize MQIconActionSheetCropViewController::getSizeOfImageBeforeCrop(const std::shared_ptr<UIImage>& image,
                                                                     long N) const {
    if (!image) return CGSizeZero;
    CGSize p = zoomedPreviewSize(), s = image->size();
    double C = cropView->frame().size.width;
    double g = std::max(p.width, p.height) / C * double(N) / std::max(s.width, s.height);
    return CGSizeMake(std::trunc(g * s.width), std::trunc(g * s.height));
}

std::shared_ptr<UIImage> MQIconActionSheetCropViewController::cropImage(const std::shared_ptr<UIImage>& image,
                                                                        long N) const {
    if (!image || N <= 0) return nullptr;
    auto map = MarlquinPixelMap::initWithSize(CGSizeMake(double(N), double(N)));
    if (!map) return nullptr;
    CGFloat r = 0, g = 0, b = 0, a = 0;
    auto background = backgroundColorView->backgroundColor();
    // Without a background colour the components stay 0, which gives black.
    if (background) background->getRed(&r, &g, &b, &a);
    NSLog("%s(%d): RGB = %f %f %f", "MQIconActionSheetCropViewController.cpp", __LINE__, r, g, b);
    map->clearWithColor(MQFastColor(255, uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255)));
    CGSize p = zoomedPreviewSize(), s = image->size();
    double C = cropView->frame().size.width;
    double f = std::min(p.width, p.height) / C * double(N) / std::min(s.width, s.height);
    // The extra pixel makes up for the truncation, which could otherwise leave a thin line of
    // background at an edge.
    double W = std::trunc(f * s.width) + 1, H = std::trunc(f * s.height) + 1;
    double k = double(N) / C;
    CGPoint o = cropView->contentOffset();
    auto ctx = map->cgctx();
    CGContextSaveGState(ctx);
    // k turns screen points into output pixels. Core Graphics counts y upwards, so N - H lines up
    // the top edges and a positive scroll offset lifts the picture. With N 150, a 300 square and
    // the 600 x 300 picture shown whole, H is 76 and o.y is -75, so the shift is 150 - 76 - 37.5 =
    // 36.5, leaving bands of background above and below.
    CGContextTranslateCTM(ctx, -o.x * k, double(N) - H + o.y * k);
    CGContextDrawImage(ctx, CGRectMake(0, 0, W, H), image->CGImage());
    CGContextRestoreGState(ctx);
    return map->copyUIImage();
}
