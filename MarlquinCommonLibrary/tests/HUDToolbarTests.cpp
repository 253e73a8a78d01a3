// The heads-up toolbars: button placement, toggling, the overlay's tag
// reports, and what the bars draw.

#include "ControlsTestSupport.h"
#include "MQHUDToolbar.h"
#include "MQMenuItem.h"
#include "MQToolbar.h"

#include <UIKit/UIImageView.h>

namespace {

// Builds the input for both kinds of bar: the head of each pair is the tag and the icon is passed
// untyped as the other part. The order of the tags is kept, so the tests can find a button by its
// index.
std::vector<MQPairRef> iconPairs(std::initializer_list<const char*> tags) {
    std::vector<MQPairRef> pairs;
    for (const char* t : tags)
        pairs.push_back(MQPair::pairWithHead(std::string(t), std::shared_ptr<void>(discIcon(44, 24))));
    return pairs;
}

// Keeps the tags in the order they are reported, so a test can check the last report and also that
// no report, or only one, was made.
struct ToolbarRecorder : MQHUDToolbarDelegate {
    std::vector<std::string> tags;
    void buttonTapped(const std::string& tag, UIView*) override { tags.push_back(tag); }
};

using HUDToolbarTest = ControlsTest;

TEST_F(HUDToolbarTest, VerticalBarStacksTogglesAndDrawsItsPill) {
    auto bar = MQHUDToolbar::make(CGRectMake(20, 50, 44, 401));
    root->addSubview(bar);
    // The local pointer keeps the recorder alive through the touches below, however the bar holds
    // its delegate.
    auto recorder = std::make_shared<ToolbarRecorder>();
    bar->setDelegate(recorder);
    bar->setButtonPairItems(iconPairs({"a", "b", "c"}));
    ASSERT_EQ(bar->buttons().size(), 3u);
    // trunc((401 − 172) / 2 + 20 + 64 i) = 134, 198, 262.
    const double ys[] = {134, 198, 262};
    // The height of 401 is odd on purpose for the sum: 229 / 2 + 20 gives 134.5, so the exact
    // comparison also pins the cut down to 134.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bar->buttons()[i]->center().x, 22);
        EXPECT_EQ(bar->buttons()[i]->center().y, ys[i]);
        EXPECT_EQ(bar->buttons()[i]->tag(), i);
        EXPECT_TRUE(bar->buttons()[i]->togglesValue());
        EXPECT_TRUE(bar->buttons()[i]->imageForState(UIControlStateNormal));
    }
    // A tap on the second toggles it on alone; the delegate is not told.
    bar->buttons()[0]->setSelected(true);
    // Touches are sent in window coordinates while a button's centre is in the bar's, so the point
    // is converted first. The first button was selected beforehand to show that the tap clears it.
    CGPoint second = bar->convertPointToView(bar->buttons()[1]->center(), window.get());
    window->sendTouch(UITouchPhaseBegan, second);
    window->sendTouch(UITouchPhaseEnded, second);
    EXPECT_FALSE(bar->buttons()[0]->isSelected());
    EXPECT_TRUE(bar->buttons()[1]->isSelected());
    EXPECT_TRUE(recorder->tags.empty());

    window->layoutAndDisplay();
    keepScreenshot("hud-toolbar.png");
    // The pill: 44 wide, 64·3 + 20 tall about the middle (200): dark at its
    // ends, white outside; an icon shows light on it.
    auto at = [&](double x, double y) { return rgb(window->renderedColorAtPoint(CGPointMake(20 + x, 50 + y))); };
    // The pill is 212 tall, so it reaches 106 from the middle: 104 lies just inside either end and
    // 110 lies just outside.
    EXPECT_LT(colourDistance(at(22, 200 - 104), 0x595959), 20);
    EXPECT_LT(colourDistance(at(22, 200 + 104), 0x595959), 20);
    EXPECT_LT(colourDistance(at(22, 200 - 110), 0xFFFFFF), 4);
    EXPECT_GT(colourDistance(at(22, 134), 0x595959), 60) << "the first icon is drawn over the pill";
}

// With no buttons the height 64·0 + 20 leaves a pill from y 40 to 60 about the middle of the bar.
// The sample at 50 is inside it and the one at 38 is 2 points above it.
TEST_F(HUDToolbarTest, EmptyVerticalBarDrawsTheSmallPill) {
    auto bar = MQHUDToolbar::make(CGRectMake(0, 0, 44, 100));
    root->addSubview(bar);
    bar->setButtonPairItems({});
    EXPECT_TRUE(bar->buttons().empty());
    window->layoutAndDisplay();
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(22, 50))), 0x595959), 20);
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(22, 38))), 0xFFFFFF), 4);
}

TEST_F(HUDToolbarTest, OverlayCentresItsRowAndReportsTags) {
    struct Case {
        int n;
        std::vector<double> xs;
    };
    // Neighbours are 44 apart and the row is centred at 300 / 2 = 150, so three buttons fall at
    // 150 − 44, 150 and 150 + 44.
    for (const Case& c : {Case{1, {150}}, Case{3, {106, 150, 194}}}) {
        // This overlay is never added to a window or laid out, so the centres checked below must
        // already be set when setButtonPairItems returns.
        auto overlay = MQHUDToolbarOverlay::make(CGRectMake(0, 0, 300, 34));
        std::vector<MQPairRef> pairs = c.n == 1 ? iconPairs({"a"}) : iconPairs({"a", "b", "c"});
        auto made = overlay->setButtonPairItems(pairs);
        ASSERT_EQ(made.size(), size_t(c.n));
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(made[i]->center().x, c.xs[i]) << c.n << " " << i;
            EXPECT_EQ(made[i]->center().y, 17);
        }
    }

    auto overlay = MQHUDToolbarOverlay::make(CGRectMake(30, 300, 300, 34));
    // As bytes this colour is 1A, 4D, B3 (for example 0.3 · 255 = 76.5, rounded to 77), which is
    // the value the pane is compared with below.
    overlay->setPaneColor(UIColor::colorWithRed(0.1, 0.3, 0.7, 1));
    root->addSubview(overlay);
    auto recorder = std::make_shared<ToolbarRecorder>();
    overlay->setDelegate(recorder);
    auto buttons = overlay->setButtonPairItems(iconPairs({"pen", "ink", "wash"}));
    EXPECT_EQ(buttons[1]->tagString(), "ink");
    // The selected tag is optional and empty until something is selected, so it may be
    // dereferenced only after a selection.
    EXPECT_FALSE(overlay->selectedButtonTagString());

    // An unknown tag must change nothing: no selection and no report.
    overlay->selectButtonWithTagString("none");
    EXPECT_TRUE(recorder->tags.empty());
    EXPECT_FALSE(overlay->selectedButtonTagString());

    // A touch-down selects and reports at once.
    CGPoint wash = overlay->convertPointToView(buttons[2]->center(), window.get());
    window->sendTouch(UITouchPhaseBegan, wash);
    window->sendTouch(UITouchPhaseEnded, wash);
    // Comparing with a list of one tag also shows that lifting the finger does not report a second
    // time.
    EXPECT_EQ(recorder->tags, std::vector<std::string>{"wash"});
    EXPECT_EQ(overlay->activeButton(), buttons[2]);
    // Selecting by tag in code reports to the delegate just as a touch does, and clears the button
    // selected before.
    overlay->selectButtonWithTagString("ink");
    EXPECT_EQ(recorder->tags.back(), "ink");
    EXPECT_EQ(*overlay->selectedButtonTagString(), "ink");
    EXPECT_FALSE(buttons[2]->isSelected());

    // A button that no longer toggles selects itself but leaves the others.
    buttons[0]->disableToggle();
    EXPECT_EQ(buttons[0]->imageForState(UIControlStateSelected), buttons[0]->imageForState(UIControlStateNormal));
    // Calling the handler directly separates two pieces of state: touchDownButton moves to the
    // pressed button, while activeButton stays on the last one that toggled.
    overlay->buttonTouchDown(buttons[0].get());
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_TRUE(buttons[1]->isSelected());
    EXPECT_EQ(overlay->activeButton(), buttons[1]);
    EXPECT_EQ(overlay->touchDownButton(), buttons[0]);

    window->layoutAndDisplay();
    keepScreenshot("hud-overlay.png");
    auto at = [&](double x, double y) { return rgb(window->renderedColorAtPoint(CGPointMake(30 + x, 300 + y))); };
    // The pane (3·44 + 20 = 152 wide from x 74), the plain icon tinted white.
    EXPECT_LT(colourDistance(at(78, 17), 0x1A4DB3), 12);
    // The pane's left edge is 150 − 76 = 74, so this samples x 71, while the sample at 78 is 4
    // points inside.
    EXPECT_LT(colourDistance(at(150 - 76 - 3, 17), 0xFFFFFF), 4) << "left of the pane";
    EXPECT_LT(colourDistance(at(194, 17), 0xFFFFFF), 30) << "an unselected icon shows in the icon colour";
    // The point is 14 above the centre of the third button, beyond the drawn icon but still within
    // the 34-point height of the overlay.
    EXPECT_GT(colourDistance(at(194, 17 - 14), 0xFFFFFF), 60) << "around it the pane shows";
}

TEST_F(HUDToolbarTest, ToolbarIsTransparentBehindItsImageViewAndMenuItemKeepsItsParts) {
    auto bar = std::make_shared<MQToolbar>(CGRectMake(0, 200, 375, 44));
    // The strong red, E63333 as bytes, makes it visible whether the bar paints anything of its own
    // over the root view.
    root->setBackgroundColor(UIColor::colorWithRed(0.9, 0.2, 0.2, 1));
    root->addSubview(bar);
    // The bar is built in code, not loaded from a nib, so this step is called by hand before the
    // image view is looked up.
    bar->awakeFromNib();
    ASSERT_TRUE(bar->backgroundImageView());
    window->layoutAndDisplay();
    // The image view's frame is in the bar's own coordinates, so it has to match the bar's bounds
    // and not its frame, which starts at y 200.
    EXPECT_TRUE(CGRectEqualToRect(bar->backgroundImageView()->frame(), bar->bounds()));
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(100, 222))), 0xE63333), 6)
        << "the bar lets the view behind it show";

    int runs = 0;
    auto item = MQMenuItem::initWithTitle("Open", discIcon(), [&] { ++runs; });
    EXPECT_EQ(item->title(), "Open");
    ASSERT_TRUE(item->image());
    // The first call fetches the stored closure and the second runs it. A count of exactly 1 shows
    // that creating the item did not run it.
    item->action()();
    EXPECT_EQ(runs, 1);
}

}  // namespace
