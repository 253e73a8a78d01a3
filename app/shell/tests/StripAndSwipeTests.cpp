// The style strip, the snapping menu strip and the endless swipe over the preview.
#include "MQFilterSwipeView.h"
#include "MQSnappingScrollView.h"
#include "ShellTestSupport.h"
#include "StylesCollectionViewCell.h"
#include "StylesController.h"

#include <Foundation/NSException.h>
#include <QuartzCore/CATransform3D.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <cmath>

using namespace shell_test;

namespace {

// Stands for the owner of the styles. The list is handed out anew at each request, so a test may
// fill it after setup, and picks are kept in order with repeats.
class StripDelegate : public StylesControllerDelegate {
public:
    std::vector<StyleUIModelRef> items;
    std::vector<std::string> picked;
    int managerOpened = 0;
    std::vector<StyleUIModelRef> styleItems() override { return items; }
    void selectStyle(const std::string& name) override { picked.push_back(name); }
    void openStylesManager() override { ++managerOpened; }
};

// The shown name differs from the style's name ("c" is shown as "c shown"), so a test can tell
// which of the two a cell displays.
StyleUIModelRef style(const std::string& name, bool isNew = false) {
    auto s = std::make_shared<StyleUIModel>();
    s->setStyleName(name);
    s->setStyleDisplayName(name + " shown");
    s->setUnusedAndNew(isNew);
    return s;
}

// The rotation in radians, taken from the transform's decomposed parts.
double angleOf(const CGAffineTransform& t) {
    return CATransform3DPlaneParts(CATransform3DMakeAffineTransform(t)).angle;
}

// Fixture with a real horizontal collection view, 375 by 110, in a window. One controller is both
// its data source and its delegate, and it takes its styles from the StripDelegate.
class Strip : public ClockFixture {
protected:
    void SetUp() override {
        ClockFixture::SetUp();
        controller = std::make_shared<StylesController>();
        delegate = std::make_shared<StripDelegate>();
        controller->setStylesDelegate(delegate);
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
        strip = std::make_shared<UICollectionView>(CGRectMake(0, 0, 375, 110), layout);
        // Cell classes are registered before the data source is set, because in UIKit dequeuing an
        // unregistered identifier raises an exception.
        StylesController::registerCells(strip.get());
        strip->setDataSource(controller);
        strip->setCollectionDelegate(controller);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 812));
        window->addSubview(strip);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window goes while the manual clock is still running.
        window.reset();
        ClockFixture::TearDown();
    }
    // Asks the controller itself for the cell after a reload and layout, so the cell reflects the
    // present selection and orientation, and an item need not be scrolled into view. The result is
    // null if the cell is of another type.
    std::shared_ptr<StylesAbstractCollectionViewCell> cellAt(long i) {
        strip->reloadData();
        window->layoutAndDisplay();
        return std::dynamic_pointer_cast<StylesAbstractCollectionViewCell>(
            controller->cellForItemAtIndexPath(strip.get(), NSIndexPath::indexPathForItem(i, 0)));
    }
    std::shared_ptr<StylesController> controller;
    std::shared_ptr<StripDelegate> delegate;
    std::shared_ptr<UICollectionView> strip;
    std::shared_ptr<UIWindow> window;
};

}  // namespace

TEST_F(Strip, CellsSelectionAndTheSettingsCell) {
    EXPECT_EQ(controller->numberOfItemsInSection(strip.get(), 0), 1) << "no styles: only the settings cell";
    delegate->items = {style("a"), style("b", true), style("c", true)};
    // Three styles and the settings cell, which comes last: index 3 here.
    EXPECT_EQ(controller->numberOfItemsInSection(strip.get(), 0), 4);
    EXPECT_EQ(cellAt(3)->reuseIdentifier(), "StylesSettings");

    // Index 2 is "c", tapped twice on purpose: the second tap changes no selection but must still
    // reach the delegate.
    controller->didSelectItemAtIndexPath(strip.get(), NSIndexPath::indexPathForItem(2, 0));
    controller->didSelectItemAtIndexPath(strip.get(), NSIndexPath::indexPathForItem(2, 0));
    EXPECT_EQ(delegate->picked, (std::vector<std::string>{"c", "c"})) << "the selected style again still reports";
    // Selected: full title, no dot even when new; unselected new: the dot.
    auto selected = std::dynamic_pointer_cast<StylesCollectionViewCell>(cellAt(2));
    auto other = std::dynamic_pointer_cast<StylesCollectionViewCell>(cellAt(1));
    auto plain = std::dynamic_pointer_cast<StylesCollectionViewCell>(cellAt(0));
    ASSERT_TRUE(selected && other && plain);
    EXPECT_EQ(selected->styleTitle()->text(), "c shown");
    EXPECT_NEAR(selected->styleTitle()->alpha(), 1.0, 1e-6);
    // A title that is not selected is dimmed to 0.2.
    EXPECT_NEAR(other->styleTitle()->alpha(), 0.2, 1e-6);
    // The dot needs both conditions: "c" is new but selected, "b" is new and unselected, "a" is
    // not new. Only "b" shows it.
    EXPECT_TRUE(selected->styleNewItemIndicator()->isHidden());
    EXPECT_FALSE(other->styleNewItemIndicator()->isHidden());
    EXPECT_TRUE(plain->styleNewItemIndicator()->isHidden());

    // The size of every item follows the strip.
    auto size = controller->sizeForItemAtIndexPath(strip.get(), NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(size);
    // Width is 375 × 0.213 − 10 = 69.875, and height is the strip's 110 less 10.
    EXPECT_NEAR(size->width, 375 * 0.213 - 10, 1e-6);
    EXPECT_NEAR(size->height, 100, 1e-6);
}

TEST_F(Strip, ReturningFromTheManagerKeepsTheScrollOnce) {
    delegate->items = {style("a"), style("b"), style("c"), style("d"), style("e"), style("f"), style("g")};
    strip->reloadData();
    window->layoutAndDisplay();
    // Style 5 lies far enough to the right that centring it needs a positive offset, which the
    // last check relies on.
    controller->setSelectedStyleIndex(5);
    // Seven styles take indexes 0 to 6, so index 7 is the settings cell and opens the manager.
    controller->didSelectItemAtIndexPath(strip.get(), NSIndexPath::indexPathForItem(7, 0));
    EXPECT_EQ(delegate->managerOpened, 1);
    // Put back to the start so that any scrolling done by the next call would show.
    strip->setContentOffset(CGPointMake(0, 0));
    controller->configureScrollPositionForCollectionView(strip.get());
    EXPECT_EQ(strip->contentOffset().x, 0) << "just back from the manager: left alone";
    // The first call used up the exception made for coming back from the manager, so this one
    // scrolls.
    controller->configureScrollPositionForCollectionView(strip.get());
    EXPECT_GT(strip->contentOffset().x, 0) << "the next time the selected style is centred";
}

TEST_F(Strip, OnlyStyleIconsTurnWithTheDevice) {
    delegate->items = {style("a")};
    // Orientation 2 is UIKit's upside-down portrait, a half turn. It is set before the cells are
    // fetched, and cellAt() reloads, so they are built with it.
    controller->orientationDidChange(2);
    auto styleCell = cellAt(0);
    auto settings = cellAt(1);
    // A half turn can come out as π or −π, hence the absolute value.
    EXPECT_NEAR(std::fabs(angleOf(styleCell->styleIcon()->transform())), M_PI, 1e-6);
    EXPECT_NEAR(angleOf(settings->styleIcon()->transform()), 0, 1e-6);
}

namespace {

class SnapDelegate : public MQSnappingScrollViewDelegate {
public:
    std::vector<long> indexes;
    // Claims the optional callback, so that the strip reports index changes here.
    bool respondsToDidScrollToNewIndex() const override { return true; }
    void snappingScrollViewDidScrollToNewIndex(MQSnappingScrollView*, long index) override { indexes.push_back(index); }
};

}  // namespace

TEST_F(ClockFixture, SnappingStripStepsAndClamps) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 812));
    window->makeKeyAndVisible();
    auto strip = MQSnappingScrollView::make(CGRectMake(0, 0, 300, 40));
    auto delegate = std::make_shared<SnapDelegate>();
    strip->setSnappingDelegate(delegate);
    window->addSubview(strip);
    for (int i = 0; i < 3; ++i) strip->addItem(std::make_shared<UIView>(CGRectMake(0, 0, 80, 30)));
    // The slot width, not the item's own 80, sets the step: index i rests at offset 100 × i.
    strip->setItemWidth(100);
    strip->finalizeLayout();

    // −1 and 3 lie outside the indexes 0 to 2, and 0 is where the strip already stands. None of
    // them moves it or is reported.
    for (long n : {-1L, 3L, 0L}) strip->snapToNextIndex(n);
    EXPECT_EQ(strip->currentIndex(), 0);
    EXPECT_TRUE(delegate->indexes.empty());
    // 99 is clamped to the last index, 2. The index changes at once, while the offset is animated
    // and needs the clock to move on.
    strip->snapToIndex(99, true);
    EXPECT_EQ(strip->currentIndex(), 2);
    advance(0.25);
    // Index 2 × width 100 = 200.
    EXPECT_NEAR(strip->contentOffset().x, 200, 1e-6);
    EXPECT_EQ(delegate->indexes.back(), 2);

    // Out of a window the offset stays where it is.
    strip->removeFromSuperview();
    // Asks for 0 and must still read 200.
    strip->setContentOffset(CGPointMake(0, 0));
    EXPECT_NEAR(strip->contentOffset().x, 200, 1e-6);

    // No items (or no width): nothing to snap to, and no arithmetic on zero.
    auto empty = MQSnappingScrollView::make(CGRectMake(0, 0, 300, 40));
    window->addSubview(empty);
    empty->finalizeLayout();
    empty->snapToIndex(1, true);
    empty->snapToNearestItemByIndex(2);
    // This strip is in the window, so the rule for a strip outside one does not stop the call
    // before it reaches the code that would divide by the item width or look up an item.
    empty->setContentOffset(CGPointMake(40, 0));
    empty->snapToNearestItemByScrollView(empty.get(), true);
    EXPECT_EQ(empty->currentIndex(), 0);
}

namespace {

// Data source and delegate in one: four items, with index changes and the other swipes kept in
// separate lists.
class SwipeHost : public MQFilterSwipeViewDatasource, public MQFilterSwipeViewDelegate {
public:
    unsigned long count = 4;
    std::vector<unsigned long> changes, others;
    unsigned long numberOfItemsinFilterSwipeView(MQFilterSwipeView*) override { return count; }
    double widthOfItemInFilterSwipeView(MQFilterSwipeView*) override { return 75; }
    void filterSwipeViewIndexDidChangeTo(MQFilterSwipeView*, unsigned long i) override { changes.push_back(i); }
    void filterSwipeViewDidOtherSwipe(MQFilterSwipeView*, unsigned long d) override { others.push_back(d); }
};

// Hands the view's handler a recognizer that carries nothing but a direction, so no touches are
// needed. The recognizer lives only for the length of the call.
void swipe(MQFilterSwipeView& view, unsigned direction) {
    UISwipeGestureRecognizer recognizer;
    recognizer.setDirection(direction);
    view.swipe(&recognizer);
}

}  // namespace

TEST_F(ClockFixture, SwipingStylesWrapsBothWays) {
    auto view = MQFilterSwipeView::make(CGRectMake(0, 0, 375, 500));
    auto host = std::make_shared<SwipeHost>();
    view->setDatasource(host);
    view->setDelegate(host);
    // The view is in no window here, so its layout is asked for by hand once the host is set.
    view->layoutSubviews();
    view->setDeviceOrientation(1);

    swipe(*view, UISwipeGestureRecognizerDirectionRight);  // before the first: the last
    swipe(*view, UISwipeGestureRecognizerDirectionLeft);   // after the last: the first
    swipe(*view, UISwipeGestureRecognizerDirectionLeft);
    // From index 0 with four items: right wraps to 3, left wraps back to 0, left again gives 1.
    EXPECT_EQ(host->changes, (std::vector<unsigned long>{3, 0, 1}));
    // Portrait: vertical swipes are reported, not steps.
    swipe(*view, UISwipeGestureRecognizerDirectionUp);
    swipe(*view, UISwipeGestureRecognizerDirectionDown);
    // 4 and 8 are UIKit's raw values for the up and down directions.
    EXPECT_EQ(host->others, (std::vector<unsigned long>{4, 8}));
    // Landscape: up steps forward, down back.
    view->setDeviceOrientation(3);
    // Continues from index 1: up gives 2, down returns to 1, and the list of other swipes stays at
    // two.
    swipe(*view, UISwipeGestureRecognizerDirectionUp);
    swipe(*view, UISwipeGestureRecognizerDirectionDown);
    EXPECT_EQ(host->changes, (std::vector<unsigned long>{3, 0, 1, 2, 1}));
    EXPECT_EQ(host->others.size(), 2u);

    // A move made elsewhere (the strip) is silent; the same index changes nothing.
    view->scrollToIndex(3, false, false);
    // The index has moved although the host was not told, so later swipes would start from 3.
    EXPECT_EQ(view->scrolledIndex(), 3u);
    // Now with the second argument true, yet the view already stands at 3, so the list keeps its
    // five entries.
    view->scrollToIndex(3, true, false);
    EXPECT_EQ(host->changes.size(), 5u);
}

TEST(FilterSwipeViewTest, PlainInitIsRefused) {
    try {
        // Must throw. Reaching the next line fails the test.
        MQFilterSwipeView::init();
        FAIL();
    } catch (const NSException& e) {
        EXPECT_EQ(e.reason(), "-[MQFilterSwipeView init] not implemented");
    }
}
