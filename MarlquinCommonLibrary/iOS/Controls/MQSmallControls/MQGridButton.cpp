/*
 * Lays out image buttons four to a row and keeps one of them selected. Setting the items discards
 * the old panel and builds a new one, with disabled blank cells after the last item. A tap runs in
 * two steps: touch down clears the other cells, touch up records the index, selects the cell and
 * tells the delegate. Setting the index from code goes through the same second step.
 */
#include "MQGridButton.h"

#include "MQControlArt.h"
#include "MQHUDToolbar.h"
#include "MarlquinImageUtilities.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <cmath>

MQGridButton::MQGridButton(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::clearColor()); }

void MQGridButton::setButtonPairItems(const std::vector<MQPairRef>& items) {
    buttons_.clear();
    cells_.clear();
    const long n = long(items.size());
    // Five items give 5 / 4 + 1 = 2 rows. The extra row is added for full rows too, so four items
    // also give 2 and an empty list gives 1.
    const long rows = n / 4 + 1;
    if (roundedBackView_) roundedBackView_->removeFromSuperview();
    roundedBackView_ =
        UIView::make(CGRectMake(std::trunc((frame().size.width - 272) * 0.5), 0, 272, double(rows) * 68));
    roundedBackView_->layer()->setCornerRadius(10);
    roundedBackView_->setClipsToBounds(true);
    addSubview(roundedBackView_);

    auto unselected = MQControlArt::imageNamed("grid_background_unselected_dark_72.png");
    auto selected = MQControlArt::imageNamed("grid_background_selected_dark_72.png");
    auto blank = MQControlArt::imageNamed("grid_background_blank_72.png");
    auto tint = MarlquinImageUtilities::noScaleResizeImage(
        MQControlArt::imageNamed("grid_background_selected_aqua_72.png"), CGSizeMake(50, 50), nullptr);
    // Index 5 falls in column 1 of row 1, at (68, 68); four columns make up the 272-point panel.
    auto cellFrame = [](long i) { return CGRectMake(double(i % 4) * 68, double(i / 4) * 68, 68, 68); };
    for (long i = 0; i < n; ++i) {
        auto cell = std::make_shared<UIButton>(cellFrame(i), UIButtonTypeCustom);
        cell->setTag(i);
        auto image = items[size_t(i)] ? MQHUDToolbarPairIcon(*items[size_t(i)]) : nullptr;
        cell->setBackgroundImage(unselected, UIControlStateNormal);
        cell->setImage(image, UIControlStateNormal);
        // The aqua tint is cut to the shape of the item's image and stands in for it while the
        // cell is selected or pressed.
        auto shaped = MarlquinImageUtilities::maskImage(tint, image);
        for (UIControlState s : {UIControlStateSelected, UIControlStateHighlighted}) {
            cell->setBackgroundImage(selected, s);
            cell->setImage(shaped, s);
        }
        cell->setAdjustsImageWhenHighlighted(false);
        // The actions capture a raw pointer because the cell stores them; a shared one would make
        // the cell own itself.
        UIButton* raw = cell.get();
        cell->addTarget(
            this, [this, raw](UIControl*) { buttonTouchDown(raw); }, UIControlEventTouchDown);
        cell->addTarget(
            this, [this, raw](UIControl*) { buttonTouchUp(raw); }, UIControlEventTouchUpInside);
        roundedBackView_->addSubview(cell);
        buttons_.push_back(cell);
        cells_.push_back(cell);
    }
    // With five items this fills indices 5 to 7. Blank cells go into cells_ but not buttons_, so
    // selection passes them by.
    for (long i = n; i <= rows * 4 - 1; ++i) {
        auto cell = std::make_shared<UIButton>(cellFrame(i), UIButtonTypeCustom);
        cell->setBackgroundImage(blank, UIControlStateDisabled);
        cell->setEnabled(false);
        roundedBackView_->addSubview(cell);
        cells_.push_back(cell);
    }
}

void MQGridButton::buttonTouchDown(UIButton* cell) {
#ifndef NDEBUG
    NSLog("%s(%d): Tap", __FILE__, __LINE__);
#endif
    for (auto& b : buttons_)
        if (b.get() != cell) b->setSelected(false);
    if (cell) cell->setHighlighted(true);
}

// The tag is the item index set when the cell was built. Releasing on a cell that is already
// selected records the index but sends no report.
void MQGridButton::buttonTouchUp(UIButton* cell) {
    if (!cell) return;
    selectedSegmentIndex_ = cell->tag();
    if (cell->isSelected()) return;
    cell->setHighlighted(false);
    cell->setSelected(true);
    if (auto d = gridButtonDelegate()) d->valueChangedForGridButton(this);
}

// The delegate hears of this change as it would of a tap, unless the cell was already selected. An
// index outside the items is stored without touching a cell.
void MQGridButton::setSelectedSegmentIndex(long index) {
    selectedSegmentIndex_ = index;
    if (index < 0 || size_t(index) >= buttons_.size()) return;
    // One cell selected at a time, as after a tap.
    for (auto& b : buttons_)
        if (b->tag() != index) b->setSelected(false);
    buttonTouchUp(buttons_[size_t(index)].get());
}
