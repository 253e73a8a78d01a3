// The rotatable image view: fitting and centring, keeping the zoom for an
// image of the same size, counter-rotating with the device (not on a tablet,
// not for flat positions), the double-tap rule and the live view.

#include "ControlsTestSupport.h"
#include "MarlquinRotatableView.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransform3D.h>
#include <UIKit/UIImageView.h>

#include <cmath>

namespace {

// A scale of 1 makes one point equal one pixel, so the zoom figures in the tests can be worked out
// directly from the sizes passed in.
std::shared_ptr<UIImage> blank(CGFloat w, CGFloat h) {
    auto f = UIGraphicsImageRendererFormat::defaultFormat();
    f->scale = 1;
    UIGraphicsImageRenderer r(CGSizeMake(w, h), f);
    return r.imageWithActions([](UIGraphicsImageRendererContext&) {});
}

// Keeps only the kind and order of the zoom reports; the view and the scale are ignored.
struct ZoomReports : MarlquinRotatableViewDelegate {
    std::vector<std::string> events;
    void viewDidMaxZoomIn(MarlquinRotatableView*) override { events.push_back("in"); }
    void viewDidMaxZoomOut(MarlquinRotatableView*) override { events.push_back("out"); }
    void viewDidOtherZoom(MarlquinRotatableView*, float) override { events.push_back("other"); }
};

class RotatableViewTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // The orientation belongs to the one shared device object, so it is put back to portrait
        // before and after each test; otherwise a turn made in one test would carry over into the
        // next.
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    }
    void TearDown() override {
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
        ControlsTest::TearDown();
    }
    // The view is 400 by 800, and every expected zoom below follows from that frame. The short run
    // lets work put off by the layout finish before a test looks at the view.
    std::shared_ptr<MarlquinRotatableView> makeView() {
        auto v = MarlquinRotatableView::make(CGRectMake(0, 0, 400, 800));
        root->addSubview(v);
        v->layoutIfNeeded();
        run(0.1);
        return v;
    }
    static double angleOf(const UIView& v) { return CATransform3DPlaneParts(v.layer()->transform()).angle; }
};

TEST_F(RotatableViewTest, FitsCentresAndKeepsTheZoomForTheSameSize) {
    auto v = makeView();
    v->setImageContentsImage(blank(2000, 1000));
    run(0.1);
    // The smaller ratio decides: 400 / 2000 = 0.2 for the width against 800 / 1000 = 0.8 for the
    // height.
    EXPECT_FLOAT_EQ(float(v->scrollView()->minimumZoomScale()), 0.2f);
    EXPECT_EQ(v->scrollView()->maximumZoomScale(), 1.0);
    EXPECT_FLOAT_EQ(float(v->scrollView()->zoomScale()), 0.2f);
    // At 0.2 the image measures 400 by 200, so it fills the width and its middle lies at (200,
    // 400).
    EXPECT_NEAR(v->contentsView()->center().y, 400, 1e-3) << "centred vertically";
    EXPECT_NEAR(v->contentsView()->center().x, 200, 1e-3);

    // Moves zoom and offset away from the fitted values, so that a refit on the next image would
    // be noticed.
    v->scrollView()->setZoomScale(0.5);
    v->scrollView()->setContentOffset(CGPointMake(120, 50));
    v->setImageContentsImage(blank(2000, 1000));
    run(0.1);
    EXPECT_DOUBLE_EQ(v->scrollView()->zoomScale(), 0.5) << "same size: the user's zoom stays";
    EXPECT_EQ(v->scrollView()->contentOffset().x, 120);
    v->setImageContentsImage(blank(800, 800));
    run(0.1);
    EXPECT_FLOAT_EQ(float(v->scrollView()->zoomScale()), 0.5f) << "a new size refits (400 / 800)";
    // The zoom was 0.5 before this image too, so it is the minimum, up from 0.2 to 0.5, that shows
    // the refit took place.
    EXPECT_FLOAT_EQ(float(v->scrollView()->minimumZoomScale()), 0.5f);

    // The live view lies over the image; nil leaves it.
    auto live = UIView::make();
    v->setLiveUpdateContents(live);
    run(0.05);
    EXPECT_EQ(live->superview(), v->contentsView().get());
    v->setLiveUpdateContents(nullptr);
    run(0.05);
    EXPECT_EQ(v->liveUpdateContents(), live);
}

TEST_F(RotatableViewTest, CounterRotatesWithTheDeviceOnAPhoneOnly) {
    auto v = makeView();
    v->setImageContentsImage(blank(2000, 1000));
    run(0.1);
    EXPECT_EQ(v->lastInterfaceOrientation(), 1);
    EXPECT_NEAR(angleOf(*v->rotationView()), 0, 1e-9);

    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    // Long enough for the turn to finish before its angle is read.
    run(0.6);
    EXPECT_EQ(v->lastInterfaceOrientation(), 3);
    EXPECT_NEAR(angleOf(*v->rotationView()), M_PI / 2, 1e-6) << "a quarter turn";
    EXPECT_EQ(v->rotationView()->bounds().size.width, 800);
    // The turned frame is 800 wide and 400 high, so both ratios agree: 800 / 2000 and 400 / 1000
    // are 0.4.
    EXPECT_FLOAT_EQ(float(v->scrollView()->minimumZoomScale()), 0.4f) << "refitted to the turned frame";
    EXPECT_FLOAT_EQ(float(v->scrollView()->zoomScale()), 0.4f);

    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationFaceUp);
    run(0.6);
    EXPECT_EQ(v->lastInterfaceOrientation(), 3) << "flat keeps the previous turn";
    EXPECT_NEAR(angleOf(*v->rotationView()), M_PI / 2, 1e-6);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    run(0.6);
    EXPECT_NEAR(angleOf(*v->rotationView()), -M_PI / 2, 1e-6);

    UIDeviceProfile pad = UIDevice::profile();
    pad.idiom = UIUserInterfaceIdiomPad;
    UIDevice::setProfile(pad);
    // Made after the profile has changed and while the device still lies in landscape right.
    // Neither that position nor the upside-down one that follows may turn the content.
    auto tablet = makeView();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortraitUpsideDown);
    run(0.6);
    EXPECT_NEAR(angleOf(*tablet->rotationView()), 0, 1e-9) << "a tablet never turns its content";
}

TEST_F(RotatableViewTest, UnknownOrientationAtFirstChangesNothing) {
    // This replaces the portrait set in SetUp() and has to come before the view is made, so that
    // the view has no earlier orientation to fall back on. The 0 expected below is the value of
    // the unknown orientation.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationUnknown);
    auto v = makeView();
    EXPECT_EQ(v->lastInterfaceOrientation(), 0);
    EXPECT_NEAR(angleOf(*v->rotationView()), 0, 1e-9);
}

TEST_F(RotatableViewTest, DoubleTapTogglesAndZoomEndsAreReported) {
    auto v = makeView();
    ZoomReports reports;
    v->setRotatableViewDelegate(&reports);
    v->setImageContentsImage(blank(2000, 1000));
    run(0.1);
    struct Case {
        float from, to;
    };
    // Between 0.2 and 1 the midpoint is 0.6: exactly there goes out.
    for (const Case& c : {Case{0.2f, 1.0f}, Case{1.0f, 0.2f}, Case{0.6f, 0.2f}, Case{0.7f, 1.0f}}) {
        v->scrollView()->setZoomScale(c.from);
        v->doubleTap(nullptr);
        // Gives the zoom time to reach its end, since both the final scale and the report are
        // checked afterwards.
        run(0.5);
        EXPECT_FLOAT_EQ(float(v->scrollView()->zoomScale()), c.to) << c.from;
    }
    // One report for each double tap, in the order of the cases. Setting the scale to 0.6 and 0.7
    // directly leaves no "other" among them.
    EXPECT_EQ(reports.events, (std::vector<std::string>{"in", "out", "out", "in"}));
}

}  // namespace
