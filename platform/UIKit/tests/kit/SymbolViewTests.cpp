// Symbol images shown by image views and buttons: drawn in the tint colour
// and sized by the preferred configuration.

#include "KitTestSupport.h"

#include <UIKit/UIButton.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <cmath>

namespace {

// Pixels of the window in rect that are not white, and how many of them are pure tint.
std::pair<int, int> inkAndTint(UIWindow& w, CGRect r, uint32_t tint) {
    w.layoutAndDisplay();
    int ink = 0, tinted = 0;
    for (int y = int(r.origin.y); y < int(CGRectGetMaxY(r)); ++y)
        for (int x = int(r.origin.x); x < int(CGRectGetMaxX(r)); ++x) {
            uint32_t v = w.pixels()[size_t(y) * size_t(w.pixelWidth()) + size_t(x)] & 0xFFFFFF;
            if (v == 0xFFFFFF) continue;
            ++ink;
            if (v == tint) ++tinted;
        }
    return {ink, tinted};
}

uint32_t rgbOf(const UIColorRef& c) {
    CGFloat r, g, b, a;
    c->getRed(&r, &g, &b, &a);
    auto byte = [](CGFloat v) { return uint32_t(std::lround(v * 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

TEST_F(KitTest, SymbolImagesShowInTheInheritedTintColour) {
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    container->setTintColor(UIColor::colorWithRed(1, 0, 0, 1));
    auto view = std::make_shared<UIImageView>(UIImage::systemImageNamed("star.fill"));
    view->setFrame(CGRectMake(10, 10, view->image()->size().width, view->image()->size().height));
    window->addSubview(view);
    auto [inkBlue, blue] = inkAndTint(*window, view->frame(), rgbOf(UIColor::systemBlueColor()));
    EXPECT_GT(blue, 20);       // the default tint
    EXPECT_GT(inkBlue, blue);  // anti-aliased edges

    container->addSubview(view);  // now under a red tint
    window->addSubview(container);
    auto [inkRed, red] = inkAndTint(*window, view->frame(), 0xFF0000);
    EXPECT_EQ(red, blue);

    container->setTintColor(UIColor::colorWithRed(0, 0.5019607843, 0, 1));
    EXPECT_EQ(inkAndTint(*window, view->frame(), 0x008000).second, blue);

    // An always-original symbol keeps its own black.
    view->setImage(UIImage::systemImageNamed("star.fill")->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal));
    EXPECT_EQ(inkAndTint(*window, view->frame(), 0x000000).second, blue);
}

TEST_F(KitTest, SymbolsDeepInAViewTakeTheTintOfWhereThatViewIsAdded) {
    // A table's cell made (and filled) apart from the table, then added under it, as after a scroll.
    auto table = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    table->setTintColor(UIColor::colorWithRed(1, 0, 0, 1));
    window->addSubview(table);
    auto cell = std::make_shared<UIView>(CGRectMake(0, 0, 200, 50));
    auto icon = std::make_shared<UIImageView>(UIImage::systemImageNamed("star.fill"));
    icon->setFrame(CGRectMake(10, 10, icon->image()->size().width, icon->image()->size().height));
    cell->addSubview(icon);
    auto [ink, blue] = inkAndTint(*window, icon->frame(), rgbOf(UIColor::systemBlueColor()));
    EXPECT_EQ(ink, 0);  // not shown yet

    table->addSubview(cell);
    const int shown = inkAndTint(*window, icon->frame(), 0xFF0000).second;
    EXPECT_GT(shown, 20);
    EXPECT_EQ(inkAndTint(*window, icon->frame(), rgbOf(UIColor::systemBlueColor())).second, 0);

    // Taken away and added again, as a reused cell is: still the table's tint.
    cell->removeFromSuperview();
    table->addSubview(cell);
    EXPECT_EQ(inkAndTint(*window, icon->frame(), 0xFF0000).second, shown);
    // A view with a tint of its own keeps it wherever it goes.
    cell->setTintColor(UIColor::colorWithRed(0, 0.5019607843, 0, 1));
    cell->removeFromSuperview();
    table->addSubview(cell);
    EXPECT_EQ(inkAndTint(*window, icon->frame(), 0x008000).second, shown);
}

TEST_F(KitTest, PreferredSymbolConfigurationsResizeTheShownSymbol) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setImage(UIImage::systemImageNamed("speaker.wave.2"), UIControlStateNormal);
    CGSize plain = button->intrinsicContentSize();
    auto big = UIImageSymbolConfiguration::configurationWithPointSize(30);
    button->setPreferredSymbolConfiguration(big, UIControlStateNormal);
    EXPECT_EQ(button->preferredSymbolConfigurationForImageInState(UIControlStateHighlighted), big);
    CGSize larger = button->intrinsicContentSize();
    EXPECT_GT(larger.height, plain.height * 1.5);
    EXPECT_EQ(button->imageView()->image()->symbolConfiguration()->pointSize(), 30);

    auto view = std::make_shared<UIImageView>(UIImage::systemImageNamed("photo"));
    CGSize before = view->intrinsicContentSize();
    view->setPreferredSymbolConfiguration(UIImageSymbolConfiguration::configurationWithScale(UIImageSymbolScaleLarge));
    EXPECT_GT(view->intrinsicContentSize().width, before.width);
    EXPECT_EQ(view->image()->size(), before);  // the image itself is left as given
}
