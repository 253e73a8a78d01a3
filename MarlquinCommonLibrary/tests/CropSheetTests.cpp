// The crop sheet: snap levels, the background bands and the crop's pixels.

#include "SheetsTestSupport.h"
#include "WembleTestScreens.h"

#include "MQIconActionSheetCropViewController.h"

#include <CoreGraphics/CGImage.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

namespace {

// Scale 1 makes one point equal one pixel, so the sizes in the tests are pixel sizes. The image
// must be taken before the context ends.
UIImageRef filled(double w, double h, const std::shared_ptr<UIColor>& colour) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), colour->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

using sheetstest::pixel;

class CropTest : public SheetsTest {
protected:
    // The image is set before the view is first requested, and viewDidAppear is called by hand
    // because the view is added without a presentation. The caller must hold the returned
    // controller, since a superview keeps the view but not its controller.
    std::shared_ptr<MQIconActionSheetCropViewController> show(const UIImageRef& image) {
        auto crop = std::make_shared<MQIconActionSheetCropViewController>();
        crop->setImageToEdit(image);
        host->view()->addSubview(crop->view());
        crop->viewDidAppear(false);
        run(0.5);
        return crop;
    }
};

}  // namespace

TEST_F(CropTest, OpensAtTwiceTheFillZoomAndSnapsToThreeLevels) {
    auto crop = show(filled(700, 350, UIColor::redColor()));  // the crop area is 350 wide
    auto view = crop->cropView;
    // The whole width fits at 350 / 700 = 0.5, the height fills the area at 350 / 350 = 1, and the
    // maximum is twice that.
    EXPECT_DOUBLE_EQ(view->minimumZoomScale(), 0.5);
    EXPECT_DOUBLE_EQ(view->mediumZoomScale, 1.0);
    EXPECT_DOUBLE_EQ(view->maximumZoomScale(), 2.0);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 2.0);
    // The image is 1400 wide at zoom 2, so an offset of 525 centres it in the 350 wide area.
    EXPECT_EQ(view->contentOffset().x, (700 * 2 - 350) / 2);
    // At the maximum the image is drawn twice as large as when it fills the output.
    CGSize atMax = crop->getSizeOfImageBeforeCrop(crop->imageToEdit(), 100);
    // The size before the crop follows the current zoom, so the zoom must settle before the second
    // measurement.
    view->zoomMedium();
    run(0.5);
    CGSize atFill = crop->getSizeOfImageBeforeCrop(crop->imageToEdit(), 100);
    EXPECT_EQ(atMax.width, 2 * atFill.width);
    // The nearest level wins, with the borders at 0.75 and 1.5. For example, 0.8 is 0.3 away from
    // 0.5 but 0.2 away from 1.
    struct Case {
        double target, expected;
    } cases[] = {{0.6, 0.5}, {0.8, 1.0}, {1.4, 1.0}, {1.6, 2.0}};
    for (auto& c : cases) {
        view->snapToClosestZoom(c.target);
        run(0.5);
        EXPECT_DOUBLE_EQ(view->zoomScale(), c.expected) << c.target;
    }
    EXPECT_FALSE(crop->zoomInButton->isHidden());
}

TEST_F(CropTest, WideImageAtTheLowestLevelLiesOnItsBackground) {
    auto crop = show(filled(700, 350, UIColor::redColor()));
    crop->pickBlack();  // the whole image, on black
    run(0.5);
    EXPECT_DOUBLE_EQ(crop->cropView->zoomScale(), 0.5);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("crop-sheet.png")));
    auto out = crop->cropImage(crop->imageToEdit(), 100);
    ASSERT_TRUE(out);
    EXPECT_EQ(CGImageGetWidth(out->CGImage()), 100u);
    EXPECT_EQ(CGImageGetHeight(out->CGImage()), 100u);
    // At the lowest level the picture is twice as wide as high, so it covers 100 by 50 of the
    // output. That leaves bands of 25 rows at the top and bottom, and rows 10 and 90 fall inside
    // them.
    EXPECT_EQ(pixel(out, 50, 10), 0x000000u) << "band above";
    EXPECT_EQ(pixel(out, 50, 90), 0x000000u) << "band below";
    EXPECT_EQ(pixel(out, 50, 50), 0xFF0000u);
    EXPECT_EQ(pixel(out, 2, 50), 0xFF0000u) << "full width";
    // No colour: back to the default white.
    crop->imageColorPicked(nullptr);
    run(0.5);
    EXPECT_EQ(pixel(crop->cropImage(crop->imageToEdit(), 100), 50, 10), 0xFFFFFFu);
}

// A square image fits and fills the square area at the same scale, so no band is left to colour
// and the white background button is hidden too.
TEST_F(CropTest, ASquareImageHidesTheButtonsAndDoubleTapFills) {
    auto crop = show(filled(200, 200, UIColor::blueColor()));
    EXPECT_TRUE(crop->cropView->imageIsSquare());
    EXPECT_TRUE(crop->zoomInButton->isHidden());
    EXPECT_TRUE(crop->backgroundWhiteButton->isHidden());
    crop->cropView->handleDoubleTap();
    run(0.5);
    EXPECT_DOUBLE_EQ(crop->cropView->zoomScale(), crop->cropView->mediumZoomScale);
}
