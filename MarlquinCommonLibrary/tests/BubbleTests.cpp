// Hint bubbles: placement and pointer tables, tutorial checkpoints, showing,
// auto-hide, taps and drags through the window, and what the outline draws.

#include "ControlsTestSupport.h"

#include "MQBubbleMessageView.h"
#include "MQBubbleSimpleMessageView.h"
#include "MQDrawingGeometry.h"

#include <Foundation/NSNotificationCenter.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UILabel.h>

#include <cmath>

namespace {

// One counter serves both kinds of bubble. The two hide callbacks share a name and differ only in
// the pointer type, so each overrides its own base and both add to the same count.
struct HideCounter : MQBubbleMessageViewDelegate, MQBubbleSimpleMessageViewDelegate {
    int hides = 0, moves = 0;
    void bubbleMessageViewDidHide(MQBubbleMessageView*) override { ++hides; }
    void bubbleMessageViewDidMove(MQBubbleMessageView*) override { ++moves; }
    void bubbleMessageViewDidHide(MQBubbleSimpleMessageView*) override { ++hides; }
};

class BubbleTest : public ControlsTest {
protected:
    // Gives a bubble that is already in root and measured. Without updateLabel the tests that read
    // the frame straight away could not rely on its size.
    std::shared_ptr<MQBubbleMessageView> bubble(const std::string& text = "Swipe to change the style") {
        auto b = MQBubbleMessageView::addBubbleMessageViewToView(root);
        b->setMessage(text);
        b->updateLabel();
        return b;
    }
};

}  // namespace

TEST_F(BubbleTest, MeasuresItsTextWithinTheMaximumWidth) {
    auto b = bubble("Tap here to take a picture of whatever you like best");
    // Half the width of the 375-point superview, 187.5.
    EXPECT_DOUBLE_EQ(b->maxWidth(), 375 / 2.0);
    CGRect f = b->frame(), l = b->label()->frame();
    EXPECT_LE(f.size.width, b->maxWidth() + 1e-9);
    EXPECT_GT(l.size.height, 30) << "several lines at this width";
    EXPECT_NEAR(l.origin.x, 10, 1e-9);
    // The label sits 10 points in on every side, so each dimension of the bubble is the label's
    // plus 2 × 10.
    EXPECT_NEAR(f.size.width, l.size.width + 20, 1e-9);
    EXPECT_NEAR(f.size.height, l.size.height + 20, 1e-9);
    auto shortOne = bubble("Hi");
    EXPECT_LT(shortOne->frame().size.width, f.size.width) << "a short text makes a narrow bubble";
}

TEST_F(BubbleTest, PlacementAndPointerByPosition) {
    auto b = bubble();
    const double W = b->frame().size.width, H = b->frame().size.height, s = 10, bo = 10;
    // X and Y are centre distances that leave a gap of s + 5 = 15 between the point and the
    // nearest edge; E is the centre that leaves 10 points to the side of the superview. With W 120
    // and H 40, say, they are 75, 35 and 70, so a point at x 30 gets a bubble centred at 70 whose
    // left edge is at 10. Near the top Y also serves as the centre's height, putting the top edge
    // at 15.
    const double X = W / 2 + s + 5, Y = H / 2 + s + 5, E = W / 2 + bo;
    struct Case {
        const char* what;
        CGPoint p;
        CGPoint centre;
        int direction;
    } cases[] = {
        {"open space: above the point", {187, 300}, {187, 300 - Y}, MQBubbleMessageView::Bottom},
        {"within a border of the left edge: to its right", {5, 300}, {5 + X, 300}, MQBubbleMessageView::Left},
        {"near the left edge: pushed in", {30, 300}, {E, 300 - Y}, MQBubbleMessageView::Bottom},
        {"within a border of the right edge: to its left", {370, 300}, {370 - X, 300}, MQBubbleMessageView::Right},
        {"near the top: beside it, towards the middle", {100, 40}, {100 + X, Y}, MQBubbleMessageView::Left},
        {"near the top right: beside it, towards the middle", {300, 40}, {300 - X, Y}, MQBubbleMessageView::Right},
    };
    // One bubble goes through all the cases in turn, so a placement must not depend on where the
    // last one left it. W and H were read once, so its size must not change either.
    for (const auto& c : cases) {
        // Without this the centre could still be on its way when it is read in the next lines.
        b->setDisableImplicitAnimations(true);
        b->updateAtPoint(c.p, true);
        EXPECT_NEAR(b->center().x, c.centre.x, 1e-6) << c.what;
        EXPECT_NEAR(b->center().y, c.centre.y, 1e-6) << c.what;
        EXPECT_EQ(b->pointerDirection(), c.direction) << c.what;
        EXPECT_GE(b->frame().origin.x, -1e-6) << c.what << ": stays inside the superview";
        EXPECT_LE(CGRectGetMaxX(b->frame()), 375 + 1e-6) << c.what;
    }
}

TEST_F(BubbleTest, PointerDirectionForCandidateCentres) {
    auto b = bubble();
    b->setDisableImplicitAnimations(true);
    const CGPoint P{187, 300};
    // Sets the point that the candidate centres below are judged against.
    b->updateAtPoint(P, true);
    const double W = b->frame().size.width, H = b->frame().size.height;
    struct Case {
        CGPoint c;
        int direction;
    } cases[] = {
        {P, MQBubbleMessageView::None},                   // the point inside the bubble
        {{P.x, P.y - H}, MQBubbleMessageView::Bottom},    // bubble above
        {{P.x, P.y + H}, MQBubbleMessageView::Top},       // bubble below
        {{P.x + W, P.y}, MQBubbleMessageView::Left},      // bubble to the right
        {{P.x - W, P.y}, MQBubbleMessageView::Right},     // bubble to the left
        {{P.x + W, P.y + H}, MQBubbleMessageView::None},  // off a corner
        {{P.x - W + 5, P.y - H + 5}, MQBubbleMessageView::None},
    };
    // A side is answered only when the point is level with the bubble on the other axis. A centre
    // at P.x + W puts the left edge W / 2 to the right of the point at the same height, which
    // gives Left; moved by H as well, the point is off a corner and no straight pointer fits.
    for (const auto& c : cases) EXPECT_EQ(b->pointerDirectionForCenter(c.c), c.direction) << c.c.x << "," << c.c.y;
}

TEST_F(BubbleTest, TinySuperviewKeepsTheBubbleFinite) {
    // A border of 10 on both sides uses up all of the 20 points, so no room is left and the
    // placement has to cope with an allowed area of zero or negative size.
    auto tiny = UIView::make(CGRectMake(10, 10, 20, 20));
    root->addSubview(tiny);
    auto b = MQBubbleMessageView::addBubbleMessageViewToView(tiny);
    b->setMessage("Hello there");
    b->setDisableImplicitAnimations(true);
    for (CGPoint p : {CGPoint{10, 10}, CGPoint{0, 0}, CGPoint{19, 5}}) {
        b->updateAtPoint(p, true);
        // Catches a NaN or an infinity in the centre, which comparisons with a tolerance elsewhere
        // would report less clearly.
        EXPECT_TRUE(std::isfinite(b->center().x) && std::isfinite(b->center().y)) << p.x << "," << p.y;
    }
    auto simple = MQBubbleSimpleMessageView::make();
    tiny->addSubview(simple);
    simple->setMessage("Hello there");
    simple->updateAtPoint(CGPointMake(10, 10), false);
    EXPECT_NEAR(simple->center().x, 10, 1e-9) << "an empty allowed area centres the bubble";
    EXPECT_NEAR(simple->center().y, 10, 1e-9);
}

TEST_F(BubbleTest, TutorialCheckpoints) {
    auto b = bubble();
    EXPECT_FALSE(b->didPassCheckpoint("swipe")) << "never begun";
    // No value means nothing was ever passed; that differs from the empty string a reset leaves
    // further down.
    EXPECT_FALSE(b->lastCheckpointPassed().has_value());
    b->beginCheckPoint("swipe");
    EXPECT_EQ(b->currentCheckpoint().value_or(""), "swipe");
    EXPECT_FALSE(b->didPassCheckpoint("swipe"));
    b->passCheckpoint("swipe");
    EXPECT_TRUE(b->didPassCheckpoint("swipe"));
    EXPECT_FALSE(b->currentCheckpoint().has_value()) << "passing the current one clears it";
    // The fallback is "nil" and not an empty string, so a missing value and an empty one give
    // different failures.
    EXPECT_EQ(b->lastCheckpointPassed().value_or("nil"), "swipe");
    b->beginCheckPoint("capture");
    // Passing needs no begin first: "share" was never the current checkpoint, so "capture" stays
    // current while "share" becomes the last one passed.
    b->passCheckpoint("share");
    EXPECT_EQ(b->currentCheckpoint().value_or(""), "capture") << "passing another keeps the current one";
    b->resetCheckpoint("share");
    EXPECT_FALSE(b->didPassCheckpoint("share"));
    ASSERT_TRUE(b->lastCheckpointPassed().has_value());
    EXPECT_EQ(*b->lastCheckpointPassed(), "") << "reset of the last passed leaves the empty string";
    // Works on the bubble's own table through the returned reference, so clearing it also forgets
    // "swipe", which had been passed and never reset.
    b->messageCheckPoints().clear();
    EXPECT_FALSE(b->didPassCheckpoint("swipe")) << "emptying the table restarts the tutorial";
}

TEST_F(BubbleTest, ShowsAfterDelayAndHidesByItself) {
    auto b = bubble();
    auto counter = std::make_shared<HideCounter>();
    b->setDelegate(counter);
    // Shown after 0.5 seconds and hidden 2.0 seconds after that, at about 2.5. The checks fall at
    // 0.4, 0.7, 2.2 and 2.8 seconds; the one at 2.2 proves that the hide time counts from the
    // appearance and not from this call.
    b->showMessage("Welcome", root, CGPointMake(187, 300), 2.0, 0.5, false);
    run(0.4);
    EXPECT_EQ(b->alpha(), 0) << "waits for its delay";
    run(0.3);
    EXPECT_EQ(b->alpha(), 1);
    EXPECT_TRUE(b->isVisible());
    run(1.5);
    EXPECT_TRUE(b->isVisible());
    run(0.6);
    EXPECT_EQ(b->alpha(), 0);
    EXPECT_EQ(counter->hides, 1);
    EXPECT_EQ(b->pointerDirection(), MQBubbleMessageView::None) << "the pointer retracts on hiding";
}

TEST_F(BubbleTest, TapDismissesAndTouchCancelsAutoHide) {
    auto b = bubble();
    b->showMessage("Tap me", root, CGPointMake(187, 300), 2.0, 0, false);
    // The bubble has to be on screen before the tap can reach it.
    run(0.2);
    window->tap(b->center());
    run(0.2);
    EXPECT_EQ(b->alpha(), 0) << "tap to dismiss";

    auto sticky = bubble();
    sticky->setTapToDismiss(false);
    int taps = 0;
    // Captures the local count by reference, so the action may run only while this test does.
    sticky->setTapAction([&](MQBubbleMessageView*) { ++taps; });
    sticky->setDraggable(false);
    sticky->showMessage("Hold on", root, CGPointMake(187, 400), 1.0, 0, false);
    run(0.3);
    window->tap(sticky->center());
    EXPECT_EQ(taps, 1);
    // 1.3 seconds since the call, past the hide time of 1.0: the tap was counted but did not stop
    // the timer.
    run(1.0);
    EXPECT_FALSE(sticky->isVisible()) << "a tap without dismissal does not keep the bubble";

    auto kept = bubble();
    kept->setTapToDismiss(false);
    kept->showMessage("Stay", root, CGPointMake(187, 200), 1.0, 0, false);
    run(0.3);
    // Mostly downwards by 12 points, so this is a drag and not a tap. Afterwards more than 2.3
    // seconds have passed against a hide time of 1.0, and the bubble must still be there.
    drag(kept->center(), CGPointMake(kept->center().x + 1, kept->center().y + 12));
    run(2.0);
    EXPECT_TRUE(kept->isVisible()) << "a touch since showing cancels the auto-hide";
    EXPECT_EQ(b->alpha(), 0);
}

TEST_F(BubbleTest, DragSnapsBackWhenAnchoredAndStaysOtherwise) {
    for (bool anchored : {true, false}) {
        auto b = bubble();
        // A hide time of 0 means no auto-hide: the bubble is still visible at the end of the pass,
        // about a second after it was shown.
        b->setHideAfterDelay(0);
        b->setAnchoredToPoint(anchored);
        auto counter = std::make_shared<HideCounter>();
        b->setDelegate(counter);
        b->showMessage("Drag me", root, CGPointMake(187, 300), 0, 0, false);
        run(0.3);
        CGPoint home = b->center();
        drag(home, CGPointMake(home.x + 60, home.y + 40));
        // At least one move is all that is asked, since the count depends on how many steps the
        // drag is made of.
        EXPECT_GT(counter->moves, 0);
        // Leaves time for the anchored bubble to travel back before its centre is compared with
        // home.
        run(0.6);
        if (anchored) {
            EXPECT_NEAR(b->center().x, home.x, 1e-6);
            EXPECT_NEAR(b->center().y, home.y, 1e-6);
        } else {
            // The pan starts once the finger has moved a little; from there the bubble follows it.
            EXPECT_GT(b->center().x - home.x, 40);
            // Of the 60 points across and 40 down, up to 20 and 15 may be lost to that start.
            EXPECT_GT(b->center().y - home.y, 25);
        }
        EXPECT_TRUE(b->isVisible());
        // The next pass shows its bubble at the same point, and this one would otherwise still lie
        // there when the drag begins.
        b->removeFromSuperview();
    }
}

TEST_F(BubbleTest, OutlineDrawsFillAndGrowsItsPointer) {
    // A dark blue that cannot be taken for the light fill. Half of 255 rounds to 128, hence the
    // 0x000080 expected wherever the bubble does not draw.
    root->setBackgroundColor(UIColor::colorWithRed(0, 0, 0.5, 1));
    auto b = bubble();
    b->setHideAfterDelay(0);
    b->showMessage("Look here", root, CGPointMake(187, 300), 0, 0, false);
    run(0.05);
    CGRect f = b->frame();
    EXPECT_NEAR(CGRectGetMaxY(f), 300 - 15, 1e-6) << "bottom s + 5 above the point";
    // The pointer grows after the bubble appears, so the colours are read only once it has had
    // time to finish.
    run(0.5);
    window->layoutAndDisplay();
    // 0.95 × 255 is about 242, or 0xF2.
    const uint32_t fill = 0xF2F2F2;  // brightness 0.95
    // 4 points in from the left edge is inside the 10-point border, clear of the text. Frame
    // coordinates are used as window points here, which needs root to start at the window's
    // origin.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(f.origin.x + 4, CGRectGetMidY(f)))), fill),
              8);
    // The box ends at 285 and the point is at 300, so at 291 only the pointer can have painted the
    // fill.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(187, 300 - 9))), fill), 8)
        << "the grown pointer reaches towards the point";
    EXPECT_EQ(rgb(window->renderedColorAtPoint(CGPointMake(187 + 30, 300 - 9))), 0x000080u) << "outside";
    b->setShowsArrow(false);
    // Rebuilds the outline at once, so the next drawing shows the changed setting.
    b->constructShapeLayer();
    window->layoutAndDisplay();
    EXPECT_EQ(rgb(window->renderedColorAtPoint(CGPointMake(187, 300 - 9))), 0x000080u) << "no arrow";
    b->setMessage("");
    b->constructShapeLayer();
    EXPECT_EQ(b->shapeLayer()->path(), nullptr) << "no text, no outline";
}

TEST_F(BubbleTest, BorderDropsAttributedMessage) {
    auto b = bubble();
    b->setAttributedMessage(std::make_shared<NSAttributedString>("Styled"));
    // The order matters to callers: an attributed message set before the border is lost, so it has
    // to be set again afterwards. The label still moves to the new border.
    b->setBorder(6);
    EXPECT_EQ(b->attributedMessage(), nullptr);
    EXPECT_NEAR(b->label()->frame().origin.x, 6, 1e-9);
}

TEST_F(BubbleTest, RotationTurnsTheLabelOnlyForRealOrientations) {
    auto b = bubble();
    b->setAutoRotates(true);
    // Lying flat or unknown says nothing about which way is up, so the label must keep its
    // identity transform.
    for (int o : {UIDeviceOrientationFaceUp, UIDeviceOrientationFaceDown, UIDeviceOrientationUnknown}) {
        b->didRotate(o);
        run(0.1);
        EXPECT_TRUE(CGAffineTransformIsIdentity(b->label()->transform())) << o;
    }
    b->didRotate(int(UIDeviceOrientationLandscapeLeft));
    run(0.1);
    // In a rotation matrix b is the sine of the angle, and sin(pi / 2) is 1.
    EXPECT_NEAR(b->label()->transform().b, 1, 1e-9) << "turned by +pi/2";
    // The frame is the box around the turned label, so width and height change places and a line
    // of text becomes taller than wide.
    CGRect l = b->label()->frame();
    EXPECT_GT(l.size.height, l.size.width) << "the turned label stands upright";
    b->setAutoRotates(false);
}

// ---------------------------------------------------------------- simple bubble

TEST_F(BubbleTest, SimpleBubblePlacesOnItsSideAndFlipsNearTheTop) {
    auto b = MQBubbleSimpleMessageView::addBubbleMessageViewToView(root);
    b->setMessage("Pick a style");
    b->updateBounds();
    // e is the centre's distance from the target: half the height plus a gap of 15. A bubble 40
    // high would be centred 35 points above or below.
    const double w = b->frame().size.width, h = b->frame().size.height, e = h / 2 + 15;
    EXPECT_LE(w, 375 * 0.75 + 1e-9);
    b->updateAtPoint(CGPointMake(187, 300), false);
    EXPECT_NEAR(b->center().y, 300 - e, 1e-6) << "default: above the target";
    EXPECT_NEAR(b->center().x, 187, 1e-6);
    EXPECT_EQ(b->pointerDirection(), MQBubbleSimpleMessageView::Bottom);
    // A layout pass would pull the bubble back if its constraints still held the old centre.
    root->layoutIfNeeded();
    EXPECT_NEAR(b->center().y, 300 - e, 1e-6) << "the centre constraints follow setCenter";
    // With a height of 40 the centre above would be at 20 - 35 = -15, off the top, so it goes to
    // 55 instead. Across, the centre moves from 40 to w / 2 + 10, which keeps the left edge 10
    // points in.
    b->updateAtPoint(CGPointMake(40, 20), false);
    EXPECT_NEAR(b->center().y, 20 + e, 1e-6) << "no room above: below the target";
    EXPECT_NEAR(b->center().x, w / 2 + 10, 1e-6) << "clamped inside the superview";
    EXPECT_EQ(b->pointerDirection(), MQBubbleSimpleMessageView::Top);
    // Uses the target itself as the candidate centre, so the target lies in the middle of the
    // bubble and there is no side to point from.
    EXPECT_EQ(b->pointerDirectionForCenter(b->pointingAtPoint()), MQBubbleSimpleMessageView::None)
        << "a target inside the bubble's rectangle";
}

TEST_F(BubbleTest, SimpleBubbleHideNotificationAndDelayedAnimatedAppear) {
    auto counter = std::make_shared<HideCounter>();
    auto a = MQBubbleSimpleMessageView::addBubbleMessageViewToView(root);
    auto b = MQBubbleSimpleMessageView::addBubbleMessageViewToView(root);
    a->setDelegate(counter);
    a->showMessage("One", root, CGPointMake(100, 300), 0, false);
    // Turning off tap-to-dismiss also exempts the bubble from the hide notification posted below.
    b->setTapToDismiss(false);
    b->showMessage("Two", root, CGPointMake(250, 400), 0, false);
    run(0.3);
    ASSERT_TRUE(a->isVisible());
    NSNotificationCenter::defaultCenter().postNotificationName(MQBubbleSimpleMessageViewHideNotification);
    run(0.3);
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(counter->hides, 1);
    EXPECT_TRUE(b->isVisible()) << "a bubble that is not dismissable stays";
    // a is already hidden, so the count has to stay at 1; a delegate may rely on one call for each
    // time a bubble goes.
    a->hide(true);
    run(0.3);
    EXPECT_EQ(counter->hides, 1) << "hiding a hidden bubble tells nobody";

    a->setMessage("Later");
    // With d = 0.5 the show starts at about 0.5 + 0.5 = 1.0 seconds, so the bubble is still clear
    // at the first check and fully shown at 1.25.
    a->appearAtPoint(CGPointMake(100, 300), 0.5, true);
    run(1.0);
    EXPECT_EQ(a->alpha(), 0) << "fade-out after d, then the show d later";
    run(0.25);
    EXPECT_EQ(a->alpha(), 1);
}

TEST_F(BubbleTest, SimpleBubbleArrowPointsFromTheBox) {
    root->setBackgroundColor(UIColor::colorWithRed(0, 0, 0.5, 1));
    auto b = MQBubbleSimpleMessageView::addBubbleMessageViewToView(root);
    b->showMessage("Here", root, CGPointMake(187, 300), 0, false);
    run(0.5);
    window->layoutAndDisplay();
    const uint32_t fill = 0xF2F2F2;
    CGRect f = b->frame();
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(f.origin.x + 4, CGRectGetMidY(f)))), fill),
              8);
    // The tip lies 2 × border from the inner box, border below the box.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(187, CGRectGetMaxY(f) + 4))), fill), 8);
    // The tip ends 10 points below the box, so 4 points down is still fill while 13 is past it and
    // shows the background.
    EXPECT_EQ(rgb(window->renderedColorAtPoint(CGPointMake(187, CGRectGetMaxY(f) + 13))), 0x000080u);
}

TEST(DrawingGeometry, ClosestPointOnRectangle) {
    struct Case {
        double px, py;
        CGPoint expected;
    } cases[] = {{5, 5, {5, 5}}, {-3, 4, {0, 4}}, {20, -1, {10, 0}}, {12, 30, {10, 10}}};
    // Each coordinate is limited to the rectangle on its own: (20, -1) becomes (10, 0), and a
    // point inside, such as (5, 5), comes back unchanged. The results are exact, so no tolerance
    // is needed.
    for (auto& c : cases) {
        CGPoint r = closestPointFromPointToRect(c.px, c.py, 0, 0, 10, 10);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
    }
}
