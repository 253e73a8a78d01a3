// Synthetic touches under the manual clock reach the right recognizers and
// controls.

#include "KitTestSupport.h"

#include <UIKit/UIButton.h>
#include <UIKit/UIGestureRecognizer.h>

#include <vector>

namespace {
// The window keeps the new view as a subview, in front of those added earlier, so a later area
// with the same frame receives the touches instead of the earlier one.
std::shared_ptr<UIView> area(UIWindow& w, CGRect frame) {
    auto v = std::make_shared<UIView>(frame);
    w.addSubview(v);
    return v;
}
}  // namespace

TEST_F(KitTest, ButtonSendsTouchEventsByWhereTheFingerLifts) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setFrame(CGRectMake(20, 20, 100, 40));
    window->addSubview(button);
    std::vector<std::string> events;
    // The first argument is the key under which the action is stored. All four registrations use
    // this, so the single removeTarget(this) further down removes them together.
    button->addTarget(
        this, [&](UIControl*) { events.push_back("down"); }, UIControlEventTouchDown);
    button->addTarget(
        this, [&](UIControl*) { events.push_back("up-inside"); }, UIControlEventTouchUpInside);
    button->addTarget(
        this, [&](UIControl*) { events.push_back("up-outside"); }, UIControlEventTouchUpOutside);
    button->addTarget(
        this, [&](UIControl*) { events.push_back("exit"); }, UIControlEventTouchDragExit);

    window->sendTouch(UITouchPhaseBegan, {30, 30});
    EXPECT_TRUE(button->isHighlighted());
    window->sendTouch(UITouchPhaseEnded, {30, 30});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-inside"}));

    events.clear();
    window->sendTouch(UITouchPhaseBegan, {30, 30});
    // The button ends at x 120 and y 60, so this point is 70 points past its right edge and 230
    // below its bottom. Leaving sends "exit" at once; the lift then counts as outside.
    window->sendTouch(UITouchPhaseMoved, {190, 290});  // far beyond the slop
    window->sendTouch(UITouchPhaseEnded, {190, 290});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "up-outside"}));

    events.clear();
    button->setEnabled(false);
    window->tap({30, 30});
    EXPECT_TRUE(events.empty());
    button->removeTarget(this);
    // Enabled again before the last tap, so that the silence which follows can only come from the
    // removed target and not from the disabled state.
    button->setEnabled(true);
    window->tap({30, 30});
    EXPECT_TRUE(events.empty());
}

TEST_F(KitTest, SingleTapWaitsForDoubleTapToFail) {
    auto v = area(*window, CGRectMake(0, 0, 200, 300));
    std::vector<std::string> got;
    auto single = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer*) { got.push_back("single"); });
    auto twice = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer*) { got.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // Without this link the single tap would fire on the first lift, before anyone could know
    // whether a second tap follows.
    single->requireGestureRecognizerToFail(twice);
    v->addGestureRecognizer(single);
    v->addGestureRecognizer(twice);

    window->tap({50, 50});
    EXPECT_TRUE(got.empty()) << "single waits while a second tap may come";
    // No touch is sent here; the passing of time alone makes the double tap fail, and that failure
    // releases the waiting single tap.
    advance(0.4);
    EXPECT_EQ(got, std::vector<std::string>{"single"});

    got.clear();
    window->tap({50, 50});
    advance(0.1);
    // The second tap comes 0.1 s later and a point or two away, which still counts as the same
    // double tap.
    window->tap({52, 51});
    EXPECT_EQ(got, std::vector<std::string>{"double"});
    // Waits past the time at which a held-back single tap would have fired, to show that it was
    // dropped and not merely delayed.
    advance(0.5);
    EXPECT_EQ(got, std::vector<std::string>{"double"}) << "the single tap failed";
    EXPECT_EQ(single->state(), UIGestureRecognizerStatePossible);
}

TEST_F(KitTest, HoldingHalfASecondRecognizesLongPressNotTap) {
    auto v = area(*window, CGRectMake(0, 0, 200, 300));
    std::vector<UIGestureRecognizerState> states;
    int taps = 0;
    auto press =
        std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer* r) { states.push_back(r->state()); });
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer*) { ++taps; });
    v->addGestureRecognizer(press);
    v->addGestureRecognizer(tap);

    window->sendTouch(UITouchPhaseBegan, {100, 100});
    // The finger is held for 0.45 s, just short of the half second, and the next step takes it to
    // 0.55 s. The press must begin between the two checks, with no further touch event to prompt
    // it.
    advance(0.45);
    EXPECT_TRUE(states.empty());
    advance(0.1);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], UIGestureRecognizerStateBegan);
    // A move of 4 points after the press has begun is reported as a change and does not cancel it.
    window->sendTouch(UITouchPhaseMoved, {104, 100});
    window->sendTouch(UITouchPhaseEnded, {104, 100});
    EXPECT_EQ(states,
              (std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan, UIGestureRecognizerStateChanged,
                                                     UIGestureRecognizerStateEnded}));
    // The finger lifted close to where it went down, but the recognized press has already ruled
    // out the tap.
    EXPECT_EQ(taps, 0);

    // A short tap is a tap, and the press fails.
    states.clear();
    window->tap({100, 100});
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(states.empty());

    // Zero duration begins on touch down.
    press->setMinimumPressDuration(0);
    window->sendTouch(UITouchPhaseBegan, {100, 100});
    // Checked before the lift and without moving the clock, so the press has to begin during the
    // touch-down call itself.
    EXPECT_EQ(states, std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan});
    window->sendTouch(UITouchPhaseEnded, {100, 100});
}

TEST_F(KitTest, SwipeByDirectionAndPanTranslationVelocity) {
    auto v = area(*window, CGRectMake(0, 0, 200, 300));
    std::vector<std::string> got;
    auto left = std::make_shared<UISwipeGestureRecognizer>([&](UIGestureRecognizer*) { got.push_back("left"); });
    left->setDirection(UISwipeGestureRecognizerDirectionLeft);
    auto right = std::make_shared<UISwipeGestureRecognizer>([&](UIGestureRecognizer*) { got.push_back("right"); });
    auto delegateAll = std::make_shared<UIGestureRecognizerDelegate>();
    v->addGestureRecognizer(left);
    v->addGestureRecognizer(right);
    window->sendTouch(UITouchPhaseBegan, {150, 100});
    // Five steps of 20 points, 0.02 s apart, carry the finger from x 150 to x 50 in 0.1 s. The
    // 2-point vertical drift must not spoil the swipe, and the right-hand recognizer must stay
    // silent.
    for (int i = 1; i <= 5; ++i) {
        advance(0.02);
        window->sendTouch(UITouchPhaseMoved, {150.0 - 20 * i, 102});
    }
    window->sendTouch(UITouchPhaseEnded, {50, 102});
    EXPECT_EQ(got, std::vector<std::string>{"left"});

    // This view lies over the first one with the same frame, so the touches below go to the pan
    // and not to the two swipe recognizers.
    auto host = area(*window, CGRectMake(0, 0, 200, 300));
    std::vector<CGPoint> translations;
    CGPoint velocity{};
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer* r) {
        auto* p = static_cast<UIPanGestureRecognizer*>(r);
        translations.push_back(p->translationInView(host.get()));
        // The velocity is read inside the callback for the end of the gesture, as the recognizer
        // is reset once the sequence is over.
        if (r->state() == UIGestureRecognizerStateEnded) velocity = p->velocityInView(host.get());
    });
    host->addGestureRecognizer(pan);
    window->sendTouch(UITouchPhaseBegan, {20, 20});
    advance(0.05);
    window->sendTouch(UITouchPhaseMoved, {25, 20});
    EXPECT_TRUE(translations.empty()) << "within the hysteresis";
    advance(0.05);
    window->sendTouch(UITouchPhaseMoved, {40, 20});
    advance(0.05);
    window->sendTouch(UITouchPhaseMoved, {60, 30});
    window->sendTouch(UITouchPhaseEnded, {60, 30});
    // One entry each for the pan beginning, changing and ending; the 5-point move adds none. The
    // assertion also guards the indexing that follows.
    ASSERT_EQ(translations.size(), 3u);
    // Translation counts from the touch-down at x 20, not from where the hysteresis was passed: 40
    // - 20 = 20 here, and 60 - 20 = 40 at the end.
    EXPECT_EQ(translations[0].x, 20);
    EXPECT_EQ(translations[2].x, 40);
    EXPECT_EQ(translations[2].y, 10);
    // The finger was at x 25 at 0.05 s and at x 60 at 0.15 s, and it lifts without further delay:
    // 35 / 0.1 = 350 points per second.
    EXPECT_NEAR(velocity.x, 350, 1) << "35 points over the last 0.1 s";
    EXPECT_EQ(pan->state(), UIGestureRecognizerStatePossible) << "reset after the sequence";
}

TEST_F(KitTest, RecognizedGestureCancelsTheViewsTouches) {
    struct Tracker : UIView {
        using UIView::UIView;
        // Records the order of the calls, so the test can see both that the cancel arrives and
        // that nothing comes after it.
        std::vector<std::string> calls;
        void touchesBegan(const UITouchSet&, UIEvent*) override { calls.push_back("began"); }
        void touchesMoved(const UITouchSet&, UIEvent*) override { calls.push_back("moved"); }
        void touchesEnded(const UITouchSet&, UIEvent*) override { calls.push_back("ended"); }
        void touchesCancelled(const UITouchSet&, UIEvent*) override { calls.push_back("cancelled"); }
    };
    auto v = std::make_shared<Tracker>(CGRectMake(0, 0, 200, 300));
    window->addSubview(v);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    v->addGestureRecognizer(pan);
    window->sendTouch(UITouchPhaseBegan, {10, 10});
    // These 40 points are enough for the pan to recognize, so the view gets "cancelled" in place
    // of "moved". The later move and the lift no longer reach it.
    window->sendTouch(UITouchPhaseMoved, {50, 10});
    window->sendTouch(UITouchPhaseMoved, {60, 10});
    window->sendTouch(UITouchPhaseEnded, {60, 10});
    EXPECT_EQ(v->calls, (std::vector<std::string>{"began", "cancelled"}));

    // Touches outside every view, or lifting a finger never put down, do nothing.
    window->sendTouch(UITouchPhaseEnded, {10, 10}, 7);
    // Fingers 7 and 8 were never put down. Nothing is checked after these two calls; the test only
    // needs them to return.
    window->sendTouch(UITouchPhaseMoved, {10, 10}, 8);
}

TEST_F(KitTest, PinchScalesWithTwoFingers) {
    auto v = area(*window, CGRectMake(0, 0, 200, 300));
    CGFloat scale = 0;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>(
        [&](UIGestureRecognizer* r) { scale = static_cast<UIPinchGestureRecognizer*>(r)->scale(); });
    v->addGestureRecognizer(pinch);
    // Both fingers go down in one call, 40 points apart, and that distance is the base for the
    // scale. Moving them to 60 and 140 makes it 80, so the scale is 80 / 40 = 2.
    window->sendTouches(UITouchPhaseBegan, {{0, {80, 100}}, {1, {120, 100}}});
    advance(0.05);
    window->sendTouches(UITouchPhaseMoved, {{0, {60, 100}}, {1, {140, 100}}});
    EXPECT_NEAR(scale, 2, 1e-9);
    window->sendTouches(UITouchPhaseEnded, {{0, {60, 100}}, {1, {140, 100}}});
}

TEST_F(KitTest, KeyCommandsTravelTheResponderChain) {
    int escapes = 0;
    auto v = area(*window, CGRectMake(0, 0, 10, 10));
    window->addKeyCommand(UIKeyCommand::keyCommandWithInput(UIKeyInputEscape, 0, [&](UIKeyCommand*) { ++escapes; }));
    // The result tells whether some responder handled the key: true for the Escape command
    // registered on the window, false for "q", which nobody registered.
    EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    EXPECT_EQ(escapes, 1);
    EXPECT_FALSE(window->sendKeyCommand("q"));
}

// A screen that took the keys and was then closed (a sheet gone after a pick) no longer holds them: Escape
// reaches the screen on show.
TEST_F(KitTest, KeysLeaveAFirstResponderThatLeftTheWindow) {
    struct Keyed : UIViewController {
        int escapes = 0;
        std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override {
            // keyCommands is const but its handler has to count, hence the cast; the objects
            // themselves are created non-const. The handler holds a raw pointer, so a command must
            // not run after its controller is gone.
            auto* self = const_cast<Keyed*>(this);
            return {UIKeyCommand::keyCommandWithInput(UIKeyInputEscape, 0, [self](UIKeyCommand*) { ++self->escapes; })};
        }
        // Lets the sheet take the keys, which the becomeFirstResponder assertion below depends on.
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto root = std::make_shared<Keyed>(), sheet = std::make_shared<Keyed>();
    window->setRootViewController(root);
    window->layoutAndDisplay();
    root->presentViewController(sheet, false);
    ASSERT_TRUE(sheet->becomeFirstResponder());
    EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    EXPECT_EQ(sheet->escapes, 1);
    root->dismissViewControllerAnimated(false);
    EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    // Each controller has its own counter, which shows who got the key: the second Escape raises
    // root's to 1 and leaves the sheet's at 1. The root never asked to be first responder, so the
    // key finds it as the screen on show.
    EXPECT_EQ(root->escapes, 1);
    EXPECT_EQ(sheet->escapes, 1);
}
