// The button collection view and its record tree: flattening, lookups,
// exclusive selection, centring, expanding and collapsing items, taps on
// each kind of cell, and the two-line height.

#include "ControlsTestSupport.h"

#include "MQButtonCollectionView.h"
#include "MQButtonCollectionViewCellItem.h"
#include "MQButtonCollectionViewCellItemRecord.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UILabel.h>

#include <string>
#include <vector>

namespace {

// A recorder that keeps reported identifiers in the order of the taps, so that a test can compare
// a whole sequence at once. A twoLines of 0 counts as no answer from the delegate, and sizeToFit
// then leaves the height alone.
struct Taps : MQButtonCollectionViewDelegate {
    std::vector<std::string> identifiers;
    double twoLines = 0;
    void buttonTappedWithIdentifier(const std::string& identifier, MQButtonCollectionViewCellItemRecord*,
                                    MQButtonCollectionView*) override {
        identifiers.push_back(identifier);
    }
    double heightForTwoRowsOfButtonTextForButtonCollectionView(MQButtonCollectionView*) override { return twoLines; }
};

class ButtonCollectionTest : public ControlsTest {
protected:
    // The view comes back empty and not yet laid out. Tests add their records first and then call
    // reloadData and layoutIfNeeded, because cells exist only after that.
    std::shared_ptr<MQButtonCollectionView> strip(double width) {
        auto v = MQButtonCollectionView::make(CGRectMake(0, 400, width, 80));
        v->setButtonsDelegate(taps);
        root->addSubview(v);
        return v;
    }
    // The lookup goes through the record, which holds its cell weakly, so the result is null both
    // for an unknown identifier and for a record whose cell is gone. A multistate button must be
    // asked for by one of its state identifiers.
    std::shared_ptr<MQButtonCollectionViewCellItem> cellFor(MQButtonCollectionView& v, const std::string& id) {
        auto* r = v.itemRecordWithIdentifier(id);
        return r ? r->cell.lock() : nullptr;
    }
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

}  // namespace

TEST_F(ButtonCollectionTest, RecordTreeFlattensFindsAndLists) {
    auto v = strip(375);
    // The last argument is the parent record, and nullptr puts the button at the top level. The
    // two titles belong to this one button.
    auto e = v->addExpandingButtonWithIdentifier("tools", {"Tools", "Close"}, {}, "", nullptr);
    v->addSimpleButtonWithIdentifier("crop", "Crop", nullptr, "", e.get());
    auto nested = v->addExpandingButtonWithIdentifier("more", {"More"}, {}, "", e.get());
    v->addSimpleButtonWithIdentifier("rotate", "Rotate", nullptr, "", nested.get());
    auto m = v->addMultistateButtonWithIdentifier("flash", {"flash.off", "flash.on"}, {"Off", "On"}, {}, "", nullptr);
    // Depth counts from 0 at the top level: "tools" is 0, "more" is 1 and "rotate" is 2.
    EXPECT_EQ(nested->depth, 1u);
    EXPECT_EQ(e->flatten(true).size(), 1u) << "collapsed";
    // Passing false ignores the expanded flags and walks the whole tree: tools, crop, more and
    // rotate make 4. Passing true stops at the collapsed root.
    EXPECT_EQ(e->flatten(false).size(), 4u);
    EXPECT_EQ(v->itemRecordWithIdentifier("flash.on"), m.get());
    EXPECT_EQ(v->itemRecordWithIdentifier("flash"), nullptr) << "multistate: found by its states only";
    EXPECT_EQ(v->itemRecordWithIdentifier("rotate")->depth, 2u);
    auto labels = e->labelsAndWidths();
    // Titles are listed rather than buttons, so "tools" gives two entries: Tools, Close, Crop,
    // More and Rotate make 5.
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[1].labelText, "Close");
    EXPECT_EQ(labels[2].labelText, "Crop");
}

TEST_F(ButtonCollectionTest, ExclusiveSelectionWithinGroups) {
    auto v = strip(375);
    auto a = v->addSimpleButtonWithIdentifier("a", "A", nullptr, "mode", nullptr);
    auto b = v->addSimpleButtonWithIdentifier("b", "B", nullptr, "mode", nullptr);
    auto c = v->addSimpleButtonWithIdentifier("c", "C", nullptr, "other", nullptr);
    auto loose = v->addSimpleButtonWithIdentifier("d", "D", nullptr, "", nullptr);
    auto parent = v->addExpandingButtonWithIdentifier("p", {"P"}, {}, "", nullptr);
    auto child = v->addSimpleButtonWithIdentifier("pc", "PC", nullptr, "kids", parent.get());
    v->setSelected(true, *c);
    // Writing the field directly goes round the view's group handling, so nothing else is
    // deselected here. The calls to setSelected are the ones that clear the rest of a group.
    loose->isSelected = true;
    v->setSelected(true, *a);
    v->setSelected(true, *b);
    EXPECT_FALSE(a->isSelected);
    EXPECT_TRUE(b->isSelected);
    EXPECT_TRUE(c->isSelected) << "another group keeps its state";
    EXPECT_TRUE(loose->isSelected) << "no group: never deselected";
    // The child is marked behind the view's back, so its parent is still unselected. The next
    // setSelected, though made on an unrelated button, brings the parent up to date. The child
    // keeps its mark because "kids" is not the group "mode".
    child->isSelected = true;
    v->setSelected(true, *a);
    EXPECT_TRUE(parent->isSelected) << "a collapsed parent stands for its selected child";
    v->setSelectedOfRecordWithIdentifier("b");
    EXPECT_TRUE(b->isSelected);
    EXPECT_FALSE(a->isSelected);
}

TEST_F(ButtonCollectionTest, CentresNarrowContent) {
    // Three buttons of 100 points make 300. In 500 points the spare 200 is split into a left inset
    // of 100; in 200 points the difference is negative and the inset stays at 0.
    for (auto [width, inset] : {std::pair{500.0, 100.0}, std::pair{200.0, 0.0}}) {
        auto v = strip(width);
        for (int i = 0; i < 3; ++i) v->addSimpleButtonWithIdentifier(numbered("b", i), "B", nullptr, "", nullptr);
        v->reloadData();
        v->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(v->contentWidth(), 300);
        EXPECT_DOUBLE_EQ(v->contentInset().left, inset) << width;
    }
}

TEST_F(ButtonCollectionTest, ExpandingInsertsAndCollapsingRemovesItems) {
    auto v = strip(375);
    v->addSimpleButtonWithIdentifier("first", "First", nullptr, "", nullptr);
    auto e = v->addExpandingButtonWithIdentifier("tools", {"Tools"}, {}, "", nullptr);
    for (int i = 0; i < 2; ++i) v->addSimpleButtonWithIdentifier(numbered("t", i), "T", nullptr, "", e.get());
    auto inner = v->addExpandingButtonWithIdentifier("inner", {"Inner"}, {}, "", e.get());
    v->addSimpleButtonWithIdentifier("deep", "Deep", nullptr, "", inner.get());
    // The inner button is marked open while its parent is still closed, so opening "tools" must
    // reveal "deep" in the same step.
    inner->expanded = true;
    v->addSimpleButtonWithIdentifier("last", "Last", nullptr, "", nullptr);
    v->reloadData();
    v->layoutIfNeeded();
    // The qualified call asks the base collection view for its own count, past any override, so
    // the test sees whether items were really inserted or removed.
    EXPECT_EQ(v->UICollectionView::numberOfItemsInSection(0), 3);
    auto cell = cellFor(*v, "tools");
    ASSERT_NE(cell, nullptr);
    cell->tapButton(nullptr);
    // Running the loop lets the insertion finish before the counts and cells are read.
    run(0.5);
    EXPECT_TRUE(e->expanded);
    EXPECT_EQ(v->UICollectionView::numberOfItemsInSection(0), 7) << "three children and the grandchild";
    // The order is now first, tools, t0, t1, inner, deep, last, which puts "deep" at 5 and "last"
    // at 6.
    EXPECT_EQ(v->buttonWithIndex(5)->identifier, "deep");
    EXPECT_EQ(v->buttonWithIndex(6)->identifier, "last");
    // The cell is looked up again after each change, since the earlier pointer need not be the one
    // now on show.
    cellFor(*v, "tools")->tapButton(nullptr);
    run(0.5);
    EXPECT_FALSE(e->expanded);
    EXPECT_EQ(v->UICollectionView::numberOfItemsInSection(0), 3);
    EXPECT_EQ(taps->identifiers, (std::vector<std::string>{"tools", "tools"}));

    // With this flag off, a tap on an open button closes it only if the button is selected. The
    // tap does not select it, so the test sets isSelected by hand further down.
    e->collapseWhenParentIsExpanded = false;
    cellFor(*v, "tools")->tapButton(nullptr);
    run(0.5);
    ASSERT_TRUE(e->expanded);
    cellFor(*v, "tools")->tapButton(nullptr);
    run(0.5);
    EXPECT_TRUE(e->expanded) << "expanded and not selected: stays open";
    e->isSelected = true;
    cellFor(*v, "tools")->tapButton(nullptr);
    run(0.5);
    EXPECT_FALSE(e->expanded) << "collapses on a tap while selected";
}

TEST_F(ButtonCollectionTest, TapsOnSimpleAndMultistateCells) {
    auto v = strip(375);
    auto toggle = v->addSimpleButtonWithIdentifier("grid", "Grid", nullptr, "", nullptr);
    toggle->togglesSelection = true;
    // The identifiers, titles and images are parallel lists with one entry for each state.
    v->addMultistateButtonWithIdentifier("timer", {"t0", "t1", "t2"}, {"Off", "3 s", "10 s"},
                                         {nullptr, nullptr, nullptr}, "", nullptr);
    v->reloadData();
    v->layoutIfNeeded();
    auto grid = cellFor(*v, "grid");
    ASSERT_NE(grid, nullptr);
    // A real tap through the window.
    window->tap(grid->convertPointToView(CGPointMake(50, 30), nullptr));
    run(0.1);
    EXPECT_TRUE(toggle->isSelected);
    EXPECT_FALSE(grid->highlight()->isHidden()) << "the bar shows";
    window->tap(grid->convertPointToView(CGPointMake(50, 30), nullptr));
    run(0.1);
    EXPECT_FALSE(toggle->isSelected);
    // A tap moves to the next state first and then reports that state's identifier, so starting
    // from t0 the reports are t1, t2 and, after wrapping, t0. Looking up "t0" works in whatever
    // state the button is.
    for (int i = 0; i < 3; ++i) cellFor(*v, "t0")->tapButton(nullptr);
    EXPECT_EQ(taps->identifiers, (std::vector<std::string>{"grid", "grid", "t1", "t2", "t0"}));
    EXPECT_EQ(cellFor(*v, "t0")->label()->text(), "Off");
}

TEST_F(ButtonCollectionTest, LabelBarAndTwoLineHeight) {
    auto v = strip(375);
    v->addSimpleButtonWithIdentifier("blank", "", nullptr, "", nullptr);
    auto wide = v->addSimpleButtonWithIdentifier("long", "Black and white with grain", nullptr, "", nullptr);
    // The width is set before reloadData so that the cells are laid out with it.
    wide->width = 60;
    v->reloadData();
    v->layoutIfNeeded();
    auto blank = cellFor(*v, "blank");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->label()->text(), " ") << "an empty text shows one blank";
    // The bar takes its width from the label, so a single blank gives a bar that is narrow but not
    // zero.
    EXPECT_GT(blank->highlight()->frame().size.width, 0);
    EXPECT_LT(blank->highlight()->frame().size.width, 6);
    EXPECT_DOUBLE_EQ(blank->highlight()->frame().origin.y, 80 - 10);
    // sizeToFit asks the delegate for the two-line height and writes a non-zero answer into the
    // height constraint; 0 keeps the 80 of the frame.
    v->sizeToFit();
    EXPECT_DOUBLE_EQ(v->heightConstraint()->constant(), 80) << "no answer: unchanged";
    taps->twoLines = 96;
    v->sizeToFit();
    EXPECT_DOUBLE_EQ(v->heightConstraint()->constant(), 96);
}
