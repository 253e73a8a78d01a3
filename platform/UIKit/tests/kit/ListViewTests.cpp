// Table and collection views ask their data sources as the platform does;
// scroll views drag, decelerate and page on the manual clock.

#include "KitTestSupport.h"

#include <Foundation/NSException.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UITableView.h>
#include <UIKit/UITableViewController.h>

#include <map>
#include <vector>

namespace {

// Drives table, collection and scroll views with scripted data sources and delegates that record
// what they are asked and told. Layout makes a list query its source; the tests then scroll, tap
// or send single touches and compare the records with expected ones. Sources that dequeue with an
// index path need their cell class registered under the same identifier first, because an unknown
// one throws. Counts live in the sources, so a test changes them before announcing an insert or
// delete, and the list checks that the two agree. Animated movement after a release needs the
// manual clock to advance.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // One entry per section, holding its number of rows; by default a single section of 30.
    std::vector<long> rows{30};
    // Holds only the count questions, in order; requests for cells are counted apart in
    // cellsAsked.
    std::vector<std::string> calls;
    // Keyed "section:item", so size() gives the number of different rows asked for, however often
    // each was.
    std::map<std::string, int> cellsAsked;
    std::vector<NSIndexPath> selected;
    long numberOfSectionsInTableView(UITableView*) override {
        calls.push_back("sections");
        return long(rows.size());
    }
    long numberOfRowsInSection(UITableView*, long s) override {
        calls.push_back("rows" + std::to_string(s));
        // Not range-checked: the section must be below the count given by
        // numberOfSectionsInTableView.
        return rows[size_t(s)];
    }
    UITableViewCellRef cellForRowAtIndexPath(UITableView* t, const NSIndexPath& p) override {
        ++cellsAsked[std::to_string(p.section) + ":" + std::to_string(p.item)];
        auto cell = t->dequeueReusableCellWithIdentifier("cell", p);
        cell->textLabel()->setText("Row " + std::to_string(p.item));
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(UITableView*, long s) override {
        // Only the first section has a title; the others answer with no value.
        return s == 0 ? std::optional<std::string>("Styles") : std::nullopt;
    }
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) override { selected.push_back(p); }
};

// Serves as data source, delegate and prefetch source at once, so one object sees what a
// collection view asks for, prefetches and selects. It dequeues "thumb", which a test must
// register before layout. The number of items is the same for any section.
class Items : public UICollectionViewDataSource,
              public UICollectionViewDelegate,
              public UICollectionViewDataSourcePrefetching {
public:
    // Tests set this to the new total before they tell the collection view about inserted or
    // deleted items.
    long count = 20;
    int cellsAsked = 0;
    std::vector<NSIndexPath> prefetched, cancelled, selected;
    long numberOfItemsInSection(UICollectionView*, long) override { return count; }
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        ++cellsAsked;
        return cv->dequeueReusableCellWithReuseIdentifier("thumb", p);
    }
    void prefetchItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>& p) override {
        prefetched.insert(prefetched.end(), p.begin(), p.end());
    }
    void cancelPrefetchingForItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>& p) override {
        cancelled.insert(cancelled.end(), p.begin(), p.end());
    }
    void didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override { selected.push_back(p); }
};

}  // namespace

TEST_F(KitTest, TableAsksCountsThenOnlyVisibleCellsAndReusesThem) {
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300));
    auto rows = std::make_shared<Rows>();
    int made = 0;
    // The factory counts the cells really built, which tells reuse apart from creation.
    table->registerCellClass("cell", [&] {
        ++made;
        return std::make_shared<UITableViewCell>();
    });
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    // One question for sections and one for rows is enough for the first layout; a repeated
    // question would fail this exact comparison.
    EXPECT_EQ(rows->calls, (std::vector<std::string>{"sections", "rows0"}));
    // The content starts below the 20-point status bar (offset −20); a
    // 28-point header, then 44-point rows: 0…5 meet the 300-point screen.
    EXPECT_EQ(table->contentOffset().y, -20);
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 6u);
    // With the offset at −20 the screen ends at content y = 280. Row 5 covers 28 + 5 × 44 = 248 to
    // 292 and is partly seen; row 6 starts at 292.
    EXPECT_EQ(rows->cellsAsked.size(), 6u);
    EXPECT_EQ(table->contentSize().height, 28 + 30 * 44);
    EXPECT_NE(table->headerViewForSection(0), nullptr);

    table->setContentOffset({0, 440});
    // Row 9 covers 424 to 468, so it is the first one to reach past the offset of 440.
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (NSIndexPath{0, 9}));
    EXPECT_LE(made, 9) << "cells that scrolled away are reused";
    EXPECT_EQ(rows->cellsAsked["0:0"], 1);

    // Tap a row: selection goes through the delegate.
    table->setContentOffset({0, 0});
    window->tap({100, 28 + 44 + 20});
    ASSERT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(rows->selected[0], (NSIndexPath{0, 1}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
}

TEST_F(KitTest, Value1CellsGiveTheTitleWhatTheValueDoesNotNeed) {
    struct Case {
        const char *title, *value;
        bool titleWhole;  // the title is shown uncut
        bool valueWhole;
    } cases[] = {
        {"Save photos to the library", "On", true, true},
        {"Style", "A rather long value that will be cut short at the end", true, false},
        {"A very long title that cannot fit in the row", "A very long value that cannot fit either", false, false},
        {"Only a title", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The cell is laid out by itself, without a table, so its width is exactly the 320 set
        // below.
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, "v1");
        cell->setFrame(CGRectMake(0, 0, 320, 44));
        cell->textLabel()->setText(c.title);
        cell->detailTextLabel()->setText(c.value);
        cell->layoutIfNeeded();
        CGRect t = cell->textLabel()->frame(), v = cell->detailTextLabel()->frame();
        // The intrinsic width is what the text needs uncut; a label narrower than that shortens
        // its text.
        const CGFloat titleNeeds = cell->textLabel()->intrinsicContentSize().width;
        const CGFloat valueNeeds = cell->detailTextLabel()->intrinsicContentSize().width;
        EXPECT_EQ(t.size.width >= titleNeeds, c.titleWhole) << t.size.width << " for " << titleNeeds;
        // An empty value has nothing to cut, so only its position is checked further down.
        if (*c.value) {
            EXPECT_EQ(v.size.width >= valueNeeds, c.valueWhole) << v.size.width << " for " << valueNeeds;
        }
        EXPECT_LE(CGRectGetMaxX(t), v.origin.x);       // side by side, no overlap
        EXPECT_NEAR(CGRectGetMaxX(v), 320 - 16, 0.5);  // the value ends at the right margin
        // A title gets what it needs, up to at least half the row.
        EXPECT_GE(t.size.width, std::min<CGFloat>(titleNeeds, (320 - 32 - 8) / 2) - 0.5);
    }
}

TEST_F(KitTest, GroupedTablesTakeAZeroHeaderHeightAsTheDefault) {
    // Sections asking for header and footer heights of 0, or of a sliver.
    class Cards : public Rows {
    public:
        // The height returned for both header and footer, in either section.
        CGFloat asked = 0;
        std::optional<CGFloat> heightForHeaderInSection(UITableView*, long) override { return asked; }
        std::optional<CGFloat> heightForFooterInSection(UITableView*, long) override { return asked; }
    };
    struct Case {
        UITableViewStyle style;
        CGFloat asked;
        // Expected outcome: a grouped style replaces 0 with its default spacing, while 0.01 is
        // taken as it is, and so is 0 in the plain style.
        bool spaced;  // the cards stand apart
    } cases[] = {{UITableViewStyleGrouped, 0, true},
                 {UITableViewStyleInsetGrouped, 0, true},
                 {UITableViewStyleInsetGrouped, 0.01, false},
                 {UITableViewStylePlain, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.style)) + " asked " + std::to_string(c.asked));
        auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300), c.style);
        auto cards = std::make_shared<Cards>();
        // Two sections of one row each are the least that leaves a gap between cards to measure.
        cards->rows = {1, 1};
        cards->asked = c.asked;
        table->registerCellClass("cell", [] { return std::make_shared<UITableViewCell>(); });
        table->setDataSource(cards);
        table->setTableDelegate(cards);
        window->addSubview(table);
        window->layoutIfNeeded();
        // Takes the first header and its one 44-point row off the second header's position, which
        // leaves the space between the two cards.
        const CGFloat gap =
            table->rectForHeaderInSection(1).origin.y - 44 - table->rectForHeaderInSection(0).size.height;
        if (c.spaced) {
            EXPECT_GT(table->rectForHeaderInSection(0).size.height, 10);
            EXPECT_GT(gap, 10);
        } else {
            // The first section does have a title, yet the height from the delegate decides.
            EXPECT_LT(table->rectForHeaderInSection(0).size.height, 1);
            EXPECT_LT(gap, 1);
        }
        // Takes this table out so that the next case lays out in an empty window.
        table->removeFromSuperview();
    }
}

TEST_F(KitTest, TableBatchUpdatesAskOnlyForNewRowsAndCheckCounts) {
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300));
    auto rows = std::make_shared<Rows>();
    rows->rows = {3};
    table->registerCellClass("cell", [] { return std::make_shared<UITableViewCell>(); });
    table->setDataSource(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    // Held to compare identity later: the insert must move this very cell, not build another for
    // the same row.
    auto first = table->cellForRowAtIndexPath({0, 0});
    // Forgets the requests of the first layout, so that only those caused by the insert are
    // counted.
    rows->cellsAsked.clear();
    // The source changes first, because the table compares its answer with the announced insert: 3
    // + 1 = 4.
    rows->rows = {4};
    table->insertRowsAtIndexPaths({{0, 0}});
    EXPECT_EQ(rows->cellsAsked.size(), 1u);
    EXPECT_EQ(rows->cellsAsked.count("0:0"), 1u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), first) << "the old first row moved down";

    rows->rows = {2};
    // Both index paths refer to the rows before the update; 4 − 2 leaves the 2 the source now
    // reports.
    table->performBatchUpdates([&] { table->deleteRowsAtIndexPaths({{0, 1}, {0, 2}}); });
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);

    rows->rows = {5};  // the data source disagrees with the update
    // The table had 2 rows and hears of one more, so it expects 3; the answer of 5 raises the
    // exception.
    EXPECT_THROW(table->insertRowsAtIndexPaths({{0, 0}}), NSException);
    // No cell class was registered under this identifier, and the form with an index path throws
    // instead of returning null.
    EXPECT_THROW(table->dequeueReusableCellWithIdentifier("unknown", NSIndexPath{0, 0}), NSException);
}

TEST_F(KitTest, FlowLayoutPlacesItemsAndCollectionPrefetchesAndSelects) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize({60, 60});
    layout->setMinimumInteritemSpacing(10);
    layout->setMinimumLineSpacing(10);
    layout->setSectionInset({5, 0, 5, 0});
    auto cv = std::make_shared<UICollectionView>(CGRectMake(0, 0, 200, 300), layout);
    auto items = std::make_shared<Items>();
    cv->registerCellClass("thumb", [] { return std::make_shared<UICollectionViewCell>(); });
    cv->setDataSource(items);
    cv->setCollectionDelegate(items);
    cv->setPrefetchDataSource(items);
    window->addSubview(cv);
    window->layoutIfNeeded();
    // Three 60-point items with 10-point gaps fill the 200-point line.
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 1})->frame, CGRectMake(70, 5, 60, 60));
    // Item 3 opens the second line: 5 of section inset + 60 + 10 = 75.
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 3})->frame, CGRectMake(0, 75, 60, 60));
    // 20 items at three to a line make 7 lines, with 6 gaps between them and the inset above and
    // below.
    EXPECT_EQ(cv->contentSize().height, 5 + 7 * 60 + 6 * 10 + 5);
    EXPECT_EQ(items->cellsAsked, 12) << "rows 0-3 reach the 300-point screen below the 20-point status bar";
    EXPECT_FALSE(items->prefetched.empty());
    // Prefetching begins with the first item after the 12 already shown.
    EXPECT_EQ(items->prefetched.front(), (NSIndexPath{0, 12}));

    cv->scrollToItemAtIndexPath({0, 19}, UICollectionViewScrollPositionBottom, false);
    EXPECT_EQ(cv->contentOffset().y, 485 - 300 + 10) << "item bottom at the bottom safe-area edge";
    EXPECT_NE(cv->cellForItemAtIndexPath({0, 19}), nullptr);
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), nullptr);

    cv->setContentOffset({0, 0});
    // Item 1 covers x 70 to 130 and y 5 to 65.
    window->tap({100, 30});
    EXPECT_EQ(items->selected, (std::vector<NSIndexPath>{NSIndexPath{0, 1}}));

    items->count = 22;
    cv->performBatchUpdates([&] { cv->insertItemsAtIndexPaths({{0, 0}, {0, 1}}); });
    // The selection follows the item, not the index: two items inserted before it move it from 1
    // to 3.
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{NSIndexPath{0, 3}}));
    items->count = 1;
    // Deleting one of 22 should leave 21, but the source reports 1.
    EXPECT_THROW(cv->deleteItemsAtIndexPaths({{0, 0}}), NSException);
}

TEST_F(KitTest, HorizontalFlowScrollsColumns) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setItemSize({50, 80});
    layout->setMinimumLineSpacing(4);
    // The view is as high as one item, so each column holds a single item and columns repeat every
    // 50 + 4 = 54 points.
    auto cv = std::make_shared<UICollectionView>(CGRectMake(0, 0, 200, 80), layout);
    auto items = std::make_shared<Items>();
    items->count = 10;
    cv->registerCellClass("thumb", [] { return std::make_shared<UICollectionViewCell>(); });
    cv->setDataSource(items);
    window->addSubview(cv);
    window->layoutIfNeeded();
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 2})->frame, CGRectMake(108, 0, 50, 80));
    EXPECT_EQ(cv->contentSize().width, 10 * 50 + 9 * 4);
    cv->scrollToItemAtIndexPath({0, 5}, UICollectionViewScrollPositionCenteredHorizontally, false);
    // Item 5 starts at 270 and has its centre at 295; taking off half the 200-point width puts it
    // in the middle, at offset 195.
    EXPECT_EQ(cv->contentOffset().x, 5 * 54 + 25 - 100);
}

TEST_F(KitTest, ScrollViewDragsDeceleratesAndPages) {
    // Writes the callbacks into one list, so that their order is checked as well as their
    // presence.
    struct Log : UIScrollViewDelegate {
        std::vector<std::string> calls;
        void scrollViewWillBeginDragging(UIScrollView*) override { calls.push_back("willBeginDragging"); }
        void scrollViewDidEndDragging(UIScrollView*, bool d) override {
            calls.push_back(d ? "didEndDragging+decelerate" : "didEndDragging");
        }
        void scrollViewWillBeginDecelerating(UIScrollView*) override { calls.push_back("willBeginDecelerating"); }
        void scrollViewDidEndDecelerating(UIScrollView*) override { calls.push_back("didEndDecelerating"); }
    };
    auto sv = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 300));
    sv->setContentSize({200, 2000});
    // Keeps the status bar's 20 points out of the inset, so the offset starts at 0 and the drag
    // distances below match it.
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    auto log = std::make_shared<Log>();
    sv->setDelegate(log);
    window->addSubview(sv);
    window->sendTouch(UITouchPhaseBegan, {100, 250});
    // Ten moves of 15 points, one per sixtieth of a second, are 150 points at 900 points per
    // second, fast enough for the view to keep gliding.
    for (int i = 1; i <= 10; ++i) {
        advance(1.0 / 60);
        window->sendTouch(UITouchPhaseMoved, {100, 250.0 - 15 * i});
    }
    // Lifts where the last move ended, so the release adds no distance of its own.
    window->sendTouch(UITouchPhaseEnded, {100, 100});
    EXPECT_TRUE(sv->isDecelerating());
    double released = sv->contentOffset().y;
    EXPECT_NEAR(released, 150, 1);
    // Deceleration runs on the manual clock; three seconds are enough for it to finish.
    advance(3);
    EXPECT_FALSE(sv->isDecelerating());
    EXPECT_GT(sv->contentOffset().y, released + 100) << "kept moving after the finger lifted";
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDragging", "didEndDragging+decelerate",
                                                    "willBeginDecelerating", "didEndDecelerating"}));

    // Paging snaps to the next page.
    sv->setContentOffset({0, 0});
    sv->setPagingEnabled(true);
    window->sendTouch(UITouchPhaseBegan, {100, 250});
    advance(0.1);
    window->sendTouch(UITouchPhaseMoved, {100, 180});
    advance(0.1);
    // The finger has gone from 250 to 90, which is 160 points and more than half of the 300-point
    // page.
    window->sendTouch(UITouchPhaseMoved, {100, 90});
    window->sendTouch(UITouchPhaseEnded, {100, 90});
    advance(1);
    EXPECT_EQ(sv->contentOffset().y, 300);

    // Dragging past the top rubber-bands and springs back.
    window->sendTouch(UITouchPhaseBegan, {100, 50});
    advance(0.5);
    window->sendTouch(UITouchPhaseMoved, {100, 100});
    advance(0.5);
    // The finger travels 400 points down from offset 300, which passes the top by 100; the offset
    // goes negative instead of stopping at 0.
    window->sendTouch(UITouchPhaseMoved, {100, 450});
    EXPECT_LT(sv->contentOffset().y, 0);
    // The finger rests before it lifts, which keeps the fast last move apart from the release.
    advance(0.5);
    window->sendTouch(UITouchPhaseEnded, {100, 450});
    advance(1);
    EXPECT_EQ(sv->contentOffset().y, 0);
}

TEST_F(KitTest, TableControllerIsItsTablesDataSource) {
    // Overrides the data source methods on the controller itself. The test sets no data source, so
    // the three visible cells show that the controller's table asks its controller.
    class Styles : public UITableViewController {
    public:
        long numberOfRowsInSection(UITableView*, long) override { return 3; }
        UITableViewCellRef cellForRowAtIndexPath(UITableView* t, const NSIndexPath& p) override {
            // Without an index path this form returns null when there is no cell to reuse, so the
            // source builds one with the same identifier, ready for reuse later.
            auto c = t->dequeueReusableCellWithIdentifier("style");
            if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "style");
            c->textLabel()->setText("Style " + std::to_string(p.item));
            return c;
        }
    };
    auto styles = std::make_shared<Styles>();
    window->setRootViewController(styles);
    window->layoutIfNeeded();
    EXPECT_EQ(styles->tableView()->visibleCells().size(), 3u);
    styles->tableView()->selectRowAtIndexPath(NSIndexPath{0, 1}, false, UITableViewScrollPositionNone);
    // Plays a disappearance and then an appearance, each begin closed by its end. The selection
    // made above is cleared along the way, as when a user comes back to a list.
    styles->beginAppearanceTransition(false, false);
    styles->endAppearanceTransition();
    styles->beginAppearanceTransition(true, false);
    styles->endAppearanceTransition();
    EXPECT_TRUE(styles->tableView()->indexPathsForSelectedRows().empty());
}

namespace {

/// What the delegate of a table or a collection view hears while items are
/// touched; item `refused` may not be highlighted.
struct SelectionLog {
    std::vector<std::string> calls;
    // No item has the index −1, so nothing is refused until a test sets this.
    long refused = -1;
    // The caller's text ends in a space, so "select " and item 1 become "select 1".
    void add(const char* what, const NSIndexPath& p) { calls.push_back(what + std::to_string(p.item)); }
};

// Reports highlight and selection callbacks to a log it does not own, which must therefore outlive
// it. Only the item the log names as refused is denied highlighting.
class LoggedRows : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit LoggedRows(SelectionLog& log) : log(log) {}
    long numberOfRowsInSection(UITableView*, long) override { return 20; }
    UITableViewCellRef cellForRowAtIndexPath(UITableView* t, const NSIndexPath& p) override {
        return t->dequeueReusableCellWithIdentifier("cell", p);
    }
    bool shouldHighlightRowAtIndexPath(UITableView*, const NSIndexPath& p) override { return p.item != log.refused; }
    void didHighlightRowAtIndexPath(UITableView*, const NSIndexPath& p) override { log.add("highlight ", p); }
    void didUnhighlightRowAtIndexPath(UITableView*, const NSIndexPath& p) override { log.add("unhighlight ", p); }
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) override { log.add("select ", p); }
    void didDeselectRowAtIndexPath(UITableView*, const NSIndexPath& p) override { log.add("deselect ", p); }
    SelectionLog& log;
};

// The collection counterpart of LoggedRows. It writes the same words to the log and has the same
// 20 items, so one list of expected calls serves both kinds of view.
class LoggedItems : public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    explicit LoggedItems(SelectionLog& log) : log(log) {}
    long numberOfItemsInSection(UICollectionView*, long) override { return 20; }
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        return cv->dequeueReusableCellWithReuseIdentifier("cell", p);
    }
    bool shouldHighlightItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override {
        return p.item != log.refused;
    }
    void didHighlightItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override { log.add("highlight ", p); }
    void didUnhighlightItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override { log.add("unhighlight ", p); }
    void didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override { log.add("select ", p); }
    void didDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override { log.add("deselect ", p); }
    SelectionLog& log;
};

}  // namespace

// Tables and collection views select alike: down highlights, up selects, a
// drag that scrolls takes the highlight away, a second tap on a selected item
// is heard again (single selection) or deselects it (multiple selection).
TEST_F(KitTest, TablesAndCollectionsSelectByTouchAlike) {
    for (bool table : {true, false}) {
        SCOPED_TRACE(table ? "table" : "collection");
        // Declared before the list and the source, so it is destroyed after them and their
        // reference to it stays valid.
        SelectionLog log;
        std::shared_ptr<UIScrollView> list;
        // Owns the source under an untyped pointer, because the two branches make different
        // classes; it keeps the source alive past the end of its branch.
        std::shared_ptr<void> source;
        // These three functions hide which kind of view is under test, so the touch steps below
        // are written once.
        std::function<CGPoint(long)> centre;
        std::function<std::vector<NSIndexPath>()> selected;
        std::function<void(bool)> setMultiple;
        if (table) {
            auto t = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300));
            auto rows = std::make_shared<LoggedRows>(log);
            t->registerCellClass("cell", [] { return std::make_shared<UITableViewCell>(); });
            t->setDataSource(rows);
            t->setTableDelegate(rows);
            centre = [t](long i) {
                // The rectangle is in content coordinates. Converting it to the window takes the
                // current scroll offset into account, so the centre has to be asked for again
                // after scrolling.
                CGRect r = t->rectForRowAtIndexPath({0, i});
                return t->convertPointToView({CGRectGetMidX(r), CGRectGetMidY(r)}, nullptr);
            };
            selected = [t] { return t->indexPathsForSelectedRows(); };
            setMultiple = [t](bool m) { t->setAllowsMultipleSelection(m); };
            list = t, source = rows;
        } else {
            auto layout = std::make_shared<UICollectionViewFlowLayout>();
            layout->setItemSize({60, 60});
            auto cv = std::make_shared<UICollectionView>(CGRectMake(0, 0, 200, 300), layout);
            auto items = std::make_shared<LoggedItems>(log);
            cv->registerCellClass("cell", [] { return std::make_shared<UICollectionViewCell>(); });
            cv->setDataSource(items);
            cv->setCollectionDelegate(items);
            centre = [cv](long i) {
                CGRect r = cv->layoutAttributesForItemAtIndexPath({0, i})->frame;
                return cv->convertPointToView({CGRectGetMidX(r), CGRectGetMidY(r)}, nullptr);
            };
            selected = [cv] { return cv->indexPathsForSelectedItems(); };
            setMultiple = [cv](bool m) { cv->setAllowsMultipleSelection(m); };
            list = cv, source = items;
        }
        window->addSubview(list);
        window->layoutIfNeeded();
        // Hands over the calls since the last check and empties the log. The clear is needed
        // because a moved-from vector has no guaranteed content.
        auto heard = [&] {
            auto calls = std::move(log.calls);
            log.calls.clear();
            return calls;
        };

        window->tap(centre(1));
        EXPECT_EQ(heard(), (std::vector<std::string>{"highlight 1", "unhighlight 1", "select 1"}));
        window->tap(centre(1));
        EXPECT_EQ(heard(), (std::vector<std::string>{"highlight 1", "unhighlight 1", "select 1"}))
            << "a second tap on the selected item is a new request";
        window->tap(centre(2));
        // In single selection the old item is let go before the new one is reported, and only
        // after the highlight has ended.
        EXPECT_EQ(heard(), (std::vector<std::string>{"highlight 2", "unhighlight 2", "deselect 1", "select 2"}));
        EXPECT_EQ(selected(), (std::vector<NSIndexPath>{{0, 2}}));

        log.refused = 3;
        // The refusal leaves the earlier selection alone: item 2 is still selected when it is
        // checked after the long press.
        window->tap(centre(3));
        EXPECT_TRUE(heard().empty()) << "an item the delegate will not highlight is not selected either";

        // A drag from an item scrolls the list: the highlight goes, nothing is selected.
        const CGPoint from = centre(0);
        window->sendTouch(UITouchPhaseBegan, from);
        // Six moves of 12 points end at 72, the point where the finger then lifts.
        for (int i = 1; i <= 6; ++i) {
            advance(1.0 / 60);
            window->sendTouch(UITouchPhaseMoved, {from.x, from.y + 12 * i});
        }
        window->sendTouch(UITouchPhaseEnded, {from.x, from.y + 72});
        // Gives the list time to spring back from being pulled down past its top.
        advance(1);
        EXPECT_EQ(heard(), (std::vector<std::string>{"highlight 0", "unhighlight 0"}));

        // A long press is not a tap: held half a second, its release selects nothing.
        list->setContentOffset({0, 0});
        window->sendTouch(UITouchPhaseBegan, centre(1));
        advance(0.6);
        window->sendTouch(UITouchPhaseEnded, centre(1));
        EXPECT_EQ(heard(), (std::vector<std::string>{"highlight 1", "unhighlight 1"}));
        EXPECT_EQ(selected(), (std::vector<NSIndexPath>{{0, 2}}));

        setMultiple(true);
        list->setContentOffset({0, 0});
        // Item 2 is still selected when multiple selection is switched on. Tapping 4 adds to it
        // without a deselect call, and tapping 2 then removes it, which leaves 4 alone.
        window->tap(centre(4));
        window->tap(centre(2));
        EXPECT_EQ(heard(), (std::vector<std::string>{"highlight 4", "unhighlight 4", "select 4", "highlight 2",
                                                     "unhighlight 2", "deselect 2"}));
        EXPECT_EQ(selected(), (std::vector<NSIndexPath>{{0, 4}}));
        // Leaves the window free for the other kind of list in the next pass.
        list->removeFromSuperview();
    }
}
