// The application object, device and screen, pasteboard, standard controls
// driven by touches, and the share sheet.

#include "KitTestSupport.h"

#include "../../src/kit/WindowHost.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImagePickerController.h>
#include <Foundation/NSException.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UISlider.h>
#include <UIKit/UISwitch.h>
#include <UIKit/UITextField.h>

#include <cstdlib>
#include <vector>

TEST_F(KitTest, ApplicationStateChangesPostNotifications) {
    // Notes the callbacks in one list so that their order across different methods can be
    // compared.
    struct Delegate : UIApplicationDelegate {
        std::vector<std::string> calls;
        void applicationDidBecomeActive(UIApplication*) override { calls.push_back("active"); }
        void applicationWillResignActive(UIApplication*) override { calls.push_back("resign"); }
        void applicationDidEnterBackground(UIApplication*) override { calls.push_back("background"); }
        void applicationWillEnterForeground(UIApplication*) override { calls.push_back("foreground"); }
        void applicationDidReceiveMemoryWarning(UIApplication*) override { calls.push_back("memory"); }
    };
    auto* app = UIApplication::sharedApplication();
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    std::vector<std::string> posted;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidEnterBackgroundNotification, nullptr,
        [&](const NSNotification& n) { posted.push_back(n.name); });
    app->becomeActive();
    app->enterBackground();
    app->enterForeground();
    app->becomeActive();
    app->receiveMemoryWarning();
    // Five calls give six entries, because going to the background from the active state first
    // resigns. Coming to the foreground doesn't make the app active by itself; that takes the
    // second becomeActive.
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"active", "resign", "background", "foreground", "active", "memory"}));
    EXPECT_EQ(posted, std::vector<std::string>{UIApplicationDidEnterBackgroundNotification});
    EXPECT_EQ(app->keyWindow(), window.get());
    // The application object is shared and outlives this test's delegate, so the delegate is taken
    // off again.
    app->setDelegate(nullptr);

    // The device comes from the profile; the default is a tall phone.
    UIDevice::resetProfile();
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, (CGSize{375, 812}));
    EXPECT_EQ(UIScreen::mainScreen()->scale(), 3);
    EXPECT_EQ(UIDevice::currentDevice()->userInterfaceIdiom(), UIUserInterfaceIdiomPhone);
    int rotations = 0;
    auto rot = NSNotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [&](const NSNotification&) { ++rotations; });
    // Paired with the end call below; the orientation observer above counts what is posted in
    // between.
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    // A portrait-only interface stays put; the notification still comes.
    struct Portrait : UIViewController {
        unsigned supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskPortrait; }
    };
    // Made without a frame, so it takes the screen's size and can be expected to follow it when
    // the screen turns.
    auto full = std::make_shared<UIWindow>();
    full->setRootViewController(std::make_shared<Portrait>());
    full->makeKeyAndVisible();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    EXPECT_EQ(rotations, 1);
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, (CGSize{375, 812}));
    // A rotating interface turns the screen and the full-screen window.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    // The device is put back to portrait before the controller is swapped, so the next turn is a
    // real change made under the new controller.
    full->setRootViewController(std::make_shared<UIViewController>());
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, (CGSize{812, 375}));
    EXPECT_EQ(full->bounds().size, (CGSize{812, 375}));
    // Device and interface orientations name opposite sides: a device turned to landscape right
    // shows its interface in landscape left.
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(full->safeAreaInsets().left, 47);
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
    // The profile is shared state and the screen is still turned at this point; later tests expect
    // the default phone.
    UIDevice::resetProfile();
}

TEST_F(KitTest, PasteboardKeepsStringsImagesAndData) {
    auto* pb = UIPasteboard::generalPasteboard();
    // The general pasteboard is shared, so its count may start anywhere; only the difference is
    // checked.
    long before = pb->changeCount();
    pb->setString("drawing");
    EXPECT_EQ(pb->string(), std::optional<std::string>("drawing"));
    auto pixel = UIImage::imageWithCGImage(CGImageCreateWithRGBA(1, 1, {255, 0, 0, 255}, false));
    pb->setImage(pixel);
    // Setting an image replaces the string rather than adding to it.
    EXPECT_FALSE(pb->hasStrings());
    EXPECT_EQ(pb->image(), pixel);
    auto png = pb->dataForPasteboardType("public.png");
    ASSERT_TRUE(png.has_value());
    // A PNG file begins with the byte 0x89 followed by the letters PNG, so index 1 holds the P.
    EXPECT_EQ((*png)[1], 'P');
    // Two writes raise the count by two; the reads in between leave it alone.
    EXPECT_EQ(pb->changeCount(), before + 2);
}

TEST_F(KitTest, StandardControlsRespondToTouches) {
    // The frame has no size, yet the tap below lands 20 points right and 15 down from its origin,
    // so the switch must supply its own size.
    auto toggle = std::make_shared<UISwitch>(CGRectMake(10, 10, 0, 0));
    auto slider = std::make_shared<UISlider>(CGRectMake(10, 60, 180, 34));
    auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Photo", "Video", "GIF"});
    segments->setFrame(CGRectMake(10, 110, 180, 32));
    auto field = std::make_shared<UITextField>(CGRectMake(10, 160, 180, 30));
    // The list needs a single element type, so each control is first converted to a pointer to its
    // base class.
    for (std::shared_ptr<UIView> v : {std::shared_ptr<UIView>(toggle), std::shared_ptr<UIView>(slider),
                                      std::shared_ptr<UIView>(segments), std::shared_ptr<UIView>(field)})
        window->addSubview(v);
    std::vector<std::string> events;
    toggle->addTarget(
        this, [&](UIControl*) { events.push_back("switch"); }, UIControlEventValueChanged);
    slider->addTarget(
        this, [&](UIControl*) { events.push_back("slider"); }, UIControlEventValueChanged);
    segments->addTarget(
        this, [&](UIControl*) { events.push_back("segment"); }, UIControlEventValueChanged);
    field->addTarget(
        this, [&](UIControl*) { events.push_back("edit"); }, UIControlEventEditingChanged);

    window->tap({30, 25});
    EXPECT_TRUE(toggle->isOn());
    // The thumb starts at the left end; drag it to the far right.
    window->sendTouch(UITouchPhaseBegan, {24, 77});
    window->sendTouch(UITouchPhaseMoved, {100, 77});
    // Read while the finger is near the middle of the track, which spans x from 10 to 190. The
    // wide range checked below leaves room for the width of the thumb.
    float mid = slider->value();
    // Far beyond the slider's right end: the drag must keep tracking outside the control, and the
    // value must stop at 1.
    window->sendTouch(UITouchPhaseMoved, {400, 77});
    window->sendTouch(UITouchPhaseEnded, {400, 77});
    EXPECT_GT(mid, 0.3f);
    EXPECT_LT(mid, 0.7f);
    EXPECT_FLOAT_EQ(slider->value(), 1);
    // With three equal segments of 60 points each, 150 points from the left edge falls into the
    // third, index 2.
    window->tap({160, 125});
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
    window->tap({100, 175});
    EXPECT_TRUE(field->isFirstResponder());
    // The second letter takes two bytes in UTF-8, so the deletion has to remove a whole character;
    // dropping one byte would leave broken text.
    field->insertText("Hé");
    field->deleteBackward();
    EXPECT_EQ(field->text(), "H");
    // The slider reports once for each move and not for the touch's start or end; inserting two
    // letters at once counts as one edit.
    EXPECT_EQ(events, (std::vector<std::string>{"switch", "slider", "slider", "segment", "edit", "edit"}));
}

TEST_F(KitTest, ImagePickerAnswersItsDelegate) {
    // Handles only the pick, and leaves cancelling to the default that the second half of the test
    // relies on.
    struct Delegate : UIImagePickerControllerDelegate {
        std::string picked;
        void didFinishPickingMediaWithInfo(UIImagePickerController* p, const UIImagePickerInfo& info) override {
            picked = info.assetIdentifier;
            p->dismissViewControllerAnimated(false);
        }
    };
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
    auto picker = std::make_shared<UIImagePickerController>();
    // Choosing a source that was just reported as unavailable raises an exception instead of being
    // ignored.
    EXPECT_THROW(picker->setSourceType(UIImagePickerControllerSourceTypeCamera), NSException);
    auto delegate = std::make_shared<Delegate>();
    picker->setDelegate(delegate);
    root->presentViewController(picker, false);
    UIImagePickerInfo info;
    info.mediaType = kUTTypeImage;
    info.assetIdentifier = "ABC/L0/001";
    picker->finishPicking(info);
    EXPECT_EQ(delegate->picked, "ABC/L0/001");
    // Presenting and dismissing are both done without animation, so the picker must be gone
    // without a clock step.
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Without its own cancel handling the picker dismisses itself.
    auto second = std::make_shared<UIImagePickerController>();
    second->setDelegate(delegate);
    root->presentViewController(second, false);
    second->cancel();
    // Gives the picker's own dismissal time to finish; here the delegate plays no part in it.
    advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The run's time limit asks to quit as the person's quit does: a delegate that holds the quit (a capture
// still being saved) keeps the run going, turn after turn, until it lets the quit go; the run never ends
// behind its back. (The limit is wall time; what is counted is the delegate's answers.)
TEST(WindowHostTimeLimit, AsksTheDelegateAndRunsOnWhileItHoldsTheQuit) {
    // Refuses the first four times and agrees on the fifth, since the counter is raised before it
    // is compared.
    struct Holding : UIApplicationDelegate {
        int asked = 0;
        bool applicationShouldQuit(UIApplication*) override { return ++asked >= 5; }
    };
    auto delegate = std::make_shared<Holding>();
    auto* app = UIApplication::sharedApplication();
    app->setDelegate(delegate);
    ::setenv("WEMBLE_HEADLESS", "1", 1);
    ::setenv("WEMBLE_RUN_SECONDS", "0.01", 1);
    // Returns only once the run has ended, so the count checked below is final: fewer than 5 would
    // mean the run ended without consent, more that it went on asking after it.
    EXPECT_EQ(kit::runWindowHost(), 0);
    ::unsetenv("WEMBLE_RUN_SECONDS");
    EXPECT_EQ(delegate->asked, 5) << "asked each turn until it agreed, and not after";
    EXPECT_TRUE(app->quitRequested());
    // The delegate is a local of this test, while the application object lives on.
    app->setDelegate(nullptr);
}
