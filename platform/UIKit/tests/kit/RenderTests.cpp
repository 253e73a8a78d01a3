// Screens drawn through the real view tree and compositor, checked at a few
// pixels, and written to PNG.

#include "KitTestSupport.h"

#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <UIKit/UIImage.h>

#include <cstdio>
#include <filesystem>

namespace {

// Each test builds a small view or layer tree in the fixture's window, has it drawn, and compares
// a few pixels with colours worked out from the frames. Points are sampled well inside a shape or
// just past its edge, so a wrong offset, flip or scale shows as a wrong colour. colorAtPoint is
// used straight after a change, while renderedColorAtPoint is used only once an earlier call has
// drawn the window. Two tests also take the picture out of the window, through a PNG file and
// through an image context, and read its RGBA bytes.
bool isDark(uint32_t argb) { return ((argb >> 16) & 0xFF) < 120 && ((argb >> 8) & 0xFF) < 120 && (argb & 0xFF) < 120; }

// How many pixels of the window in rect are not the background white.
int inkIn(UIWindow& w, CGRect r) {
    // Pending layout and drawing must finish before the buffer is read, or views added since the
    // last draw would be missing from the count.
    w.layoutAndDisplay();
    int n = 0;
    // The far edges are exclusive: (10, 60, 180, 30) covers x 10 to 189 and y 60 to 89. Nothing is
    // clipped here, so the rect must lie inside the window, and its points are used directly as
    // pixel indexes.
    for (int y = int(r.origin.y); y < int(CGRectGetMaxY(r)); ++y)
        for (int x = int(r.origin.x); x < int(CGRectGetMaxX(r)); ++x) {
            uint32_t v = w.pixels()[size_t(y) * size_t(w.pixelWidth()) + size_t(x)];
            // Alpha is masked off. Only pure white is background, so a faint antialiased edge
            // pixel counts too.
            if ((v & 0xFFFFFF) != 0xFFFFFF) ++n;
        }
    return n;
}

class Cross : public UIView {
public:
    using UIView::UIView;
    void drawRect(CGRect) override {
        auto ctx = UIGraphicsGetCurrentContext();
        CGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
        CGContextFillRect(ctx, CGRectMake(0, 0, 10, 5));  // top-left strip: y grows downward
    }
};

}  // namespace

TEST_F(KitTest, SmallScreenRendersViewsLabelsAndButtonsWhereExpected) {
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 200, 40));
    header->setBackgroundColor(UIColor::redColor());
    window->addSubview(header);
    auto label = std::make_shared<UILabel>(CGRectMake(10, 60, 180, 30));
    label->setText("Hello drawing");
    label->setFont(UIFont::boldSystemFontOfSize(20));
    window->addSubview(label);
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitle("Export", UIControlStateNormal);
    button->setFrame(CGRectMake(50, 120, 100, 40));
    window->addSubview(button);
    auto card = std::make_shared<UIView>(CGRectMake(20, 200, 60, 60));
    card->setBackgroundColor(UIColor::blueColor());
    // The radius is half the 60-point side, which makes the card a circle centred on (50, 230).
    // The point (21, 201), sampled below, is about 41 points from that centre and so falls outside
    // it.
    card->layer()->setCornerRadius(30);
    card->setAlpha(0.5);
    window->addSubview(card);
    auto custom = std::make_shared<Cross>(CGRectMake(120, 200, 40, 40));
    window->addSubview(custom);

    EXPECT_EQ(rgb(window->colorAtPoint({100, 20})), 0xFF0000u);
    EXPECT_EQ(rgb(window->colorAtPoint({100, 50})), 0xFFFFFFu);
    EXPECT_GT(inkIn(*window, CGRectMake(10, 60, 180, 30)), 50) << "label text drawn";
    // Rows 95 to 114 lie between the label, which ends at 90, and the button, which starts at 120.
    EXPECT_EQ(inkIn(*window, CGRectMake(10, 95, 180, 20)), 0) << "nothing below the label";
    bool darkText = false;
    window->layoutAndDisplay();
    for (int x = 10; x < 190 && !darkText; ++x)
        for (int y = 62; y < 88; ++y)
            if (isDark(window->renderedColorAtPoint({double(x), double(y)}))) {
                // The break leaves only the inner loop; the flag in the outer condition ends the
                // scan.
                darkText = true;
                break;
            }
    EXPECT_TRUE(darkText) << "black label text";
    // The system button's title uses the tint (blue).
    int blue = 0;
    for (int x = 50; x < 150; ++x)
        for (int y = 125; y < 155; ++y) {
            uint32_t c = window->renderedColorAtPoint({double(x), double(y)});
            // The red limit is what keeps the white background out, since white has full blue as
            // well.
            if ((c & 0xFF) > 200 && ((c >> 16) & 0xFF) < 100) ++blue;
        }
    EXPECT_GT(blue, 20);
    // Round corners stay background; the centre is blue at half opacity over white.
    EXPECT_EQ(rgb(window->colorAtPoint({21, 201})), 0xFFFFFFu);
    uint32_t centre = window->colorAtPoint({50, 230});
    // Half of blue's red 0 plus half of white's 255 is 127.5, so the tolerance covers rounding
    // either way. Blue is 255 in both colours and stays full.
    EXPECT_NEAR(double((centre >> 16) & 0xFF), 127, 2);
    EXPECT_EQ(centre & 0xFF, 0xFFu);
    // drawRect draws with the origin at the top left.
    EXPECT_EQ(rgb(window->colorAtPoint({122, 202})), 0x00FF00u);
    // This is y 36 within the view, where the 5-point strip would land if y grew upward.
    EXPECT_EQ(rgb(window->colorAtPoint({122, 236})), 0xFFFFFFu);

    auto path = std::filesystem::temp_directory_path() / "wemble-uikit-screen.png";
    ASSERT_TRUE(window->writeScreenshot(path.string()));
    auto png = UIImage::imageWithContentsOfFile(path.string());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(CGImageGetWidth(png->CGImage()), 200u);
    EXPECT_EQ(CGImageGetHeight(png->CGImage()), 300u);
    auto rgba = CGImageCopyRGBA(png->CGImage());
    // Row 20, column 100 of a 200-pixel-wide image at 4 bytes a pixel: byte 16400, the same header
    // point checked in the window above.
    size_t at = (20 * 200 + 100) * 4;
    EXPECT_EQ(rgba[at], 255);
    EXPECT_EQ(rgba[at + 1], 0);
    EXPECT_EQ(rgba[at + 2], 0);
    std::filesystem::remove(path);
    EXPECT_FALSE(window->writeScreenshot("/nonexistent-dir/x.png"));
}

TEST_F(KitTest, LayersDrawShapesGradientsMasksAndBorders) {
    auto shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(0, 0, 100, 100));
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 10, 50);
    CGPathAddLineToPoint(path, nullptr, 90, 50);
    shape->setPath(path);
    shape->setFillColor(nullptr);
    shape->setStrokeColor(UIColor::blackColor()->CGColor());
    shape->setLineWidth(6);
    // The path runs 80 points from x 10 to x 90, so half of it ends at x 50: x 30 is painted and x
    // 70 is not.
    shape->setStrokeEnd(0.5);
    window->layer()->addSublayer(shape);
    EXPECT_EQ(rgb(window->colorAtPoint({30, 50})), 0x000000u);
    EXPECT_EQ(rgb(window->colorAtPoint({70, 50})), 0xFFFFFFu) << "beyond strokeEnd";

    auto gradient = CAGradientLayer::layer();
    gradient->setFrame(CGRectMake(0, 120, 100, 100));
    gradient->setColors({UIColor::blackColor()->CGColor(), UIColor::whiteColor()->CGColor()});
    window->layer()->addSublayer(gradient);
    // Both samples sit one or two points inside the ends of the 100-point gradient, where the
    // colour is already slightly mixed, hence limits of 20 and 235 instead of exact black and
    // white.
    uint32_t top = window->colorAtPoint({50, 121}), bottom = window->colorAtPoint({50, 218});
    EXPECT_LT(top & 0xFF, 20u);
    EXPECT_GT(bottom & 0xFF, 235u);

    auto masked = CALayer::layer();
    masked->setFrame(CGRectMake(110, 0, 80, 80));
    masked->setBackgroundColor(UIColor::redColor()->CGColor());
    auto mask = CALayer::layer();
    // The mask's frame is in the masked layer's own coordinates, so it keeps window x 110 to 150.
    // Its opacity does the masking, so its black never shows.
    mask->setFrame(CGRectMake(0, 0, 40, 80));
    mask->setBackgroundColor(UIColor::blackColor()->CGColor());
    masked->setMask(mask);
    masked->setBorderWidth(2);
    masked->setBorderColor(UIColor::greenColor()->CGColor());
    window->layer()->addSublayer(masked);
    EXPECT_EQ(rgb(window->colorAtPoint({130, 40})), 0xFF0000u);
    EXPECT_EQ(rgb(window->colorAtPoint({170, 40})), 0xFFFFFFu) << "masked out";
    // The border is drawn inside the layer's edge, covering x 110 to 112 here.
    EXPECT_EQ(rgb(window->colorAtPoint({110.5, 40})), 0x00FF00u) << "border";
}

TEST_F(KitTest, ViewsRenderIntoImageContextsAndSnapshots) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 20, 10));
    v->setBackgroundColor(UIColor::blueColor());
    auto corner = std::make_shared<UIView>(CGRectMake(0, 0, 5, 5));
    corner->setBackgroundColor(UIColor::redColor());
    v->addSubview(corner);

    UIGraphicsBeginImageContextWithOptions({20, 10}, false, 1);
    v->layer()->renderInContext(UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_NE(image, nullptr);
    auto rgba = CGImageCopyRGBA(image->CGImage());
    // The fixed indexes below depend on this size, so a mismatch has to stop the test. The last
    // one is (9 * 20 + 19) * 4 + 2 = 798, the blue byte of the final pixel.
    ASSERT_EQ(rgba.size(), 20u * 10 * 4);
    EXPECT_EQ(rgba[0], 255) << "red corner at the top left";
    EXPECT_EQ(rgba[(9 * 20 + 19) * 4 + 2], 255) << "blue at the bottom right";

    auto snap = v->snapshotViewAfterScreenUpdates(true);
    snap->setFrame(CGRectMake(100, 100, 20, 10));
    window->addSubview(snap);
    corner->setBackgroundColor(UIColor::greenColor());  // later changes do not reach the snapshot
    EXPECT_EQ(rgb(window->colorAtPoint({101, 101})), 0xFF0000u);
    EXPECT_EQ(rgb(window->colorAtPoint({118, 108})), 0x0000FFu);
}

TEST_F(KitTest, ResizableImagesKeepTheirCapsWhenStretched) {
    // A 10 × 10 image: a 3-pixel red frame around blue.
    std::vector<uint8_t> rgba(10 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Leaves a 4 × 4 blue centre, x and y 3 to 6.
            bool edge = x < 3 || y < 3 || x >= 7 || y >= 7;
            uint8_t* p = &rgba[size_t(y * 10 + x) * 4];
            p[0] = edge ? 255 : 0, p[1] = 0, p[2] = edge ? 0 : 255, p[3] = 255;
        }
    // The insets match the red frame, so only the blue centre stretches, to 94 × 34 in the view
    // below. Scaling the whole image would widen the left edge to 30 points and turn x 5 red.
    auto image = UIImage::imageWithCGImage(CGImageCreateWithRGBA(10, 10, rgba, false))
                     ->resizableImageWithCapInsets({3, 3, 3, 3}, UIImageResizingModeStretch);
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 40));
    view->setImage(image);
    window->addSubview(view);
    EXPECT_EQ(rgb(window->colorAtPoint({1, 20})), 0xFF0000u) << "left cap";
    EXPECT_EQ(rgb(window->renderedColorAtPoint({5, 20})), 0x0000FFu) << "the cap stays 3 points wide";
    EXPECT_EQ(rgb(window->renderedColorAtPoint({98, 20})), 0xFF0000u) << "right cap";
    EXPECT_EQ(rgb(window->renderedColorAtPoint({50, 20})), 0x0000FFu);
}

// A camera photo tagged "rotate 90°" (EXIF orientation 6) shows upright in an image view: stored with red on
// top, green at the bottom, its top row is shown on the right.
TEST_F(KitTest, AnImageViewShowsATaggedPhotoUpright) {
    const size_t w = 64, h = 32;
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            const bool top = y < h / 2;
            p[0] = top ? 255 : 0, p[1] = top ? 0 : 255, p[2] = 0, p[3] = 255;
        }
    const NSData jpeg = UIImageJPEGRepresentation(
        UIImage::imageWithCGImage(CGImageCreateWithRGBA(w, h, rgba, true), 1, UIImageOrientationRight), 1.0);
    auto photo = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(photo);
    ASSERT_EQ(photo->imageOrientation(), UIImageOrientationRight);
    // The quarter turn swaps the stored 64 × 32 to 32 × 64.
    ASSERT_EQ(photo->size(), CGSizeMake(32, 64));

    auto view = std::make_shared<UIImageView>(CGRectMake(10, 10, 32, 64));
    view->setImage(photo);
    window->addSubview(view);
    window->layoutAndDisplay();
    // JPEG is lossy even at full quality, so colours are matched by range.
    auto reddish = [](uint32_t argb) { return ((argb >> 16) & 0xFF) > 180 && ((argb >> 8) & 0xFF) < 80; };
    auto greenish = [](uint32_t argb) { return ((argb >> 16) & 0xFF) < 80 && ((argb >> 8) & 0xFF) > 180; };
    // The view spans x 10 to 42 with its middle at 26, so 34 and 18 are each 8 points clear of the
    // colour boundary. The three heights would expose a picture still split top and bottom.
    for (double y : {20.0, 40.0, 66.0}) {
        EXPECT_TRUE(reddish(window->renderedColorAtPoint({34, y}))) << "right half at " << y;
        EXPECT_TRUE(greenish(window->renderedColorAtPoint({18, y}))) << "left half at " << y;
    }
    // The layer holds the upright pixels.
    auto shown = view->layer()->contents();
    ASSERT_TRUE(shown);
    EXPECT_EQ(CGImageGetWidth(shown), 32u);
    EXPECT_EQ(CGImageGetHeight(shown), 64u);
    // An image without a tag is handed over as it is.
    auto plain = UIImage::imageWithCGImage(CGImageCreateWithRGBA(w, h, rgba, true));
    view->setImage(plain);
    EXPECT_EQ(view->layer()->contents(), plain->CGImage());
}
