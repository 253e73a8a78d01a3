// The photo screen's progress overlay: shown at once over a view with its
// text, every overlay of the view taken away together after a fade.
#include "LibraryTestSupport.h"
#include "WembleTestScreens.h"
#include "MQProgressOverlay.h"

#include <UIKit/UILabel.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIProgressView.h>

// Needs only the window and the manual clock, not a photo library; fades move only when a test
// advances the clock.
class PhotoAppOverlayTest : public PhoneScreenTest {};

TEST_F(PhotoAppOverlayTest, ShowsAtOnceAndAllGoTogether) {
    auto host = std::make_shared<UIView>(CGRectMake(0, 0, 375, 667));
    host->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(host);
    // Samples the middle of the 375 by 667 window while only the white host is there, as the
    // reference for the overlay appearing and later being gone.
    const uint32_t before = window->colorAtPoint(CGPointMake(187, 333));
    auto first = MQProgressOverlay::showOverlayAddedTo(host.get(), "Processing…");
    auto second = MQProgressOverlay::showOverlayAddedTo(host.get(), "Saving…");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->superview(), host.get());
    EXPECT_TRUE(CGRectEqualToRect(first->frame(), host->bounds()));
    EXPECT_EQ(second->label()->text(), "Saving…");
    EXPECT_TRUE(second->spinner()->isAnimating());
    window->layoutAndDisplay();
    EXPECT_NE(window->colorAtPoint(CGPointMake(187, 333)), before) << "the box is drawn at once";
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-app-overlay.png")));

    // Counts the overlays it starts to fade, though both stay in the view until the clock moves.
    EXPECT_EQ(MQProgressOverlay::hideAllOverlaysForView(host.get(), true), 2u);
    EXPECT_EQ(first->superview(), host.get()) << "fading";
    // Half a second is about thirty frame steps of the manual clock, enough for the fade to end
    // and remove both.
    advance(0.5);
    EXPECT_FALSE(first->superview());
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(window->colorAtPoint(CGPointMake(187, 333)), before);
    MQProgressOverlay::showOverlayAddedTo(host.get(), "Posting…");
    // Without animation the overlay is gone when the call returns, with no clock step.
    EXPECT_EQ(MQProgressOverlay::hideAllOverlaysForView(host.get(), false), 1u);
    EXPECT_TRUE(host->subviews().empty());
    EXPECT_EQ(MQProgressOverlay::showOverlayAddedTo(nullptr, "x"), nullptr);
}
