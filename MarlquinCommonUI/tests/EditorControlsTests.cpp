// The editor's controls: panel chains, the carousels, the touch-select row,
// the rotating view and the aspect ratios.

#include "CommonUITestSupport.h"
#include "MQAspectRatioType.h"
#include "MQCarouselScrollView.h"
#include "MQEditorPanel.h"
#include "MQRotatingView.h"
#include "MQTouchSelectStackView.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIStackView.h>

#include <cmath>

namespace {

// Exercises the editor's controls by calling them the way touches, scrolling and device turns
// would, then checks their state and what they told their delegates. Recording delegates write
// down the calls, so order, number and arguments can be compared with an expected list. Several
// controls animate, and run lets that time pass; checks made before it see the start of a change
// and checks after it see the end. Sizes are chosen to give round numbers, such as 500 points
// shared by five items. Device profiles and the animation switch are global, so a change to them
// reaches views that already exist.
class EditorControlsTest : public CommonUITest {};

// ---- Panels ----------------------------------------------------------------

class PanelLog : public MQEditorPanelDelegate {
public:
    // Two of these write to one list, which is how calls from different presenters can be checked
    // in a single order. The list is held by plain pointer and has to outlive the delegate.
    explicit PanelLog(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void editorPanelWillShow(MQEditorPanel* p) override { add("willShow", p); }
    void editorPanelDidShow(MQEditorPanel* p) override { add("didShow", p); }
    void editorPanelWillDismiss(MQEditorPanel* p) override { add("willDismiss", p); }
    void editorPanelDidDismiss(MQEditorPanel* p) override { add("didDismiss", p); }
    std::map<MQEditorPanel*, std::string> names;

private:
    // A panel missing from `names` is logged with an empty name, as operator[] inserts one for it.
    void add(const std::string& what, MQEditorPanel* p) { log_->push_back(name_ + ":" + what + " " + names[p]); }
    std::vector<std::string>* log_;
    std::string name_;
};

// Builds the chain root → A → A2 → C, takes it down from A, then replaces one panel by another.
// The second argument of show asks for the slide and the third for stacking.
TEST_F(EditorControlsTest, PanelChainsShowStackAndClose) {
    std::vector<std::string> log;
    auto root = std::make_shared<MQEditorPanel>(), a = std::make_shared<MQEditorPanel>(),
         a2 = std::make_shared<MQEditorPanel>(), b = std::make_shared<MQEditorPanel>(),
         c = std::make_shared<MQEditorPanel>();
    auto rootLog = std::make_shared<PanelLog>(&log, "P"), aLog = std::make_shared<PanelLog>(&log, "A");
    for (auto* l : {rootLog.get(), aLog.get()})
        l->names = {{a.get(), "A"}, {a2.get(), "A2"}, {b.get(), "B"}, {c.get(), "C"}};
    root->setDelegate(rootLog);
    a->setDelegate(aLog);
    // The panels start out hidden, so a visible view later proves that show revealed it.
    for (auto& p : {a, a2, b, c}) p->view()->setHidden(true);

    root->show(a, true, false);
    EXPECT_EQ(a->owner, root);
    EXPECT_FALSE(a->view()->isHidden());
    run(0.3);
    EXPECT_EQ(a->view()->alpha(), 1);
    EXPECT_EQ(root->view()->alpha(), 0);  // slid: the presenter faded out
    // After the slide the layer must rest at the panel's centre; an offset left over from the
    // animation would show here.
    EXPECT_EQ(a->view()->layer()->position(), a->center());
    root->show(a, true, false);  // already shown: nothing
    // The second show of the same panel adds nothing, so the list holds one pair of calls.
    EXPECT_EQ(log, (std::vector<std::string>{"P:willShow A", "P:didShow A"}));
    log.clear();

    a->show(a2, false, false);
    root->push(c, false);  // lands on the deepest panel: A2, whose delegate is none
    EXPECT_EQ(a2->currentEditorPanel(), c);
    EXPECT_EQ(c->owner, a2);
    run(0.3);
    log.clear();

    // Closing A from inside closes its chain first, without slide.
    a->dismiss(true);
    EXPECT_FALSE(a->currentEditorPanel());
    run(0.3);
    EXPECT_TRUE(a2->view()->isHidden());
    EXPECT_TRUE(a->view()->isHidden());
    EXPECT_FALSE(a->owner);
    EXPECT_EQ(log,
              (std::vector<std::string>{"A:willDismiss A2", "P:willDismiss A", "A:didDismiss A2", "P:didDismiss A"}));
    log.clear();

    // Showing B while A is shown, not stacked: A goes (with its slide), B comes.
    root->show(a, true, false);
    run(0.3);
    log.clear();
    root->show(b, false, false);
    // No time has passed yet, so only the will calls are in: the outgoing panel is announced
    // before the incoming one.
    EXPECT_EQ(log, (std::vector<std::string>{"P:willDismiss A", "P:willShow B"}));
    run(0.3);
    EXPECT_EQ(root->currentEditorPanel(), b);
    // A panel can remove itself through its owner; the owner link is gone once the animation has
    // run.
    b->pop(false);
    run(0.3);
    EXPECT_FALSE(b->owner);

    // Delegates are not kept alive by the panels.
    std::weak_ptr<PanelLog> weak = rootLog;
    // This was the last strong reference. If root held one too, the weak pointer would not expire.
    rootLog.reset();
    EXPECT_TRUE(weak.expired());
}

// A pad panel takes 0.9 of the screen width, 1024 × 0.9 = 921.6 rounded to 922, and a phone panel
// takes all of it. The 700-point screen halves the margin to 15, while 844 and 1366 leave it at
// 30.
TEST_F(EditorControlsTest, PanelWidthAndMargins) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        CGSize screen;
        CGFloat width, margin;
    } cases[] = {
        {UIUserInterfaceIdiomPad, {1024, 1366}, 922, 30},
        {UIUserInterfaceIdiomPhone, {390, 844}, 390, 30},
        {UIUserInterfaceIdiomPhone, {375, 700}, 375, 15},
    };
    for (const auto& c : cases) {
        UIDeviceProfile p;
        p.idiom = c.idiom;
        p.screenSize = c.screen;
        // The profile is set before the panel is made, so its view and its layout both see the
        // device of this row.
        UIDevice::setProfile(p);
        auto panel = std::make_shared<MQEditorPanel>();
        panel->topMargin =
            NSLayoutConstraint::constraintWithItem(panel->view(), NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                   nullptr, NSLayoutAttributeNotAnAttribute, 1, 30);
        // The constant starts at 0, so the width found below can only have been written by
        // viewDidLayoutSubviews, which is called by hand in place of a layout pass.
        panel->widthConstraint =
            NSLayoutConstraint::constraintWithItem(panel->view(), NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                   nullptr, NSLayoutAttributeNotAnAttribute, 1, 0);
        panel->viewDidLayoutSubviews();
        EXPECT_EQ(panel->idealWidth(), c.width);
        EXPECT_EQ(panel->widthConstraint->constant(), c.width);
        EXPECT_EQ(panel->topMargin->constant(), c.margin);
    }
}

// ---- Touch-select row --------------------------------------------------------

class SelectLog : public MQTouchSelectStackViewDelegate {
public:
    // Holds the index with the view, in call order; a cleared selection arrives as -1 with a null
    // view.
    std::vector<std::pair<long, UIView*>> selected, again;
    void touchSelectDidSelect(MQTouchSelectStackView*, long i, UIView* v) override { selected.emplace_back(i, v); }
    void touchSelectDidTouchAgain(MQTouchSelectStackView*, long i, UIView* v) override { again.emplace_back(i, v); }
};

// Four options on 400 points are 100 wide each, so 99 is still option 0 and 100 is already option
// 1. A finger beyond either end stays on the nearest option: 650 gives 3 and -40 gives 0. No width
// or no options means there is nothing to divide by, and no index.
TEST(TouchSelectRow, IndexUnderTheFinger) {
    struct Case {
        CGFloat x, width;
        long count;
        std::optional<long> index;
    } cases[] = {
        {0, 400, 4, 0},
        {99, 400, 4, 0},
        {100, 400, 4, 1},
        {399, 400, 4, 3},
        {650, 400, 4, 3},
        {-40, 400, 4, 0},
        {10, 0, 4, std::nullopt},  // a row of no width
        {10, 400, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MQTouchSelectStackView::indexAt(c.x, c.width, c.count), c.index) << c.x;
}

TEST_F(EditorControlsTest, TouchSelectRowSelectsSkipsSpacersAndTints) {
    auto row = MQTouchSelectStackView::make(CGRectMake(0, 0, 500, 40));
    std::vector<std::shared_ptr<UIView>> options;
    for (int i = 0; i < 5; ++i) {
        // The spacer takes up slot 2 like any option, so the options after it keep indexes 3 and
        // 4.
        auto v = i == 2 ? std::make_shared<MQTouchSelectStackViewSpacer>() : std::make_shared<UIView>();
        options.push_back(v);
        row->addArrangedSubview(v);
    }
    auto log = std::make_shared<SelectLog>();
    row->setDelegate(log);
    row->setTintColor(UIColor::systemRedColor());
    row->layoutIfNeeded();

    // 150 / 100 falls in slot 1. The chosen option takes the row's tint and the others the
    // inactive colour.
    row->touchSelect(150);
    EXPECT_EQ(row->selectedIndex(), 1);
    EXPECT_EQ(options[1]->tintColor(), row->tintColor());
    EXPECT_EQ(options[0]->tintColor(), row->inactiveColor);
    EXPECT_EQ(options[4]->tintColor(), row->inactiveColor);
    row->touchSelect(250);  // the spacer: unchanged
    EXPECT_EQ(row->selectedIndex(), 1);
    // Still one report: a touch on the spacer neither changes the selection nor tells the
    // delegate.
    ASSERT_EQ(log->selected.size(), 1u);
    EXPECT_EQ(log->selected[0], std::make_pair(1L, options[1].get()));

    // Unlike a touch past the edge, an index outside the row is not clamped to the last option but
    // clears the selection.
    row->select(7);  // outside: cleared, reported with no view
    EXPECT_EQ(row->selectedIndex(), -1);
    EXPECT_EQ(log->selected.back(), std::make_pair(-1L, (UIView*)nullptr));
    row->select(3, false);
    EXPECT_EQ(row->selectedIndex(), 3);
    // The count stays at 2, from the touch and the clearing, because select with false changes the
    // selection silently.
    EXPECT_EQ(log->selected.size(), 2u);
    EXPECT_FALSE(row->viewAt(2));
    EXPECT_EQ(row->viewAt(4), options[4]);

    // With a highlight view: it follows and hides while nothing is selected.
    auto highlight = std::make_shared<UIView>();
    row->highlightView = highlight;
    row->highlightViewLeadingConstraint = NSLayoutConstraint::constraintWithItem(
        highlight, NSLayoutAttributeLeading, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 0);
    row->select(4);
    // Option 4 begins at 4 × 100 = 400, and the highlight's leading constant is moved there.
    EXPECT_EQ(row->highlightViewLeadingConstraint->constant(), 400);
    EXPECT_FALSE(highlight->isHidden());
    row->select(-5);
    EXPECT_TRUE(highlight->isHidden());

    // A zero-width row ignores touches.
    row->setFrame(CGRectMake(0, 0, 0, 40));
    // Nothing was selected before this touch, so an index worked out from the zero width would
    // show up as something other than -1.
    row->touchSelect(10);
    EXPECT_EQ(row->selectedIndex(), -1);
}

// ---- Rotating view and aspect ratios -----------------------------------------

TEST_F(EditorControlsTest, RotatingViewTurnsAgainstTheDevice) {
    struct Case {
        UIDeviceOrientation o;
        std::optional<double> angle;
    } cases[] = {
        {UIDeviceOrientationPortrait, 0.0},           {UIDeviceOrientationPortraitUpsideDown, M_PI},
        {UIDeviceOrientationLandscapeLeft, M_PI / 2}, {UIDeviceOrientationLandscapeRight, -M_PI / 2},
        {UIDeviceOrientationFaceUp, std::nullopt},    {UIDeviceOrientationUnknown, std::nullopt},
    };
    // Compared exactly, not nearly: the angles are the listed constants. Positions such as face up
    // give no angle, which is different from an angle of 0.
    for (const auto& c : cases) EXPECT_EQ(MQRotatingView::counterRotation(c.o), c.angle) << int(c.o);

    auto view = MQRotatingView::make(CGRectMake(0, 0, 40, 40));
    view->didUpdateOrientation(UIDeviceOrientationLandscapeLeft);
    run(0.2);
    // The b entry of a rotation is the sine of its angle, so a quarter turn gives 1 and an upright
    // view 0.
    EXPECT_NEAR(view->transform().b, 1, 1e-9);  // a quarter turn
    view->didUpdateOrientation(UIDeviceOrientationFaceUp);
    run(0.2);
    // Face up has no angle of its own, so the view keeps the turn it had instead of going back
    // upright.
    EXPECT_NEAR(view->transform().b, 1, 1e-9);

    UIDeviceProfile pad;
    pad.idiom = UIUserInterfaceIdiomPad;
    // The view already exists, so the idiom has to be looked up at the time of the update and not
    // stored when the view is made.
    UIDevice::setProfile(pad);
    view->didUpdateOrientation(UIDeviceOrientationPortrait);
    run(0.2);
    EXPECT_NEAR(view->transform().b, 1, 1e-9);  // a pad turns only when asked to
    view->shouldRotateForPad = true;
    // The same orientation as before is sent again, and now it counts: an update skipped while the
    // switch was off must not be taken for one already applied.
    view->didUpdateOrientation(UIDeviceOrientationPortrait);
    run(0.2);
    EXPECT_TRUE(CGAffineTransformIsIdentity(view->transform()));
}

TEST_F(EditorControlsTest, AspectRatios) {
    using T = MQAspectRatioType;
    // Portrait and landscape pick the upright or wide form of a ratio and leave it alone if it
    // already has that form; opposite swaps the sides. 4:5 stays itself as portrait and becomes
    // 5:4 for the other two. Original and 1:1 map to themselves throughout.
    struct Case {
        T type;
        const char* title;
        double ratio;
        T portrait, opposite, landscape;
    } cases[] = {
        {T::original, "Original", 1.0, T::original, T::original, T::original},
        {T::aspect16to9, "16:9", 16.0 / 9, T::aspect9to16, T::aspect9to16, T::aspect16to9},
        {T::aspect4to5, "4:5", 0.8, T::aspect4to5, T::aspect5to4, T::aspect5to4},
        {T::aspect1to1, "1:1", 1.0, T::aspect1to1, T::aspect1to1, T::aspect1to1},
        {T::aspect100to235, "1:2.35", 1 / 2.35, T::aspect100to235, T::aspect235to100, T::aspect235to100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type.title(), c.title);
        EXPECT_DOUBLE_EQ(c.type.ratio(), c.ratio);
        EXPECT_EQ(T::Value(c.type.portrait()), T::Value(c.portrait)) << c.title;
        EXPECT_EQ(T::Value(c.type.opposite()), T::Value(c.opposite)) << c.title;
        EXPECT_EQ(T::Value(c.type.landscape()), T::Value(c.landscape)) << c.title;
        // Going to the raw value and back must return the same type.
        EXPECT_EQ(T::Value(*T::fromRawValue(c.type.rawValue())), T::Value(c.type));
    }
    EXPECT_EQ(T(T::original).localizedTitle(), "Original");
    EXPECT_EQ(T::Value(*T::getTypeFrom("2.35:1")), T::aspect235to100);
    // The text must match a title exactly; spaces around the colon are not skipped.
    EXPECT_FALSE(T::getTypeFrom("2.35 : 1"));
    EXPECT_EQ(T::Value(*T::getTypeFrom("Original")), T::original);
    EXPECT_FALSE(T::fromRawValue("aspect3to2"));
    EXPECT_EQ(T::allCases().size(), 12u);
    // A ratio of exactly 1 is accepted in both lists, so a square may appear in either.
    for (T t : T::allPortrait()) EXPECT_LE(t.ratio(), 1.0);
    for (T t : T::allLandscape()) EXPECT_GE(t.ratio(), 1.0);
}

// ---- Carousels ---------------------------------------------------------------

class CarouselLog : public MQCarouselScrollViewDelegate {
public:
    std::vector<std::string> log;
    // The suffix tells a selection that has settled from one reported while the row is still
    // moving.
    void didSelect(MQCarouselScrollView*, UIView*, const std::string& id, bool done) override {
        log.push_back("select " + id + (done ? " done" : ""));
    }
    void willToggle(MQCarouselScrollView*, bool visible) override { log.push_back(visible ? "open" : "close"); }
    void willRunContentAnimation(MQCarouselScrollView*, bool, double delay, double duration,
                                 uint64_t options) override {
        // std::to_string writes doubles with six decimals, which is why expected entries read
        // 0.650000.
        log.push_back("content " + std::to_string(delay) + " " + std::to_string(duration) + " " +
                      std::to_string(options));
    }
    // Not recorded, so these calls cannot come between the entries that the pop-up test looks for
    // at the front and back of the log.
    void willRunToggleButtonAnimation(MQCarouselScrollView*, bool, double, double, uint64_t) override {}
    void didTapEmptyScrollArea(MQCarouselScrollView*, UIGestureRecognizer*) override { log.push_back("empty"); }
};

template <typename C>
struct CarouselFixture {
    std::shared_ptr<C> carousel = C::make(CGRectMake(0, 0, 300, 50));
    // The carousel's contentView is a weak pointer, so the views are kept by the fixture as well.
    // Five items share 500 points, which makes each one 100 wide.
    std::shared_ptr<UIView> content = std::make_shared<UIView>(CGRectMake(0, 0, 500, 50));
    std::shared_ptr<UIStackView> stack = std::make_shared<UIStackView>(CGRectMake(0, 0, 500, 50));
    std::vector<std::shared_ptr<UIView>> items;
    std::shared_ptr<CarouselLog> log = std::make_shared<CarouselLog>();
    std::vector<std::string> highlights;
    CarouselFixture() {
        stack->setDistribution(UIStackViewDistributionFillEqually);
        content->addSubview(stack);
        carousel->addSubview(content);
        carousel->contentView = content;
        carousel->contentStackView = stack;
        carousel->setCarouselDelegate(log);
        // Both closures write the same form, so the list shows the order and the flag but not
        // which of the two ran. They capture this, so the fixture must stay where it was built.
        carousel->highlightSelection = [this](UIView* v, bool on) { highlights.push_back(name(v) + (on ? "+" : "-")); };
        carousel->unhighlightSelection = [this](UIView* v, bool on) {
            highlights.push_back(name(v) + (on ? "+" : "-"));
        };
        std::vector<std::pair<std::shared_ptr<UIView>, std::string>> pairs;
        for (int i = 0; i < 5; ++i) {
            items.push_back(std::make_shared<UIView>());
            pairs.emplace_back(items.back(), std::to_string(i));
        }
        // Filled last, after the delegate and closures are in place, so whatever the first fill
        // triggers is recorded.
        carousel->set(pairs);
        stack->layoutIfNeeded();
    }
    std::string name(UIView* v) const {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == v) return std::to_string(i);
        return "?";
    }
};

TEST_F(EditorControlsTest, CarouselSetWrapAndSelect) {
    CarouselFixture<MQCarouselScrollView> f;
    // The first fill selects item 0 quietly: no delegate call and no haptic tick, just one
    // unhighlight for each item.
    EXPECT_TRUE(f.log->log.empty());
    EXPECT_EQ(f.highlights, (std::vector<std::string>{"0-", "1-", "2-", "3-", "4-"}));
    EXPECT_EQ(f.carousel->selectedItem(), f.items[0]);
    EXPECT_EQ(f.carousel->hapticTicks(), 0);

    // Dragged one item to the left: the first item moves to the end.
    f.highlights.clear();
    f.carousel->setContentOffset(CGPointMake(100, 0));
    EXPECT_EQ(f.stack->arrangedSubviews().back(), f.items[0]);
    // The offset drops by the width of the item that moved, 100 - 100 = 0, so the remaining items
    // keep their place on screen while the row can go on scrolling.
    EXPECT_EQ(f.carousel->contentOffset().x, 0);
    EXPECT_EQ(f.carousel->selectedItem(), f.items[1]);
    EXPECT_EQ(f.carousel->hapticTicks(), 1);
    EXPECT_EQ(f.log->log, std::vector<std::string>{"select 1"});
    EXPECT_EQ(f.highlights, (std::vector<std::string>{"0-", "1+"}));
    // The drag ends: snapped, reported as done.
    f.carousel->scrollViewDidEndDragging(f.carousel.get(), false);
    EXPECT_EQ(f.log->log.back(), "select 1 done");

    // Selections without animation give no tick and put the animation switch back.
    UIView::setAnimationsEnabled(false);
    const int ticks = f.carousel->hapticTicks();
    f.carousel->select(std::string("3"), false);
    EXPECT_EQ(f.carousel->selectedItem(), f.items[3]);
    EXPECT_EQ(f.carousel->hapticTicks(), ticks);
    EXPECT_FALSE(UIView::areAnimationsEnabled());
    // An unknown id and a view outside the row are ignored, and the selection stays on item 3.
    f.carousel->select(std::string("nine"), false);
    f.carousel->select(std::make_shared<UIView>(), false);
    EXPECT_EQ(f.carousel->selectedItem(), f.items[3]);
    EXPECT_FALSE(UIView::areAnimationsEnabled());
    // The switch is shared by all views, so it is put back before anything else relies on
    // animations.
    UIView::setAnimationsEnabled(true);

    // An empty list and a centre slot outside the row are harmless.
    f.carousel->centerIndex = 9;
    EXPECT_FALSE(f.carousel->selectedItem());
    // Slot 9 does not exist in a row of five. Scrolling looks up the centre item, so this would
    // read past the end without a bounds check.
    f.carousel->setContentOffset(CGPointMake(30, 0));
    f.carousel->set({});
    EXPECT_TRUE(f.stack->arrangedSubviews().empty());
    EXPECT_FALSE(f.carousel->selectedItem());
}

TEST_F(EditorControlsTest, PopUpCarouselOpensAndCloses) {
    CarouselFixture<MQPopUpCarouselScrollView> f;
    auto toggle = std::make_shared<UIView>(CGRectMake(100, 0, 100, 50));
    f.carousel->addSubview(toggle);
    f.carousel->toggleView = toggle;
    // Gives the carousel its starting state; after a second to settle it is closed, and the log is
    // cleared of what that produced.
    f.carousel->prepareForUse();
    run(1.0);
    EXPECT_FALSE(f.carousel->isOpen());
    f.log->log.clear();

    // Opening by the toggle's tap: the tap parameters, and it stays open after a scroll.
    f.carousel->doKeepOpen = true;
    f.carousel->toggle(true);
    run(0.3);
    EXPECT_TRUE(f.carousel->isOpen());
    // Stands for the end of a scroll. With doKeepOpen set, a full second afterwards the carousel
    // must not have closed itself.
    f.carousel->scrollViewDidEndDecelerating(f.carousel.get());
    run(1.0);
    EXPECT_TRUE(f.carousel->isOpen());

    // Closing after a scroll keeps the items up for 0.65 s first.
    f.carousel->doKeepOpen = false;
    f.log->log.clear();
    f.carousel->toggle(false);
    // The delegate hears of the toggle before it is handed the animation's timing.
    EXPECT_EQ(f.log->log.front(), "close");
    EXPECT_EQ(f.log->log.back(), "content 0.650000 0.150000 65542");
    run(0.5);
    // Half a second is still within the 0.65 s delay, so the items must be nearly opaque. The
    // presentation layer is read because it holds the value on screen, while the layer itself may
    // already hold the final one. Closing ends at 0.65 + 0.15 = 0.8 s, before the check at 1 s.
    EXPECT_GT(f.carousel->contentView.lock()->layer()->presentationLayer()->opacity(), 0.9);
    run(0.5);
    EXPECT_FALSE(f.carousel->isOpen());
}

}  // namespace
