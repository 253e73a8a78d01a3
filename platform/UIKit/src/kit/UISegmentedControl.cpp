// The segmented control: titled or pictured segments, one of them selected.

#include <UIKit/UISegmentedControl.h>

#include <CoreGraphics/CGContextCairo.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include "ControlDrawing.h"
#include "KitText.h"

#include <algorithm>

UISegmentedControl::UISegmentedControl(std::vector<std::string> titles) : UIControl(CGRectZero) {
    for (auto& t : titles) segments_.push_back({t, nullptr, true});
    // Must follow the filling of segments_, since the size is worked out from the titles.
    setFrame({{0, 0}, intrinsicContentSize()});
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, long index, bool) {
    // An index out of range inserts at the nearer end instead of failing.
    index = std::clamp(index, 0L, numberOfSegments());
    segments_.insert(segments_.begin() + index, {title, nullptr, true});
    // Keeps the selection on the same segment: with 1 selected, inserting at 0 makes it 2. No
    // selection lies below every valid index, so it is never shifted.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UISegmentedControl::insertSegmentWithImage(std::shared_ptr<UIImage> image, long index, bool) {
    index = std::clamp(index, 0L, numberOfSegments());
    segments_.insert(segments_.begin() + index, {"", std::move(image), true});
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

// Removing the selected segment clears the selection, and removing an earlier one shifts it down:
// with 3 selected, removing 1 leaves 2. No event is sent, and an index out of range is ignored.
void UISegmentedControl::removeSegmentAtIndex(long index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    if (selected_ == index)
        selected_ = UISegmentedControlNoSegment;
    else if (selected_ > index)
        --selected_;
    setNeedsDisplay();
}

void UISegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = UISegmentedControlNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::setTitle(const std::string& title, long index) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_[size_t(index)].title = title;
    setNeedsDisplay();
}

std::string UISegmentedControl::titleForSegmentAtIndex(long index) const {
    return index >= 0 && index < numberOfSegments() ? segments_[size_t(index)].title : std::string();
}

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, long index) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_[size_t(index)].image = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UISegmentedControl::imageForSegmentAtIndex(long index) const {
    return index >= 0 && index < numberOfSegments() ? segments_[size_t(index)].image : nullptr;
}

// A disabled segment ignores touches and draws its title grey, but it stays selected if it was and
// can still be selected from code.
void UISegmentedControl::setEnabledForSegmentAtIndex(bool enabled, long index) {
    if (index >= 0 && index < numberOfSegments()) segments_[size_t(index)].enabled = enabled;
    setNeedsDisplay();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(long index) const {
    return index >= 0 && index < numberOfSegments() && segments_[size_t(index)].enabled;
}

// Accepts UISegmentedControlNoSegment to clear the selection. Unlike a touch, this sends no
// value-changed event.
void UISegmentedControl::setSelectedSegmentIndex(long index) {
    if (index < UISegmentedControlNoSegment || index >= numberOfSegments()) return;
    selected_ = index;
    setNeedsDisplay();
}

// Any state that includes the selected bit sets the selected attributes; all other states share
// the normal set. The new set replaces the old one whole.
void UISegmentedControl::setTitleTextAttributes(const NSTextAttributes& attributes, UIControlState state) {
    (state & UIControlStateSelected ? selectedAttributes_ : normalAttributes_) = attributes;
    setNeedsDisplay();
}

// Every segment gets the width of the widest plus 24 points, so contents 30 and 50 wide give 2
// times 74, or 148. An image is measured in place of its title, as it is drawn.
CGSize UISegmentedControl::intrinsicContentSize() const {
    CGFloat w = 0;
    for (auto& s : segments_) {
        CGFloat sw = s.image
                         ? s.image->size().width
                         : kit::measureText(
                               NSAttributedString(s.title, NSTextAttributes::with(UIFont::systemFontOfSize(13))), 0, {})
                               .width;
        w = std::max(w, sw + 24);
    }
    return {w * double(segments_.size()), 32};
}

// Returns -1 for a miss. The empty test comes first to avoid dividing by zero segments. In a
// control 300 wide with three segments, x = 250 gives 2; the clamp keeps rounding at the right
// edge from giving 3.
long UISegmentedControl::segmentAtPoint(CGPoint p) const {
    if (segments_.empty() || !CGRectContainsPoint(bounds(), p)) return -1;
    return std::clamp(long(p.x / (bounds().size.width / double(segments_.size()))), 0L, numberOfSegments() - 1);
}

// Only the place where the touch ends counts, so sliding to another segment picks that one, and
// letting go outside or on a disabled segment changes nothing.
void UISegmentedControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    long s = segmentAtPoint(touch->locationInView(this));
    if (s < 0 || !segments_[size_t(s)].enabled) return;
    // Compared before selected_ is overwritten. A momentary control keeps no selection and so
    // sends the event on every tap, while others send it only for a new segment.
    bool changed = s != selected_;
    selected_ = momentary_ ? UISegmentedControlNoSegment : s;
    setNeedsDisplay();
    if (changed || momentary_) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISegmentedControl::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    kit::fillRounded(ctx, b, 8, UIColor::colorWithWhite(0.93, 1));
    // With no segments only the background is drawn, and the width below is never divided by zero.
    if (segments_.empty()) return;
    CGFloat w = b.size.width / double(segments_.size());
    for (size_t i = 0; i < segments_.size(); ++i) {
        CGRect r = CGRectMake(w * double(i), 0, w, b.size.height);
        bool sel = long(i) == selected_;
        if (sel) kit::fillRounded(ctx, CGRectInset(r, 2, 2), 7, selectedTint_ ? selectedTint_ : UIColor::whiteColor());
        auto& seg = segments_[i];
        if (seg.image) {
            CGSize s = seg.image->size();
            seg.image->drawInRect(
                CGRectMake(CGRectGetMidX(r) - s.width / 2, CGRectGetMidY(r) - s.height / 2, s.width, s.height));
            // An image takes the place of the title, so the text steps are skipped.
            continue;
        }
        NSTextAttributes a =
            NSTextAttributes::with(UIFont::systemFontOfSize(13, sel ? UIFontWeightSemibold : UIFontWeightRegular),
                                   seg.enabled ? UIColor::blackColor() : UIColor::colorWithWhite(0.6, 1));
        // The attributes given by the caller are merged into the defaults above, chosen by
        // selection alone and not by whether the segment is enabled.
        a.merge(sel ? selectedAttributes_ : normalAttributes_);
        NSAttributedString text(seg.title, a);
        CGSize ts = kit::measureText(text, 0, {});
        cairo_t* cr = CGContextBeginCairoDrawing(ctx);
        // Centred by its measured size: a title 40 wide in a segment of 100 starts 30 points in.
        kit::drawText(cr, text, CGRectMake(CGRectGetMidX(r) - ts.width / 2, CGRectGetMidY(r) - ts.height / 2, 0, 0),
                      {});
        // Closes the drawing begun above; the two calls stay paired within each titled segment.
        CGContextEndCairoDrawing(ctx);
    }
}
