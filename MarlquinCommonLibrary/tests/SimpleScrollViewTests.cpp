// The zooming scroll views: zoom scales and insets, the double-tap cycle,
// image contents in points, frozen zoom, the redraw messages and the visible
// region.

#include "ControlsTestSupport.h"
#include "MQSimpleScrollView.h"

#include <UIKit/UIImageView.h>

#include <string>
#include <vector>

namespace {

// One object serves as both delegates, so messages from the two protocols land in a single list
// and their relative order can be compared.
struct Log : MQSimpleScrollViewDelegate, MQSimpleScrollViewRedrawDelegate {
    bool takesFit = true;
    std::vector<std::string> events;
    std::vector<CGPoint> taps;
    void imageScrollViewDidReceiveTap(MQSimpleScrollView*, CGPoint p) override { taps.push_back(p); }
    bool respondsToDidZoomToAspectFit() const override { return takesFit; }
    void imageScrollViewDidZoomToAspectFit(MQSimpleScrollView*) override { events.push_back("fit"); }
    void imageScrollViewDidZoomIn(MQSimpleScrollView*) override { events.push_back("in"); }
    void imageScrollViewBeginNeedsRedraw(MQSimpleScrollView*) override { events.push_back("begin"); }
    void imageScrollViewNeedsRedraw(MQSimpleScrollView*) override {
        // Folds a run of redraws into one entry, because their number depends on how many steps an
        // animation takes. Three in a row are logged as one "redraw", but one that follows another
        // event is logged again.
        if (events.empty() || events.back() != "redraw") events.push_back("redraw");
    }
    void imageScrollViewEndNeedsRedraw(MQSimpleScrollView*) override { events.push_back("end"); }
};

class SimpleScrollViewTest : public ControlsTest {
protected:
    // Returns a view at its minimum zoom. The contents are sized before zoomOut because the limits
    // derive from that size, and the final layout pass settles the insets before a test reads
    // them.
    std::shared_ptr<MQSimpleScrollView> makeView(CGRect frame, CGSize contents) {
        auto v = MQSimpleScrollView::make(frame);
        root->addSubview(v);
        v->awakeFromNib();
        v->resizeContentsView(contents);
        v->zoomOut(false);
        v->layoutIfNeeded();
        return v;
    }
    // Two short taps 0.05 s apart, then half a second for the zoom animation to finish, so callers
    // can read the final scale straight away.
    void doubleTap(CGPoint p) {
        for (int i = 0; i < 2; ++i) {
            window->sendTouch(UITouchPhaseBegan, p);
            run(0.05);
            window->sendTouch(UITouchPhaseEnded, p);
            run(0.05);
        }
        run(0.5);
    }
};

TEST_F(SimpleScrollViewTest, ZoomScalesAndInsetsFollowTheContents) {
    struct Case {
        CGSize view, contents;
        double minimum, fill, maximum, insetX, insetY;
    };
    // The minimum is the smaller of the two view-to-contents ratios and the fill scale the larger.
    // In the first case 200 / 400 = 0.5 and 100 / 400 = 0.25; at 0.25 the contents are 100 wide,
    // which leaves (200 − 100) / 2 = 50 on the left. In the last, fit is 3 and fill is 6, above
    // the usual maximum of 2, and the inset is (300 − 150) / 2 = 75 at the top.
    const Case cases[] = {
        {{200, 100}, {400, 400}, 0.25, 0.5, 2, 50, 0},  // larger both ways: no inset on the tight side
        {{200, 100}, {400, 200}, 0.5, 0.5, 2, 0, 0},    // same aspect: fit = fill
        {{300, 300}, {100, 50}, 3, 6, 6, 0, 75},        // maximum raised to the fill scale
    };
    for (const Case& c : cases) {
        auto v = makeView(CGRectMake(0, 0, c.view.width, c.view.height), c.contents);
        EXPECT_DOUBLE_EQ(v->minimumZoomScale(), c.minimum);
        EXPECT_DOUBLE_EQ(v->aspectFillZoomScale(), c.fill);
        EXPECT_DOUBLE_EQ(v->maximumZoomScale(), c.maximum);
        EXPECT_DOUBLE_EQ(v->zoomScale(), c.minimum);
        EXPECT_DOUBLE_EQ(v->contentInset().left, c.insetX);
        EXPECT_DOUBLE_EQ(v->contentInset().top, c.insetY);
        EXPECT_DOUBLE_EQ(v->scrollIndicatorInsets().left, c.insetX);
        // Taken out so that views from earlier cases do not pile up in the root view.
        v->removeFromSuperview();
    }
}

TEST_F(SimpleScrollViewTest, DoubleTapCyclesFitFillMaximumAndSingleTapReports) {
    auto v = makeView(CGRectMake(0, 0, 200, 100), {400, 400});
    auto log = std::make_shared<Log>();
    v->setSimpleScrollViewDelegate(log);
    // The view starts at the fit scale of 0.25, so the first double tap goes to fill, the second
    // to the maximum, the third back to fit, and the fourth starts the cycle again.
    const double expected[] = {0.5, 2, 0.25, 0.5};
    for (double scale : expected) {
        doubleTap(CGPointMake(100, 50));
        EXPECT_DOUBLE_EQ(v->zoomScale(), scale);
    }
    EXPECT_TRUE(log->taps.empty()) << "a double tap is not a tap";
    window->sendTouch(UITouchPhaseBegan, CGPointMake(100, 50));
    window->sendTouch(UITouchPhaseEnded, CGPointMake(100, 50));
    // A single tap is reported only once a second one can no longer follow, so the test has to
    // wait before looking.
    run(0.6);
    ASSERT_EQ(log->taps.size(), 1u);
    // The delegate receives the point in the coordinates of the contents, not of the window, so
    // the expected value is converted at the current zoom.
    CGPoint inContents = v->contentsView()->convertPointFromView(CGPointMake(100, 50), window.get());
    EXPECT_NEAR(log->taps[0].x, inContents.x, 1e-6);
    EXPECT_NEAR(log->taps[0].y, inContents.y, 1e-6);

    // Fit and fill the same: straight between minimum and maximum.
    auto same = makeView(CGRectMake(0, 200, 200, 100), {400, 200});
    doubleTap(CGPointMake(100, 250));
    EXPECT_DOUBLE_EQ(same->zoomScale(), 2);
    doubleTap(CGPointMake(100, 250));
    EXPECT_DOUBLE_EQ(same->zoomScale(), 0.5);
}

TEST_F(SimpleScrollViewTest, ZoomEndsAndDragsTellTheDelegates) {
    auto v = makeView(CGRectMake(0, 0, 200, 100), {400, 400});
    auto log = std::make_shared<Log>();
    v->setSimpleScrollViewDelegate(log);
    v->setSimpleScrollViewRedrawDelegate(log);
    v->zoomIn(true);
    run(0.5);
    // The message naming the kind of zoom comes after the redraws and before the closing "end".
    EXPECT_EQ(log->events, (std::vector<std::string>{"redraw", "in", "end"}));
    log->events.clear();
    v->zoomToAspectFit(true);
    run(0.5);
    EXPECT_EQ(log->events, (std::vector<std::string>{"redraw", "fit", "end"}));
    log->takesFit = false;
    log->events.clear();
    v->zoomToAspectFill(true);
    run(0.5);
    EXPECT_EQ(log->events, (std::vector<std::string>{"redraw", "end"})) << "fill is neither fit nor in";

    log->events.clear();
    // At the fill scale of 0.5 the contents are 200 × 200 in a view 100 high, which leaves 100
    // points to scroll vertically for this upward drag.
    drag(CGPointMake(100, 80), CGPointMake(100, 20));
    // Long enough for the scrolling to slow to a stop after the finger lifts; "end" is the last
    // event only then.
    run(3);
    ASSERT_FALSE(log->events.empty());
    EXPECT_EQ(log->events.front(), "begin");
    EXPECT_EQ(log->events.back(), "end");

    // Without a redraw delegate nothing is sent.
    v->setSimpleScrollViewRedrawDelegate(std::weak_ptr<MQSimpleScrollViewRedrawDelegate>());
    log->events.clear();
    // Moving the offset would normally ask for a redraw at once, so an empty log shows that the
    // cleared delegate is no longer called.
    v->setContentOffset(CGPointMake(0, 10));
    EXPECT_TRUE(log->events.empty());
}

TEST_F(SimpleScrollViewTest, ImageContentsAreInPointsAndSmartZoomKeepsTheView) {
    // The picture is left blank because only its size matters here.
    auto imageOf = [](CGFloat w, CGFloat h) {
        UIGraphicsImageRenderer r(CGSizeMake(w, h));
        return r.imageWithActions([](UIGraphicsImageRendererContext&) {});
    };
    UIDeviceProfile p = UIDevice::profile();
    for (double scale : {1.0, 3.0}) {
        p.scale = p.nativeScale = scale;
        UIDevice::setProfile(p);
        auto v = MQSimpleImageScrollView::make(CGRectMake(0, 0, 200, 100));
        root->addSubview(v);
        v->awakeFromNib();
        v->setImage(imageOf(300, 300));
        // At screen scale 3 the side is 300 / min(3, 2) = 150, and at scale 1 it stays 300.
        const double side = scale == 1 ? 300 : 150;  // the screen scale counts at most 2
        EXPECT_EQ(v->contentsView()->bounds().size.width, side);
        EXPECT_EQ(v->contentsView()->bounds().size.height, side);
        EXPECT_DOUBLE_EQ(v->zoomScale(), v->minimumZoomScale());
        v->removeFromSuperview();
    }
    // Back to scale 1, so that the sizes below equal those of the images.
    p.scale = p.nativeScale = 1;
    UIDevice::setProfile(p);
    auto v = MQSimpleImageScrollView::make(CGRectMake(0, 0, 200, 100));
    root->addSubview(v);
    v->awakeFromNib();
    v->toggleZoom(false);
    EXPECT_DOUBLE_EQ(v->zoomScale(), 1) << "no image: no zoom";
    v->setImage(imageOf(400, 400));
    v->zoomIn(false);
    // At zoom 2 the contents are 800 × 800, so this offset lies inside the range of 600 by 700 and
    // is not clamped.
    v->setContentOffset(CGPointMake(120, 300));
    // An image of the same size swaps in under the current zoom and offset, so the user's place is
    // kept.
    v->setImageWithSmartZoom(imageOf(400, 400));
    EXPECT_DOUBLE_EQ(v->zoomScale(), 2);
    EXPECT_EQ(v->contentOffset().x, 120);
    EXPECT_EQ(v->contentOffset().y, 300);
    v->setImageWithSmartZoom(imageOf(400, 200));
    EXPECT_DOUBLE_EQ(v->zoomScale(), v->minimumZoomScale()) << "a new size resets the zoom";
}

TEST_F(SimpleScrollViewTest, FrozenZoomRestoresTheEarlierLimits) {
    auto v = makeView(CGRectMake(0, 0, 200, 100), {400, 400});
    v->setZoomScale(1);
    // Freezing sets both limits to the current scale of 1, which is why the request for 2 below
    // has no effect.
    v->setDoNotAllowZooming(true);
    EXPECT_EQ(v->minimumZoomScale(), 1);
    EXPECT_EQ(v->maximumZoomScale(), 1);
    v->setZoomScale(2);
    EXPECT_EQ(v->zoomScale(), 1);
    // Resizing while frozen does not change the limits that come back: 0.25 belongs to the 400 ×
    // 400 contents, whereas 800 × 800 would give 100 / 800 = 0.125.
    v->resizeContentsView({800, 800});
    v->setDoNotAllowZooming(false);
    EXPECT_EQ(v->minimumZoomScale(), 0.25);
    EXPECT_EQ(v->maximumZoomScale(), 2);

    // Unlike the freeze, which holds the current scale, this returns the view to its minimum zoom
    // and switches off the double tap.
    v->setAllowsZooming(false);
    run(0.5);
    EXPECT_DOUBLE_EQ(v->zoomScale(), v->minimumZoomScale()) << "back to the default mode";
    EXPECT_FALSE(v->doubleTapGestureRecognizer()->isEnabled());
    v->setAllowsZooming(true);
    EXPECT_TRUE(v->doubleTapGestureRecognizer()->isEnabled());
}

TEST_F(SimpleScrollViewTest, ViewPortIsTheVisibleRegionMeasuredFromTheBottom) {
    auto v = makeView(CGRectMake(0, 0, 200, 100), {400, 400});
    v->setZoomScale(1);
    v->setContentOffset(CGPointMake(50, 100));
    CGRect port = v->viewPort();
    EXPECT_DOUBLE_EQ(port.origin.x, 50);
    EXPECT_DOUBLE_EQ(port.origin.y, 200);  // 400 − 100 − 100
    EXPECT_DOUBLE_EQ(port.size.width, 200);
    EXPECT_DOUBLE_EQ(port.size.height, 100);
    v->setZoomScale(2);
    v->setContentOffset(CGPointMake(100, 200));
    // The port is measured in unzoomed contents units, so offset and size are divided by the zoom:
    // 100 / 2 = 50 for x, and 200 × 100 becomes 100 × 50.
    port = v->viewPort();
    EXPECT_DOUBLE_EQ(port.origin.x, 50);
    EXPECT_DOUBLE_EQ(port.size.width, 100);
    EXPECT_DOUBLE_EQ(port.size.height, 50);
    // The dynamic values stay in zoomed units: the offset as it was set, and a width of 400 × 2 =
    // 800.
    EXPECT_EQ(v->dynamicContentOffset().x, 100);
    EXPECT_EQ(v->dynamicContentSize().width, 800);

    // A live view lands over the contents on a later turn.
    auto live = UIView::make();
    v->setLiveView(live);
    EXPECT_FALSE(live->superview());
    run(0.01);
    EXPECT_EQ(live->superview(), v->contentsView().get());
    EXPECT_TRUE(CGRectEqualToRect(live->frame(), v->contentsView()->bounds()));
    // Passing null takes the view off the screen at once, but liveView() goes on returning the
    // earlier view, so a non-null result does not mean that it is showing.
    v->setLiveView(nullptr);
    EXPECT_FALSE(live->superview());
    EXPECT_EQ(v->liveView(), live);
}

}  // namespace
