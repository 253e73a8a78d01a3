// The circular button strip and its buttons: layout and wrap-around, snapping,
// navigation, tab stops, selection by group through real taps, compound
// buttons, the hint nudge and the button's own layout.

#include "ControlsTestSupport.h"

#include "MQCircularButtonScrollView.h"
#include "MQCircularButtonScrollViewButton.h"
#include "MQCircularButtonScrollViewExpandableButton.h"
#include "MQCircularButtonScrollViewMultistateButton.h"

#include <CoreGraphics/CGContext.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Draws at scale 1 on a transparent ground, so points equal pixels. The 2-point margin makes a
// size of 80 give a circle 76 across. The image must be fetched before the context is ended.
std::shared_ptr<UIImage> disc(double size, double r, double g, double b) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(size, size), false, 1);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(c, r, g, b, 1);
    CGContextFillEllipseInRect(c, CGRectMake(2, 2, size - 4, size - 4));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Note the opposite senses of the two answers: returning true from buttonTouchDown stops the tap,
// while returning true from buttonAllowsSelection permits the selection. By default taps go
// through and may select.
struct CircularStripRecorder : MQCircularButtonScrollViewDelegate {
    bool allow = true, veto = false;
    std::vector<std::string> ups, snaps;
    bool buttonTouchDown(MQCircularButtonScrollViewButton*, const std::string&, MQCircularButtonScrollView*) override {
        return veto;
    }
    void buttonTouchUpWithin(MQCircularButtonScrollViewButton*, const std::string& tag,
                             MQCircularButtonScrollView*) override {
        ups.push_back(tag);
    }
    void buttonSnappedIntoPosition(MQCircularButtonScrollViewButton*, const std::string& tag,
                                   MQCircularButtonScrollView*) override {
        snaps.push_back(tag);
    }
    bool buttonAllowsSelection(MQCircularButtonScrollViewButton*) override { return allow; }
};

class StripTest : public ControlsTest {
protected:
    // Builds a strip of buttons tagged b0, b1 and so on. When groups is shorter than count, the
    // remaining buttons are added without a group.
    std::shared_ptr<MQCircularButtonScrollView> strip(double width, int count, double buttonWidth, bool circular,
                                                      std::vector<std::string> groups = {}) {
        auto s = MQCircularButtonScrollView::make(CGRectMake(0, 100, width, 140));
        s->setIsCircular(circular);
        for (int i = 0; i < count; ++i) {
            std::string tag = numbered("b", i);
            auto image = disc(80, 0.2 + 0.1 * i, 0.5, 0.8);
            if (i < int(groups.size()))
                s->addNewButtonWithImage(image, CGSizeMake(buttonWidth, 140), numbered("Style ", i), tag,
                                         groups[size_t(i)]);
            else
                s->addNewButtonWithImage(image, CGSizeMake(buttonWidth, 140), numbered("Style ", i), tag);
        }
        root->addSubview(s);
        // The layout is finalized once all the buttons are in, as the row's total width depends on
        // them.
        s->finalizeLayout();
        s->layoutIfNeeded();
        return s;
    }
    /// Whether the buttons cover the visible window of the strip without a gap.
    static bool covered(MQCircularButtonScrollView& s) {
        // Button frames are relative to the group view, so its origin is added to compare them
        // with the content offset.
        const double gx = s.buttonGroupView()->frame().origin.x, x = s.contentOffset().x;
        std::vector<std::pair<double, double>> spans;
        for (auto& b : s.buttons()) spans.push_back({b->frame().origin.x + gx, CGRectGetMaxX(b->frame()) + gx});
        std::sort(spans.begin(), spans.end());
        // Sweeps the sorted spans from the left edge of the window, and a span that begins beyond
        // the current reach leaves a gap and cannot extend it. With the window at 14900 to 15100
        // and buttons from 14850, the reach goes 14950, 15050, 15150 and passes the right edge.
        double reach = x;
        for (auto& [a, e] : spans)
            if (a <= reach + 1e-6) reach = std::max(reach, e);
        return reach >= x + s.frame().size.width - 1e-6;
    }
};

}  // namespace

TEST_F(StripTest, CircularLayoutOfThreeHundredPointsWrapsAround) {
    auto s = strip(200, 3, 100, true);
    // The row is W = 300 wide and the content is 100 rows long. The group view spans three rows,
    // 900, and is centred: 15000 − 450 = 14550. The window is centred too: 15000 − 100 = 14900.
    EXPECT_DOUBLE_EQ(s->contentSize().width, 30000);
    EXPECT_DOUBLE_EQ(s->buttonGroupView()->frame().origin.x, 14550);
    EXPECT_DOUBLE_EQ(s->buttonGroupView()->frame().size.width, 900);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 14900);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(s->buttons()[size_t(i)]->frame().origin.x, 300 + 100 * i) << "moved by +W on the first pass";
    EXPECT_TRUE(covered(*s));
    // Scroll right then left in small steps: always covered, the offset stays in the group.
    for (double dx : {37.0, -53.0}) {
        for (int step = 0; step < 40; ++step) {
            s->setContentOffset(CGPointMake(s->contentOffset().x + dx, 0));
            ASSERT_TRUE(covered(*s)) << "step " << step << " dx " << dx;
            ASSERT_GE(s->contentOffset().x, 14750 - 1e-6);
            ASSERT_LE(s->contentOffset().x, 15150 + 1e-6);
        }
    }
}

TEST_F(StripTest, SnapIndexAndSnappingToTheNearestInterval) {
    auto s = strip(200, 3, 100, true);
    auto rec = std::make_shared<CircularStripRecorder>();
    s->setButtonDelegate(rec);
    s->setDoSnapToInterval(true);
    s->setSnapToIntervalWidth(100);
    // The offset 14900 gives 14900 / 100 − 1 = 148, and 148 mod 3 is button 1, which spans 14950
    // to 15050 around the window's centre at 15000.
    EXPECT_EQ(s->buttonIndexAtSnapCenter(), 148 % 3);
    // Button edges lie at 14850, 14950 and so on, since the group starts at 14550. From 14930 the
    // nearer edge is 14950, 20 points away against 80.
    s->setContentOffset(CGPointMake(14930, 0));
    s->snapToNearestInterval();
    run(0.5);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 14950);
    // The last snapped index is static and so shared by all strips. Clearing it to -1 keeps an
    // earlier snap from suppressing the first report below.
    MQCircularButtonScrollView::setLastSnappedIndex(-1);
    s->setContentOffset(CGPointMake(15010, 0));
    // This offset falls in the same interval as 15010, so it brings no new report. 15010 gives 149
    // mod 3 = 2, and 15110 gives 150 mod 3 = 0.
    s->setContentOffset(CGPointMake(15020, 0));
    s->setContentOffset(CGPointMake(15110, 0));
    ASSERT_GE(rec->snaps.size(), 2u);
    EXPECT_EQ(rec->snaps[rec->snaps.size() - 2], numbered("b", (15010 / 100 - 1) % 3));
    EXPECT_EQ(rec->snaps.back(), numbered("b", (15110 / 100 - 1) % 3));
    for (size_t i = 1; i < rec->snaps.size(); ++i)
        EXPECT_NE(rec->snaps[i], rec->snaps[i - 1]) << "never the same index twice in a row";
    s->setSnapToIntervalWidth(0);
    EXPECT_EQ(s->buttonIndexAtSnapCenter(), 0) << "a zero interval never divides";
    // There is no result to compare; the call just has to return with a zero interval.
    s->snapToNearestInterval();
}

TEST_F(StripTest, ButtonsThatFitAreCentredAndDoNotScroll) {
    auto s = strip(300, 2, 60, false);
    EXPECT_FALSE(s->isScrollEnabled());
    // The sum is 60 − 150 + 30 = −60. A negative offset pushes the short row to the right, away
    // from the strip's left edge.
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 120 / 2.0 - 150 + 30);
    double before = s->contentOffset().x;
    s->scrollToButtonIndex(1, false);
    s->scrollToNextTabStop();
    EXPECT_DOUBLE_EQ(s->contentOffset().x, before);
    // With nothing to scroll, the hint is marked as played without ever starting.
    s->playHintAnimation();
    EXPECT_TRUE(s->hintAnimationHasBeenPlayed());
    EXPECT_FALSE(s->hintAnimationIsPlaying());
}

TEST_F(StripTest, NavigationAndTabStops) {
    // Six buttons make 600 points in a window of 250, so the largest offset is 350.
    auto s = strip(250, 6, 100, false);
    ASSERT_TRUE(s->isScrollEnabled());
    s->setContentOffset(CGPointMake(0, 0));
    // Button 3 spans 300 to 400, and its middle at 350 minus half the window gives 225. For button
    // 5 the same sum gives 425, which is beyond the limit of 350.
    s->scrollToButtonIndex(3, false);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 350 - 125) << "button 3 centred";
    s->scrollToButtonIndex(5, false);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 600 - 250) << "clamped to the end";
    s->scrollToButtonWithNameTag("b2", 40, false);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 195) << "leading edge 5 points in; the offset has no effect";
    s->setContentOffset(CGPointMake(0, 0));
    // The stops hold button indexes, whereas currentTabStop is a position in this list.
    s->tabStops() = {0, 3, 5};
    s->scrollToNextTabStop(true);
    // The position moves on as soon as the scroll is started, before the animation runs, and
    // already names the stop after the one being scrolled to. After the last stop it wraps to 0.
    EXPECT_EQ(s->currentTabStop(), 2u);
    run(0.5);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 225) << "stop 0 is visible: skipped to stop 3";
    s->scrollToNextTabStop(true);
    run(0.5);
    EXPECT_DOUBLE_EQ(s->contentOffset().x, 350);
    EXPECT_EQ(s->currentTabStop(), 0u);
    auto visible = s->visibleButtons();
    ASSERT_FALSE(visible.empty());
    // At offset 350 button 3 is still half in view, so it counts as visible, and its left edge at
    // 300 comes first.
    EXPECT_DOUBLE_EQ(visible.front()->headAsNumberValue(), 300);
}

TEST_F(StripTest, TapsSelectWithinTheGroupAndTouchDownCanVeto) {
    auto s = strip(375, 3, 100, false, {"styles", "styles", "tools"});
    auto rec = std::make_shared<CircularStripRecorder>();
    s->setButtonDelegate(rec);
    auto& b = s->buttons();
    // Selected in advance so that the taps on the "styles" buttons can show that "tools" is left
    // alone.
    b[2]->setIsSelected(true);
    auto tapButton = [&](int i) {
        // The three buttons take 300 of the 375 points, so all of them are on screen and can be
        // reached by a real tap at their window position.
        CGPoint c = b[size_t(i)]->convertPointToView(CGPointMake(50, 60), nullptr);
        window->tap(c);
        run(0.1);
    };
    tapButton(0);
    EXPECT_TRUE(b[0]->isSelected());
    tapButton(1);
    EXPECT_EQ(rec->ups, (std::vector<std::string>{"b0", "b1"}));
    EXPECT_FALSE(b[0]->isSelected()) << "same group deselected";
    EXPECT_TRUE(b[1]->isSelected());
    EXPECT_TRUE(b[1]->highlightIsVisible());
    EXPECT_TRUE(b[2]->isSelected()) << "other group kept";
    rec->veto = true;
    tapButton(0);
    EXPECT_EQ(rec->ups.size(), 2u) << "vetoed at touch-down";
    EXPECT_FALSE(b[0]->isSelected());
    rec->veto = false;
    // The order matters here: the tap clears the group first and then asks the delegate, so a
    // refusal leaves the group with no selected button.
    rec->allow = false;
    tapButton(0);
    EXPECT_FALSE(b[0]->isSelected()) << "the delegate refuses selection";
    EXPECT_FALSE(b[1]->isSelected()) << "the group was still cleared";
    s->setSelectedOnButtonsMatchingNameTag(false, "b2");
    EXPECT_FALSE(b[2]->isSelected());
    b[0]->setIsSelectable(false);
    // The delegate allows selection again, so the refusal below can come only from the button's
    // own flag.
    rec->allow = true;
    b[0]->setIsSelected(true);
    EXPECT_FALSE(b[0]->isSelected()) << "not selectable";
}

TEST_F(StripTest, MultistateButtonCyclesAndFindsByIdentity) {
    auto s = MQCircularButtonScrollView::make(CGRectMake(0, 100, 375, 140));
    auto rec = std::make_shared<CircularStripRecorder>();
    s->setButtonDelegate(rec);
    auto m =
        s->addNewMultistateButtonWithImages({disc(60, 1, 0, 0), disc(60, 0, 1, 0), disc(60, 0, 0, 1)},
                                            CGSizeMake(100, 140), {"Red", "Green", "Blue"}, {"red", "green", "blue"});
    m->setGroupName("colour");
    // Two backgrounds serve three states, the index being the state modulo the number of
    // backgrounds.
    m->setBackgroundImages({disc(70, 0.9, 0.9, 0.9), disc(70, 0.5, 0.5, 0.5)});
    root->addSubview(s);
    s->finalizeLayout();
    s->layoutIfNeeded();
    EXPECT_EQ(m->nameTag(), "red");
    std::vector<std::shared_ptr<UIImage>> backgrounds;
    for (int i = 0; i < 3; ++i) {
        // Calls the strip's handlers directly, in the order a real touch would: down, then up
        // inside. The reported tag is that of the state just entered.
        s->buttonTouchDown(m.get());
        s->buttonTouchUpInside(m.get());
        run(0.2);
        backgrounds.push_back(m->background()->image());
    }
    EXPECT_EQ(rec->ups, (std::vector<std::string>{"green", "blue", "red"}));
    EXPECT_EQ(m->currentTitle(), "Red");
    EXPECT_EQ(backgrounds[0], m->backgroundImages()[1]);
    EXPECT_EQ(backgrounds[1], m->backgroundImages()[0]) << "state 2 takes background 2 mod 2";
    // The search compares the address of the string, not its text, so the caller must pass the
    // reference returned by groupName() itself.
    EXPECT_EQ(s->findMultistateButtonWithTag(m->groupName()), m.get());
    std::string copy = m->groupName();
    EXPECT_EQ(s->findMultistateButtonWithTag(copy), nullptr) << "an equal but distinct string";
    // A tag of any state finds the button, even though its current state is "red".
    EXPECT_EQ(s->firstButtonMatchingNameTag("blue"), m.get());
    m->setIncrementsOnSecondTouch(true);
    // The button is in state 0 while the highlighted index is 2. With this setting a tap moves on
    // only when the highlight is showing.
    m->setHighlightedButtonIndex(2);
    m->buttonTouchUpInside();
    EXPECT_EQ(m->currentState(), 0u) << "highlight hidden: the tap does nothing";
}

TEST_F(StripTest, ExpandableButtonsAnswerForTheirChildren) {
    auto s = strip(375, 2, 100, false, {"styles"});
    auto rec = std::make_shared<CircularStripRecorder>();
    s->setButtonDelegate(rec);
    // buttonWithType ties a button to the strip but does not list it. Only the parent is pushed
    // into the list later, so the children are reached through it.
    auto e = MQCircularButtonScrollViewExpandableButton::buttonWithType(0, s);
    auto c1 = MQCircularButtonScrollViewButton::buttonWithType(0, s);
    auto c2 = MQCircularButtonScrollViewButton::buttonWithType(0, s);
    s->setStandardButtonImage(disc(40, 1, 1, 0), CGSizeMake(40.5, 60), "child1", *c1);
    s->setStandardButtonImage(disc(40, 1, 0, 1), CGSizeMake(40.5, 60), "child2", *c2);
    c1->setGroupName("styles");
    e->setChildButtons({c1, c2});
    e->setNameTag("parent");
    s->buttons().push_back(e);
    // The total is cut to a whole number after each child: 40.5 becomes 40, then 80.5 becomes 80,
    // where a plain sum would give 81.
    EXPECT_DOUBLE_EQ(e->width(), 80) << "whole-number running total";
    EXPECT_EQ(s->firstButtonMatchingNameTag("child2"), c2.get());
    c1->setIsSelected(true);
    EXPECT_TRUE(e->isSelfOrChildSelected());
    // Selecting a child does not by itself settle the parent's bar in this test, so the parent is
    // told to work it out again.
    e->updateHighlightState();
    EXPECT_TRUE(e->highlightIsVisible()) << "closed, with a selected child";
    s->unselectAllButtonsMatchGroupTag("styles");
    EXPECT_FALSE(c1->isSelected()) << "children are visited";
    // The list includes the parent itself along with its two children.
    EXPECT_EQ(e->selfAndChildren().size(), 3u);
}

TEST_F(StripTest, HintPlaysOnceAndATouchCancelsIt) {
    auto s = strip(250, 6, 100, false);
    s->setContentOffset(CGPointMake(0, 0));
    s->playHintAnimation();
    EXPECT_TRUE(s->hintAnimationIsPlaying());
    // Three seconds is longer than the whole nudge, so the offset is read after the strip has come
    // to rest.
    run(3.0);
    EXPECT_NEAR(s->contentOffset().x, 0, 1e-9) << "back where it started";
    EXPECT_TRUE(s->hintAnimationHasBeenPlayed());
    EXPECT_FALSE(s->hintAnimationIsPlaying());
    s->playHintAnimation();
    EXPECT_FALSE(s->hintAnimationIsPlaying()) << "never twice";

    auto t = strip(250, 6, 100, false);
    t->setContentOffset(CGPointMake(0, 0));
    t->playHintAnimation();
    // Long enough for the nudge to be under way, and short enough that the touch interrupts it. A
    // cancelled hint still counts as played.
    run(0.2);
    window->sendTouch(UITouchPhaseBegan, t->convertPointToView(CGPointMake(30, 50), nullptr));
    EXPECT_TRUE(t->hintAnimationWasCanceled());
    EXPECT_TRUE(t->hintAnimationHasBeenPlayed());
    EXPECT_FALSE(t->hintAnimationIsPlaying());
    // Ends the touch as cancelled, so no finger stays down and no button is tapped.
    window->sendTouch(UITouchPhaseCancelled, t->convertPointToView(CGPointMake(30, 50), nullptr));
}

TEST_F(StripTest, StripButtonLaysOutImageTitleAndBar) {
    auto s = strip(375, 1, 100, false);
    auto b = s->buttons()[0];
    // The bar belongs to the selected state, so the button is selected before the layout is
    // measured.
    b->setIsSelected(true);
    b->layoutIfNeeded();
    CGRect title = b->titleLabel()->frame(), bar = b->highlight()->frame(), image = b->imageView()->frame();
    EXPECT_DOUBLE_EQ(image.size.height, 100);
    EXPECT_NEAR(CGRectGetMidX(image), 50, 1e-9);
    EXPECT_NEAR(CGRectGetMidY(title), 122, 1e-9);
    EXPECT_DOUBLE_EQ(bar.size.height, 4);
    EXPECT_DOUBLE_EQ(bar.origin.y, 140 - 8);
    EXPECT_DOUBLE_EQ(bar.size.width, std::ceil(title.size.width));
    // The bar's width is rounded up to whole points, so its middle may differ slightly from the
    // button's.
    EXPECT_NEAR(CGRectGetMidX(bar), 50, 1);
    // Guards the width check above, which would also hold if the title and the bar were both
    // empty.
    EXPECT_FALSE(bar.size.width == 0);

    // Titles are stored by control state, and currentTitle picks the one for the present state, so
    // enabling the button again brings back the normal title without setting it anew.
    b->setTitle(std::string("Off"), UIControlStateDisabled);
    b->setTitle(std::string("Pressed"), UIControlStateHighlighted);
    EXPECT_EQ(b->currentTitle(), "Style 0") << "a highlighted-only title waits for the highlight";
    b->setEnabled(false);
    EXPECT_EQ(b->currentTitle(), "Off");
    b->setEnabled(true);
    EXPECT_EQ(b->currentTitle(), "Style 0");
}
