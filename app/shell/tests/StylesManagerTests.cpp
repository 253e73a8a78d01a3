// The styles manager over a real style list: taps hide and show styles, a long
// press drags a row, and what the user chose is saved and read back by a new
// style list. Driven by touches in an off-screen window under a manual clock.
#include "LibraryTestSupport.h"
#include "WembleTestScreens.h"
#include "StylesManagerTableViewCell.h"
#include "StylesManagerStyleSet.h"
#include "StylesManagerViewController.h"

#include <StyleManager.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <set>

namespace {

// Forwards to the real style list and remembers every move it was told.
class RecordingSource : public StylesManagerViewControllerDatasource {
public:
    explicit RecordingSource(std::shared_ptr<StyleManager> m) : manager(std::move(m)) {}
    std::vector<StyleUIModelRef> stylesForStyleManager(StylesManagerViewController* s) override {
        return manager->stylesForStyleManager(s);
    }
    void disabledStyleAtIndex(uint64_t index, StylesManagerViewController* s) override {
        // Noted before it is passed on, so the list holds what the screen asked for even when the
        // style list declines it, as with the last shown style.
        toggles.push_back(index);
        manager->disabledStyleAtIndex(index, s);
    }
    void movedStyleFromIndex(uint64_t from, uint64_t to, StylesManagerViewController* s) override {
        moves.emplace_back(from, to);
        manager->movedStyleFromIndex(from, to, s);
    }
    // Public, so that a test can compare the screen with the list behind it.
    std::shared_ptr<StyleManager> manager;
    std::vector<uint64_t> toggles;
    std::vector<std::pair<uint64_t, uint64_t>> moves;
};

// Counts instead of setting a flag, so that being told twice shows up as well.
class DismissCounter : public StylesManagerVCDelegate {
public:
    void didDismissStylesManagerVC() override { ++count; }
    int count = 0;
};

// Fixture that puts the manager screen over a style list of seven known styles. freshList() gives
// both the list a test starts from and, called again later, the proof that a change was saved.
class StylesManagerTest : public PhoneScreenTest {
protected:
    void TearDown() override {
        screen.reset();
        PhoneScreenTest::TearDown();
    }

    // Seven styles in a fixed order. The first five stand alone; GOLD and SILVER, at indexes 5 and
    // 6, are put into the pack TOPAZ by packsOf().
    static std::vector<MQLineoSettingsV3Ref> styleSet() {
        std::vector<MQLineoSettingsV3Ref> list;
        for (const char* n : {"CEL", "LUX", "POOL", "SALT", "ECHO", "GOLD", "SILVER"}) {
            auto s = MQLineoSettingsV3::make();
            s->setFilterName(n);
            list.push_back(s);
        }
        return list;
    }
    static std::vector<MQLineoStylePackModelRef> packsOf(const std::vector<MQLineoSettingsV3Ref>& list) {
        auto pack = MQLineoStylePackModel::make();
        pack->setPackName("TOPAZ");
        // Takes the same objects that are in the list, which must therefore have at least seven
        // entries.
        pack->setChildStyles({list[5], list[6]});
        return {pack};
    }
    // A style list as the program makes it at launch, from the saved defaults.
    static std::shared_ptr<StyleManager> freshList() {
        // Settings and manager are both new at each call. Two lists share nothing in memory, so a
        // change seen in the second can only have come through the saved defaults.
        auto list = styleSet();
        auto manager = std::make_shared<StyleManager>();
        manager->setupWithSettings(list, packsOf(list));
        return manager;
    }
    static std::vector<std::string> names(const std::vector<StyleUIModelRef>& list) {
        std::vector<std::string> n;
        for (auto& e : list) n.push_back(e->styleName());
        return n;
    }

    // Shows the screen as the window's root and settles it.
    void show(std::shared_ptr<StylesManagerViewControllerDatasource> source) {
        // Keeps the source alive after show() returns, for callers that pass a temporary.
        held = source;
        screen = StylesManagerViewController::make();
        screen->setDatasource(source);
        screen->setDelegate(delegate);
        window->setRootViewController(screen);
        window->layoutAndDisplay();
    }
    // Touches are sent in window coordinates, so the row's rectangle is converted from the
    // table's. The point holds for the present scroll position and layout only.
    CGPoint rowCenterInWindow(long row) {
        auto table = screen->stylesTableView();
        CGRect r = table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        return table->convertPointToView(CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)), window.get());
    }
    // As in UIKit, the table gives a cell only for a row on screen, so this is null for the
    // others.
    std::shared_ptr<StylesManagerTableViewCell> cellAt(long row) {
        return std::dynamic_pointer_cast<StylesManagerTableViewCell>(
            screen->stylesTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    }
    // Reads the labels themselves and not the model. Each row has to be on screen, since the cell
    // is used without a null check; the seven rows of styleSet() are.
    std::vector<std::string> tableNames() {
        std::vector<std::string> n;
        long rows = screen->stylesTableView()->numberOfRowsInSection(0);
        for (long i = 0; i < rows; ++i) n.push_back(cellAt(i)->styleName()->text());
        return n;
    }
    void tap(CGPoint p) {
        window->tap(p);
        // Lets the tap's animations and the row's reload finish, so that cells and positions read
        // afterwards are settled.
        advance(0.4);
        window->layoutAndDisplay();
    }

    std::shared_ptr<StylesManagerViewController> screen;
    std::shared_ptr<StylesManagerViewControllerDatasource> held;  // the screen holds its source weakly
    std::shared_ptr<DismissCounter> delegate = std::make_shared<DismissCounter>();
};

TEST_F(StylesManagerTest, ATapHidesAndShowsAStyleAndTheLastShownStyleStaysOn) {
    auto source = std::make_shared<RecordingSource>(freshList());
    show(source);
    ASSERT_EQ(screen->stylesTableView()->numberOfRowsInSection(0), 7);
    // The starting order of the rows is the list's own order, which makes a row number usable as a
    // style index.
    EXPECT_EQ(tableNames(), names(source->manager->stylesForManagement()));

    tap(rowCenterInWindow(1));
    EXPECT_EQ(source->toggles, std::vector<uint64_t>{1});
    EXPECT_TRUE(source->manager->stylesForManagement()[1]->userDisabled());
    EXPECT_NEAR(cellAt(1)->styleName()->alpha(), 0.3, 1e-6) << "the reloaded row shows the style off";
    EXPECT_NEAR(cellAt(1)->activityIndicator()->alpha(), 0.3, 1e-6);
    // Only the tapped row fades; its neighbour keeps full strength.
    EXPECT_DOUBLE_EQ(cellAt(0)->activityIndicator()->alpha(), 1.0);

    // Saved at once: a list made anew from the defaults has the style hidden.
    EXPECT_EQ(names(freshList()->stylesForSelection()),
              (std::vector<std::string>{"CEL", "POOL", "SALT", "ECHO", "GOLD", "SILVER"}));
    // The same row again: a hidden style keeps its place in the manager and is switched back on
    // there.
    tap(rowCenterInWindow(1));
    EXPECT_FALSE(source->manager->stylesForManagement()[1]->userDisabled());
    EXPECT_DOUBLE_EQ(cellAt(1)->styleName()->alpha(), 1.0);

    // Hide all but the last: tapping the last one leaves it on, and its row says so.
    for (long row = 0; row < 6; ++row) tap(rowCenterInWindow(row));
    // LUX was switched on again above, so the six taps hide rows 0 to 5 and leave SILVER alone.
    ASSERT_EQ(names(source->manager->stylesForSelection()), std::vector<std::string>{"SILVER"});
    tap(rowCenterInWindow(6));
    EXPECT_EQ(names(source->manager->stylesForSelection()), std::vector<std::string>{"SILVER"});
    // The row must return to full strength, or it would show a style as off that is still in use.
    EXPECT_DOUBLE_EQ(cellAt(6)->styleName()->alpha(), 1.0);
    // The refused tap has not reached the defaults either.
    EXPECT_EQ(names(freshList()->stylesForSelection()), std::vector<std::string>{"SILVER"});
}

TEST_F(StylesManagerTest, DraggingARowAcrossThreeRowsSavesThreeOneRowMoves) {
    auto source = std::make_shared<RecordingSource>(freshList());
    show(source);
    // Measured before the touch begins, while the rows still stand in their first places.
    CGPoint start = rowCenterInWindow(0);
    window->sendTouch(UITouchPhaseBegan, start);
    advance(0.6);  // the press is long enough: the row lifts
    ASSERT_TRUE(screen->cellSnapshot());
    // The snapshot is a child of the table, so its centre below can be compared directly with a
    // cell's.
    EXPECT_EQ(screen->cellSnapshot()->superview(), screen->stylesTableView().get());
    // The row is hidden only once the lifting animation has had time to end.
    advance(0.3);
    EXPECT_TRUE(cellAt(0)->isHidden()) << "the lifted row leaves its place empty";

    CGPoint end = rowCenterInWindow(3);
    // Three rows in twelve steps is a quarter of a row at a time, one frame of 1/60 second each.
    // The finger thus passes over rows 1, 2 and 3 in turn, and each crossing can be seen as its
    // own move.
    for (int step = 1; step <= 12; ++step) {
        window->sendTouch(UITouchPhaseMoved, CGPointMake(start.x, start.y + (end.y - start.y) * step / 12));
        advance(1.0 / 60);
    }
    EXPECT_DOUBLE_EQ(screen->cellSnapshot()->center().x, cellAt(1)->center().x) << "the snapshot moves only vertically";
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("styles-manager-dragging.png")));
    window->sendTouch(UITouchPhaseEnded, end);
    // Time for the snapshot to settle into the new place and be removed.
    advance(0.3);
    window->layoutAndDisplay();

    // Each pair starts where the one before ended. CEL, LUX, POOL, SALT becomes LUX, CEL, POOL,
    // SALT, then LUX, POOL, CEL, SALT, then LUX, POOL, SALT, CEL.
    EXPECT_EQ(source->moves, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_FALSE(screen->cellSnapshot());
    // The start index is cleared along with the snapshot, so the next press begins without a drag
    // in progress.
    EXPECT_FALSE(screen->movedStyleStartIndex());
    // Row 3 now holds the dropped style and must be visible again, not left hidden from the lift.
    EXPECT_FALSE(cellAt(3)->isHidden());
    EXPECT_DOUBLE_EQ(cellAt(3)->alpha(), 1.0);
    const std::vector<std::string> expected = {"LUX", "POOL", "SALT", "CEL", "ECHO", "GOLD", "SILVER"};
    // The same order is checked in three places: the list in memory, the labels on screen, and a
    // list made anew from the defaults.
    EXPECT_EQ(names(source->manager->stylesForManagement()), expected);
    EXPECT_EQ(tableNames(), expected) << "the rows show the saved order";
    EXPECT_EQ(names(freshList()->stylesForManagement()), expected) << "read back from the defaults";
    EXPECT_TRUE(source->manager->needsReset());
}

TEST_F(StylesManagerTest, APressReleasedInPlaceOrBelowTheRowsMovesNothing) {
    auto source = std::make_shared<RecordingSource>(freshList());
    show(source);
    CGPoint p = rowCenterInWindow(2);
    window->sendTouch(UITouchPhaseBegan, p);
    advance(0.6);
    ASSERT_TRUE(screen->cellSnapshot());
    // A reference of the test's own, because the screen gives up its snapshot after the drop and
    // the view has to be asked for its superview then.
    auto snapshot = screen->cellSnapshot();
    window->sendTouch(UITouchPhaseEnded, p);
    advance(0.3);
    EXPECT_TRUE(source->moves.empty());
    EXPECT_FALSE(snapshot->superview()) << "the snapshot is taken away after the drop";
    EXPECT_FALSE(cellAt(2)->isHidden());
    EXPECT_DOUBLE_EQ(cellAt(2)->alpha(), 1.0);

    // Below the last row no row lifts.
    CGPoint below = rowCenterInWindow(6);
    // 120 points under the centre of the last row, where the table has no row.
    below.y += 120;
    window->sendTouch(UITouchPhaseBegan, below);
    advance(0.6);
    EXPECT_FALSE(screen->cellSnapshot());
    EXPECT_FALSE(screen->movedStyleStartIndex());
    // With no row lifted, dragging up over the rows and letting go there must neither move a style
    // nor count as a tap.
    window->sendTouch(UITouchPhaseMoved, rowCenterInWindow(0));
    window->sendTouch(UITouchPhaseEnded, rowCenterInWindow(0));
    advance(0.3);
    EXPECT_TRUE(source->moves.empty());
    // Covers both presses: the long press on row 2 did not toggle its style either.
    EXPECT_TRUE(source->toggles.empty());
}

TEST_F(StylesManagerTest, PackStylesShowTheirPackUnderTheNameOthersAreCentred) {
    show(std::make_shared<RecordingSource>(freshList()));
    // Row 0 is CEL, which has no pack; row 5 is GOLD, the first style of TOPAZ.
    auto plain = cellAt(0), packed = cellAt(5);
    EXPECT_EQ(plain->styleName()->text(), "CEL");
    EXPECT_EQ(plain->collectionName()->text(), "");
    // Two constraints place the name, and just one may be active: centred when there is no pack,
    // or spaced from the top to leave room for the pack's title.
    EXPECT_TRUE(plain->topNameLabelCenterYConstraint()->isActive());
    EXPECT_FALSE(plain->topNameLabelSpaceConstraint()->isActive());
    EXPECT_NEAR(CGRectGetMidY(plain->styleName()->frame()), CGRectGetMidY(plain->contentView()->bounds()), 0.5);

    EXPECT_EQ(packed->styleName()->text(), "GOLD");
    EXPECT_EQ(packed->collectionName()->text(), "TOPAZ");
    EXPECT_TRUE(packed->topNameLabelSpaceConstraint()->isActive());
    EXPECT_FALSE(packed->topNameLabelCenterYConstraint()->isActive());
    EXPECT_LT(CGRectGetMidY(packed->styleName()->frame()), CGRectGetMidY(packed->contentView()->bounds()));
    // The title starts at the name's lower edge or below it, with half a point of tolerance.
    EXPECT_GT(packed->collectionName()->frame().origin.y, CGRectGetMaxY(packed->styleName()->frame()) - 0.5);
    EXPECT_DOUBLE_EQ(packed->styleIcon()->layer()->cornerRadius(), 4);
}

TEST_F(StylesManagerTest, TheDelegateHearsOnceWhetherClosedByDoneOrBySwipe) {
    // A plain controller underneath, because the screen has to be presented for either way of
    // closing it to work.
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->layoutAndDisplay();
    // Declared outside the loop so that it outlives both screens, which hold it weakly.
    auto source = std::make_shared<RecordingSource>(freshList());
    // Each round presents a new screen and counts from zero, so the second way of closing cannot
    // profit from the first.
    for (bool bySwipe : {false, true}) {
        delegate->count = 0;
        screen = StylesManagerViewController::make();
        screen->setDatasource(source);
        screen->setDelegate(delegate);
        root->presentViewController(screen, false);
        window->layoutAndDisplay();
        ASSERT_EQ(root->presentedViewController(), screen);
        if (bySwipe) {
            screen->presentationController()->dismissInteractively();
        } else {
            // The button's bounds are converted to the window's coordinates, where the tap is
            // sent.
            CGRect done = screen->doneButton()->convertRectToView(screen->doneButton()->bounds(), window.get());
            EXPECT_EQ(screen->doneButton()->titleLabel()->text(), "DONE");
            window->tap(CGPointMake(CGRectGetMidX(done), CGRectGetMidY(done)));
        }
        // Lets the dismissal run to its end before the count and the presenter are checked.
        advance(1.0);
        EXPECT_EQ(delegate->count, 1) << (bySwipe ? "swipe" : "done");
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(StylesManagerTest, TheScreenShowsTheStyleSetWithIconsAndMarks) {
    // The program's own style set with its rendered icons.
    auto [settings, packs] = programStyleSet();
    auto manager = std::make_shared<StyleManager>();
    manager->setupWithSettings(settings, packs);
    // Hidden before the screen is shown, so row 1 is drawn as off from the first layout. No screen
    // is involved yet, hence the null.
    manager->disabledStyleAtIndex(1, nullptr);
    // The style list is itself a data source, so no recorder is needed here.
    show(manager);
    EXPECT_EQ(screen->titleLabel()->text(), "MANAGE STYLES");
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("styles-manager.png")));

    // The first row's icon is a drawing, not the empty well.
    auto first = cellAt(0);
    ASSERT_TRUE(first->styleIcon()->image());
    CGRect icon = first->styleIcon()->convertRectToView(first->styleIcon()->bounds(), window.get());
    std::set<uint32_t> colours;
    // Samples eight points along the icon's diagonal, at 4, 10 and so on up to 46. More than two
    // different colours among them means that something is drawn there.
    for (int i = 4; i < 52; i += 6)
        colours.insert(window->renderedColorAtPoint(CGPointMake(icon.origin.x + i, icon.origin.y + i)));
    EXPECT_GT(colours.size(), 2u);
    // The mark of the hidden second style is fainter than the first's.
    auto markColour = [&](long row) {
        auto mark = cellAt(row)->activityIndicator();
        CGRect m = mark->convertRectToView(mark->bounds(), window.get());
        // Starts above any masked value, so the first point read replaces it.
        uint32_t darkest = 0xFFFFFFFF;
        for (CGFloat x = m.origin.x; x < CGRectGetMaxX(m); x += 1)
            for (CGFloat y = m.origin.y; y < CGRectGetMaxY(m); y += 1)
                darkest = std::min(darkest, window->renderedColorAtPoint(CGPointMake(x, y)) & 0xFF00);
        return darkest >> 8;  // the green channel's lowest value: the orange mark pulls it down
    };
    // The first mark's green must be at least 41 levels lower of 255: 100 against 141 would pass,
    // 100 against 140 would not. The faded mark lets more of the background through and stays
    // lighter.
    EXPECT_LT(markColour(0) + 40, markColour(1));

    // Further down, the styles of packs carry their pack's title.
    screen->stylesTableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(8, 0), UITableViewScrollPositionTop,
                                                      false);
    // Lays out again after the scroll, so that row 8 has a cell for cellAt() to find.
    window->layoutAndDisplay();
    // The ninth style is expected in the first pack. With fewer styles or no packs, the expected
    // title is empty.
    EXPECT_EQ(cellAt(8)->collectionName()->text(), settings.size() > 8 && packs.size() ? packs[0]->packName() : "");
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("styles-manager-packs.png")));
}

}  // namespace
