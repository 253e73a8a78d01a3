// Image cards: the inset smallest zoom and the corners, and the split card
// with its splitter (mask, snapping, parking, labels) as drawn on screen.

#include "ControlsTestSupport.h"
#include "MQSimpleImageCardScrollView.h"
#include "MQSimpleImageCardSplitScrollView.h"
#include "MQSimpleImageCardSplitterView.h"

#include <Dispatch/CADisplayLink.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

namespace {

// Makes a picture of one flat colour from components between 0 and 1. On screen 0.9 and 0.1 appear
// as the bytes E6 and 1A, which the colour checks below rely on.
std::shared_ptr<UIImage> solid(CGSize size, double r, double g, double b) {
    UIGraphicsImageRenderer renderer(size);
    return renderer.imageWithActions([&](UIGraphicsImageRendererContext& c) {
        CGContextSetRGBFillColor(c.CGContext(), r, g, b, 1);
        CGContextFillRect(c.CGContext(), CGRectMake(0, 0, size.width, size.height));
    });
}

using ImageCardTest = ControlsTest;

TEST_F(ImageCardTest, SmallestZoomKeepsTheInsetAndCornersStraightenTowardsTheFit) {
    auto card = MQSimpleImageCardScrollView::make(CGRectMake(0, 0, 300, 200));
    root->addSubview(card);
    // The card is built in code, so the nib step is called by hand, before the image is set and
    // the first layout works out the zoom limits.
    card->awakeFromNib();
    card->setImage(solid({600, 300}, 0.2, 0.5, 0.8));
    card->layoutIfNeeded();
    // Fit 0.5 (width); the inset leaves min(268/600, 168/300).
    EXPECT_DOUBLE_EQ(card->minimumZoomScale(), 268.0 / 600);
    // The width decides, as (300 − 32) / 600 is about 0.447 against (200 − 32) / 300 = 0.56. The
    // card also starts at that smallest zoom.
    EXPECT_DOUBLE_EQ(card->zoomScale(), 268.0 / 600);
    // The radius is stored in the unzoomed contents, so it has to grow as the zoom shrinks: about
    // 35.8 here gives 16 on screen.
    EXPECT_NEAR(card->contentsView()->layer()->cornerRadius() * card->zoomScale(), 16, 1e-9) << "16 points on screen";
    card->setZoomScale(0.5);
    card->layoutIfNeeded();
    EXPECT_EQ(card->contentsView()->layer()->cornerRadius(), 0);
    // Halfway between the fit and the smallest zoom the expected radius is 4 points, a quarter of
    // 16 and not a half, so the corners follow the square of the distance from the fit.
    card->setZoomScale(0.5 - (0.5 - 268.0 / 600) / 2);
    card->layoutIfNeeded();
    EXPECT_NEAR(card->contentsView()->layer()->cornerRadius() * card->zoomScale(), 16 * 0.25, 1e-9);

    card->setCardInset(0);
    card->setNeedsLayout();
    card->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(card->minimumZoomScale(), 0.5);
    // Without an inset the smallest zoom equals the fit, so the range over which the corners would
    // round has no width. The radius must be a plain 0 there too, not the result of dividing by
    // that width.
    for (double z : {0.5, 1.0, 2.0}) {
        card->setZoomScale(z);
        card->layoutIfNeeded();
        EXPECT_EQ(card->contentsView()->layer()->cornerRadius(), 0) << z;
    }
}

// Gives each test a 375 x 400 card with a left image only, already laid out. Tests that need the
// second image set it themselves, which is what brings the handle into play.
class SplitCardTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        root->setBackgroundColor(UIColor::blackColor());
        card = MQSimpleImageCardSplitScrollView::make(CGRectMake(0, 0, 375, 400));
        root->addSubview(card);
        card->awakeFromNib();
        card->setImage(solid({375, 400}, 0.9, 0.1, 0.1));
        root->layoutIfNeeded();
        // Fetched only after the card has been added to the root, woken and laid out, because the
        // splitter is placed in the root view beside the card.
        splitter = card->splitterView();
    }
    // The visible part of the second image is read from the bounding box of its mask path, which
    // is in the image's own coordinates and not in screen points.
    double maskX() const { return CGPathGetBoundingBox(card->rightMask()->path()).origin.x; }
    double maskWidth() const { return CGPathGetBoundingBox(card->rightMask()->path()).size.width; }
    std::shared_ptr<MQSimpleImageCardSplitScrollView> card;
    // A plain pointer that owns nothing; it is valid only while the view hierarchy of the test
    // keeps the splitter.
    MQSimpleImageCardSplitterView* splitter = nullptr;
};

TEST_F(SplitCardTest, FractionIsClampedAndCutsTheMask) {
    ASSERT_TRUE(splitter);
    EXPECT_EQ(splitter->superview(), root.get());
    EXPECT_EQ(card->splitFraction(), 0.5);
    card->setRightImage(solid({375, 400}, 0.1, 0.2, 0.9));
    card->setSplitFraction(1.7);
    EXPECT_EQ(card->splitFraction(), 1.0);
    EXPECT_NEAR(maskWidth(), 0, 1e-9) << "the second image is hidden";
    card->setSplitFraction(-0.2);
    EXPECT_EQ(card->splitFraction(), 0.0);
    // The mask may reach past the contents on either side, so the test asks that it covers them
    // rather than that it matches them exactly.
    EXPECT_LE(maskX(), 0);
    EXPECT_GE(maskX() + maskWidth(), card->contentsView()->bounds().size.width) << "only the second image shows";

    card->setSplitFraction(0.3);
    root->layoutIfNeeded();
    window->layoutAndDisplay();
    keepScreenshot("split-card.png");
    // The card sits inset: contents from x 16 (zoom (375 − 32) / 375).
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(60, 300))), 0xE61A1A), 12);
    // The split lies at 375 · 0.3 = 112.5, so x 60 falls on the left image and x 300 on the right
    // one.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(300, 300))), 0x1A33E6), 12);
    EXPECT_EQ(splitter->splitPosition(), 375 * 0.3);
    EXPECT_FALSE(splitter->grabHandle()->isHidden());
}

TEST_F(SplitCardTest, WithoutASecondImageOnlyTheLeftLabelShows) {
    card->setSplitFraction(0.5);
    root->layoutIfNeeded();
    // With a single image there is nothing to split, so both the handle and the area that takes
    // its touches are hidden.
    EXPECT_TRUE(splitter->grabHandle()->isHidden());
    EXPECT_TRUE(splitter->grabHandleTouchArea()->isHidden());
    EXPECT_EQ(splitter->labelRight()->alpha(), 0);
    root->layoutIfNeeded();
    run(0.3);  // the settled offset reaches the labels through the display link
    root->layoutIfNeeded();
    EXPECT_EQ(splitter->labelLeft()->alpha(), 1);
    CGRect content = card->localContentRect();
    EXPECT_EQ(content.origin.x, 16) << "the card is inset";
    // The label is positioned within the splitter while the content rectangle is compared in the
    // root view, so the centre is converted first.
    CGPoint centre = splitter->convertPointToView(splitter->labelLeft()->center(), root.get());
    EXPECT_NEAR(centre.x, CGRectGetMidX(content), 1e-6) << "centred over the content";
    EXPECT_GT(maskWidth(), 0) << "the mask still follows the fraction";
}

TEST_F(SplitCardTest, DraggingSnapsToTheMiddleAndParksAtTheEdges) {
    card->setRightImage(solid({375, 400}, 0.1, 0.2, 0.9));
    root->layoutIfNeeded();
    struct Case {
        // The fraction is what is asked for, and the position is where the splitter must come to
        // rest, in points across the 375-point card.
        double fraction, position;
        bool parked;
    };
    // The first case asks for 195.5, 8 points from the middle, and snaps to 187.5. The third asks
    // for 10, under the inset of 16, and parks at 0; the last is 5 points from the right edge and
    // parks at 375.
    const Case cases[] = {
        {(187.5 + 8) / 375, 187.5, false},  // within 10 points of the middle
        {0.7, 262.5, false},
        {10.0 / 375, 0, true},  // within max(cardInset, 5) of the left
        {370.0 / 375, 375, true},
    };
    for (const Case& c : cases) {
        splitter->updateSplitter(c.fraction, true);
        EXPECT_NEAR(splitter->splitPosition(), c.position, 1e-9) << c.fraction;
        EXPECT_EQ(splitter->handleIsParked(), c.parked) << c.fraction;
        // The card must receive the corrected position and not the requested one: asking for 10 /
        // 375 has to leave its fraction at 0.
        EXPECT_NEAR(card->splitFraction(), c.position / 375, 1e-9);
    }
    // A real drag of the handle, then a double tap back to the middle.
    splitter->updateSplitter(0.5, true);
    // The handle was last parked at the right edge, so a layout is needed before its place on
    // screen is read for the drag.
    root->layoutIfNeeded();
    UIView* area = splitter->grabHandleTouchArea();
    CGPoint grip = area->convertPointToView(CGPointMake(area->bounds().size.width / 2, area->bounds().size.height / 2),
                                            window.get());
    // Ending at x 100 keeps clear of the middle and of both edges, so neither snapping nor parking
    // alters the result. The tolerance of 0.01 is 3.75 points.
    drag(grip, CGPointMake(100, grip.y));
    EXPECT_NEAR(card->splitFraction(), 100.0 / 375, 0.01);
    root->layoutIfNeeded();
    grip = area->convertPointToView(CGPointMake(area->bounds().size.width / 2, area->bounds().size.height / 2),
                                    window.get());
    // The short pauses keep the two taps close enough together to count as one double tap.
    for (int i = 0; i < 2; ++i) {
        window->sendTouch(UITouchPhaseBegan, grip);
        run(0.05);
        window->sendTouch(UITouchPhaseEnded, grip);
        run(0.05);
    }
    EXPECT_NEAR(card->splitFraction(), 0.5, 1e-9);
}

// The handle lies inside the splitter and its touch area beside it; every
// pass of the layout satisfies all of their constraints at once, and the area
// stays centred on the handle wherever the split goes.
TEST_F(SplitCardTest, HandleAndTouchAreaLayOutWithoutConflict) {
    // Takes the centre from the view's own bounds and converts it to the root view, so that views
    // with different parents can be compared.
    auto centreIn = [&](UIView* v) {
        return v->convertPointToView(CGPointMake(v->bounds().size.width / 2, v->bounds().size.height / 2), root.get());
    };
    testing::internal::CaptureStderr();
    card->setRightImage(solid({375, 400}, 0.1, 0.2, 0.9));
    // The last fraction asks for 7.5 points, which parks the splitter at 0, so the layout is also
    // checked with the handle on the very edge.
    for (double fraction : {0.5, 0.7, 0.02}) {
        splitter->updateSplitter(fraction, true);
        root->layoutIfNeeded();
        CGPoint handle = centreIn(splitter->grabHandle()), area = centreIn(splitter->grabHandleTouchArea());
        EXPECT_NEAR(handle.x, splitter->splitPosition(), 1e-9) << fraction;
        EXPECT_NEAR(area.x, handle.x, 1e-9) << fraction;
        EXPECT_NEAR(area.y, handle.y, 1e-9) << fraction;
        EXPECT_NEAR(CGRectGetMaxY(splitter->grabHandle()->frame()),
                    std::min(CGRectGetMaxY(card->localContentRect()), 400.0) - 15, 1e-9);
        EXPECT_EQ(splitter->grabHandleTouchArea()->bounds().size.width, 68);
    }
    EXPECT_NEAR(CGRectGetMidY(splitter->frame()), CGRectGetMidY(card->frame()), 1e-9);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Unable to simultaneously satisfy constraints"), std::string::npos) << log;
}

TEST_F(SplitCardTest, ScrollingRunsTheDisplayLinkForABriefWhile) {
    card->setRightImage(solid({375, 400}, 0.1, 0.2, 0.9));
    run(2);
    EXPECT_TRUE(card->displayLink()->isPaused()) << "at rest 1.5 s after the last movement";
    // A change of zoom or offset counts as movement and has to restart the paused link at once.
    // After 1 second it still runs, and after 2 it has passed the 1.5-second limit.
    card->setZoomScale(2);
    card->setContentOffset(CGPointMake(200, 100));
    EXPECT_FALSE(card->displayLink()->isPaused());
    run(1.0);
    EXPECT_FALSE(card->displayLink()->isPaused());
    run(1.0);
    EXPECT_TRUE(card->displayLink()->isPaused());
    // Mask in the image's coordinates: (W f + ox) / z.
    EXPECT_NEAR(maskX(), (375 * 0.5 + 200) / 2, 1e-9);
}

}  // namespace
