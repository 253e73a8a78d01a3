// The tagged buttons view's layout and reports, and the scroll view that
// scrolls from a drag that starts on a button.

#include "ControlsTestSupport.h"
#include "MQScrollView.h"
#include "MarlquinButtonsView.h"

namespace {

// Both kinds of event go into one list, so the tests check their order as well as their number.
// The adopts flag decides whether touch-downs are reported; touch-ups arrive either way.
struct Heard : MarlquinButtonsViewDelegate {
    bool adopts = true;
    std::vector<std::string> events;
    bool adoptsButtonsViewProtocol() const override { return adopts; }
    void buttonTouchDown(MarlquinButtonsViewButton*, const std::string& tag, MarlquinButtonsView*) override {
        events.push_back("down " + tag);
    }
    void buttonTouchUpWithin(MarlquinButtonsViewButton*, const std::string& tag, MarlquinButtonsView*) override {
        events.push_back("up " + tag);
    }
};

using ButtonsViewTest = ControlsTest;

TEST_F(ButtonsViewTest, ButtonsLieEdgeToEdgeAlongTheAxis) {
    // Orientation 0 runs along x, 1 along y, and another value such as 7 leaves the buttons at the
    // origin. Alignment 0 packs them at the start, 1 in the middle, 2 at the end. The start is cut
    // to a whole number: centred along x, (200.5 − 121) / 2 = 39.75 becomes 39, and the next
    // buttons follow at 39 + 30 = 69 and 69 + 50 = 119. Along y at the end, 100 − 70 gives 30.
    struct Case {
        int orientation, alignment;
        double xs[3], ys[3];
    };
    // Sizes 30×20, 50×40, 41×10 in a 200.5 × 100 view: ΣW 121, ΣH 70.
    const Case cases[] = {
        {0, 0, {0, 30, 80}, {0, 0, 0}},    {0, 1, {39, 69, 119}, {0, 0, 0}},
        {0, 2, {79, 109, 159}, {0, 0, 0}},  // the last right edge at trunc(200.5)
        {1, 2, {0, 0, 0}, {30, 50, 90}},   {1, 1, {0, 0, 0}, {15, 35, 75}},
        {7, 2, {0, 0, 0}, {0, 0, 0}},
    };
    const CGSize sizes[] = {{30, 20}, {50, 40}, {41, 10}};
    for (const Case& c : cases) {
        auto view = MarlquinButtonsView::make(CGRectMake(0, 0, 200.5, 100));
        view->setOrientation(c.orientation);
        view->setAlignment(c.alignment);
        for (int i = 0; i < 3; ++i) view->addNewButtonWithImage(discIcon(), sizes[i], numbered("b", i));
        EXPECT_TRUE(view->subviews().empty()) << "no layout before the client asks";
        view->layoutIfNeeded();
        // A second forced pass shows that laying out again neither adds the buttons twice nor
        // shifts them.
        view->setNeedsLayout();
        view->layoutIfNeeded();
        ASSERT_EQ(view->subviews().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            CGRect f = view->buttons()[i]->frame();
            EXPECT_EQ(f.origin.x, c.xs[i]) << c.orientation << "/" << c.alignment << " #" << i;
            EXPECT_EQ(f.origin.y, c.ys[i]) << c.orientation << "/" << c.alignment << " #" << i;
            EXPECT_EQ(f.size.width, sizes[i].width);
        }
    }
    auto view = MarlquinButtonsView::make(CGRectMake(0, 0, 100, 100));
    EXPECT_EQ(view->addNewButtonWithImage(discIcon(), "own")->frame().size.width, 28) << "the image's own size";
}

TEST_F(ButtonsViewTest, TouchDownOnlyForAdoptersTapsForAll) {
    for (bool adopts : {true, false}) {
        auto view = MarlquinButtonsView::make(CGRectMake(0, 0, 200, 50));
        root->addSubview(view);
        auto heard = std::make_shared<Heard>();
        heard->adopts = adopts;
        view->setButtonDelegate(heard);
        view->addNewButtonWithImage(discIcon(), {40, 40}, "pen");
        view->addNewButtonWithImage(discIcon(), {40, 40}, "ink");
        view->layoutIfNeeded();
        // "pen" covers x from 0 to 40 and "ink" from 40 to 80, so a touch at 60 belongs to the
        // second button.
        window->sendTouch(UITouchPhaseBegan, CGPointMake(60, 20));
        window->sendTouch(UITouchPhaseEnded, CGPointMake(60, 20));
        std::vector<std::string> expected =
            adopts ? std::vector<std::string>{"down ink", "up ink"} : std::vector<std::string>{"up ink"};
        EXPECT_EQ(heard->events, expected);
        // The next round puts its view in the same place, so this one must be gone before new
        // touches are sent.
        view->removeFromSuperview();
    }
}

TEST_F(ButtonsViewTest, DragFromAButtonScrollsOnlyTheAlwaysScrollingView) {
    for (bool always : {false, true}) {
        std::shared_ptr<UIScrollView> scroll = always ? std::make_shared<MQScrollView>(CGRectMake(0, 0, 200, 100))
                                                      : std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 100));
        scroll->setContentSize({600, 100});
        // Without the delay the button gets the touch at once, so the scroll view can scroll only
        // by taking the touch away from it. A plain UIScrollView does not do that to a UIControl.
        scroll->setDelaysContentTouches(false);
        root->addSubview(scroll);
        auto button = std::make_shared<UIButton>(CGRectMake(50, 20, 80, 60));
        int taps = 0;
        button->addTarget(
            this, [&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
        scroll->addSubview(button);
        // The drag starts and ends inside the button, which spans x from 50 to 130, so a button
        // that keeps its touch sees a touch-up inside and counts a tap.
        drag(CGPointMake(120, 50), CGPointMake(60, 50));
        run(1);
        if (always) {
            EXPECT_GT(scroll->contentOffset().x, 30) << "the drag scrolled";
            EXPECT_FALSE(button->isTracking()) << "the button lost its touch";
        } else {
            EXPECT_EQ(scroll->contentOffset().x, 0) << "the control kept the touch";
            EXPECT_EQ(taps, 1);
        }
        // In the always-scrolling round this checks that the cancelled touch counted no tap; the
        // other round has already checked its tap above.
        EXPECT_EQ(always ? taps : 1, always ? 0 : 1);
        scroll->removeFromSuperview();
    }
}

}  // namespace
