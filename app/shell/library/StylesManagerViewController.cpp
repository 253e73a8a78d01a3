/*
 * Lists the data source's styles in a table where a tap switches one and a long press drags one.
 * No copy of the list is kept: row counts and cells ask the data source afresh, so each change is
 * sent there before the table is told to update. A drag passes from longPressed through lifting,
 * moving and dropping, which share the floating snapshot, the index of the lifted row and a flag
 * that is set from the drop until its animation ends. Animation completions reach the screen
 * through a weak pointer, so they do not keep it alive.
 */
#include "StylesManagerViewController.h"

#include "StylesManagerTableViewCell.h"

#include <Foundation/NSString.h>
#include <MQLineoStylePackModel.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>

namespace {

constexpr CGFloat kTitleKern = 1.4;
constexpr CGFloat kHeaderHeight = 56, kRowHeight = 76;

// Works on a copy of the base attributes and replaces only the kerning, so a font or colour given
// by the caller survives.
std::shared_ptr<NSAttributedString> kerned(const std::string& text, const NSTextAttributes& base = {}) {
    NSTextAttributes attributes = base;
    attributes.kern = kTitleKern;
    return std::make_shared<NSAttributedString>(NSStringUppercase(text), attributes);
}

}  // namespace

std::shared_ptr<StylesManagerViewController> StylesManagerViewController::make() {
    return std::make_shared<StylesManagerViewController>();
}

std::weak_ptr<StylesManagerViewController> StylesManagerViewController::weakSelf() {
    return std::static_pointer_cast<StylesManagerViewController>(sharedController());
}

void StylesManagerViewController::loadView() {
    // The scene: a title bar with the done button over the table of styles.
    UIViewController::loadView();
    auto root = view();
    root->setBackgroundColor(UIColor::systemBackgroundColor());

    // Text and font are set plainly here; viewDidLoad reads both back to build the kerned,
    // upper-case version, and does the same for the done button.
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setText("Manage styles");
    titleLabel_->setFont(UIFont::fontWithName("JosefinSans-Bold", 17));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    root->addSubview(titleLabel_);

    doneButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    doneButton_->setTitle("Done", UIControlStateNormal);
    doneButton_->titleLabel()->setFont(UIFont::fontWithName("JosefinSans-Bold", 15));
    // Kerned text measures a fraction of a point short of what it draws: room so the word is never cut.
    doneButton_->setTitleEdgeInsets(UIEdgeInsets{0, -3, 0, -3});
    doneButton_->addTarget(
        this, [this](UIControl* sender) { doneAndCloseStylesManager(static_cast<UIButton*>(sender)); },
        UIControlEventTouchUpInside);
    root->addSubview(doneButton_);

    stylesTableView_ = std::make_shared<UITableView>(CGRectZero, UITableViewStylePlain);
    stylesTableView_->setRowHeight(kRowHeight);
    // Must come before the first dequeue. Going through make() gives the new cells their outlets.
    stylesTableView_->registerCellClass(kManagedStyleCell, [] { return StylesManagerTableViewCell::make(); });
    auto self = std::static_pointer_cast<StylesManagerViewController>(sharedController());
    stylesTableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    stylesTableView_->setTableDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    root->addSubview(stylesTableView_);

    longPress_ = std::make_shared<UILongPressGestureRecognizer>(
        [this](UIGestureRecognizer* recognizer) { longPressed(recognizer); });
    stylesTableView_->addGestureRecognizer(longPress_);
}

void StylesManagerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Lets a swipe that closes the sheet reach presentationControllerDidDismiss.
    presentationController()->setDelegate(
        std::static_pointer_cast<UIAdaptivePresentationControllerDelegate>(weakSelf().lock()));
    // No separator lines under the last row.
    stylesTableView_->setTableFooterView(std::make_shared<UIView>());

    NSTextAttributes titleAttributes;
    titleAttributes.font = titleLabel_->font();
    titleLabel_->setAttributedText(kerned(titleLabel_->text(), titleAttributes));
    NSTextAttributes doneAttributes;
    doneAttributes.font = doneButton_->titleLabel()->font();
    doneAttributes.foregroundColor = UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
    doneButton_->setAttributedTitle(kerned(doneButton_->titleLabel()->text(), doneAttributes), UIControlStateNormal);
}

void StylesManagerViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    CGRect b = view()->bounds();
    UIEdgeInsets safe = view()->safeAreaInsets();
    CGFloat top = safe.top, w = b.size.width;
    // Equal margins of 104 keep the title centred and clear of the button: at width 375 the title
    // spans 104 to 271 and the button 271 to 367. Below 208 the title's width is held at zero.
    titleLabel_->setFrame(CGRectMake(104, top, std::max<CGFloat>(0, w - 208), kHeaderHeight));
    doneButton_->setFrame(CGRectMake(w - 104, top, 96, kHeaderHeight));
    stylesTableView_->setFrame(
        CGRectMake(0, top + kHeaderHeight, w, std::max<CGFloat>(0, CGRectGetMaxY(b) - top - kHeaderHeight)));
}

bool StylesManagerViewController::prefersStatusBarHidden() const {
    // Asking for the view only if loaded avoids loading it from here. A top inset of 20 hides the
    // bar, one of 44 keeps it.
    auto v = viewIfLoaded();
    return v && v->safeAreaInsets().top <= 20;
}

void StylesManagerViewController::doneAndCloseStylesManager(UIButton*) {
    // UIKit does not call presentationControllerDidDismiss for a dismissal made in code, so the
    // delegate is told here, before the closing starts.
    if (auto d = delegate()) d->didDismissStylesManagerVC();
    dismissViewControllerAnimated(true);
}

void StylesManagerViewController::presentationControllerDidDismiss(UIPresentationController*) {
    if (auto d = delegate()) d->didDismissStylesManagerVC();
}

// ---- Rows ----

long StylesManagerViewController::numberOfRowsInSection(UITableView*, long) {
    auto source = datasource();
    return source ? long(source->stylesForStyleManager(this).size()) : 0;
}

UITableViewCellRef StylesManagerViewController::cellForRowAtIndexPath(UITableView* tableView,
                                                                      const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<StylesManagerTableViewCell>(
        tableView->dequeueReusableCellWithIdentifier(kManagedStyleCell, indexPath));
    auto source = datasource();
    if (!cell || !source) return cell;
    auto styles = source->stylesForStyleManager(this);
    // The list is fetched again for each cell and may be shorter than when the rows were counted;
    // a row past its end gets the cell unconfigured.
    if (indexPath.row() < 0 || size_t(indexPath.row()) >= styles.size()) return cell;
    const auto& style = styles[size_t(indexPath.row())];
    auto pack = style->pack();
    // A style without a pack passes an empty title, which makes the cell centre the name.
    cell->configureWithStyleName(style->styleDisplayName(), pack ? pack->packName() : "", style->icon(),
                                 !style->userDisabled());
    // A reused cell may come from a row that was lifted; only the lifted row stays hidden.
    bool lifted = cellSnapshot_ && movedStyleStartIndex_ && *movedStyleStartIndex_ == indexPath && !cellNeedToShow_;
    cell->setHidden(lifted);
    // Lifting fades a cell to alpha 0, so a reused one would stay invisible without this.
    if (!lifted) cell->setAlpha(1);
    return cell;
}

void StylesManagerViewController::didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    // The source changes first, because the reload below reads the style's state back through
    // cellForRowAtIndexPath.
    if (auto source = datasource()) source->disabledStyleAtIndex(uint64_t(indexPath.row()), this);
    tableView->reloadRowsAtIndexPaths({indexPath}, UITableViewRowAnimationAutomatic);
}

// ---- Moving a row ----

void StylesManagerViewController::longPressed(UIGestureRecognizer* recognizer) {
    // Table coordinates include the scroll offset and are the space in which cell centres and the
    // snapshot, a subview of the table, are placed.
    CGPoint p = recognizer->locationInView(stylesTableView_.get());
    switch (recognizer->state()) {
    case UIGestureRecognizerStateBegan: selectCellToMoveAtInitialPoint(p); break;
    case UIGestureRecognizerStateChanged:
        if (cellSnapshot_) moveCellSnapshotAtPoint(p);
        break;
    // A cancelled gesture ends like a finished one: the row stays where the last move put it.
    default: endCellMovingToFinishPoint(p); break;
    }
}

void StylesManagerViewController::selectCellToMoveAtInitialPoint(CGPoint point) {
    auto path = stylesTableView_->indexPathForRowAtPoint(point);
    // A press outside the rows, or on a row with no visible cell, leaves the drag state untouched.
    if (!path) return;
    auto cell = stylesTableView_->cellForRowAtIndexPath(*path);
    if (!cell) return;
    movedStyleStartIndex_ = path;
    // Taken before the animation below fades the cell, so that the picture shows it at full
    // strength.
    cellSnapshot_ = cellSnapshotFromCell(cell);
    CGPoint center = cell->center();
    cellSnapshot_->setCenter(center);
    cellSnapshot_->setAlpha(0);
    stylesTableView_->addSubview(cellSnapshot_);

    auto snapshot = cellSnapshot_;
    auto self = weakSelf();
    UIView::animateWithDuration(
        kMoveAnimationDuration,
        [snapshot, cell, center, point] {
            snapshot->setCenter(CGPointMake(center.x, point.y));
            snapshot->setTransform(CGAffineTransformMakeScale(1.05, 1.05));
            snapshot->setAlpha(0.98);
            cell->setAlpha(0);
        },
        [self, cell](bool) {
            auto screen = self.lock();
            if (!screen) return;
            // The row may be dropped before the lift has finished. Let go after 0.1 s, the lift
            // still completes at 0.25 s while the drop runs to about 0.35 s; the flag is then set,
            // and the cell is brought back instead of hidden.
            if (!screen->cellNeedToShow_) {
                cell->setHidden(true);
            } else {
                UIView::animateWithDuration(kMoveAnimationDuration, [cell] { cell->setAlpha(1); });
            }
        });
}

void StylesManagerViewController::moveCellSnapshotAtPoint(CGPoint point) {
    if (!cellSnapshot_) return;
    // Only y follows the finger, so the snapshot slides straight up and down.
    cellSnapshot_->setCenter(CGPointMake(cellSnapshot_->center().x, point.y));
    auto path = stylesTableView_->indexPathForRowAtPoint(point);
    if (!path || !movedStyleStartIndex_ || *path == *movedStyleStartIndex_) return;
    // The source reorders before the table does, so both agree whenever the table asks for a cell.
    if (auto source = datasource())
        source->movedStyleFromIndex(uint64_t(movedStyleStartIndex_->row()), uint64_t(path->row()), this);
    stylesTableView_->moveRowAtIndexPath(*movedStyleStartIndex_, *path);
    // The index follows the row, so each step is given in the current order: a drag from row 2
    // over 3 to 4 sends 2 to 3, then 3 to 4.
    movedStyleStartIndex_ = path;
}

void StylesManagerViewController::endCellMovingToFinishPoint(CGPoint) {
    // Covers a press that never lifted a row.
    if (!movedStyleStartIndex_ || !cellSnapshot_) return;
    auto cell = stylesTableView_->cellForRowAtIndexPath(*movedStyleStartIndex_);
    cellNeedToShow_ = true;
    auto snapshot = cellSnapshot_;
    // The finish point is not needed, since the moves have already placed the row. If its cell has
    // scrolled out of sight, the snapshot fades where it is.
    CGPoint target = cell ? cell->center() : snapshot->center();
    if (cell) {
        // Visible again but fully transparent, so that it can fade in while the snapshot fades out
        // over it.
        cell->setHidden(false);
        cell->setAlpha(0);
    }
    auto self = weakSelf();
    UIView::animateWithDuration(
        kMoveAnimationDuration,
        [snapshot, cell, target] {
            snapshot->setCenter(target);
            snapshot->setTransform(CGAffineTransformIdentity);
            snapshot->setAlpha(0);
            if (cell) cell->setAlpha(1);
        },
        [self, snapshot](bool) {
            // The snapshot is held by the block itself and is removed even if the screen has gone.
            // The drag state is cleared only now, because a lift still finishing reads the flag.
            snapshot->removeFromSuperview();
            auto screen = self.lock();
            if (!screen) return;
            screen->movedStyleStartIndex_.reset();
            if (screen->cellSnapshot_ == snapshot) screen->cellSnapshot_.reset();
            screen->cellNeedToShow_ = false;
        });
}

std::shared_ptr<UIView> StylesManagerViewController::cellSnapshotFromCell(
    const std::shared_ptr<UITableViewCell>& cell) {
    const CGFloat scale = UIScreen::mainScreen()->scale();
    // Drawn at the screen's scale to stay sharp: a cell of 375 by 76 at scale 3 becomes 1125 by
    // 228 pixels. The image has to be fetched before the context is ended.
    UIGraphicsBeginImageContextWithOptions(cell->bounds().size, false, scale);
    if (auto context = UIGraphicsGetCurrentContext()) cell->layer()->renderInContext(context);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    auto snapshot = std::make_shared<UIImageView>(image);
    snapshot->setFrame(cell->bounds());
    auto layer = snapshot->layer();
    // The shadow falls outside the layer's bounds and would be cut off by masking.
    layer->setMasksToBounds(false);
    layer->setCornerRadius(0);
    layer->setShadowOffset(CGSizeMake(-5, 0));
    layer->setShadowRadius(5);
    layer->setShadowOpacity(0.2f);
    layer->setContentsScale(scale);
    return snapshot;
}
