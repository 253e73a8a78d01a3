// What a person notices on a finished screen, checked at 1× and at the 3×
// of the default phone: titles drawn whole, weights that differ, separators
// and accessories, blurred backdrops, shadows that follow opacity and shape.

#include <Foundation/ProcessClock.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A 200 × 300 pt screen at the scale of the parameter, drawn at that scale.
class LookTest : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        UIDeviceProfile p;
        p.screenSize = {200, 300};
        p.scale = p.nativeScale = GetParam();
        p.safeAreaPortrait = {20, 0, 10, 0};
        UIDevice::setProfile(p);
        window = std::make_shared<UIWindow>();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
    }
    double scale() const { return GetParam(); }
    uint32_t pixel(int x, int y) const { return window->pixels()[size_t(y) * size_t(window->pixelWidth()) + size_t(x)]; }
    /// How much darker than white rect (points) is: the sum over its pixels
    /// of 255 − green, in units of one fully dark pixel.
    int ink(CGRect r) const {
        long sum = 0;
        for (int y = int(r.origin.y * scale()); y < int(CGRectGetMaxY(r) * scale()); ++y)
            for (int x = int(r.origin.x * scale()); x < int(CGRectGetMaxX(r) * scale()); ++x)
                sum += 255 - long((pixel(x, y) >> 8) & 0xFF);
        return int(sum / 255);
    }
    std::shared_ptr<UIWindow> window;
};

INSTANTIATE_TEST_SUITE_P(Scales, LookTest, ::testing::Values(1.0, 3.0),
                         [](const auto& info) { return info.param == 1.0 ? std::string("At1x") : std::string("At3x"); });

}  // namespace

TEST_P(LookTest, TitleSizedToFitIsDrawnWholeNotTruncated) {
    // Each title is drawn twice: in a label sized to fit it, and in a much
    // wider one 40 pt lower. Drawn whole, both show the same pixels.
    const std::pair<const char*, UIFontWeight> titles[] = {
        {"Cancel", UIFontWeightRegular}, {"Done", UIFontWeightSemibold}, {"Save", UIFontWeightRegular},
        {"Acknowledgements", UIFontWeightRegular}, {"Settings", UIFontWeightSemibold}};
    for (auto& [title, weight] : titles) {
        auto old = window->subviews();
        for (auto& v : old) v->removeFromSuperview();
        auto fitted = std::make_shared<UILabel>();
        fitted->setText(title);
        fitted->setFont(UIFont::systemFontOfSize(17, weight));
        fitted->sizeToFit();
        fitted->setFrame(CGRectMake(10, 10, fitted->frame().size.width, fitted->frame().size.height));
        auto wide = std::make_shared<UILabel>(CGRectMake(10, 50, fitted->frame().size.width + 100, fitted->frame().size.height));
        wide->setText(title);
        wide->setFont(UIFont::systemFontOfSize(17, weight));
        window->addSubview(fitted);
        window->addSubview(wide);
        window->layoutAndDisplay();
        CGRect a = fitted->frame();
        int differing = 0;
        for (int y = int(a.origin.y * scale()); y < int(CGRectGetMaxY(a) * scale()); ++y)
            for (int x = int(a.origin.x * scale()); x < int(CGRectGetMaxX(a) * scale()); ++x)
                if (pixel(x, y) != pixel(x, y + int(40 * scale()))) ++differing;
        EXPECT_EQ(differing, 0) << title << " is cut or drawn differently in the label sized for it";
        EXPECT_GT(ink(a), 20) << title;
    }
}

TEST_P(LookTest, FontWeightsOfOneFamilyDrawDifferently) {
    // The ink of a word grows with every step of weight.
    const UIFontWeight weights[] = {UIFontWeightUltraLight, UIFontWeightLight, UIFontWeightRegular,
                                    UIFontWeightSemibold,   UIFontWeightBold,  UIFontWeightBlack};
    int previous = 0;
    for (size_t i = 0; i < std::size(weights); ++i) {
        auto l = std::make_shared<UILabel>(CGRectMake(10, 10 + 30 * double(i), 180, 28));
        l->setText("Hamburg");
        l->setFont(UIFont::systemFontOfSize(20, weights[i]));
        window->addSubview(l);
    }
    window->layoutAndDisplay();
    for (size_t i = 0; i < std::size(weights); ++i) {
        int n = ink(CGRectMake(10, 10 + 30 * double(i), 180, 28));
        EXPECT_GT(n, previous * 11 / 10) << "weight " << weights[i] << " is no heavier than the one before";
        previous = n;
    }
    // The named geometric faces are not the system face.
    auto futura = UIFont::fontWithName("Futura-Medium", 16);
    auto josefin = UIFont::fontWithName("JosefinSans-SemiBold", 12);
    ASSERT_TRUE(futura && josefin);
    EXPECT_NE(futura->installedFamily(), UIFont::systemFontOfSize(16)->installedFamily());
    EXPECT_GT(josefin->weight(), UIFontWeightMedium);
}

TEST_P(LookTest, ImagesMadeAtScaleZeroTakeTheScreenScale) {
    UIGraphicsBeginImageContextWithOptions({10, 4}, false, 0);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), scale());
    EXPECT_EQ(CGImageGetWidth(image->CGImage()), size_t(10 * scale()));
    EXPECT_EQ(image->size(), CGSizeMake(10, 4));
}
