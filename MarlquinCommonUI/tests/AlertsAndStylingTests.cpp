// Alerts and their presenters, permission outcomes, view styling, layout
// helpers and the icon views, in a real window on the manual clock.

#include "CommonUITestSupport.h"
#include "MQAlertHelper.h"
#include "MQAutoLayoutHelper.h"
#include "MQExportIconImageView.h"
#include "MQIconImageView.h"
#include "MQPermissionHelper.h"
#include "MQPhotosPermissionHelper.h"
#include "MQViewHelper.h"
#include "MQViewStyling.h"

#include <AVFoundation/AVCaptureSettings.h>
#include <Dispatch/NSThread.h>
#include <Photos/PHPhotoLibrary.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

// Checks stock alert texts against tables, then presents alerts, applies styles and sends touches,
// reading the results back from the controllers, views and layers. The fixtures build on
// CommonUITest, whose showWindow() supplies the key window and root controller that the presenting
// and touch tests need first. Presentations, layout and press animations are given time by run(),
// so a check placed before or after a run() call is a statement about timing. The shared photo
// library and the capture authorization outlive a single test object, so the tests that change
// them put them back.
class AlertTest : public CommonUITest {};

// Compares title and message word for word, so a change of wording in the helper must be made here
// too. The shared loop also holds these alerts to one cancel-style OK and no second action.
TEST_F(AlertTest, Texts) {
    using A = MQAlertHelper::Alerts;
    struct Case {
        MQAlertModel model;
        const char* title;
        const char* message;
        int buttons;
    };
    // Only MQMediaType::image gets the image wording. The liveVideo and none rows both expect the
    // video text, which pins down the fallback for a media type that is neither.
    const Case cases[] = {
        {A::iCloudAssetDownloadFailure(MQMediaType::image), "Download Error",
         "There was an error while downloading the image from the cloud.\nPlease try again.", 1},
        {A::iCloudAssetDownloadFailure(MQMediaType::liveVideo), "Download Error",
         "There was an error while downloading the video from the cloud.\nPlease try again.", 1},
        {A::iCloudAssetDownloadFailure(MQMediaType::none), "Download Error",
         "There was an error while downloading the video from the cloud.\nPlease try again.", 1},
        {A::noMessageAccount(), "Not Found", "An active Messages account was not found on this device.", 1},
        {A::noMailAccount(), "Not Found", "An active Mail account was not found on this device.", 1},
        {A::clipboardCopyImageSuccess(), "Copied", "The image was copied to clipboard and is ready for pasting.", 1},
        {A::photoLibraryExportImageSuccess(), "Saved", "The image was successfully saved to the Photo Library.", 1},
        {A::photoLibraryExportVideoSuccess(), "Saved", "The video was successfully saved to the Photo Library.", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.model.title, c.title);
        EXPECT_EQ(c.model.message, c.message);
        EXPECT_EQ(c.model.action1.title, "OK");
        EXPECT_EQ(c.model.action1.style, UIAlertActionStyleCancel);
        EXPECT_FALSE(c.model.action2);
    }
}

// No settings page holds these permissions on this desktop: each permission alert says why the
// thing is needed and where its access is set here, and offers OK alone.
TEST_F(AlertTest, PermissionAlertsSayWhereAccessIsSet) {
    // The library is opened inside the test's private folder, so the path the alert must quote is
    // known exactly. It has to be the shared library before the table below is built, because the
    // alert texts are made at that point.
    auto library = PHPhotoLibrary::openLibraryAtPath(dir + "/Library");
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    using A = MQAlertHelper::Alerts;
    const std::pair<MQAlertModel, std::string> cases[] = {
        {A::photoAccessPermissionImport(),
         "The photo library is needed to load, edit, and save images. On this "
         "computer, the photo library is the folder " +
             dir + "/Library."},
        {A::photoAccessPermissionExport(),
         "The photo library is needed to save images and videos. On this computer, "
         "the photo library is the folder " +
             dir + "/Library."},
        {A::cameraAccessPermission(),
         "The camera is needed to capture images and videos. On this computer, camera "
         "access is set by the permissions of the camera's device file"},
        {A::microphoneAccessPermission(),
         "The microphone is needed to record video with sound. On this computer, "
         "sound is recorded from the sound server's default input"},
    };
    for (const auto& [model, start] : cases) {
        EXPECT_EQ(model.title, "Permission Changes Needed");
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // camera and microphone rows stop in mid-text on purpose: what follows depends on the
        // machine running the test.
        EXPECT_EQ(model.message.value_or("").rfind(start, 0), 0u) << *model.message;
        EXPECT_EQ(model.message->find("Settings"), std::string::npos) << *model.message;
        EXPECT_EQ(model.action1.title, "OK");
        EXPECT_FALSE(model.action2) << *model.message;
    }
    // The shared library is global state and its folder is deleted in TearDown, so it must not
    // stay set for the next test.
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
}

// Runs without the fixture, on a stand-alone folder passed in as the sound device directory. The
// explanation depends on which file names are present, so empty files are enough to act out a
// machine with or without an input.
TEST(AccessExplanation, SoundInputsAreTheCaptureDeviceFiles) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/wemble-snd-XXXXXX";
    const std::string snd = mkdtemp(pattern);
    const auto touch = [&](const char* name) {
        std::FILE* f = std::fopen((snd + "/" + name).c_str(), "w");
        std::fclose(f);
    };
    // A control file and a playback file alone must still count as having no input. Only the file
    // added later, whose name ends in c for capture, changes the answer.
    touch("controlC0");
    touch("pcmC0D0p");  // playback only
    EXPECT_NE(AVCaptureSettings::microphoneAccessExplanation(snd).find("no sound input device"), std::string::npos);
    touch("pcmC0D0c");
    const std::string withInput = AVCaptureSettings::microphoneAccessExplanation(snd);
    EXPECT_EQ(withInput.find("no sound input device"), std::string::npos) << withInput;
    EXPECT_NE(withInput.find(snd + "/pcm…c"), std::string::npos) << withInput;
    // No fixture TearDown covers this folder, so the test removes it itself.
    std::filesystem::remove_all(snd);
}

// Follows the presenter from no window at all to a controller stacked on the root, and then to an
// alert on top of that. The order matters, since the first check needs the state before
// showWindow().
TEST_F(AlertTest, PresentersShowOnTheTopControllerAndCallOneHandler) {
    EXPECT_EQ(MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMailAccount(), UIAlertControllerStyleAlert, nullptr),
              nullptr)
        << "no key window: nothing is shown";
    showWindow();
    // With a second controller presented over the root, showing the alert on the root and showing
    // it on the top controller give different results, so the checks below can tell them apart.
    auto middle = std::make_shared<UIViewController>();
    controller->presentViewController(middle, false);
    run(0.5);
    EXPECT_EQ(MQViewHelper::getTopViewController(), middle);

    // The handler appends and doesn't overwrite, so the later comparison with a one-element list
    // fails both when the wrong action is reported and when the handler runs twice.
    std::vector<std::string> tapped;
    const MQAlertModel twoButtons{"Keep the drawing?",
                                  "It is not saved yet.",
                                  {"Keep", UIAlertActionStyleDefault},
                                  MQAlertModel::Action{"Discard", UIAlertActionStyleDestructive}};
    auto alert = MQAlertHelper::showAlert(twoButtons, UIAlertControllerStyleActionSheet,
                                          [&](UIAlertAction* a) { tapped.push_back(a->title()); });
    run(0.5);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyleAlert) << "alert style whatever is asked";
    EXPECT_EQ(middle->presentedViewController(), alert);
    // Once shown, the alert itself is the top controller, so a lookup made while it is up returns
    // the alert and not the controller beneath it.
    EXPECT_EQ(MQViewHelper::getTopViewController(), alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    window->writeScreenshot(screenshotPath("permission-alert"));
    EXPECT_TRUE(alert->triggerActionWithTitle("Discard"));
    run(0.5);
    EXPECT_EQ(tapped, std::vector<std::string>{"Discard"});

    // This overload takes the presenting controller explicitly. A model without title or message
    // is still shown, and its missing title reads back as an empty string.
    auto bare = MQAlertHelper::showAlert(MQAlertModel{std::nullopt, std::nullopt, {"OK", UIAlertActionStyleCancel}, {}},
                                         middle, nullptr, nullptr);
    run(0.5);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title(), "");
    EXPECT_EQ(bare->actions().size(), 1u);
}

// On a pad an action sheet is a popover and needs a view to point at. Without an anchor the helper
// switches to the alert style, and with one it keeps the sheet and sets the anchor as the
// popover's source view.
TEST_F(AlertTest, ActionSheetsOnAPadWithoutAnchorBecomeAlerts) {
    showWindow();
    auto sheet = MQAlertHelper::showActionSheet(MQAlertHelper::Alerts::noMailAccount(), controller, nullptr,
                                                UIUserInterfaceIdiomPad, nullptr);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), UIAlertControllerStyleAlert);
    run(0.5);
    // The same controller presents both times, so the first alert has to be dismissed, and the run
    // loop stepped, before the second can be shown.
    controller->dismissViewControllerAnimated(false);
    run(0.5);
    auto anchor = UIView::make(CGRectMake(10, 10, 40, 40));
    controller->view()->addSubview(anchor);
    auto anchored = MQAlertHelper::showActionSheet(MQAlertHelper::Alerts::noMailAccount(), controller, anchor,
                                                   UIUserInterfaceIdiomPad, nullptr);
    ASSERT_TRUE(anchored);
    EXPECT_EQ(anchored->preferredStyle(), UIAlertControllerStyleActionSheet);
    EXPECT_EQ(anchored->popoverPresentationController()->sourceView(), anchor.get());
}

class PermissionTest : public CommonUITest {
protected:
    // Camera choice and authorization are static settings that would carry over into later tests.
    // This override replaces the fixture's own TearDown, so it has to call the base version for
    // the window, clock and folders to be cleaned up.
    void TearDown() override {
        AVCaptureSettings::resetForTesting();
        AVCaptureDevice::resetAuthorizationForTesting();
        CommonUITest::TearDown();
    }
};

// Covers both ways an answer arrives: a status already decided is reported during the call, while
// an undecided one is reported later if the helper is told to ask.
TEST_F(PermissionTest, Outcomes) {
    AVCaptureSettings::setCameraForTesting("virtual");
    // Restricted and denied are folded into one denied result, so callers of the helper can't tell
    // them apart.
    const std::pair<AVAuthorizationStatus, MQPermissionStatusType> known[] = {
        {AVAuthorizationStatusAuthorized, MQPermissionStatusType::granted},
        {AVAuthorizationStatusDenied, MQPermissionStatusType::denied},
        {AVAuthorizationStatusRestricted, MQPermissionStatusType::denied},
    };
    for (const auto& [status, expected] : known) {
        AVCaptureSettings::setAuthorizationForTesting(status);
        // Starts empty on each pass, so a callback that did not run before check() returned would
        // fail the comparison and could not pass on the previous status.
        std::optional<MQPermissionStatusType> result;
        MQCameraPermissionHelper::check(true, [&](MQPermissionStatusType s) { result = s; });
        EXPECT_EQ(result, expected) << int(status) << ": answered before the call returns";
        EXPECT_EQ(MQCameraPermissionHelper::hasPermission(), expected == MQPermissionStatusType::granted);
    }
    AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusNotDetermined);
    std::optional<MQPermissionStatusType> undecided;
    // With false the helper does not ask and reports notDetermined as it stands. With true, as in
    // the camera check below, the same starting status leads to a request and a later answer.
    MQMicrophonePermissionHelper::check(false, [&](MQPermissionStatusType s) { undecided = s; });
    EXPECT_EQ(undecided, MQPermissionStatusType::notDetermined);

    std::optional<MQPermissionStatusType> asked;
    bool onMain = false;
    MQCameraPermissionHelper::check(true, [&](MQPermissionStatusType s) {
        asked = s;
        onMain = NSThread::isMainThread();
    });
    EXPECT_FALSE(asked) << "the system answers later";
    // The callback writes to local variables by reference, so the test has to wait for it here.
    // Waiting also drains the main queue, on which the answer must be delivered.
    EXPECT_TRUE(waitFor([&] { return asked.has_value(); }));
    EXPECT_EQ(asked, MQPermissionStatusType::granted);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(MQCameraPermissionHelper::hasPermission()) << "the answer is remembered";
}

// Every permission alert's one button closes it and opens nothing.
TEST_F(PermissionTest, AlertsOfferNoButtonThatDoesNothing) {
    showWindow();
    const std::pair<const char*, std::function<void()>> presenters[] = {
        {"camera", [] { MQCameraPermissionHelper::showAlert(); }},
        {"microphone", [] { MQMicrophonePermissionHelper::showAlert(); }},
        {"photo library", [] { MQPhotosPermissionHelper::showAlertPhotoPermissionExport(); }},
    };
    // Each presenter uses the same root controller, so the closing check that nothing is presented
    // is also what the next pass relies on.
    for (const auto& [name, show] : presenters) {
        show();
        run(0.5);
        auto alert = std::dynamic_pointer_cast<UIAlertController>(controller->presentedViewController());
        ASSERT_TRUE(alert) << name;
        EXPECT_NE(alert->message().find("On this computer"), std::string::npos) << name << ": " << alert->message();
        ASSERT_EQ(alert->actions().size(), 1u) << name;
        EXPECT_EQ(alert->actions()[0]->title(), "OK");
        // The list of opened URLs belongs to the shared application and may already hold entries,
        // so the test compares its size before and after the tap and does not expect it to be
        // empty.
        const size_t before = UIApplication::sharedApplication()->openedURLs().size();
        alert->triggerActionWithTitle("OK");
        run(0.5);
        EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), before) << name;
        EXPECT_FALSE(controller->presentedViewController()) << name;
    }
}

class StylingTest : public CommonUITest {};

// One foreground colour lands in a different place for each kind of view: the title of a button,
// the text of a label, and nowhere on a plain view. The plain view is then reused, so later checks
// build on the style left by earlier ones.
TEST_F(StylingTest, StyleByViewKind) {
    auto red = UIColor::redColor();
    MQViewStyle foreground;
    foreground.foregroundColor = red;
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 80, 30));
    MQUIView::applyStyle(*button, foreground);
    EXPECT_TRUE(button->titleColorForState(UIControlStateNormal)->isEqual(red));
    // The pressed title colour is derived from the normal one at a quarter of full opacity; the
    // style does not supply it separately.
    EXPECT_TRUE(button->titleColorForState(UIControlStateHighlighted)->isEqual(red->colorWithAlphaComponent(0.25)));
    EXPECT_EQ(button->backgroundColor(), nullptr);
    auto label = std::make_shared<UILabel>();
    MQUIView::applyStyle(*label, foreground);
    EXPECT_TRUE(label->textColor()->isEqual(red));
    auto plain = UIView::make(CGRectMake(0, 0, 100, 100));
    // An empty style must leave the view untouched, and so must a foreground colour that a plain
    // view has no use for.
    MQUIView::applyStyle(*plain, MQViewStyle());
    MQUIView::applyStyle(*plain, foreground);
    EXPECT_EQ(plain->backgroundColor(), nullptr);
    EXPECT_EQ(plain->layer()->cornerRadius(), 0);

    MQViewStyle corners;
    corners.cornerType = CornerType::squircle();
    MQUIView::applyStyle(*plain, corners);
    // The squircle radius is 0.4 of the height, so 0.4 × 100 = 40, while the circle below uses
    // half, 50. The curve is checked as well because going from squircle to circle has to switch
    // it back to circular.
    EXPECT_EQ(plain->layer()->cornerRadius(), 40);
    EXPECT_EQ(plain->layer()->cornerCurve(), kCACornerCurveContinuous);
    EXPECT_TRUE(plain->clipsToBounds());
    MQUIView::applyCornerType(*plain, CornerType::circle());
    EXPECT_EQ(plain->layer()->cornerRadius(), 50);
    EXPECT_EQ(plain->layer()->cornerCurve(), kCACornerCurveCircular);

    MQUIView::applyBorder(*plain, red, 2);
    // Removing the border resets only its width here. Clipping stays on, since the rounded corners
    // applied earlier still depend on it.
    MQUIView::removeBorder(*plain);
    EXPECT_EQ(plain->layer()->borderWidth(), 0);
    EXPECT_TRUE(plain->clipsToBounds());
    // With a duration of 0 the end state is there at once, with no run() needed: hidden, alpha 0
    // and the transform back at identity.
    MQUIView::hide(*plain, 0, std::nullopt);
    EXPECT_TRUE(plain->isHidden());
    EXPECT_EQ(plain->alpha(), 0);
    EXPECT_TRUE(CGAffineTransformIsIdentity(plain->transform()));
}

// Applying a gradient twice must replace the first one, not stack a second view. The child shares
// tag 0 with its parent, so a replacement that removed subviews by a default tag would take it
// away too.
TEST_F(StylingTest, GradientKeepsOneBackingViewTheTagAndOtherSubviews) {
    auto view = UIView::make(CGRectMake(0, 0, 200, 100));
    auto keep = UIView::make(CGRectMake(0, 0, 10, 10));  // tag 0, like the view itself
    view->addSubview(keep);
    auto bottom = MQGradientPointLocation::bottom;
    MQUIView::applyGradient(*view, UIColor::redColor(), UIColor::blueColor(), 0, 1, bottom,
                            MQGradientPointLocation::top);
    MQUIView::applyGradient(*view, UIColor::greenColor(), UIColor::clearColor(), 0, 1, bottom,
                            MQGradientPointLocation::top);
    auto backing = MQUIView::gradientBackingViews(*view);
    ASSERT_EQ(backing.size(), 1u);
    // Subviews are ordered from back to front, so being first keeps the gradient behind the
    // existing content.
    EXPECT_EQ(view->subviews().front(), backing.front()) << "rearmost";
    EXPECT_EQ(keep->superview(), view.get());
    EXPECT_EQ(view->tag(), 0);
    auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(backing.front()->layer()->sublayers().front());
    ASSERT_TRUE(gradient);
    EXPECT_TRUE(CGColorEqualToColor(gradient->colors().front(), UIColor::greenColor()->CGColor()));
    // Gradient points are in unit coordinates with y growing downwards, so bottom is the middle of
    // the lower edge, (0.5, 1.0). The frame is in points and fills the 200 × 100 view.
    EXPECT_EQ(gradient->startPoint(), CGPointMake(0.5, 1.0));
    EXPECT_EQ(gradient->frame(), CGRectMake(0, 0, 200, 100));
}

TEST_F(StylingTest, InsetsKeepTheChildInsideAndGradientPointsAreFixed) {
    showWindow();
    auto parent = UIView::make(CGRectMake(0, 0, 200, 100));
    controller->view()->addSubview(parent);
    auto a = UIView::make();
    auto b = UIView::make();
    parent->addSubview(a);
    parent->addSubview(b);
    // Insets run top, left, bottom, right. The origin is therefore (20, 10), the width 200 − 20 −
    // 40 = 140 and the height 100 − 10 − 30 = 60. Both helpers must agree on this.
    MQAutoLayoutHelper::matchSizeAndPosition(a, parent, UIEdgeInsets{10, 20, 30, 40});
    MQConstraintHelper::fit(b, parent, UIEdgeInsets{10, 20, 30, 40});
    // The constraints turn into frames only during a layout pass, so the frames can't be read
    // before this call.
    parent->layoutIfNeeded();
    EXPECT_EQ(a->frame(), CGRectMake(20, 10, 140, 60));
    EXPECT_EQ(b->frame(), CGRectMake(20, 10, 140, 60));

    auto loose = UIView::make();
    MQAutoLayoutHelper::matchSizeAndPositionToView(loose, parent, UIEdgeInsets{});
    EXPECT_TRUE(loose->translatesAutoresizingMaskIntoConstraints()) << "no superview: nothing happens";

    // Raw values just outside the range, 8 and -1, give an empty result; 7 is still accepted and
    // is the corner (1, 1).
    EXPECT_FALSE(MQGradientPointLocation::fromRawValue(8));
    EXPECT_FALSE(MQGradientPointLocation::fromRawValue(-1));
    EXPECT_EQ(MQGradientPointLocation::fromRawValue(7)->point(), CGPointMake(1, 1));
    // The two orientation enumerations number their cases differently, so a plain cast would give
    // the wrong one. A value outside the enumeration falls back to up.
    EXPECT_EQ(MQCGImagePropertyOrientation(UIImageOrientationLeft), kCGImagePropertyOrientationLeft);
    EXPECT_EQ(MQCGImagePropertyOrientation(UIImageOrientationRight), kCGImagePropertyOrientationRight);
    EXPECT_EQ(MQCGImagePropertyOrientation(UIImageOrientation(42)), kCGImagePropertyOrientationUp);
    EXPECT_TRUE(MQColors::settingsBG());
    // The field accepts values of different types, and value<T>() hands one back only when the
    // stored type fits. The text "2" is not converted to a number.
    MQViewStyleObjC objc;
    objc.borderWidth = std::string("2");
    EXPECT_FALSE(MQViewStyleObjC::value<CGFloat>(objc.borderWidth)) << "a string is no border width";
    objc.borderWidth = CGFloat(2);
    EXPECT_EQ(MQViewStyleObjC::value<CGFloat>(objc.borderWidth), 2.0);
    EXPECT_EQ(MQColors::brand(), MQColors::brand());
}

// Serves both icon tests by implementing both delegate interfaces. It counts taps and keeps the
// raw value of each chosen export target, so a repeated or wrong callback shows up in the
// comparison.
class TapRecorder : public MQIconImageViewDelegate, public MQExportIconImageViewDelegate {
public:
    void didTapIconImageView(MQIconImageView*) override { ++taps; }
    void exportOptionSelected(MQExportMediaOptionType t) override { targets.push_back(t.rawValue()); }
    int taps = 0;
    std::vector<std::string> targets;
};

// Follows a press in time, with the clock stepped between touches. The frame starts at (20, 100)
// and measures 40 × 60, so the touch point (40, 130) is its centre.
TEST_F(StylingTest, IconPressScalesDimsAndRecovers) {
    showWindow();
    auto icon = MQIconImageView::make(CGRectMake(20, 100, 40, 60));
    controller->view()->addSubview(icon);
    icon->setIconImage(UIImage::systemImageNamed("photo"));
    auto recorder = std::make_shared<TapRecorder>();
    icon->setDelegate(recorder);
    run(0.1);
    EXPECT_EQ(icon->layer()->cornerRadius(), 30) << "circle: half the height";
    window->sendTouch(UITouchPhaseBegan, CGPointMake(40, 130));
    run(0.25);
    // In the transform a is the horizontal scale and d the vertical one, so a press narrows the
    // icon much more than it shortens it.
    EXPECT_NEAR(icon->transform().a, 0.85, 1e-9);
    EXPECT_NEAR(icon->transform().d, 0.98, 1e-9);
    EXPECT_NEAR(icon->imageView.lock()->tintColor()->alpha(), 0.7, 1e-6);
    window->sendTouch(UITouchPhaseEnded, CGPointMake(40, 130));
    // The delegate is told as soon as the finger lifts, before the clock moves on. Only the visual
    // recovery is delayed: still pressed after 0.15 s, back to identity by 0.4 s.
    EXPECT_EQ(recorder->taps, 1);
    run(0.15);
    EXPECT_NEAR(icon->transform().a, 0.85, 1e-9) << "still pressed 0.15 s after lifting";
    run(0.25);
    EXPECT_TRUE(CGAffineTransformIsIdentity(icon->transform()));

    icon->isEnabled = false;
    window->tap(CGPointMake(40, 130));
    run(0.5);
    EXPECT_EQ(recorder->taps, 1) << "disabled: the delegate hears nothing";
    // Setting isEnabled above only silences the delegate check, while this call is the one tested
    // for dimming the tint to 0.3. It leaves the icon disabled.
    icon->updateUserInteraction(false);
    EXPECT_NEAR(icon->imageView.lock()->tintColor()->alpha(), 0.3, 1e-6);
    EXPECT_FALSE(icon->isEnabled);
}

// Styling this icon must reach the inner image container and not the outer view, which also holds
// the caption area.
TEST_F(StylingTest, ShareTargetIconTakesStyleOnItsContainer) {
    showWindow();
    auto icon = MQExportIconImageView::make(CGRectMake(20, 100, 64, 84));
    controller->view()->addSubview(icon);
    icon->setExportMediaOptionType(MQExportMediaOptionType::mail);
    auto recorder = std::make_shared<TapRecorder>();
    icon->setSubDelegate(recorder);
    run(0.1);
    MQViewStyle style;
    style.backgroundColor = UIColor::systemBlueColor();
    style.cornerType = CornerType::squircle();
    style.imageWeight = UIImageSymbolWeightBold;
    MQUIView::applyStyle(*icon, style);
    auto container = icon->imageContainerView();
    ASSERT_TRUE(container);
    // The container gets its height from layout, so the expected squircle radius is worked out
    // from its actual bounds and not from the icon's 84 points.
    EXPECT_NEAR(container->layer()->cornerRadius(), 0.4 * container->bounds().size.height, 1e-9);
    EXPECT_EQ(icon->layer()->cornerRadius(), 0) << "the icon view's own layer keeps its corners";
    EXPECT_EQ(icon->iconInfo(), "Mail");
    EXPECT_FALSE(icon->iconInfoContainerView.lock()->isHidden());
    window->writeScreenshot(screenshotPath("share-target-icon"));
    // x = 52 is the horizontal centre, 20 + 64 / 2, and y = 130 is 30 points below the top edge of
    // the icon.
    window->tap(CGPointMake(52, 130));
    run(0.5);
    EXPECT_EQ(recorder->targets, std::vector<std::string>{"mail"});
    // Clearing the caption hides the view around it as well, so no empty box is left under the
    // icon.
    icon->setIconInfo(std::nullopt);
    EXPECT_TRUE(icon->iconInfoContainerView.lock()->isHidden());
}

}  // namespace
