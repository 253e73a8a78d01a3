// What a person notices on a finished screen, checked at 1× and at the 3×
// of the default phone: titles drawn whole, weights that differ, separators
// and accessories, blurred backdrops, shadows that follow opacity and shape.

#include <Foundation/ProcessClock.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIVisualEffectView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UISlider.h>
#include <UIKit/UISwitch.h>
#include <UIKit/UITableViewController.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include "../../src/kit/Backdrop.h"
#include "../../src/kit/Compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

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
    uint32_t pixel(int x, int y) const {
        return window->pixels()[size_t(y) * size_t(window->pixelWidth()) + size_t(x)];
    }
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

// Three rows with the three accessories in one inset-grouped section.
class AccessoryRows : public UITableViewController {
public:
    AccessoryRows() : UITableViewController(UITableViewStyleInsetGrouped) {}
    long numberOfRowsInSection(UITableView*, long) override { return 3; }
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        auto cell = std::make_shared<UITableViewCell>();
        cell->textLabel()->setText("Row");
        const UITableViewCellAccessoryType types[] = {UITableViewCellAccessoryDisclosureIndicator,
                                                      UITableViewCellAccessoryCheckmark,
                                                      UITableViewCellAccessoryDetailButton};
        cell->setAccessoryType(types[p.item]);
        return cell;
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, LookTest, ::testing::Values(1.0, 3.0), [](const auto& info) {
    return info.param == 1.0 ? std::string("At1x") : std::string("At3x");
});

}  // namespace

TEST_P(LookTest, TitleSizedToFitIsDrawnWholeNotTruncated) {
    // Each title is drawn twice: in a label sized to fit it, and in a much
    // wider one 40 pt lower. Drawn whole, both show the same pixels.
    const std::pair<const char*, UIFontWeight> titles[] = {{"Cancel", UIFontWeightRegular},
                                                           {"Done", UIFontWeightSemibold},
                                                           {"Save", UIFontWeightRegular},
                                                           {"Acknowledgements", UIFontWeightRegular},
                                                           {"Settings", UIFontWeightSemibold}};
    for (auto& [title, weight] : titles) {
        auto old = window->subviews();
        for (auto& v : old) v->removeFromSuperview();
        auto fitted = std::make_shared<UILabel>();
        fitted->setText(title);
        fitted->setFont(UIFont::systemFontOfSize(17, weight));
        fitted->sizeToFit();
        fitted->setFrame(CGRectMake(10, 10, fitted->frame().size.width, fitted->frame().size.height));
        auto wide = std::make_shared<UILabel>(
            CGRectMake(10, 50, fitted->frame().size.width + 100, fitted->frame().size.height));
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
    // The app's geometric face draws its semibold and bold apart, and its regular lighter still.
    const char* names[] = {"JosefinSans-Regular", "JosefinSans-SemiBold", "JosefinSans-Bold"};
    int inks[3];
    for (int i = 0; i < 3; ++i) {
        auto l = std::make_shared<UILabel>(CGRectMake(10, 200 + 30 * double(i), 180, 28));
        l->setText("Favorites Videos");
        l->setFont(UIFont::fontWithName(names[i], 17));
        window->addSubview(l);
    }
    window->layoutAndDisplay();
    for (int i = 0; i < 3; ++i) inks[i] = ink(CGRectMake(10, 200 + 30 * double(i), 180, 28));
    EXPECT_GT(inks[1], inks[0] * 11 / 10);
    EXPECT_GT(inks[2], inks[1] * 21 / 20);
}

TEST_P(LookTest, EmojiDrawInColour) {
    auto l = std::make_shared<UILabel>(CGRectMake(10, 10, 60, 40));
    l->setText("\xF0\x9F\x8E\xA8");  // the artist's palette
    l->setFont(UIFont::systemFontOfSize(28));
    window->addSubview(l);
    window->layoutAndDisplay();
    // A colour font's palette, not a box drawn in the text colour: pixels whose channels differ widely.
    int coloured = 0;
    for (int y = int(10 * scale()); y < int(50 * scale()); ++y)
        for (int x = int(10 * scale()); x < int(70 * scale()); ++x) {
            uint32_t p = pixel(x, y);
            int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++coloured;
        }
    EXPECT_GT(coloured, int(50 * scale() * scale()));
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

TEST_P(LookTest, NavigationBarReachesTheTopAndTableRowsStartBelowIt) {
    auto rows = std::make_shared<AccessoryRows>();
    auto nav = std::make_shared<UINavigationController>(rows);
    rows->setTitle("Rows");
    window->setRootViewController(nav);
    window->layoutAndDisplay();
    auto table = rows->tableView();
    EXPECT_EQ(table->safeAreaInsets().top, 20 + 44) << "status bar and navigation bar";
    CGRect first = table->convertRectToView(table->rectForRowAtIndexPath({0, 0}), window.get());
    EXPECT_GE(first.origin.y, 64) << "the first row is not under the bar";
    // The bar's material fills the status-bar area (not the table's grey),
    // and a hairline closes the bar.
    uint32_t statusArea = pixel(int(100 * scale()), int(5 * scale()));
    uint32_t inBar = pixel(int(100 * scale()), int(30 * scale()));
    EXPECT_EQ(statusArea & 0xFFFFFF, inBar & 0xFFFFFF);
    int hairlineRow = int(64 * scale());
    auto green = [](uint32_t v) { return int((v >> 8) & 0xFF); };
    EXPECT_LT(green(pixel(int(100 * scale()), hairlineRow)), green(inBar) - 20) << "hairline under the bar";
}

TEST_P(LookTest, TableRowsShowSeparatorsAndAccessoryGlyphs) {
    auto rows = std::make_shared<AccessoryRows>();
    window->setRootViewController(rows);
    window->layoutAndDisplay();
    auto table = rows->tableView();
    auto green = [](uint32_t v) { return int((v >> 8) & 0xFF); };
    for (long r = 0; r < 3; ++r) {
        CGRect row = table->convertRectToView(table->rectForRowAtIndexPath({0, r}), window.get());
        // Something is drawn in the accessory's place, right of the text.
        EXPECT_GT(ink(CGRectMake(CGRectGetMaxX(row) - 44, row.origin.y + 4, 36, row.size.height - 8)), 3)
            << "accessory of row " << r;
        // A hairline under every row but the last of the section.
        int y = int(std::ceil(CGRectGetMaxY(row) * scale())) - 1;
        int x = int((row.origin.x + row.size.width / 2) * scale());
        if (r < 2)
            EXPECT_LT(green(pixel(x, y)), 235) << "separator under row " << r;
        else
            EXPECT_GT(green(pixel(x, y)), 250) << "no separator under the last row";
    }
    // Inset-grouped sections have round corners: the first row's corner
    // pixel shows the table's grey, not the cell's white.
    CGRect first = table->convertRectToView(table->rectForRowAtIndexPath({0, 0}), window.get());
    EXPECT_NE(pixel(int(first.origin.x * scale()), int(first.origin.y * scale())) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_P(LookTest, BlurViewBlursWhatLiesBehindIt) {
    // Black and white stripes 4 pt wide behind a blur view: through the view
    // they melt into grey, outside it they stay sharp.
    for (int i = 0; i < 50; ++i) {
        auto stripe = std::make_shared<UIView>(CGRectMake(4 * i, 0, 4, 300));
        stripe->setBackgroundColor(i % 2 ? UIColor::whiteColor() : UIColor::blackColor());
        window->addSubview(stripe);
    }
    auto blur =
        std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemUltraThinMaterial));
    blur->setFrame(CGRectMake(20, 100, 160, 100));
    window->addSubview(blur);
    window->layoutAndDisplay();
    auto green = [&](double x, double y) { return int((pixel(int(x * scale()), int(y * scale())) >> 8) & 0xFF); };
    auto spread = [&](double y) {
        int lo = 255, hi = 0;
        for (double x = 60; x < 140; x += 1) lo = std::min(lo, green(x, y)), hi = std::max(hi, green(x, y));
        return hi - lo;
    };
    EXPECT_GT(spread(50), 200) << "sharp stripes outside the blur view";
    EXPECT_LT(spread(150), 40) << "the stripes behind the blur view are blurred";
    EXPECT_GT(green(100, 150), 60) << "not a flat dark veil";
}

// The blur of a still backdrop is kept: a material sliding over it draws what
// a fresh blur draws, and a change behind it makes a new blur.
TEST_P(LookTest, KeptBackdropBlurEqualsAFreshOneAndIsRenewedWhenTheBackdropChanges) {
    for (int i = 0; i < 50; ++i) {
        auto stripe = std::make_shared<UIView>(CGRectMake(4 * i, 0, 4, 300));
        stripe->setBackgroundColor(i % 2 ? UIColor::whiteColor() : UIColor::blackColor());
        window->addSubview(stripe);
    }
    auto patch = std::make_shared<UIView>(CGRectMake(70, 130, 60, 40));
    patch->setBackgroundColor(UIColor::redColor());
    window->addSubview(patch);
    auto blur =
        std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemUltraThinMaterial));
    blur->setFrame(CGRectMake(20, 100, 160, 100));
    window->addSubview(blur);
    kit::forgetKeptBackdropBlurs();
    const unsigned long before = kit::backdropBlursMade();
    window->layoutAndDisplay();
    EXPECT_EQ(kit::backdropBlursMade(), before + 1);

    // What a fresh blur draws now (nothing kept), composited twice (moved away and back).
    auto fresh = [&] {
        kit::forgetKeptBackdropBlurs();
        const CGRect at = blur->frame();
        blur->setFrame(CGRectOffset(at, 0, 1));
        window->layoutAndDisplay();
        blur->setFrame(at);
        window->layoutAndDisplay();
        return window->pixels();
    };
    blur->setFrame(CGRectMake(20, 90, 160, 100));  // slides over the same backdrop
    window->layoutAndDisplay();
    EXPECT_EQ(kit::backdropBlursMade(), before + 1) << "kept";
    const std::vector<uint32_t> slid = window->pixels();
    const unsigned long made = kit::backdropBlursMade();
    EXPECT_TRUE(fresh() == slid) << "the kept blur draws what a fresh one draws";
    EXPECT_EQ(kit::backdropBlursMade(), made + 1) << "the fresh blur was made once and kept for the second composite";

    patch->setBackgroundColor(UIColor::blueColor());  // the backdrop changes
    const unsigned long beforeChange = kit::backdropBlursMade();
    window->layoutAndDisplay();
    EXPECT_EQ(kit::backdropBlursMade(), beforeChange + 1) << "renewed";
    const std::vector<uint32_t> changed = window->pixels();
    const auto at = [&](const std::vector<uint32_t>& px, double x, double y) {
        return px[size_t(y * scale()) * size_t(window->pixelWidth()) + size_t(x * scale())];
    };
    EXPECT_GT(at(changed, 100, 150) & 0xFF, at(slid, 100, 150) & 0xFF) << "the blur behind the material turned blue";
    EXPECT_TRUE(fresh() == changed);
}

// A sheet slides up over a stepped-back, dimmed screen while its picture and the picture's shadow fade in:
// at every moment the composite (groups clipped to what they draw, the dimming filled faded, the shadow's
// mask kept) shows what drawing every layer the long way shows, within rounding.
TEST_P(LookTest, AShowingSheetComposesAsTheLongWayDrawsIt) {
    auto host = std::make_shared<UIViewController>();
    window->setRootViewController(host);
    for (int i = 0; i < 25; ++i) {
        auto stripe = std::make_shared<UIView>(CGRectMake(8 * i, 0, 4, 300));
        stripe->setBackgroundColor(i % 3 ? UIColor::redColor() : UIColor::blueColor());
        host->view()->addSubview(stripe);
    }
    auto title = std::make_shared<UILabel>(CGRectMake(10, 30, 180, 24));
    title->setText("Behind the sheet");
    host->view()->addSubview(title);
    window->layoutAndDisplay();

    auto sheet = std::make_shared<UIViewController>();
    auto material =
        std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemThinMaterial));
    material->setFrame(CGRectMake(0, 0, 200, 300));
    sheet->view()->addSubview(material);
    auto shadow = std::make_shared<UIView>(CGRectMake(30, 40, 140, 90));
    shadow->layer()->setShadowOpacity(0.6f);
    shadow->layer()->setShadowRadius(14);
    shadow->layer()->setShadowPath(CGPathCreateWithRoundedRect(CGRectMake(-6, -6, 152, 102), 12, 12, nullptr));
    shadow->setHidden(true);
    sheet->view()->addSubview(shadow);
    auto preview = std::make_shared<UIImageView>(CGRectMake(30, 40, 140, 90));
    sheet->view()->addSubview(preview);
    auto format = UIGraphicsImageRendererFormat::defaultFormat();
    format->scale = 1;
    auto picture = UIGraphicsImageRenderer(CGSizeMake(70, 45), format).imageWithActions([](auto&) {
        for (int i = 0; i < 7; ++i) {
            CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 0.1 * i, 0.8, 1 - 0.12 * i, 1);
            CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(10 * i, 0, 10, 45));
        }
    });

    host->presentViewController(sheet, true);
    UIView::transitionWithView(preview, 0.4, UIViewAnimationOptionTransitionCrossDissolve,
                               [&] { preview->setImage(picture); });
    UIView::transitionWithView(shadow, 0.35, UIViewAnimationOptionTransitionCrossDissolve,
                               [&] { shadow->setHidden(false); });
    kit::forgetKeptShadowMasks();
    unsigned long masks = 0;
    const int w = window->pixelWidth(), h = window->pixelHeight();
    for (double t : {0.0, 0.03, 0.08, 0.15, 0.22, 0.3, 0.38, 0.6}) {
        ProcessClock::advanceTo(1000.0 + t);
        window->layoutAndDisplay();
        const std::vector<uint32_t> quick = window->pixels();
        // The same moment drawn the long way, nothing kept.
        std::vector<uint32_t> whole(size_t(w) * size_t(h), 0xFF000000u);
        kit::setCompositeShortcuts(false);
        cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(whole.data()),
                                                                    CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(surf);
        cairo_scale(cr, scale(), scale());
        kit::renderLayerContent(cr, *window->layer());
        cairo_destroy(cr);
        cairo_surface_destroy(surf);
        kit::setCompositeShortcuts(true);
        ASSERT_EQ(quick.size(), whole.size());
        int worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            int d = 0;
            for (int c = 0; c < 32; c += 8)
                d = std::max(d, std::abs(int((quick[i] >> c) & 0xFF) - int((whole[i] >> c) & 0xFF)));
            worst = std::max(worst, d);
            differing += d > 0;
        }
        EXPECT_LE(worst, 1) << "at " << t << " s (" << differing << " pixels differ)";
        if (t == 0.15) masks = kit::shadowMasksMade();
    }
    EXPECT_EQ(kit::shadowMasksMade(), masks) << "the shadow's mask is made once and kept while it fades";
    // At rest the sheet stands where it settled, the picture and its shadow shown.
    const CGRect frame = sheet->view()->frame();
    EXPECT_LT(frame.origin.y, 150);
    EXPECT_FALSE(preview->layer()->hasAnimations());
}

// A material over a small part of a tall window blurs only the part of the backdrop it reads, and
// draws what a blur of the whole backdrop draws: the same scene in a window short enough that the whole
// is taken, and in one far taller (the part then starts inside the window on both axes).
TEST_P(LookTest, AMaterialBlursThePartItReadsAsTheWholeBackdropWouldBlurIt) {
    auto scene = [&](CGFloat height) {
        auto w = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, height));
        w->setBackgroundColor(UIColor::whiteColor());
        for (int i = 0; i < 28; ++i) {
            auto row = std::make_shared<UIView>(CGRectMake(0, 8 * i, 200, 8));
            row->setBackgroundColor(i % 2 ? UIColor::redColor() : UIColor::blueColor());
            w->addSubview(row);
        }
        for (int i = 0; i < 17; ++i) {
            auto bar = std::make_shared<UIView>(CGRectMake(12 * i, 0, 3, 220));
            bar->setBackgroundColor(UIColor::blackColor());
            w->addSubview(bar);
        }
        auto blur = std::make_shared<UIVisualEffectView>(
            UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemUltraThinMaterial));
        blur->setFrame(CGRectMake(60, 80, 80, 44));
        w->addSubview(blur);
        w->layoutAndDisplay();
        return w;
    };
    auto whole = scene(220), part = scene(1000);
    ASSERT_EQ(whole->pixelWidth(), part->pixelWidth());
    int worst = 0;
    for (int y = int(70 * scale()); y < int(134 * scale()); ++y)
        for (int x = 0; x < whole->pixelWidth(); ++x) {
            const size_t i = size_t(y) * size_t(whole->pixelWidth()) + size_t(x);
            for (int c = 0; c < 32; c += 8)
                worst = std::max(
                    worst, std::abs(int((whole->pixels()[i] >> c) & 0xFF) - int((part->pixels()[i] >> c) & 0xFF)));
        }
    EXPECT_LE(worst, 2);
    // And it is a blur: the stripes under the material are smoothed.
    const uint32_t a = part->pixels()[size_t(100 * scale()) * size_t(part->pixelWidth()) + size_t(100 * scale())];
    const uint32_t b = part->pixels()[size_t(104 * scale()) * size_t(part->pixelWidth()) + size_t(100 * scale())];
    EXPECT_LT(std::abs(int(a & 0xFF) - int(b & 0xFF)), 60);
}

TEST_P(LookTest, ShadowsFollowOpacityShapeAndClipping) {
    auto shadowed = [](CGRect frame) {
        auto v = std::make_shared<UIView>(frame);
        v->layer()->setShadowOpacity(0.8f);
        v->layer()->setShadowRadius(4);
        v->layer()->setShadowOffset({0, 0});
        return v;
    };
    auto green = [&](double x, double y) { return int((pixel(int(x * scale()), int(y * scale())) >> 8) & 0xFF); };
    // An opaque card and the same card faded to 0.2: the faded one's shadow
    // is as faint as the card.
    auto card = shadowed(CGRectMake(20, 20, 60, 60));
    card->setBackgroundColor(UIColor::whiteColor());
    auto faded = shadowed(CGRectMake(120, 20, 60, 60));
    faded->setBackgroundColor(UIColor::whiteColor());
    faded->setAlpha(0.2);
    // A round view in a clear one: the shadow is round, the clear corners cast none.
    auto holder = shadowed(CGRectMake(20, 120, 60, 60));
    auto dot = std::make_shared<UIView>(CGRectMake(0, 0, 60, 60));
    dot->setBackgroundColor(UIColor::whiteColor());
    dot->layer()->setCornerRadius(30);
    holder->addSubview(dot);
    // A view that clips to its bounds casts no shadow.
    auto clipping = shadowed(CGRectMake(120, 120, 60, 60));
    clipping->setBackgroundColor(UIColor::whiteColor());
    clipping->setClipsToBounds(true);
    for (auto& v : {card, faded, holder, clipping}) window->addSubview(v);
    window->layoutAndDisplay();
    int cardShadow = 255 - green(50, 82), fadedShadow = 255 - green(150, 82);
    EXPECT_GT(cardShadow, 20) << "the card casts a shadow";
    EXPECT_LT(fadedShadow, cardShadow / 3) << "the faded card's shadow fades with it";
    EXPECT_GT(green(150, 50), 240) << "the faded white card does not turn grey";
    EXPECT_GT(255 - green(50, 182), 20) << "the round view casts a shadow below it";
    EXPECT_GT(green(21, 121), 235) << "no shadow at the clear corner of the holder";
    EXPECT_GT(green(150, 182), 250) << "a clipping view shows no shadow";
}

TEST_P(LookTest, ThumbShadowsFallPastTheControlsBounds) {
    auto on = std::make_shared<UISwitch>(CGRectMake(20, 40, 0, 0));
    on->setOn(true);
    auto slider = std::make_shared<UISlider>(CGRectMake(20, 120, 160, 31));
    slider->setValue(1);
    window->addSubview(on);
    window->addSubview(slider);
    window->layoutAndDisplay();
    auto green = [&](double x, double y) { return int((pixel(int(x * scale()), int(y * scale())) >> 8) & 0xFF); };
    // Just below each control, under its thumb, the shadow still shows rather than stopping at the edge.
    const CGRect s = on->frame();
    const double switchThumbX = CGRectGetMaxX(s) - 2 - 13.5;
    EXPECT_LT(green(switchThumbX, CGRectGetMaxY(s) + 0.5), 250) << "the switch's thumb shadow below its bounds";
    EXPECT_LT(green(CGRectGetMaxX(s) + 0.5, CGRectGetMidY(s) + 2), 255) << "and past its right edge";
    const CGRect t = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 1);
    const CGRect thumb = slider->convertRectToView(t, nullptr);
    EXPECT_LT(green(CGRectGetMidX(thumb), CGRectGetMaxY(slider->frame()) + 0.5), 250)
        << "the slider's thumb shadow below its bounds";
    EXPECT_GT(green(CGRectGetMidX(thumb), CGRectGetMidY(thumb)), 250) << "the thumb itself stays white";
}

TEST_P(LookTest, ContinuousCornersEaseOutOfTheEdgesWhereCircularOnesTurnAtOnce) {
    auto cornered = [&](CGFloat x, const std::string& curve) {
        auto v = std::make_shared<UIView>(CGRectMake(x, 30, 90, 90));
        v->setBackgroundColor(UIColor::blackColor());
        v->layer()->setCornerRadius(30);
        v->layer()->setCornerCurve(curve);
        window->addSubview(v);
        return v;
    };
    cornered(5, kCACornerCurveCircular);
    cornered(105, kCACornerCurveContinuous);
    window->layoutAndDisplay();
    // The area the top-left corner takes away, in square points: r²(1 − π/4) for a circle; a continuous
    // corner starts bending 1.5 r from the corner and takes somewhat more.
    auto removed = [&](CGFloat x) { return 45 * 45 - ink(CGRectMake(x, 30, 45, 45)) / (scale() * scale()); };
    EXPECT_NEAR(removed(5), 900 * (1 - M_PI / 4), 12);
    EXPECT_NEAR(removed(105), 900 * 0.261, 12);
    // Along the edge, past the bend, both are straight and whole.
    EXPECT_NEAR(ink(CGRectMake(150, 30, 1, 1)) / (scale() * scale()), 1, 0.01);
}
