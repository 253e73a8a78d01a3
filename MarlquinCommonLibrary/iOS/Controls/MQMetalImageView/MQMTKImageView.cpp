/*
 * Turns redraw requests into frames: image changes, a move to a window, scroll changes and a
 * return to the foreground mark the view, and drawInMTKView then does the work. It resizes the
 * drawable, takes its own reference to the image, and draws the region from viewPort() at the
 * scale from magnification(). The mutex covers image_ alone; the other settings are read unlocked
 * while drawing. Create views with make(), because sharedInit supplies the device, queue and
 * context that drawing uses.
 */
#include "MQMTKImageView.h"

#include "MQSimpleScrollView.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSNotificationCenter.h>
#include <Metal/MTLCommandBuffer.h>
#include <QuartzCore/CAMetalLayer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIWindow.h>

#include <algorithm>

namespace {

const CGColorSpaceRef& sharedDeviceRGB() {
    static const CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    return space;
}

bool isZeroRect(CGRect r) { return r.origin.x == 0 && r.origin.y == 0 && r.size.width == 0 && r.size.height == 0; }

// A null working space turns off Core Image's colour conversion to a working space, and
// intermediates are not cached between renders.
std::shared_ptr<CIContext> makeContext(const MTLDeviceRef& device) {
    CIContextOptions options;
    options.workingColorSpaceNull = true;
    options.cacheIntermediates = false;
    return CIContext::contextWithMTLDevice(device, options);
}

}  // namespace

// Setup is a second step because sharedInit takes shared and weak pointers to the view, which need
// the owner that make_shared has just created.
std::shared_ptr<MQMTKImageView> MQMTKImageView::make(CGRect frame) {
    auto view = std::make_shared<MQMTKImageView>(frame);
    view->sharedInit();
    return view;
}

MQMTKImageView::~MQMTKImageView() {
    // Set at the end of sharedInit, so a view built without make() has nothing to unregister.
    if (observing_) NSNotificationCenter::defaultCenter().removeObserver(this);
    image_.reset();
    scrollView_.reset();
    ciContext_.reset();
    commandQueue_.reset();
    releaseDrawables();
}

void MQMTKImageView::sharedInit() {
    setDevice(MTLCreateSystemDefaultDevice());
    commandQueue_ = device()->newCommandQueue();
    ciContext_ = makeContext(device());
    setDelegate(std::dynamic_pointer_cast<MTKViewDelegate>(sharedView()));
    // Core Image writes to the drawable's texture, which a framebuffer-only texture would not
    // allow.
    setFramebufferOnly(false);
    setPresentsWithTransaction(false);
    setPreferredFramesPerSecond(60);
    // Paused together with enableSetNeedsDisplay makes MTKView draw on setNeedsDisplay; the frame
    // rate above matters once a host unpauses it.
    setPaused(true);
    setEnableSetNeedsDisplay(true);
    // recomputeDrawableSize sets the size in pixels instead.
    setAutoResizeDrawable(false);
    viewPortOverride_ = CGRectZero;
    layer()->setOpaque(false);
    setClearColor(MTLClearColorMake(0, 0, 0, 0));
    transparencyGrid_ = false;
    orientation_ = 1;
    layer()->setContentsScale(UIScreen::mainScreen()->nativeScale());
    // Held weakly so that the notification block does not keep the view alive.
    std::weak_ptr<UIView> weak = sharedView();
    NSNotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(std::static_pointer_cast<const void>(sharedView())),
        UIApplicationWillEnterForegroundNotification, nullptr, [weak](const NSNotification&) {
            if (auto v = weak.lock()) static_cast<MQMTKImageView*>(v.get())->scrollViewDidChangeSizeOrPosition(nullptr);
        });
    observing_ = true;
}

MQMTKImageView::CIImageRef MQMTKImageView::image() const {
    // The copy made under the lock keeps the image alive for the caller even if another thread
    // replaces it straight after.
    std::lock_guard<std::mutex> lock(imageMutex_);
    return image_;
}

void MQMTKImageView::requestRedraw() {
    if (NSThread::isMainThread()) {
        setNeedsDisplay();
        return;
    }
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto v = weak.lock()) v->setNeedsDisplay();
    });
}

void MQMTKImageView::setImage(CIImageRef image) {
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        image_ = std::move(image);
    }
    // Runs after the lock is released. An unpaused view picks up the new image on its next timed
    // frame, so it needs no request.
    if (isPaused()) requestRedraw();
}

void MQMTKImageView::setBorderWidth(double width) {
    // Without both constraints the call changes nothing, not even the stored width.
    if (!widthConstraint_ || !heightConstraint_) return;
    borderWidth_ = width;
    // Twice the width because the border takes room on both sides: 10 adds 20 points.
    widthConstraint_->setConstant(2 * width);
    heightConstraint_->setConstant(2 * width);
}

CGSize MQMTKImageView::backingTextureSize() const {
    auto m = metalLayer();
    return m ? m->drawableSize() : CGSizeZero;
}

void MQMTKImageView::didMoveToWindow() {
    MTKView::didMoveToWindow();
    layer()->setContentsScale(UIScreen::mainScreen()->nativeScale());
    setNeedsDisplay();
}

void MQMTKImageView::scrollViewDidChangeSizeOrPosition(const void*) { setNeedsDisplay(); }

void MQMTKImageView::configureForVideo() { ciContext_ = makeContext(device()); }
void MQMTKImageView::configureForFasterDrawing() { ciContext_ = makeContext(device()); }

CGRect MQMTKImageView::viewPort() const {
    if (!scrollView_) return isZeroRect(viewPortOverride_) ? frame() : viewPortOverride_;
    const auto& contents = scrollView_->contentsView();
    if (!contents) return CGRectZero;
    const CGRect r =
        contents->convertRectFromView(CGRectMake(scrollView_->contentOffset().x, scrollView_->contentOffset().y,
                                                 scrollView_->frame().size.width, scrollView_->frame().size.height),
                                      scrollView_.get());
    // Flips y, since UIKit counts from the top and Core Image from the bottom. With contents 1000
    // high, a visible part at y 100 and 300 high starts at 1000 - 300 - 100 = 600.
    return CGRectMake(r.origin.x, contents->bounds().size.height - r.size.height - r.origin.y, r.size.width,
                      r.size.height);
}

std::pair<double, double> MQMTKImageView::magnification() const {
    std::pair<double, double> m{1, 1};
    if (scrollView_) m = {scrollView_->zoomScale(), scrollView_->zoomScale()};
    if (!isZeroRect(viewPortOverride_) && viewPortOverride_.size.width > 0 && viewPortOverride_.size.height > 0) {
        const CGSize D = backingTextureSize();
        const double cs = layer()->contentsScale();
        // Drawable pixels per override point, with the screen scale taken out: 1200 / (2 * 300)
        // gives 2.
        m = {D.width / (cs * viewPortOverride_.size.width), D.height / (cs * viewPortOverride_.size.height)};
    }
    return m;
}

void MQMTKImageView::recomputeDrawableSize() {
    const double cs = layer()->contentsScale();
    const CGSize target = CGSizeMake(frame().size.width * cs, frame().size.height * cs);
    const CGSize current = drawableSize();
    // An unchanged size is left alone, and so is a 0 by 0 target, as before layout.
    if ((target.width != current.width || target.height != current.height) &&
        (target.width != 0 || target.height != 0)) {
        setDrawableSize(target);
        if (auto m = metalLayer()) m->setDrawableSize(drawableSize());
    }
}

void MQMTKImageView::drawInMTKView(MTKView*) {
    const double cs = layer()->contentsScale();
    // Must come before currentDrawable, or this frame would get a drawable of the old size.
    recomputeDrawableSize();
    auto buffer = commandQueue_->commandBuffer();
    buffer->setLabel("MetalCommandBuffer");
    CIImageRef source = image();
    auto drawable = currentDrawable();
    auto pass = currentRenderPassDescriptor();
    // Leaving here drops the uncommitted buffer, and the frame is not counted.
    if (!source || !drawable || !pass) return;
    pass->colorAttachments(0).setLoadAction(MTLLoadActionClear);
    // The encoder draws nothing; beginning and ending the pass is what carries out the clear.
    if (auto encoder = buffer->renderCommandEncoderWithDescriptor(*pass)) encoder->endEncoding();

    const auto [mx, my] = magnification();
    const CGRect V = viewPort();
    const double border = cs * borderWidth_;
    // The visible part in drawable pixels, grown by the border. At scale 2 and magnification 3, x
    // 50 and width 100 become 300 and 600; a border of 5 points then gives 290 and 620.
    const CGRect rect = CGRectInset(
        CGRectMake(V.origin.x * cs * mx, V.origin.y * cs * my, V.size.width * cs * mx, V.size.height * cs * my),
        -border, -border);
    CIImageRef img = source->imageByApplyingOrientation(int(orientation_));
    double rx = 1, ry = 1;
    if (delegate_ && delegate_->respondsToOverrideImage()) {
        if (auto R = delegate_->overrideImageForMTKImageView(this, rect, cs * std::max(mx, my))) {
            const CGSize rs = R->extent().size;
            if (rs.width > 0 && rs.height > 0) {
                // Lets a smaller or larger replacement cover the same area: 4000 pixels replaced
                // by 1000 gives a factor of 4.
                rx = img->extent().size.width / rs.width;
                ry = img->extent().size.height / rs.height;
                img = R;
            }
        }
    }
    const double sx = cs * mx * rx, sy = cs * my * ry;
    // Enlarged pixels stay sharp and reduced ones are blended. Sampling has to be chosen before
    // the transform that it affects.
    img = std::max(sx, sy) >= 1 ? img->imageBySamplingNearest() : img->imageBySamplingLinear();
    img = img->imageByApplyingTransform(CGAffineTransformMakeScale(sx, sy));
    if (transparencyGrid_) {
        auto checker = CIFilter::filterWithName("CICheckerboardGenerator");
        if (checker) {
            checker->setValue(CIColor(1, 1, 1), "inputColor0");
            checker->setValue(CIColor(0.8, 0.8, 0.8), "inputColor1");
            checker->setValue(8 * cs, "inputWidth");
            // The generated pattern has no bounds, so it is cropped to the image.
            if (auto grid = checker->outputImage())
                img = img->imageByCompositingOverImage(grid->imageByCroppingToRect(img->extent()));
        }
    }
    ciContext_->render(img, drawable->texture(), buffer, rect, sharedDeviceRGB());
    if (!presentsWithTransaction()) {
        // Presentation must be registered before the commit. In the transaction branch the order
        // is commit, wait until scheduled, then present, so that the frame appears with the
        // current Core Animation transaction.
        buffer->presentDrawable(drawable);
        buffer->commit();
    } else {
        buffer->commit();
        buffer->waitUntilScheduled();
        drawable->present();
    }
    ++framesDrawn_;
}
