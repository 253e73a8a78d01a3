/*
 * Draws a Core Image image into a Metal layer, placed by a scroll view or else by a content mode,
 * zoom and offset. The paths to the screen meet in displayLayer, which takes a drawable, has
 * draw() fill a command buffer, commits it and presents. While the scroll view reports continuous
 * movement, the display link runs that path on screen refreshes; otherwise changes trigger single
 * frames. With a scroll view, viewPort() and magnification() supply the crop and scale, and both
 * switch to presentation layers during an animation. sharedInit must run first, as it creates the
 * queue, context and link.
 */
#include "MQMetalImageView.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <CoreImage/CIImageAccumulator.h>
#include <Dispatch/CADisplayLink.h>
#include <Dispatch/NSRunLoop.h>
#include <Metal/MTLCommandBuffer.h>
#include <UIKit/UIDevice.h>

#include <algorithm>
#include <cmath>

namespace {

/// The one device-RGB colour space every Metal image view draws with.
const CGColorSpaceRef& sharedDeviceRGB() {
    static const CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    return space;
}

bool isZeroRect(CGRect r) { return r.origin.x == 0 && r.origin.y == 0 && r.size.width == 0 && r.size.height == 0; }

// 1 is nearest and 2 is linear; other values leave the image's sampling as it is.
MQMetalImageView::CIImageRef withFilter(const MQMetalImageView::CIImageRef& image, unsigned long filter) {
    if (filter == 1) return image->imageBySamplingNearest();
    if (filter == 2) return image->imageBySamplingLinear();
    return image;
}

}  // namespace

MQMetalImageViewLayer::MQMetalImageViewLayer() {
    setPixelFormat(MTLPixelFormatBGRA8Unorm);
    setDevice(MTLCreateSystemDefaultDevice());
    setOpaque(false);
    // Needed because Core Image writes to the drawable's texture directly.
    setFramebufferOnly(false);
    // displayLayer checks this flag and waits for the buffer to be scheduled before it presents.
    setPresentsWithTransaction(true);
}

// sharedInit needs sharedView(), so it runs once the shared owner exists and not in the
// constructor.
std::shared_ptr<MQMetalImageView> MQMetalImageView::make(CGRect frame) {
    auto view = std::make_shared<MQMetalImageView>(frame);
    view->sharedInit();
    return view;
}

MQMetalImageView::~MQMetalImageView() {
    image_.reset();
    // The run loop holds the link until it is invalidated, so dropping the member alone would
    // leave it there.
    if (displayLink_) displayLink_->invalidate();
    if (scrollView_) scrollView_->setSimpleScrollViewRedrawDelegate(std::weak_ptr<MQSimpleScrollViewRedrawDelegate>());
}

// Null when the backing layer is of another class. displayLayer tests for that before calling
// draw(), which uses the result unchecked.
MQMetalImageViewLayer* MQMetalImageView::metalLayer() const {
    return dynamic_cast<MQMetalImageViewLayer*>(layer().get());
}

void MQMetalImageView::sharedInit() {
    orientation_ = 1;
    layer()->setDelegate(this);
    const CGFloat scale = UIScreen::mainScreen()->scale();
    setContentScaleFactor(scale);
    layer()->setContentsScale(scale);
    clearColor_ = MTLClearColor{0, 0, 0, 0};
    contentMode_ = 0;
    transparencyGrid_ = true;
    transparencyParallax_ = false;
    rasterize_ = false;
    clearBeforeDrawing_ = true;
    minFilter_ = magFilter_ = 1;
    imageRect_ = CGRectZero;
    imageZoom_ = 1;
    imageOffset_ = CGPointZero;
    // Prefers the layer's own device, so that the queue and context work on the device that owns
    // the drawables.
    device_ = metalLayer() ? metalLayer()->device() : MTLCreateSystemDefaultDevice();
    commandQueue_ = device_->newCommandQueue();
    CIContextOptions options;
    options.workingColorSpaceNull = true;
    ciContext_ = CIContext::contextWithMTLDevice(device_, options);
    viewPortOverride_ = CGRectZero;
    // Captured weakly, because the run loop keeps the link and its block alive and would otherwise
    // keep the view alive too.
    std::weak_ptr<UIView> weak = sharedView();
    displayLink_ = CADisplayLink::make([weak](CADisplayLink&) {
        if (auto v = weak.lock()) static_cast<MQMetalImageView*>(v.get())->updateMetalViewport();
    });
    // The common modes keep the link firing while a touch is being tracked, when the default mode
    // is not running.
    displayLink_->addToRunLoop(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    displayLink_->setPaused(true);
}

// ------------------------------------------------------------------ properties

std::shared_ptr<MQSimpleScrollView> MQMetalImageView::scrollView() const { return scrollView_; }

void MQMetalImageView::setScrollView(std::shared_ptr<MQSimpleScrollView> scrollView) {
    // The old scroll view is detached before it is replaced, or it would go on asking this view
    // for redraws.
    if (scrollView_) scrollView_->setSimpleScrollViewRedrawDelegate(std::weak_ptr<MQSimpleScrollViewRedrawDelegate>());
    scrollView_ = std::move(scrollView);
    if (scrollView_)
        scrollView_->setSimpleScrollViewRedrawDelegate(
            std::dynamic_pointer_cast<MQSimpleScrollViewRedrawDelegate>(sharedView()));
}

void MQMetalImageView::setImage(CIImageRef image) {
    image_ = std::move(image);
    // Resized before drawing, because viewPort() converts through the contents view. A null image
    // gives a zero size, and the draw below then shows just the clear colour if clearing is on.
    if (scrollView_) scrollView_->resizeContentsView(image_ ? image_->extent().size : CGSizeZero);
    displayLayer(layer().get());
}

void MQMetalImageView::setContentMode(unsigned long mode) {
    contentMode_ = mode;
    recomputeDrawableSize();
    displayLayer(layer().get());
}

void MQMetalImageView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGSize size = frame().size;
    // A move without a change of size needs no new drawable size and no redraw.
    if (size.width != viewportSize_.width || size.height != viewportSize_.height) {
        viewportSize_ = size;
        recomputeDrawableSize();
        layer()->setNeedsDisplay();
    }
}

void MQMetalImageView::viewDidChangeBackingProperties() {
    layer()->setContentsScale(UIScreen::mainScreen()->scale());
    recomputeDrawableSize();
    displayLayer(layer().get());
}

// Points to pixels: a 320 point viewport at factor 2 gives 640. Uses viewportSize_, so
// layoutSubviews stores the new size before calling this.
void MQMetalImageView::recomputeDrawableSize() {
    if (auto m = metalLayer())
        m->setDrawableSize(
            CGSizeMake(viewportSize_.width * contentScaleFactor(), viewportSize_.height * contentScaleFactor()));
}

// Skips the clear pass in draw() and stops caching intermediates, which gain little when the image
// changes from frame to frame.
void MQMetalImageView::configureForVideo() {
    clearBeforeDrawing_ = false;
    CIContextOptions options;
    options.workingColorSpaceNull = true;
    options.cacheIntermediates = false;
    ciContext_ = CIContext::contextWithMTLDevice(device_, options);
}

double MQMetalImageView::scaleForContentMode(unsigned long mode, const CIImageRef& image) const {
    if (!image) return 1;
    const CGSize D = metalLayer() ? metalLayer()->drawableSize() : CGSizeZero;
    // Measured after orientation, since a quarter turn swaps width and height.
    const CGSize E = image->imageByApplyingOrientation(int(orientation_))->extent().size;
    if (E.width <= 0 || E.height <= 0) return imageZoom_;
    // For an 800 by 600 drawable and a 400 by 200 image the ratios are 2 and 3: fit takes 2 so
    // that all of it shows, fill takes 3 so that no gap is left.
    if (mode == AspectFit) return std::min(D.width / E.width, D.height / E.height);
    if (mode == AspectFill) return std::max(D.width / E.width, D.height / E.height);
    return imageZoom_;
}

// ------------------------------------------------------------------ what the scroll view shows

bool MQMetalImageView::followsAnimation(const MQSimpleScrollView& scroll) const {
    // True for animations not driven by a finger. During those the model values already hold the
    // end state, and the presentation layers hold what is on screen.
    return !scroll.isDragging() && !scroll.isZooming() && scroll.contentsView() &&
           scroll.contentsView()->layer()->hasAnimations();
}

CGRect MQMetalImageView::viewPort() const {
    if (!scrollView_) return isZeroRect(viewPortOverride_) ? frame() : viewPortOverride_;
    const MQSimpleScrollView& scroll = *scrollView_;
    const auto& contents = scroll.contentsView();
    if (!contents) return CGRectZero;
    const CGRect f = scroll.frame();
    if (followsAnimation(scroll)) {
        const CGPoint o = scroll.dynamicContentOffset();
        const CGSize s = scroll.dynamicContentSize();
        // Same flip as in the plain case below, but with the scroll view's dynamic offset and
        // size.
        const CGRect r = CGRectMake(o.x, s.height - f.size.height - o.y, f.size.width, f.size.height);
        auto scrollPresentation = scroll.layer()->presentationLayer();
        auto contentsPresentation = contents->layer()->presentationLayer();
        return contentsPresentation->convertRectFromLayer(r, scrollPresentation.get());
    }
    const CGPoint o = scroll.contentOffset();
    // Counts y from the bottom, as Core Image does. With content 1000 high, a frame 400 high and
    // offset 100, the visible part starts at 1000 - 400 - 100 = 500.
    const CGRect r = CGRectMake(o.x, scroll.contentSize().height - f.size.height - o.y, f.size.width, f.size.height);
    return contents->convertRectFromView(r, &scroll);
}

std::pair<double, double> MQMetalImageView::magnification() const {
    std::pair<double, double> m{1, 1};
    if (scrollView_) {
        m = {scrollView_->zoomScale(), scrollView_->zoomScale()};
        const auto& contents = scrollView_->contentsView();
        if (followsAnimation(*scrollView_) && image_) {
            auto presentation = contents->layer()->presentationLayer();
            // Measures the zoom in mid-animation by converting the contents' bounds out of the
            // scroll view's space. Bounds 1000 wide shrink to 500 at double zoom, and an image
            // 1000 wide then gives 1000 / 500 = 2.
            const CGSize s =
                presentation->convertRectFromLayer(contents->layer()->bounds(), scrollView_->layer().get()).size;
            const CGSize E = image_->extent().size;
            if (s.width > 0 && s.height > 0) m = {E.width / s.width, E.height / s.height};
        }
    }
    // A usable override replaces either scroll view result; the size tests prevent a division by
    // zero.
    if (!isZeroRect(viewPortOverride_) && viewPortOverride_.size.width > 0 && viewPortOverride_.size.height > 0) {
        const CGSize D = metalLayer() ? metalLayer()->drawableSize() : CGSizeZero;
        const double cs = layer()->contentsScale();
        m = {D.width / (cs * viewPortOverride_.size.width), D.height / (cs * viewPortOverride_.size.height)};
    }
    return m;
}

// ------------------------------------------------------------------ drawing

std::shared_ptr<MTLCommandBuffer> MQMetalImageView::draw(const CAMetalDrawableRef& drawable) {
    const double cs = layer()->contentsScale();
    auto buffer = commandQueue_->commandBuffer();
    buffer->setLabel("MetalCommandBuffer");
    auto pass = MTLRenderPassDescriptor::renderPassDescriptor();
    if (clearBeforeDrawing_) {
        auto& attachment = pass->colorAttachments(0);
        attachment.setTexture(drawable->texture());
        attachment.setLoadAction(MTLLoadActionClear);
        attachment.setClearColor(clearColor_);
        // The empty pass exists for its load action, which clears the texture.
        if (auto encoder = buffer->renderCommandEncoderWithDescriptor(*pass)) encoder->endEncoding();
    }
    // The buffer is still returned, so that displayLayer commits the clear and an emptied view
    // does not keep its old picture.
    if (!image_) return buffer;

    CIImageRef img = image_->imageByApplyingOrientation(int(orientation_));
    double w = img->extent().size.width, h = img->extent().size.height;
    const CGSize D = metalLayer()->drawableSize();
    const double P = D.width, Q = D.height;
    // Turns a target rectangle in points into zoom and offset. Scale 2, width 300 and a source
    // 1200 wide give 2 * 300 / 1200 = 0.5. The results are stored in members, so they stay in
    // force after the rectangle is set back to zero.
    if (imageRect_.size.width != 0 || imageRect_.size.height != 0) {
        const double sourceWidth = image_->extent().size.width;
        if (sourceWidth > 0) imageZoom_ = cs * imageRect_.size.width / sourceWidth;
        imageOffset_ = imageRect_.origin;
    }
    double S = imageZoom_;
    CGAffineTransform T = CGAffineTransformIdentity;
    CGRect crop;
    if (scrollView_) {
        const auto [mx, my] = magnification();
        const CGRect V = viewPort();
        // The visible part in drawable pixels, the same space that the scaled image is in after T.
        crop = CGRectMake(V.origin.x * cs * mx, V.origin.y * cs * my, V.size.width * cs * mx, V.size.height * cs * my);
        double rx = 1, ry = 1;
        auto d = imageViewDelegate();
        if (d && d->respondsToOverrideImage()) {
            if (auto R = d->overrideImageForMetalImageView(this, crop, cs * std::max(mx, my))) {
                const CGSize rs = R->extent().size;
                if (rs.width > 0 && rs.height > 0) {
                    // Ratios must be taken before w and h are overwritten. An original 4000 wide
                    // with a replacement 1000 wide gives 4, so the replacement fills the same
                    // area.
                    rx = w / rs.width;
                    ry = h / rs.height;
                    img = R;
                    w = rs.width;
                    h = rs.height;
                }
            }
        }
        // One factor for both axes avoids distortion; the larger is used.
        S = std::max(cs * mx * rx, cs * my * ry);
        T = CGAffineTransformMakeScale(S, S);
    } else {
        crop = CGRectMake(0, 0, P, Q);
        switch (contentMode_) {
        case ZoomFromOrigin: T = CGAffineTransformMakeScale(S, S); break;
        case CentredZoom:
            // Scales first, then moves. With P 800, w 400, S 1, an x offset of 10 and scale 2, the
            // shift is 200 + 20 = 220. The floor keeps the centring on whole pixels.
            T = CGAffineTransformConcat(
                CGAffineTransformMakeScale(S, S),
                CGAffineTransformMakeTranslation(std::floor((P - w * S) / 2) + cs * imageOffset_.x,
                                                 std::floor((Q - h * S) / 2) + cs * imageOffset_.y));
            break;
        case AspectFit:
        case AspectFill:
            if (w > 0 && h > 0) {
                // P 800, Q 600, w 400 and h 200 give a fit of S = 2, then shifts of (800 - 800) /
                // 2 = 0 and (600 - 400) / 2 = 100, which centres the picture.
                S = contentMode_ == AspectFit ? std::min(P / w, Q / h) : std::max(P / w, Q / h);
                T = CGAffineTransformConcat(
                    CGAffineTransformMakeScale(S, S),
                    CGAffineTransformMakeTranslation((P - std::floor(S * w)) / 2, (Q - std::floor(S * h)) / 2));
            }
            break;
        default: break;
        }
    }
    // S equal to cs means one image pixel per point, and the sampling is then left alone. At scale
    // 2, an S of 3 counts as enlarging and 1 as reducing.
    if (S > cs)
        img = withFilter(img, magFilter_);
    else if (S < cs)
        img = withFilter(img, minFilter_);
    // The crop is in drawable pixels, so it has to follow the transform.
    CIImageRef out = img->imageByApplyingTransform(T)->imageByCroppingToRect(crop);

    if (rasterize_) {
        const CGRect e = out->extent();
        // An accumulator's extent is fixed when it is created, so it is reused while the output
        // size stays the same and replaced when it changes.
        if (!flattened_ || flattened_->extent().size.width != e.size.width ||
            flattened_->extent().size.height != e.size.height)
            flattened_ = CIImageAccumulator::imageAccumulatorWithExtent(CGRectMake(0, 0, e.size.width, e.size.height),
                                                                        kCIFormatRGBA8);
        if (flattened_) {
            // Flattened at the origin, then put back where the picture belongs.
            flattened_->setImage(
                out->imageByApplyingTransform(CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y)));
            out =
                flattened_->image()->imageByApplyingTransform(CGAffineTransformMakeTranslation(e.origin.x, e.origin.y));
        }
    }
    ciContext_->render(out, drawable->texture(), buffer, crop, sharedDeviceRGB());
    return buffer;
}

bool MQMetalImageView::displayLayer(CALayer*) {
    auto m = metalLayer();
    // No queue means sharedInit has not run. A missing drawable just skips this frame.
    if (!m || !commandQueue_) return true;
    auto drawable = m->nextDrawable();
    if (!drawable) return true;
    auto buffer = draw(drawable);
    buffer->commit();
    // Presenting inside a transaction needs the GPU work to be scheduled first, hence commit,
    // wait, present.
    if (m->presentsWithTransaction()) buffer->waitUntilScheduled();
    drawable->present();
    return true;
}

void MQMetalImageView::updateMetalViewport() { displayLayer(layer().get()); }

void MQMetalImageView::imageScrollViewBeginNeedsRedraw(MQSimpleScrollView*) {
    // The link takes over for as long as the movement lasts; the direct draw covers the time until
    // its first tick.
    displayLink_->setPaused(false);
    displayLayer(layer().get());
}

void MQMetalImageView::imageScrollViewNeedsRedraw(MQSimpleScrollView*) { displayLayer(layer().get()); }

void MQMetalImageView::imageScrollViewEndNeedsRedraw(MQSimpleScrollView*) {
    // Pausing stops the regular frames, and one last draw shows the position where the movement
    // ended.
    displayLink_->setPaused(true);
    displayLayer(layer().get());
}
