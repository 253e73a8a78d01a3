// The older popover controller over the presentation machinery.

#include "KitTestSupport.h"

#include <UIKit/UIButton.h>
#include <UIKit/UIPopoverController.h>

namespace {

// Drives one popover through its life on a test window: shown from an anchor view, tapped outside
// and inside, closed by a tap, then shown again and closed from code. Watcher is the delegate that
// answers whether a tap may close it and counts the questions and the closings. The test flips its
// answer between taps, so the same tap is first refused and then obeyed. The counters run on
// through the whole test, so each later expectation builds on the earlier ones.
struct Watcher : UIPopoverControllerDelegate {
    bool popoverControllerShouldDismissPopover(UIPopoverController*) override {
        // Counted before the answer is given, so a refused tap shows up too.
        ++asked;
        return allow;
    }
    void popoverControllerDidDismissPopover(UIPopoverController*) override { ++dismissed; }
    bool allow = false;
    int asked = 0, dismissed = 0;
};

}  // namespace

TEST_F(KitTest, PopoverShowsItsContentAndAsksBeforeATapOutsideClosesIt) {
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    auto anchor = std::make_shared<UIView>(CGRectMake(20, 200, 40, 30));
    root->view()->addSubview(anchor);
    auto content = std::make_shared<UIViewController>();
    auto popover = UIPopoverController::initWithContentViewController(content);
    auto watcher = std::make_shared<Watcher>();
    popover->setDelegate(watcher);
    popover->setPopoverContentSize(CGSizeMake(120, 80));
    auto black = UIColor::blackColor();
    popover->setBackgroundColor(black);

    popover->presentPopoverFromRect(anchor->bounds(), anchor, UIPopoverArrowDirectionDown, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(root->presentedViewController(), content);
    auto ppc = content->popoverPresentationController();
    ASSERT_TRUE(ppc);
    EXPECT_EQ(ppc->sourceView(), anchor.get());
    EXPECT_EQ(ppc->permittedArrowDirections(), unsigned(UIPopoverArrowDirectionDown));
    EXPECT_EQ(ppc->backgroundColor(), black);
    window->layoutIfNeeded();
    EXPECT_EQ(content->view()->frame().size, CGSizeMake(120, 80));  // a popover even on the phone

    // A tap outside, beside the popover on a button of the screen under it: refused, then allowed; the
    // button hears neither tap, and a tap inside the popover closes nothing.
    auto behind = UIButton::buttonWithType(UIButtonTypeSystem);
    behind->setFrame(CGRectMake(140, 20, 40, 30));
    int pressed = 0;
    behind->addTarget(
        nullptr, [&pressed](UIControl*) { ++pressed; }, UIControlEventTouchUpInside);
    root->view()->addSubview(behind);
    // The taps below only mean something if the button's centre, x 140 + 40 / 2 = 160 and y 20 +
    // 30 / 2 = 35, is not covered by the content.
    ASSERT_FALSE(CGRectContainsPoint(content->view()->frame(), CGPointMake(160, 35)));
    window->tap({160, 35});
    EXPECT_EQ(watcher->asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The delegate still refuses here, so the popover staying open would prove little; the
    // unchanged count shows that it was not even asked.
    window->tap({CGRectGetMidX(content->view()->frame()), CGRectGetMidY(content->view()->frame())});
    EXPECT_EQ(watcher->asked, 1);
    watcher->allow = true;
    window->tap({160, 35});
    // Time has to pass before the closing is checked.
    advance(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(watcher->dismissed, 1);
    EXPECT_EQ(pressed, 0);
    // The same point as before now reaches the button, which shows that the earlier zero came from
    // the popover and not from a tap that missed.
    window->tap({160, 35});
    EXPECT_EQ(pressed, 1) << "with the popover gone the screen answers again";

    // Closing from code tells the delegate nothing.
    popover->presentPopoverFromRect(anchor->bounds(), anchor, UIPopoverArrowDirectionAny, false);
    EXPECT_TRUE(popover->isPopoverVisible());
    popover->dismissPopoverAnimated(false);
    advance(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    // Still the 1 from the tap that was allowed; a call for this closing would make it 2.
    EXPECT_EQ(watcher->dismissed, 1);
}
