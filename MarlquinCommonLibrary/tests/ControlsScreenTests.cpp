// A small screen of controls rendered off screen: a style strip, a hint
// bubble pointing at its selected button and a wheel picker. The picture is
// checked at a few points, so a control that draws nothing fails; set
// WEMBLE_SCREENSHOT_DIR to keep the PNG.

#include "ControlsTestSupport.h"

#include "MQBubbleMessageView.h"
#include "MQCircularButtonScrollView.h"
#include "MQCircularButtonScrollViewButton.h"
#include "MQWheelPicker.h"
#include "MQWheelPickerList.h"

#include <CoreGraphics/CGContext.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIScrollView.h>

#include <cstdlib>
#include <string>

namespace {

// Builds one screen from three controls, lets it settle on the manual clock and then samples the
// rendered window. The strip comes first, because the bubble is aimed at the position its selected
// button has after layout. Sample points are converted from each control's own coordinates to the
// window's and compared with colours worked out from the set-up values. swatch draws the strip's
// images as a coloured disc inset by 3 points in a white one, so a sample near the middle gives
// the colour passed in.
std::shared_ptr<UIImage> swatch(double size, double r, double g, double b) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(size, size), false, 0);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillEllipseInRect(c, CGRectMake(0, 0, size, size));
    CGContextSetRGBFillColor(c, r, g, b, 1);
    CGContextFillEllipseInRect(c, CGRectMake(3, 3, size - 6, size - 6));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Says yes to each button, so the delegate does not hold back the selection made by tag.
struct AllowAll : MQCircularButtonScrollViewDelegate {
    bool buttonAllowsSelection(MQCircularButtonScrollViewButton*) override { return true; }
};

}  // namespace

TEST_F(ControlsTest, ScreenWithBubbleStripAndWheelDrawsEachControl) {
    root->setBackgroundColor(UIColor::colorWithRed(0.12, 0.12, 0.14, 1));
    root->setTintColor(UIColor::whiteColor());

    auto strip = MQCircularButtonScrollView::make(CGRectMake(0, 440, 375, 140));
    root->addSubview(strip);
    auto allow = std::make_shared<AllowAll>();
    strip->setButtonDelegate(allow);
    const double hues[][3] = {{0.91, 0.34, 0.14}, {0.2, 0.6, 0.9}, {0.3, 0.75, 0.4}, {0.95, 0.8, 0.2}, {0.6, 0.4, 0.8}};
    const char* names[] = {"Ink", "Sky", "Leaf", "Sun", "Dusk"};
    for (int i = 0; i < 5; ++i)
        strip->addNewButtonWithImage(swatch(70, hues[i][0], hues[i][1], hues[i][2]), CGSizeMake(100, 140), names[i],
                                     names[i], "styles");
    // Called once the last button is in; the layout is then forced, so the buttons have their
    // places before one is selected and aimed at.
    strip->finalizeLayout();
    strip->layoutIfNeeded();
    strip->selectButtonWithTagString("Sky");

    auto picker = MQWheelPicker::make(CGRectMake(40, 250, 295, 75));
    picker->setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
    picker->setDefaultTextSize(16);
    auto wheel = picker->appendPickList({"Small", "Medium", "Large", "Original"}, {}, 0, 295, false, 25, nullptr, "",
                                        "", false, 0, 0);
    for (auto& l : wheel->listLabels()) l->setTextAlignment(NSTextAlignmentCenter);
    root->addSubview(picker);
    // Index 1 is "Medium", the row whose label is sampled at the end.
    wheel->snapToNearestItemByIndex(1);

    auto sky = strip->firstButtonMatchingNameTag("Sky");
    ASSERT_NE(sky, nullptr);
    // The middle of the button's 100-point width and half the height of a 70-point image.
    CGPoint aim = sky->convertPointToView(CGPointMake(50, 35), root.get());
    auto bubble = MQBubbleMessageView::addBubbleMessageViewToView(root);
    // 232, 87 and 36 are 0xE8, 0x57 and 0x24, the fill expected below.
    bubble->setMessageBackgroundColor(UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1));
    bubble->label()->setTextColor(UIColor::whiteColor());
    bubble->setHideAfterDelay(0);
    bubble->showMessage("Swipe the styles to change the look", root, aim, 0, 0.1, false);
    // Gives animations and timers 1.5 s to finish. The layout and drawing that follow must come
    // after it, or the samples would show an earlier state.
    run(1.5);
    window->layoutAndDisplay();
    if (const char* dir = std::getenv("WEMBLE_SCREENSHOT_DIR"))
        window->writeScreenshot(std::string(dir) + "/controls-screen.png");

    // The bubble: its fill beside the text, above the aimed button.
    CGRect b = bubble->frame();
    EXPECT_LT(CGRectGetMaxY(b), aim.y);
    EXPECT_LT(
        colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(b.origin.x + 4, CGRectGetMidY(b)))), 0xE85724), 10);
    // The selected button's image and bar, and another button's image.
    auto icon = std::static_pointer_cast<UIView>(sky->imageView());
    CGPoint skyCentre = icon->convertPointToView(CGPointMake(CGRectGetMidX(icon->bounds()), 50), nullptr);
    // Sky's 0.2, 0.6 and 0.9 times 255 give 0x33, 0x99 and 0xE6.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(skyCentre)), 0x3399E6), 12);
    EXPECT_TRUE(sky->highlightIsVisible());
    CGPoint bar = sky->highlight()->convertPointToView(CGPointMake(2, 2), nullptr);
    // 0x1F1F24 is root's background: 0.12 × 255 rounds to 0x1F and 0.14 × 255 to 0x24. The bar has
    // to stand out from it.
    EXPECT_GT(colourDistance(rgb(window->renderedColorAtPoint(bar)), 0x1F1F24), 20) << "the bar is drawn";
    // The wheel: the selected row's text is dark on the light picker.
    CGRect row = wheel->listLabels()[1]->convertRectToView(wheel->listLabels()[1]->bounds(), nullptr);
    EXPECT_NEAR(CGRectGetMidY(row), 250 + 37.5, 1) << "the selected row is centred";
    int dark = 0;
    // Walks the row's middle line one point at a time. The distance is the largest channel
    // difference, so a pixel counts when all its channels are below 90; the picker's ground, at
    // 0xED, never does.
    for (double x = row.origin.x; x < CGRectGetMaxX(row); x += 1)
        if (colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(x, CGRectGetMidY(row)))), 0) < 90) ++dark;
    EXPECT_GT(dark, 5) << "the label's text is drawn";
    // Five points inside the picker's top left corner, where only its background shows: 0.93 × 255
    // rounds to 0xED.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(45, 255))), 0xEDEDED), 6);
}
