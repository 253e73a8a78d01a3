// The capture panel's gesture timeline and buttons, the capture button's
// layers and touch area, and the capture menu.
#include "CaptureButton.h"
#include "CaptureOptionsButton.h"
#include "FlipButton.h"
#include "CaptureViewController.h"
#include "PanelsViewController.h"
#include "ShellTestSupport.h"

#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIProgressView.h>

#include <memory>

using namespace shell_test;
using Calls = std::vector<std::string>;

namespace {

// Shows the panels controller alone in a 375 × 812 window and records what it tells its delegate.
// The tests drive the buttons, move the clock by hand and compare the recorded names in order.
class CapturePanel : public ClockFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before anything else here and torn down after the window is
        // gone, so the window lives wholly inside the clock's setup.
        ClockFixture::SetUp();
        panels = PanelsViewController::make();
        delegate = std::make_shared<RecordingDelegate>();
        panels->setDelegate(delegate);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 812));
        window->setRootViewController(panels);
        window->makeKeyAndVisible();
        window->layoutAndDisplay();
        // Drops whatever was reported while the panel came on screen, so that a test's first
        // take() holds only its own calls.
        delegate->take();
    }
    void TearDown() override {
        // Only the window is let go here; panels and delegate are members and last until the
        // fixture itself is destroyed, after the base's TearDown.
        window.reset();
        ClockFixture::TearDown();
    }
    /// Holds the capture button down for `seconds`, then lets go (inside).
    void hold(double seconds) {
        // The events go straight to the control, past any hit testing, so a hold depends on time
        // alone and not on the touch area.
        auto& b = panels->captureButton;
        b->sendActionsForControlEvents(UIControlEventTouchDown);
        advance(seconds);
        b->sendActionsForControlEvents(UIControlEventTouchUpInside);
        settle();
    }
    std::shared_ptr<PanelsViewController> panels;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<UIWindow> window;
};

}  // namespace

TEST_F(CapturePanel, HoldTimeDecidesPhotoOrClip) {
    delegate->duration = 3;
    // The window has already shown the panel in SetUp, before the duration was changed, so its
    // appearance is run again by hand ahead of the first hold.
    panels->viewWillAppear(false);
    struct Case {
        double seconds;
        Calls expected;
    };
    for (const Case& c : {
             // 0.49 and 0.51 stand on either side of the half second that turns a press into a
             // clip. The delegate is asked "may-record" only once that time is reached, so a
             // photo's list lacks it.
             Case{0.49, {"press", "photo"}},
             Case{0.51, {"press", "may-record", "begin-clip", "end-clip"}},
             // Past the limit the timer ends the clip; the later release does nothing.
             Case{4.0, {"press", "may-record", "begin-clip", "end-clip"}},
         }) {
        hold(c.seconds);
        // take() also empties the list, so each case sees only its own calls although all of them
        // share one panel.
        EXPECT_EQ(delegate->take(), c.expected) << c.seconds << " s";
        EXPECT_FALSE(panels->videoRecording());
    }
    // The clip that the timer ended leaves nothing for the next press.
    hold(0.2);
    EXPECT_EQ(delegate->take(), (Calls{"press", "photo"}));
}

TEST_F(CapturePanel, RefusedPressesAndCancelledTouches) {
    // Refused at touch-down: no hold timer, so the release still asks for a photo.
    delegate->allowPress = false;
    // Two seconds is well past the half second, so a hold timer started in spite of the refusal
    // would show up as "may-record".
    hold(2);
    EXPECT_EQ(delegate->take(), (Calls{"press", "photo"}));
    // A busy share button keeps the hold from turning into a clip.
    delegate->allowPress = true;
    delegate->allowRecord = false;
    // Here the timer does fire and asks, but the answer is no; the release then falls back to a
    // photo, with no "end-clip" for a clip that never began.
    hold(1);
    EXPECT_EQ(delegate->take(), (Calls{"press", "may-record", "photo"}));
    // A cancelled touch tells the delegate nothing more, and no timer fires later.
    delegate->allowRecord = true;
    panels->captureButton->sendActionsForControlEvents(UIControlEventTouchDown);
    // 0.2 s is short of the half second, so the hold is still undecided when the cancel comes.
    // Recording is allowed again beforehand, so a timer left running would be heard during the 20
    // s that follow.
    advance(0.2);
    panels->captureButton->sendActionsForControlEvents(UIControlEventTouchCancel);
    advance(20);
    EXPECT_EQ(delegate->take(), (Calls{"press"}));
}

TEST_F(CapturePanel, OtherButtonsReachTheDelegate) {
    panels->shareButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    panels->flipButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    panels->borderButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    panels->stabilizationButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // One list for all four taps checks their order too: the border button gives the option1 and
    // update1 pair, the stabilization button the option2 and update2 pair.
    EXPECT_EQ(delegate->take(), (Calls{"share", "flip", "option1", "update1", "option2", "update2"}));
}

// The icons' spacing: 50 pt on a 736-point phone, else 0.106 × the width.
TEST_F(CapturePanel, IconSpacingFollowsTheScreen) {
    // The window is 812 points high, so the width rule applies: 0.106 × 375 = 39.75 points.
    for (auto& c : panels->spaceToIcons) EXPECT_NEAR(c->constant(), 0.106 * 375, 1e-6);
}

TEST_F(CapturePanel, TurnsItsButtonsWithTheDevice) {
    auto* device = UIDevice::currentDevice();
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    advance(0.3);
    const CGAffineTransform t = panels->shareButton->transform();
    // The angle is read back from the matrix: a quarter turn has a = 0 and b = 1, and atan2(1, 0)
    // is π/2. An even scale would not change the result.
    EXPECT_NEAR(std::atan2(t.b, t.a), M_PI / 2, 1e-6);
    // Face up changes nothing.
    device->setOrientation(UIDeviceOrientationFaceUp);
    advance(0.3);
    const CGAffineTransform u = panels->shareButton->transform();
    EXPECT_NEAR(std::atan2(u.b, u.a), M_PI / 2, 1e-6);
    // The current device is shared by the whole process, so it is turned upright again for the
    // tests that come later.
    device->setOrientation(UIDeviceOrientationPortrait);
    advance(0.3);
}

TEST(CaptureButtonTest, TouchAreaReaches16PointsBeyondTheEdge) {
    auto button = std::make_shared<CaptureButton>(CGRectMake(100, 100, 66, 66));
    struct Case {
        CGPoint point;
        bool hit;
    };
    // Points are in the button's own coordinates, so its origin at 100, 100 plays no part. With 16
    // points added, each axis runs from -16 to 82: -15.5 and 81.5 hit, while -16.5, -17 and 82.5
    // miss.
    for (const Case& c : {Case{{33, 33}, true}, Case{{-15.5, 33}, true}, Case{{33, 66 + 15.5}, true},
                          Case{{-16.5, 33}, false}, Case{{33, -17}, false}, Case{{82.5, 82.5}, false}})
        EXPECT_EQ(button->hitTest(c.point, nullptr) == button.get(), c.hit) << c.point.x << "," << c.point.y;
    button->setHidden(true);
    EXPECT_EQ(button->hitTest({33, 33}, nullptr), nullptr);
    // Shown again first, so that the next miss can only come from the interaction being switched
    // off.
    button->setHidden(false);
    button->setUserInteractionEnabled(false);
    EXPECT_EQ(button->hitTest({33, 33}, nullptr), nullptr);
}

TEST_F(ClockFixture, CaptureButtonLayersAreBuiltOnceAndSettleAfterEnding) {
    auto button = std::make_shared<CaptureButton>(CGRectMake(0, 0, 66, 66));
    button->drawRect(CGRectMake(0, 0, 66, 66));
    ASSERT_TRUE(button->ready());
    auto outer = button->outerCircleLayer();
    ASSERT_TRUE(outer && button->innerCircleLayer() && button->videoCaptureLayer());
    // A second draw with a larger rectangle must neither add layers nor resize them: the outer
    // circle is the same object, still 66 wide.
    button->drawRect(CGRectMake(0, 0, 120, 120));
    EXPECT_EQ(button->outerCircleLayer(), outer);
    EXPECT_EQ(button->layer()->sublayers().size(), 3u);
    EXPECT_EQ(outer->bounds().size.width, 66);

    // Pressed: the disc darkens until recording starts.
    button->setRecordButtonDuration(2);
    button->touchesBegan({}, nullptr);
    EXPECT_TRUE(CGColorEqualToColor(button->innerCircleLayer()->fillColor(), CaptureButton::pressedColor()->CGColor()));
    button->startVideoRecordingAnimation();
    EXPECT_EQ(button->videoCaptureLayer()->opacity(), 1.0f);
    EXPECT_TRUE(button->videoCaptureLayer()->animationForKey("videoIndicator"));
    // Ending: after 0.1 s every animation is gone and the ring is invisible.
    button->endAnimation();
    // The clock has to move past the 0.1 s ending before the layers are checked, since the
    // clean-up is not expected at once.
    advance(0.2);
    EXPECT_EQ(button->videoCaptureLayer()->opacity(), 0.0f);
    EXPECT_TRUE(button->videoCaptureLayer()->animationKeys().empty());
    EXPECT_TRUE(outer->animationKeys().empty());
    EXPECT_TRUE(CGColorEqualToColor(button->innerCircleLayer()->fillColor(), CaptureButton::accentColor()->CGColor()));
}

namespace {

// Shows the whole capture menu, with the panels controller inside it, in the same kind of window.
// Panel changes reach the recording delegate as "panel" and the index.
class CaptureMenu : public ClockFixture {
protected:
    void SetUp() override {
        ClockFixture::SetUp();
        menu = CaptureViewController::make();
        delegate = std::make_shared<RecordingDelegate>();
        menu->setDelegate(delegate);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 812));
        window->setRootViewController(menu);
        window->makeKeyAndVisible();
        window->layoutAndDisplay();
        settle();
        delegate->take();
    }
    void TearDown() override {
        window.reset();
        ClockFixture::TearDown();
    }
    std::shared_ptr<CaptureViewController> menu;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<UIWindow> window;
};

}  // namespace

TEST_F(CaptureMenu, SwipesAndTitlesStayWithinTheThreePanels) {
    // Capture is index 0, Styles 1 and Library 2. A swipe left raises the index and a swipe right
    // lowers it; at either end, or on a tap for the current panel, nothing is reported.
    menu->swipeRight();  // already on Capture
    menu->captureTapped();
    EXPECT_TRUE(delegate->take().empty());
    menu->swipeLeft();
    menu->swipeLeft();
    menu->swipeLeft();  // already on Library
    EXPECT_EQ(delegate->take(), (Calls{"panel1", "panel2"}));
    EXPECT_EQ(menu->currentPanelIndex(), 2);
    // The about button shows faintly beside Styles and Library, and goes with Capture.
    advance(0.3);
    EXPECT_FALSE(menu->aboutButton->isHidden());
    EXPECT_NEAR(menu->aboutButton->alpha(), 0.2, 1e-6);
    menu->captureTapped();
    advance(0.3);
    EXPECT_TRUE(menu->aboutButton->isHidden());
    EXPECT_EQ(menu->menuPanelsVC()->activePanel(), 0);
    // The camera screen's downward swipe moves without a panel report.
    menu->selectPanelItemAtIndex(1);
    // The one report is from the Capture tap, which went from 2 straight to 0; moving to index 1
    // afterwards changed the current panel without adding "panel1".
    EXPECT_TRUE(delegate->take() == (Calls{"panel0"}));
    EXPECT_EQ(menu->currentPanelIndex(), 1);
}

TEST_F(CaptureMenu, ShareButtonLooksFollowEnabledAndBusy) {
    auto panels = menu->menuPanelsVC();
    struct Case {
        bool enabled, busy;
        bool hidden;
        double alpha;
        bool spinner;
    };
    // Alpha follows enabled alone and the spinner follows busy alone; the button is hidden only
    // when it is both disabled and busy.
    for (const Case& c : {Case{true, false, false, 1.0, false}, Case{true, true, false, 1.0, true},
                          Case{false, false, false, 0.4, false}, Case{false, true, true, 0.4, true}}) {
        menu->setEnabledOfShareButton(c.enabled, c.busy, nullptr);
        settle();
        EXPECT_EQ(panels->shareButton->isEnabled(), c.enabled);
        EXPECT_EQ(panels->shareButton->isHidden(), c.hidden) << c.enabled << c.busy;
        // The alpha of a hidden button cannot be seen, so the last row's 0.4 is not compared.
        if (!c.hidden) {
            EXPECT_NEAR(panels->shareButton->alpha(), c.alpha, 1e-6) << c.enabled << c.busy;
        }
        EXPECT_EQ(!panels->shareActivity->isHidden(), c.spinner);
        EXPECT_EQ(menu->shareButtonIsBusy(), c.spinner);
    }
    // A thumbnail stays until another one comes.
    auto thumb = UIImage::imageNamed("Border Icon");
    menu->setEnabledOfShareButton(true, false, thumb);
    // A null image means no new thumbnail rather than clearing the old one, so the view must still
    // hold the very same image object.
    menu->setEnabledOfShareButton(true, false, nullptr);
    settle();
    EXPECT_EQ(panels->recentCaptureImageView->image(), thumb);
}
