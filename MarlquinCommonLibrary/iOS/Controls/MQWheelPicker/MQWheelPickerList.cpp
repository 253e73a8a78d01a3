/*
 * Builds one wheel's rows and turns scrolling into a selected row. setListItems lays the labels
 * and images out so that the selected row sits in the middle of the picker, and every scroll
 * callback maps the scroll offset back to a row through contentHeight_ and rowCount_, which must
 * therefore change together. During a drag the wheel's own frame is shifted against the scroll to
 * give the notched feel; when the drag ends, the offset is animated onto a row and the picker
 * told. The picker is held weakly, so each use copes with its absence. moveTo saves the positions
 * that restorePosition later needs.
 */
#include "MQWheelPickerList.h"

#include "MQWheelPicker.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <cmath>

namespace {

/// Nearest integer through single precision, halves away from zero.
double roundSingle(double v) { return double(std::round(float(v))); }

// Sets x outright but changes the width by a difference, so pieces of different widths keep their
// differences. A negative grow narrows the view, and a piece that was never set is skipped.
void moveAndGrow(const std::shared_ptr<UIView>& v, double x, double grow) {
    if (!v) return;
    CGRect f = v->frame();
    v->setFrame(CGRectMake(x, f.origin.y, f.size.width + grow, f.size.height));
}

std::string trimmed(const std::string& s) {
    const char* blank = " \t\r\n\v\f";
    // Both ends are found before cutting: "  Red " gives a = 2 and b = 4, so 3 characters from
    // index 2. A string of blanks only has no first character and returns empty before b is
    // needed.
    size_t a = s.find_first_not_of(blank);
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(blank);
    return s.substr(a, b - a + 1);
}

}  // namespace

MQWheelPickerList::MQWheelPickerList() = default;

std::shared_ptr<MQWheelPickerList> MQWheelPickerList::make(const std::shared_ptr<MQWheelPicker>& picker,
                                                           const std::vector<std::string>& items,
                                                           const std::vector<std::shared_ptr<UIImage>>& images,
                                                           std::shared_ptr<UIColor> textColor, long, long width,
                                                           double rowHeight, long textOffsetX, long listId,
                                                           long listDepth) {
    auto w = std::make_shared<MQWheelPickerList>();
    // The row height and the picker must be set first, because rowBufferHeight divides the one
    // into the other's height.
    w->rowHeight_ = rowHeight;
    w->picker_ = picker;
    const double B = w->rowBufferHeight();
    const double n = double(std::max(items.size(), images.size()));
    // The height leaves room to bring the first and the last row to the middle. With a 200 high
    // picker, 40 high rows and 10 items, B is 5 and the height is 40 * 15 - 40 = 560: 200 for the
    // view plus 360 of travel. With no items the picker's own height, 200, wins.
    w->setFrame(CGRectMake(0, 0, double(width), std::trunc(std::max(rowHeight * B, rowHeight * (B + n) - rowHeight))));
    // Offset, colour, text size and width must be in place before setListItems, which reads them
    // while it builds each row.
    w->textOffset_ = double(textOffsetX);
    w->currentIndex_ = 0;
    w->textColor_ = textColor ? std::move(textColor) : UIColor::blackColor();
    w->textSize_ = picker ? picker->defaultTextSize() : 12;
    w->contentWidth_ = width;
    w->setListItems(items, images);
    w->setOpaque(false);
    w->listId_ = listId;
    w->listDepth_ = listDepth;
    return w;
}

// ---------------------------------------------------------------- derived

double MQWheelPickerList::left() const { return scroll_ ? scroll_->frame().origin.x : 0; }

// The number of rows that fit in the picker's height, possibly fractional. It is 0 when the picker
// is gone or the row height is not positive, which also keeps the division from failing.
double MQWheelPickerList::rowBufferHeight() const {
    auto p = picker();
    return p && rowHeight_ > 0 ? p->frame().size.height / rowHeight_ : 0;
}

long MQWheelPickerList::itemCount() const {
    // The shortest list decides, so an index below the result is valid in all three. rowCount_ is
    // instead the longer of the labels and images given to setListItems.
    return long(std::min({descriptions_.size(), labels_.size(), images_.size()}));
}

// The scroll position measured in rows: offset 90 in a content height of 400 with 10 rows gives
// 2.25. It is not clamped, so a pull above the first row gives a negative value, which
// scrollViewDidScroll uses to notice overscroll.
double MQWheelPickerList::computeSnapToFraction() const {
    if (!scroll_ || contentHeight_ <= 0) return 0;
    return scroll_->contentOffset().y / double(contentHeight_) * double(rowCount_);
}

long MQWheelPickerList::computeSnapToIndex() const {
    // Adding 0.5 before the cut rounds to the nearest row: 2.25 gives 2 and 2.5 gives 3. The clamp
    // catches overscroll at both ends, and its upper limit stays at 0 or more so that an empty
    // wheel yields row 0.
    long n = long(computeSnapToFraction() + 0.5);
    return std::clamp(n, 0L, std::max(0L, rowCount_ - 1));
}

// ---------------------------------------------------------------- rows

CGPoint MQWheelPickerList::defaultPositionForIndex(long row) const {
    // The constant part moves row 0 down to the middle of the picker. For a height of 200 and rows
    // of 40 it is 100 - 20 = 80, so row 2 starts at 160; scrolled by 2 * 40 it appears at 80,
    // centred again.
    return CGPointMake(textOffset_,
                       double(row) * rowHeight_ + std::trunc(rowHeight_ * rowBufferHeight() * 0.5 - rowHeight_ * 0.5));
}

std::shared_ptr<UILabel> MQWheelPickerList::makeBlankLabelAtIndex(long row) const {
    CGPoint p = defaultPositionForIndex(row);
    // The text is inset by 10 on the left, and the width is cut by 20 to leave the same margin on
    // the right.
    auto label = std::make_shared<UILabel>(CGRectMake(p.x + 10, p.y, double(contentWidth_) - 20, rowHeight_));
    label->setFont(UIFont::fontWithName("Futura-Medium", textSize_));
    label->setTextColor(textColor_);
    label->setBackgroundColor(UIColor::clearColor());
    label->setOpaque(false);
    return label;
}

std::shared_ptr<UIImageView> MQWheelPickerList::makeBlankImageAtIndex(long row) const {
    CGPoint p = defaultPositionForIndex(row);
    auto view = std::make_shared<UIImageView>(CGRectMake(p.x, p.y, double(contentWidth_), rowHeight_));
    // Lets the image view follow when the wheel's width changes, so a centred image stays in the
    // middle.
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    view->setBackgroundColor(UIColor::clearColor());
    view->setOpaque(false);
    view->setClipsToBounds(false);
    return view;
}

void MQWheelPickerList::setListItems(const std::vector<std::string>& items,
                                     const std::vector<std::shared_ptr<UIImage>>& images) {
    // Loops over a copy, since removing a view changes the live list. All subviews go, not just
    // the rows.
    auto subviews = this->subviews();
    for (auto& v : subviews) v->removeFromSuperview();
    images_.clear();
    for (size_t i = 0; i < images.size(); ++i) {
        auto view = makeBlankImageAtIndex(long(i));
        view->setImage(images[i]);
        view->setContentMode(UIViewContentModeCenter);
        view->setClipsToBounds(false);
        // Images go in at the back and the labels are added in front afterwards, so text is drawn
        // over the image of its row.
        insertSubviewAtIndex(view, 0);
        images_.push_back(view);
    }
    labels_.clear();
    auto bundle = NSBundle::mainBundle();
    for (size_t i = 0; i < items.size(); ++i) {
        auto label = makeBlankLabelAtIndex(long(i));
        // The item serves as both key and fallback, so an untranslated item shows as it is.
        // getTextAtIndex later returns this shown text, not the key.
        label->setText(bundle ? bundle->localizedStringForKey(items[i], items[i], "WheelLabels") : items[i]);
        addSubview(label);
        labels_.push_back(label);
    }
    // Labels and images may differ in number; the longer list sets how many rows can be reached.
    rowCount_ = long(std::max(items.size(), images.size()));
    if (scroll_) scroll_->setContentSize(CGSizeMake(double(contentWidth_), rowHeight_ * double(rowCount_)));
    contentHeight_ = long(rowHeight_ * double(rowCount_));
}

// ---------------------------------------------------------------- selection

void MQWheelPickerList::snapToNearestItemByIndex(long r) {
    // Choosing the current row again does nothing: no animation and no report to the picker. Any
    // other row is used as given, without a range check.
    if (r == currentIndex_) return;
    const long d = std::labs(currentIndex_ - r);
    // Stored before the picker is told, so that currentIndex() already gives the new row inside
    // valueChanged.
    currentIndex_ = r;
    // The weak pointer keeps a pending animation from holding the wheel alive. shared_from_this
    // needs the wheel to be owned by a shared_ptr, as make() arranges.
    std::weak_ptr<MQWheelPickerList> weak = std::static_pointer_cast<MQWheelPickerList>(shared_from_this());
    // The exact reverse of computeSnapToFraction. Using contentHeight_ / rowCount_ rather than
    // rowHeight_ matters because contentHeight_ is cut to a whole number.
    const double y = rowCount_ > 0 ? double(contentHeight_) / double(rowCount_) * double(r) : 0;
    // A tenth of a second for each row passed: from row 2 to row 7 takes 0.5 seconds.
    UIView::animateWithDuration(double(float(d) * 0.1f), 0,
                                UIViewAnimationOptionCurveEaseInOut | UIViewAnimationOptionBeginFromCurrentState,
                                [weak, y] {
                                    if (auto w = weak.lock()) {
                                        if (w->scroll_) w->scroll_->setContentOffset(CGPointMake(0, y));
                                        w->setAlpha(1);
                                    }
                                });
    // Reported as soon as the animation has been started, without waiting for it to end.
    if (auto p = picker()) p->valueChanged(r, this);
}

// Takes the row nearest to the present offset and glides onto it. With finalValue false the wheel
// only settles, because a report will follow once the deceleration ends.
void MQWheelPickerList::snapToNearestItemByScrollView(UIScrollView*, bool finalValue) {
    currentIndex_ = computeSnapToIndex();
    std::weak_ptr<MQWheelPickerList> weak = std::static_pointer_cast<MQWheelPickerList>(shared_from_this());
    const double y = rowCount_ > 0 ? double(contentHeight_) / double(rowCount_) * double(currentIndex_) : 0;
    UIView::animateWithDuration(0.1, 0, UIViewAnimationOptionCurveEaseInOut, [weak, y] {
        if (auto w = weak.lock(); w && w->scroll_) w->scroll_->setContentOffset(CGPointMake(0, y));
    });
    if (finalValue)
        if (auto p = picker()) p->valueChanged(currentIndex_, this);
}

// ---------------------------------------------------------------- scrolling

void MQWheelPickerList::scrollViewDidScroll(UIScrollView*) {
    const double f = computeSnapToFraction();
    const long n = computeSnapToIndex();
    auto p = picker();
    if (p) {
        p->wheelDidScroll(f, listId_);
        p->wheelDidScroll(f, n, this);
        // The same state as touchesMoved, so the picker sees scrolling as a moving touch.
        p->wheelTouchState(3, this);
    }
    // Set at the first change of row in a drag. Until then the frame is left alone and the content
    // follows the finger smoothly.
    if (n != lastScrollIndex_) didFirstWheelSnap_ = true;
    if (f < 0 || f > double(rowCount_ - 1)) {
        double amount = f > 0 ? f - rowBufferHeight() : f;
        if (p) p->overOrUnderScroll(amount, listId_);
    } else if (didFirstWheelSnap_) {
        CGRect fr = frame();
        // Shifts the wheel against the scroll so that it seems to stand still on row n. With f =
        // 2.3, n = 2 and rows of 40, the scroll has moved it up by 92 and the frame moves it down
        // by 12, a net 80 or exactly two rows.
        CGRect notched = CGRectMake(fr.origin.x, (f - double(n)) * rowHeight_, fr.size.width, fr.size.height);
        // Within a row the shift is applied at once, to cancel the scroll without lag. When the
        // row changes the same shift is animated, which shows as a jump, and the click follows
        // when it is done.
        if (n == lastScrollIndex_) {
            setFrame(notched);
        } else {
            NSLog("%s(%d): Snap!", __FILE_NAME__, __LINE__);
            std::weak_ptr<MQWheelPickerList> weak = std::static_pointer_cast<MQWheelPickerList>(shared_from_this());
            UIView::animateWithDuration(
                0.1, 0, UIViewAnimationOptionCurveEaseInOut | UIViewAnimationOptionBeginFromCurrentState,
                [weak, notched] {
                    if (auto w = weak.lock()) w->setFrame(notched);
                },
                [weak](bool) {
                    if (auto w = weak.lock()) w->playSound();
                });
        }
    }
    // Updated last, because the tests above compare the new row with the previous one.
    lastScrollIndex_ = n;
}

void MQWheelPickerList::scrollViewWillBeginDragging(UIScrollView*) {
    // Each drag starts smooth again until it reaches another row.
    didFirstWheelSnap_ = false;
    // The local copy keeps the view alive inside the animation even if the member is replaced.
    // Alpha starts from 0 so that every drag fades the highlight in afresh.
    if (auto partial = headerBackgroundPartial) {
        partial->setAlpha(0);
        UIView::animateWithDuration(0.3, 0.1, UIViewAnimationOptionCurveEaseInOut, [partial] { partial->setAlpha(1); });
    }
}

void MQWheelPickerList::scrollViewDidEndDragging(UIScrollView* scrollView, bool decelerate) {
    // If the wheel will coast on, this row is provisional and is not reported;
    // scrollViewDidEndDecelerating then reports the final one. A drag that stops dead reports
    // here.
    snapToNearestItemByScrollView(scrollView, !decelerate);
    if (auto p = picker()) p->wheelTouchState(1, this);
    if (auto partial = headerBackgroundPartial)
        UIView::animateWithDuration(0.3, 0,
                                    UIViewAnimationOptionCurveEaseInOut | UIViewAnimationOptionBeginFromCurrentState,
                                    [partial] { partial->setAlpha(0); });
}

void MQWheelPickerList::scrollViewDidEndDecelerating(UIScrollView* scrollView) {
    snapToNearestItemByScrollView(scrollView, true);
    if (auto p = picker()) p->wheelTouchState(1, this);
}

// ---------------------------------------------------------------- moving

void MQWheelPickerList::moveTo(long x) { moveTo(x, scroll_ ? long(scroll_->frame().size.width) : 0); }

void MQWheelPickerList::moveTo(long x, long w) {
    auto p = picker();
    // Remembered so that restorePosition can scale the saved positions if the picker's width scale
    // has changed by then.
    moveWidthScale_ = p ? p->getDynamicWidthScale() : 1;
    oldScrollX_ = scroll_ ? scroll_->frame().origin.x : 0;
    oldHeaderX_ = header_ ? header_->frame().origin.x : 0;
    oldBackgroundX_ = background_ ? background_->frame().origin.x : 0;
    // All three pieces shift by the distance the scroll view travels. With the scroll view at 100,
    // the header at 90 and x = 20, the offset is -80 and the header lands at 10. The old positions
    // are overwritten on each call, so only the latest move can be undone.
    moveOffset_ = double(x) - oldScrollX_;
    oldScrollWidth_ = scroll_ ? scroll_->frame().size.width : 0;
    oldHeaderWidth_ = header_ ? header_->frame().size.width : 0;
    oldBackgroundWidth_ = background_ ? background_->frame().size.width : 0;
    moveWidth_ = double(w);
    const double grow = double(w) - oldScrollWidth_;
    moveAndGrow(scroll_, oldScrollX_ + moveOffset_, grow);
    moveAndGrow(header_, oldHeaderX_ + moveOffset_, grow);
    moveAndGrow(background_, oldBackgroundX_ + moveOffset_, grow);
    // On a phone the header disappears while the wheel is moved; restorePosition does not bring it
    // back, show() does.
    if (header_ && UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone) header_->setAlpha(0);
    focus_ = false;
}

void MQWheelPickerList::restorePosition() {
    auto p = picker();
    // The ratio of the present width scale to the one at the time of moveTo, with 1 standing in
    // for a missing picker or a zero scale.
    const double s = (p ? p->getDynamicWidthScale() : 1) / (moveWidthScale_ != 0 ? moveWidthScale_ : 1);
    // The reverse of the growth in moveTo: a width taken from 80 to 200 gives -120 at an unchanged
    // scale. Call this once for each moveTo, because moveWidth_ is reset below and a second call
    // would work out a different growth.
    const double grow = roundSingle(s * (oldScrollWidth_ - moveWidth_));
    moveAndGrow(scroll_, roundSingle(s * oldScrollX_), grow);
    moveAndGrow(header_, roundSingle(s * oldHeaderX_), grow);
    moveAndGrow(background_, roundSingle(s * oldBackgroundX_), grow);
    focus_ = false;
    moveOffset_ = 0;
    moveWidth_ = 0;
}

void MQWheelPickerList::hide() {
    // Fades only the pieces around the wheel, not the wheel view itself. The pointers are cast to
    // UIView so that the three types fit in one list.
    for (auto* v : {static_cast<UIView*>(scroll_.get()), header_.get(), static_cast<UIView*>(background_.get())})
        if (v) v->setAlpha(0);
}

void MQWheelPickerList::show() {
    for (auto* v : {static_cast<UIView*>(scroll_.get()), header_.get(), static_cast<UIView*>(background_.get())})
        if (v) v->setAlpha(1);
}

long MQWheelPickerList::childContentWidth() const {
    long w = 0;
    // Counts direct children only, each with its own width.
    for (auto& c : children_) w += c->contentWidth_;
    return w;
}

// ---------------------------------------------------------------- rows by index

long MQWheelPickerList::indexOfFirstMatchingDescription(const std::string& d) const {
    // With duplicate descriptions the lowest row wins; no match gives -1.
    for (size_t i = 0; i < descriptions_.size(); ++i)
        if (descriptions_[i] == d) return long(i);
    return -1;
}

std::shared_ptr<UILabel> MQWheelPickerList::getLabelAtIndex(long row) const {
    return row >= 0 && size_t(row) < labels_.size() ? labels_[size_t(row)] : nullptr;
}

std::shared_ptr<UIImageView> MQWheelPickerList::getChevronAtIndex(long row) const {
    return row >= 0 && size_t(row) < chevrons_.size() ? chevrons_[size_t(row)] : nullptr;
}

std::string MQWheelPickerList::getTextAtIndex(long row) const {
    auto l = getLabelAtIndex(row);
    return l ? l->text() : std::string();
}

void MQWheelPickerList::setLabelText(const std::string& text, long row) {
    // Changes only the text on screen; descriptions_ keeps its value. A row without a label is
    // ignored.
    if (auto l = getLabelAtIndex(row)) l->setText(text);
}

std::string MQWheelPickerList::getCurrentText() const {
    // removeItemAtIndex leaves -1 behind to mean that no row is selected.
    if (currentIndex_ == -1) return "";
    return trimmed(getTextAtIndex(currentIndex_));
}

void MQWheelPickerList::removeItemAtIndex(long r) {
    if (r < 0) return;
    auto drop = [r](auto& list) {
        // The lists can differ in length, so each one is checked by itself before its entry is
        // erased.
        if (size_t(r) < list.size()) list.erase(list.begin() + r);
    };
    drop(descriptions_);
    drop(labels_);
    drop(images_);
    drop(chevrons_);
    rowCount_ = std::max(0L, rowCount_ - 1);
    if (scroll_) scroll_->setContentSize(CGSizeMake(double(contentWidth_), rowHeight_ * double(rowCount_)));
    contentHeight_ = long(std::max(rowHeight_ * rowBufferHeight(), rowHeight_ * double(rowCount_)));
    const double B = rowBufferHeight();
    setFrame(CGRectMake(0, 0, frame().size.width,
                        std::trunc(std::max(rowHeight_ * B, rowHeight_ * (B + double(itemCount())) - rowHeight_))));
    // Row numbers have shifted, so the old selection no longer holds. Since -1 equals no real row,
    // the next snapToNearestItemByIndex is not skipped as unchanged.
    currentIndex_ = -1;
}

void MQWheelPickerList::playSound() {
    if (auto p = picker()) p->playSound();
}

// ---------------------------------------------------------------- touches

void MQWheelPickerList::reportTouch(int state, const char* what) {
    // States are 0 began, 1 ended, 2 cancelled and 3 moved. The scroll callbacks send 1 and 3
    // themselves, without passing through here.
    NSLog("%s(%d): %s", __FILE_NAME__, __LINE__, what);
    if (auto p = picker()) p->wheelTouchState(state, this);
}

void MQWheelPickerList::touchesBegan(const UITouchSet&, UIEvent*) { reportTouch(0, "touchesBegan"); }
void MQWheelPickerList::touchesEnded(const UITouchSet&, UIEvent*) { reportTouch(1, "touchesEnded"); }
void MQWheelPickerList::touchesCancelled(const UITouchSet&, UIEvent*) { reportTouch(2, "touchesCancelled"); }
void MQWheelPickerList::touchesMoved(const UITouchSet&, UIEvent*) { reportTouch(3, "touchesMoved"); }
