/*
 * Builds the full-screen camera view that the image picker shows, and registers the builder with
 * the picker class. The view carries a live picture, a cancel button and a shutter button over one
 * capture session with two outputs: one feeds frames to the picture, the other takes the photo.
 * Frames come in on a private queue; both the converted frames and the finished photo are passed
 * to the main queue before a view or the picker is touched. The view owns the session, the still
 * output and the preview, while the button actions hold the picker and the still output weakly.
 * When no input can be opened, the view shows a message and has no session.
 */
#include <AVFoundation/UIImagePickerCamera.h>

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureOutput.h>
#include <AVFoundation/AVCaptureSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGContext.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/UTType.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <atomic>
#include <memory>

namespace {

// A camera frame (B,G,R,A words) as an image.
UIImageRef imageOfFrame(const CVPixelBufferRef& pixels) {
    // The context below describes the memory as 32BGRA, so another format would come out with its
    // channels mixed up; such a buffer and a null one give no image.
    if (!pixels || CVPixelBufferGetPixelFormatType(pixels) != kCVPixelFormatType_32BGRA) return nullptr;
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    // The context works directly on the buffer's memory, so the image has to be made before the
    // unlock. Alpha first in a little-endian word means that the word 0xAARRGGBB lies in memory as
    // BB GG RR AA, which is the buffer's byte order.
    auto context = CGBitmapContextCreate(CVPixelBufferGetBaseAddress(pixels), CVPixelBufferGetWidth(pixels),
                                         CVPixelBufferGetHeight(pixels), 8, CVPixelBufferGetBytesPerRow(pixels),
                                         CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGImageRef image = context ? CGBitmapContextCreateImage(context) : nullptr;
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

// The live picture: the newest frame goes to the main queue, one at a time.
class Preview : public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    explicit Preview(std::weak_ptr<UIImageView> view) : view_(std::move(view)) {}
    void captureOutputDidOutputSampleBuffer(AVCaptureOutput*, const CMSampleBufferRef& sample,
                                            AVCaptureConnection*) override {
        // The exchange returns the old value: the first frame finds false and goes on, and later
        // frames find true and are dropped until the main queue has shown the first. A busy main
        // queue therefore costs frames, not a growing line of images.
        if (pending_.exchange(true)) return;
        auto image = imageOfFrame(CMSampleBufferGetImageBuffer(sample));
        auto view = view_;
        auto* pending = &pending_;
        auto alive = alive_;
        // The pending pointer aims into the Preview, which may be gone when this block runs. The
        // alive flag is shared with the block and outlives the object, so it is read before the
        // pointer is used.
        dispatch_async(dispatch_get_main_queue(), [view, image, pending, alive] {
            if (!*alive) return;
            if (auto v = view.lock(); v && image) v->setImage(image);
            // Cleared even when the view is gone or the frame gave no image; otherwise one such
            // frame would stop the preview for good.
            pending->store(false);
        });
    }
    ~Preview() override { *alive_ = false; }

private:
    std::weak_ptr<UIImageView> view_;
    std::atomic<bool> pending_{false};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// The screen; it owns the session, which stops when the screen goes.
class CameraScreen : public UIView {
public:
    explicit CameraScreen(CGRect frame) : UIView(frame) {}
    ~CameraScreen() override {
        // The session is null when buildCameraScreen returned early with its message.
        if (session) session->stopRunning();
    }
    std::shared_ptr<AVCaptureSession> session;
    std::shared_ptr<AVCaptureStillImageOutput> still;
    std::shared_ptr<Preview> preview;
};

std::shared_ptr<UIView> buildCameraScreen(UIImagePickerController* picker) {
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto screen = std::make_shared<CameraScreen>(bounds);
    screen->setBackgroundColor(UIColor::blackColor());
    auto picture = std::make_shared<UIImageView>(bounds);
    picture->setContentMode(UIViewContentModeScaleAspectFill);
    picture->setClipsToBounds(true);
    picture->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    screen->addSubview(picture);

    // Held weakly so that the button actions don't keep the picker alive; a tap after it has gone
    // does nothing.
    std::weak_ptr<UIViewController> weakPicker = std::static_pointer_cast<UIViewController>(picker->sharedController());
    auto cancel = UIButton::buttonWithType(UIButtonTypeSystem);
    cancel->setTitle("Cancel", UIControlStateNormal);
    cancel->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    cancel->setFrame(CGRectMake(16, bounds.size.height - 84, 80, 44));
    cancel->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    cancel->addTarget(
        screen.get(),
        [weakPicker](UIControl*) {
            if (auto p = std::static_pointer_cast<UIImagePickerController>(weakPicker.lock())) p->cancel();
        },
        UIControlEventTouchUpInside);
    // Added before the device is looked for, so the message screen can be cancelled too.
    screen->addSubview(cancel);

    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    NSErrorPtr error;
    auto input = device ? AVCaptureDeviceInput::deviceInputWithDevice(device, &error) : nullptr;
    if (!input) {
        auto note = std::make_shared<UILabel>(CGRectMake(16, bounds.size.height / 2 - 40, bounds.size.width - 32, 80));
        note->setNumberOfLines(0);
        note->setTextAlignment(NSTextAlignmentCenter);
        note->setTextColor(UIColor::whiteColor());
        // Without a device no input was tried and there is no error to quote, hence the two texts.
        // A null error adds an empty string.
        note->setText(device ? "The camera may not be used: " + (error ? error->localizedDescription : std::string())
                             : "This computer has no camera.");
        screen->addSubview(note);
        return screen;
    }
    screen->session = AVCaptureSession::make();
    screen->session->addInput(input);
    auto frames = AVCaptureVideoDataOutput::make();
    screen->preview = std::make_shared<Preview>(picture);
    // A queue made with null attributes is serial: frames are converted one after another, away
    // from the main thread.
    frames->setSampleBufferDelegate(screen->preview, dispatch_queue_create("camera-screen.preview", nullptr));
    screen->session->addOutput(frames);
    screen->still = AVCaptureStillImageOutput::make();
    screen->session->addOutput(screen->still);
    // The screen and its photos are upright.
    for (const AVCaptureOutputRef& output : screen->session->outputs())
        output->connectionWithMediaType(AVMediaTypeVideo)->setVideoOrientation(AVCaptureVideoOrientationPortrait);

    // The shutter: a white ring around a white disc.
    auto shutter = UIButton::buttonWithType(UIButtonTypeCustom);
    // Half of 72 is 36, so the button is centred: on a screen 390 wide it spans x 159 to 231. Its
    // middle lies 62 points above the bottom edge, level with the middle of the cancel button (84
    // - 22).
    shutter->setFrame(CGRectMake(bounds.size.width / 2 - 36, bounds.size.height - 98, 72, 72));
    shutter->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleLeftMargin |
                                 UIViewAutoresizingFlexibleRightMargin);
    shutter->setBackgroundColor(UIColor::whiteColor());
    // Half the side length turns the square into a disc; change it together with the frame.
    shutter->layer()->setCornerRadius(36);
    shutter->layer()->setBorderWidth(6);
    shutter->layer()->setBorderColor(UIColor::colorWithWhite(0.75, 1)->CGColor());
    shutter->setAccessibilityLabel("Take Photo");
    std::weak_ptr<AVCaptureStillImageOutput> weakStill = screen->still;
    shutter->addTarget(
        screen.get(),
        [weakPicker, weakStill](UIControl* c) {
            auto still = weakStill.lock();
            if (!still || still->isCapturingStillImage()) return;
            // Stays disabled until the block on the main queue below turns it on again, so a
            // second tap can't start another capture meanwhile.
            c->setEnabled(false);
            std::weak_ptr<UIView> weakButton = static_cast<UIView*>(c)->sharedView();
            still->captureStillImageAsynchronouslyFromConnection(
                still->connectionWithMediaType(AVMediaTypeVideo),
                [weakPicker, weakButton](const CMSampleBufferRef& sample, NSErrorPtr err) {
                    // An error becomes empty data, which gives no image below: the picker then
                    // stays open.
                    NSData jpeg =
                        err ? NSData{} : AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(sample);
                    dispatch_async(dispatch_get_main_queue(), [weakPicker, weakButton, jpeg] {
                        // Done before the early return, so that the user can try again after a
                        // failed capture.
                        if (auto b = std::dynamic_pointer_cast<UIControl>(weakButton.lock())) b->setEnabled(true);
                        auto picker = std::static_pointer_cast<UIImagePickerController>(weakPicker.lock());
                        auto image = jpeg.empty() ? nullptr : UIImage::imageWithData(jpeg);
                        if (!picker || !image) return;
                        UIImagePickerInfo info;
                        info.mediaType = kUTTypeImage;
                        info.originalImage = image;
                        picker->finishPicking(info);
                    });
                });
        },
        UIControlEventTouchUpInside);
    screen->addSubview(shutter);
    // Started last, once both outputs are attached and turned upright.
    screen->session->startRunning();
    return screen;
}

}  // namespace

void UIImagePickerControllerInstallCaptureCamera() {
    // The device is looked for once, when this function runs. The builder looks again for itself,
    // so a camera that has gone since then leads to its message.
    UIImagePickerController::setCameraAvailable(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo) !=
                                                nullptr);
    UIImagePickerController::setCameraScreenBuilder(buildCameraScreen);
}
