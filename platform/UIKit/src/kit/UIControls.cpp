// The small standard controls and views: switch, slider, segmented control,
// progress bar, spinner, page dots, stack view, visual-effect veil.

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIProgressView.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UISlider.h>
#include <UIKit/UIStackView.h>
#include <UIKit/UISwitch.h>
#include <UIKit/UIVisualEffectView.h>
#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include "KitEngine.h"
#include "KitText.h"

#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

namespace {
// The radius is limited to half the width and half the height separately, because a rounded rect
// cannot have corners larger than that. A bar 2 wide and 4 high with radius 2 gets corners 1 wide
// and 2 high. A null context or colour draws nothing.
void fillRounded(const CGContextRef& ctx, CGRect r, CGFloat radius, const std::shared_ptr<UIColor>& color) {
    if (!ctx || !color) return;
    auto path = CGPathCreateWithRoundedRect(r, std::min(radius, r.size.width / 2), std::min(radius, r.size.height / 2),
                                            nullptr);
    CGContextAddPath(ctx, path);
    CGContextSetFillColorWithColor(ctx, color->CGColor());
    CGContextFillPath(ctx);
}

// The soft shadow under a round thumb (switch, slider): it keeps a white
// thumb visible on a light background.
void thumbShadow(const CGContextRef& ctx, CGRect thumb) {
    cairo_t* cr = ctx ? CGContextBeginCairoDrawing(ctx) : nullptr;
    if (!cr) return;
    double r = std::min(thumb.size.width, thumb.size.height) / 2;
    double cx = CGRectGetMidX(thumb), cy = CGRectGetMidY(thumb) + 1.5;
    // The gradient starts 2 inside the thumb's edge and fades out 3.5 beyond it, around a centre
    // 1.5 lower, so the shadow falls downwards. For the switch's 27-point thumb, r is 13.5 and the
    // fade runs from 11.5 to 17. The thumb must be painted after this call, or the dark middle
    // would lie on top of it.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, r - 2, cx, cy, r + 3.5);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.22);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_arc(cr, cx, cy, r + 3.5, 0, 2 * M_PI);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // Cairo's context holds its own reference to the source, so this releases just the one taken
    // at creation.
    cairo_pattern_destroy(p);
    // A hairline edge, as fine as the screen allows.
    cairo_arc(cr, CGRectGetMidX(thumb), CGRectGetMidY(thumb), r - 0.25, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    // Must pair with the begin call above; the early return is taken before any drawing has begun.
    CGContextEndCairoDrawing(ctx);
}
}  // namespace

// ---- switch ----

UISwitch::UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 51, 31)) {}

// Sends no event, so code can set the state without triggering its own value-changed target. The
// event for a user's tap is sent by endTrackingWithTouch. The second argument is ignored and the
// change shows at the next redraw.
void UISwitch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

// The switch flips when the finger lifts, not when it lands, and a lift beyond the slop leaves it
// as it was. The base class calls this before it sends touch-up-inside, so value-changed arrives
// first.
void UISwitch::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (!CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), touch->locationInView(this))) return;
    setOn(!on_, true);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = CGRectMake(0, 0, 51, 31);
    fillRounded(ctx, b, 15.5,
                on_ ? (onTint_ ? onTint_ : UIColor::systemGreenColor()) : UIColor::colorWithWhite(0.9, 1));
    // The 27-point thumb keeps a margin of 2 at either end of the 51-point track: off it starts at
    // 2, on it starts at 22 and ends at 49. These numbers depend on the fixed size set in the
    // constructor.
    CGRect thumb = CGRectMake(on_ ? 22 : 2, 2, 27, 27);
    thumbShadow(ctx, thumb);
    fillRounded(ctx, thumb, 13.5, thumbTint_ ? thumbTint_ : UIColor::whiteColor());
}

// ---- slider ----

UISlider::UISlider(CGRect frame) : UIControl(frame) {}

void UISlider::setValue(float v, bool) {
    // std::clamp requires the upper bound to be no less than the lower one, so the inner max keeps
    // the call valid even if the limits are crossed.
    float clamped = std::clamp(v, min_, std::max(min_, max_));
    if (clamped == value_) return;
    value_ = clamped;
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float v) {
    min_ = v;
    // Pushes the other limit along so that the range is never inverted. With a range of 0 to 1, a
    // new minimum of 5 makes the maximum 5 too, and the value is then clamped to 5.
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void UISlider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

// One image serves all states; the state argument is ignored here and in the getter.
void UISlider::setThumbImage(std::shared_ptr<UIImage> image, UIControlState) {
    thumbImage_ = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UISlider::thumbImageForState(UIControlState) const { return thumbImage_; }

CGRect UISlider::trackRectForBounds(CGRect b) const {
    // The track is 4 high, centred, and 2 in from each side. thumbRectForBounds and valueAt add
    // those 2 points back, so a change to the inset must be made in all three places.
    return CGRectMake(b.origin.x + 2, CGRectGetMidY(b) - 2, std::max(0.0, b.size.width - 4), 4);
}

// Lets the thumb travel the full width of the bounds, not just the track. With bounds 100 wide and
// a 28-point thumb, the left edge moves from 0 to 72: a fraction of 0.5 puts it at 36, and 1 puts
// the right edge at 100. An empty range counts as fraction 0, which avoids a division by zero.
CGRect UISlider::thumbRectForBounds(CGRect, CGRect track, float value) const {
    CGSize t = thumbImage_ ? thumbImage_->size() : CGSize{28, 28};
    double f = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    CGFloat x = track.origin.x - 2 + f * (track.size.width + 4 - t.width);
    return CGRectMake(x, CGRectGetMidY(track) - t.height / 2, t.width, t.height);
}

// The inverse of thumbRectForBounds. Taking grab_ from the finger's position gives the thumb's
// left edge, so with 72 points of travel an edge at 36 gives the middle of the range. A finger
// beyond either end is clamped to that limit, and a slider too narrow for its thumb yields the
// minimum.
float UISlider::valueAt(CGPoint p) const {
    CGRect track = trackRectForBounds(bounds());
    CGSize t = thumbRectForBounds(bounds(), track, value_).size;
    double usable = track.size.width + 4 - t.width;
    double f = usable > 0 ? (p.x - grab_ - (track.origin.x - 2)) / usable : 0;
    return float(min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_));
}

bool UISlider::beginTrackingWithTouch(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    CGRect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
    // Only a touch on the thumb or within 10 points of it starts a drag, so a tap elsewhere on the
    // track does not make the value jump.
    if (!CGRectContainsPoint(CGRectInset(thumb, -10, -10), p)) return false;
    // valueAt measures from the thumb's left edge: keep the finger's offset.
    grab_ = p.x - thumb.origin.x;
    changed_ = false;
    return true;
}

bool UISlider::continueTrackingWithTouch(UITouch* touch, UIEvent*) {
    float v = valueAt(touch->locationInView(this));
    if (v != value_) {
        setValue(v);
        // Remembered for the end of the drag, where a slider that is not continuous sends its
        // single event. Dragging away and back to the starting value still counts as a change.
        changed_ = true;
        if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
}

void UISlider::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    // Applies the final finger position first, since the lift may come at a point that no move
    // reported. A continuous slider sends its last value-changed from inside this call.
    continueTrackingWithTouch(touch, event);
    if (!continuous_ && changed_) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISlider::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect track = trackRectForBounds(bounds());
    CGRect thumb = thumbRectForBounds(bounds(), track, value_);
    // The two tints meet under the middle of the thumb, which is drawn last and covers the joint.
    CGFloat split = CGRectGetMidX(thumb);
    fillRounded(ctx, CGRectMake(split, track.origin.y, CGRectGetMaxX(track) - split, track.size.height), 2,
                maxTint_ ? maxTint_ : UIColor::colorWithWhite(0.85, 1));
    fillRounded(ctx, CGRectMake(track.origin.x, track.origin.y, split - track.origin.x, track.size.height), 2,
                minTint_ ? minTint_ : tintColor());
    if (thumbImage_) {
        thumbImage_->drawInRect(thumb);
    } else {
        thumbShadow(ctx, thumb);
        fillRounded(ctx, thumb, thumb.size.height / 2, thumbTint_ ? thumbTint_ : UIColor::whiteColor());
    }
}

// ---- segmented control ----

UISegmentedControl::UISegmentedControl(std::vector<std::string> titles) : UIControl(CGRectZero) {
    for (auto& t : titles) segments_.push_back({t, nullptr, true});
    // The size depends on the segments, so the frame can be set only after they are filled in.
    setFrame({{0, 0}, intrinsicContentSize()});
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, long index, bool) {
    // An index out of range is moved to the nearest end: a negative one inserts at the front, a
    // large one appends.
    index = std::clamp(index, 0L, numberOfSegments());
    segments_.insert(segments_.begin() + index, {title, nullptr, true});
    // Keeps the same segment selected as it moves right: with segment 1 selected, inserting at 0
    // makes the selection 2. The no-segment value lies below every valid index, so an empty
    // selection stays empty.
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

void UISegmentedControl::removeSegmentAtIndex(long index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment clears the selection, and removing one before it shifts the
    // index down: with 2 selected, removing 0 leaves 1.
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

void UISegmentedControl::setEnabledForSegmentAtIndex(bool enabled, long index) {
    if (index >= 0 && index < numberOfSegments()) segments_[size_t(index)].enabled = enabled;
    setNeedsDisplay();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(long index) const {
    return index >= 0 && index < numberOfSegments() && segments_[size_t(index)].enabled;
}

// Accepts the no-segment value, which clears the selection, and ignores other indices out of
// range. It sends no event and does not check whether the segment is enabled, so code may select a
// segment that a user cannot.
void UISegmentedControl::setSelectedSegmentIndex(long index) {
    if (index < UISegmentedControlNoSegment || index >= numberOfSegments()) return;
    selected_ = index;
    setNeedsDisplay();
}

// Two attribute sets are kept. A state with the selected bit replaces the selected set, and any
// other state replaces the normal one.
void UISegmentedControl::setTitleTextAttributes(const NSTextAttributes& attributes, UIControlState state) {
    (state & UIControlStateSelected ? selectedAttributes_ : normalAttributes_) = attributes;
    setNeedsDisplay();
}

// Every segment gets the width of the widest one plus 24 points of padding. Contents 30, 50 and 40
// wide give 74 each and 222 in total. An image takes precedence over the title here, as it does in
// drawRect.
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

long UISegmentedControl::segmentAtPoint(CGPoint p) const {
    if (segments_.empty() || !CGRectContainsPoint(bounds(), p)) return -1;
    // With three segments across 300 points, x = 250 gives 250 / 100, cut to 2. The clamp covers a
    // point on the very edge or a rounding error, which could otherwise give an index one past the
    // end.
    return std::clamp(long(p.x / (bounds().size.width / double(segments_.size()))), 0L, numberOfSegments() - 1);
}

void UISegmentedControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    long s = segmentAtPoint(touch->locationInView(this));
    // The bounds test in segmentAtPoint has no slop, so a lift just outside selects nothing, even
    // where the base class still counts the touch as inside.
    if (s < 0 || !segments_[size_t(s)].enabled) return;
    // Must be worked out before the selection is overwritten on the next line. Tapping the segment
    // already selected sends no event unless the control is momentary.
    bool changed = s != selected_;
    selected_ = momentary_ ? UISegmentedControlNoSegment : s;
    setNeedsDisplay();
    if (changed || momentary_) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISegmentedControl::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    fillRounded(ctx, b, 8, UIColor::colorWithWhite(0.93, 1));
    // Leaves the bare background and avoids dividing by zero segments below.
    if (segments_.empty()) return;
    CGFloat w = b.size.width / double(segments_.size());
    for (size_t i = 0; i < segments_.size(); ++i) {
        CGRect r = CGRectMake(w * double(i), 0, w, b.size.height);
        bool sel = long(i) == selected_;
        if (sel) fillRounded(ctx, CGRectInset(r, 2, 2), 7, selectedTint_ ? selectedTint_ : UIColor::whiteColor());
        auto& seg = segments_[i];
        if (seg.image) {
            CGSize s = seg.image->size();
            seg.image->drawInRect(
                CGRectMake(CGRectGetMidX(r) - s.width / 2, CGRectGetMidY(r) - s.height / 2, s.width, s.height));
            continue;
        }
        NSTextAttributes a =
            NSTextAttributes::with(UIFont::systemFontOfSize(13, sel ? UIFontWeightSemibold : UIFontWeightRegular),
                                   seg.enabled ? UIColor::blackColor() : UIColor::colorWithWhite(0.6, 1));
        // Merged after the defaults above, so the attributes set by the caller are applied over
        // the standard font and colour.
        a.merge(sel ? selectedAttributes_ : normalAttributes_);
        NSAttributedString text(seg.title, a);
        // Measured with the final attributes, because the text is centred by moving its origin
        // back by half this size.
        CGSize ts = kit::measureText(text, 0, {});
        cairo_t* cr = CGContextBeginCairoDrawing(ctx);
        kit::drawText(cr, text, CGRectMake(CGRectGetMidX(r) - ts.width / 2, CGRectGetMidY(r) - ts.height / 2, 0, 0),
                      {});
        CGContextEndCairoDrawing(ctx);
    }
}

// ---- progress, spinner, page control ----

UIProgressView::UIProgressView(UIProgressViewStyle) : UIView(CGRectMake(0, 0, 150, 4)) {}

void UIProgressView::setProgress(float p, bool) {
    // Values outside 0 to 1 are pulled to the nearest end, which keeps the filled part within the
    // bar when drawRect multiplies the width by it: 0.5 fills 75 of 150 points.
    progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

void UIProgressView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    fillRounded(ctx, b, b.size.height / 2, trackTint_ ? trackTint_ : UIColor::colorWithWhite(0.88, 1));
    fillRounded(ctx, CGRectMake(0, 0, b.size.width * progress_, b.size.height), b.size.height / 2,
                progressTint_ ? progressTint_ : tintColor());
}

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
    CGSize s = intrinsicContentSize();
    setFrame({{0, 0}, s});
    // Starts out hidden, whatever hidesWhenStopped_ says; startAnimating makes it visible.
    setHidden(true);
    setUserInteractionEnabled(false);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == UIActivityIndicatorViewStyleLarge || style_ == UIActivityIndicatorViewStyleWhiteLarge;
    return large ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::startAnimating() {
    // A second start is ignored, so a running spin does not jump back to its beginning.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    // One full turn each second, repeated without end. The layer does the turning, so the spokes
    // are not redrawn for each frame. The key given to addAnimation must match the one
    // stopAnimating removes.
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation");
    spin->setFromValue(0.0);
    spin->setToValue(2 * M_PI);
    spin->setDuration(1);
    spin->setRepeatCount(std::numeric_limits<float>::infinity());
    layer()->addAnimation(spin, "spin");
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    layer()->removeAnimationForKey("spin");
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Takes effect at once: a stopped spinner disappears when this is turned on and reappears when
    // it is turned off, while a running one stays visible.
    setHidden(h && !animating_);
}

void UIActivityIndicatorView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    CGPoint c{CGRectGetMidX(b), CGRectGetMidY(b)};
    CGFloat r = std::min(b.size.width, b.size.height) / 2;
    auto color = color_
                     ? color_
                     : (style_ == UIActivityIndicatorViewStyleWhite || style_ == UIActivityIndicatorViewStyleWhiteLarge
                            ? UIColor::whiteColor()
                            : UIColor::grayColor());
    CGContextSetLineWidth(ctx, r * 0.2);
    CGContextSetLineCap(ctx, kCGLineCapRound);
    // Eight spokes, 45 degrees apart, grow from an opacity of 0.25 for the first to 1 for the
    // last, which makes the rotation visible. Each is stroked on its own because its colour
    // differs. In a 20-point spinner r is 10: a spoke runs from 4.5 to 9 and is 2 wide, and its
    // round cap adds 1, so it just reaches the edge.
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        CGContextSetStrokeColorWithColor(ctx, CGColorCreateCopyWithAlpha(color->CGColor(), 0.25 + 0.75 * i / 7.0));
        CGContextMoveToPoint(ctx, c.x + std::cos(a) * r * 0.45, c.y + std::sin(a) * r * 0.45);
        CGContextAddLineToPoint(ctx, c.x + std::cos(a) * r * 0.9, c.y + std::sin(a) * r * 0.9);
        CGContextStrokePath(ctx);
    }
}

void UIPageControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    long before = current_;
    if (p.x < bounds().size.width / 2)
        setCurrentPage(current_ - 1);
    else
        setCurrentPage(current_ + 1);
    // A tap on the left half steps back and one on the right half steps forward. The page is
    // compared afterwards, so no event goes out if the setter left it where it was.
    if (current_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UIPageControl::drawRect(CGRect) {
    if (pages_ <= 0 || (hidesForSingle_ && pages_ == 1)) return;
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    CGFloat start = CGRectGetMidX(b) - double(pages_) * 8 + 4;
    for (long i = 0; i < pages_; ++i)
        fillRounded(ctx, CGRectMake(start + double(i) * 16 - 3.5, CGRectGetMidY(b) - 3.5, 7, 7), 3.5,
                    i == current_ ? (currentTint_ ? currentTint_ : UIColor::whiteColor())
                                  : (tint_ ? tint_ : UIColor::colorWithWhite(1, 0.3)));
}

// ---- stack view ----

UIStackView::UIStackView(std::vector<std::shared_ptr<UIView>> arranged) {
    for (auto& v : arranged) addArrangedSubview(v);
}

void UIStackView::addArrangedSubview(std::shared_ptr<UIView> view) {
    insertArrangedSubview(std::move(view), long(arranged_.size()));
}

void UIStackView::insertArrangedSubview(std::shared_ptr<UIView> view, long index) {
    if (!view) return;
    // Taking the view out first means it is listed once at most, so inserting it again moves it.
    // The index is clamped afterwards because the list may have become shorter: with A, B, C,
    // inserting A at 3 leaves B, C, and the index becomes 2, giving B, C, A.
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    index = std::clamp(index, 0L, long(arranged_.size()));
    arranged_.insert(arranged_.begin() + index, view);
    if (view->superview() != this) addSubview(view);
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

// The view stays a subview and keeps its frame; the stack just stops arranging it. To take it off
// the screen it must also be removed from its superview.
void UIStackView::removeArrangedSubview(const std::shared_ptr<UIView>& view) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

// Keeps the arranged list in step when a view leaves by the ordinary subview route, so that layout
// does not go on placing a view that is no longer a child.
void UIStackView::willRemoveSubview(UIView* subview) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](auto& v) { return v.get() == subview; }),
                    arranged_.end());
    setNeedsLayout();
}

namespace {
// A negative intrinsic length means that the view has none on that axis, and the current frame is
// used instead. An intrinsic size of -1 by 20 with a frame of 100 by 50 gives 100 by 20. For such
// a view, a layout pass therefore starts from the length the last one set.
CGSize naturalSize(const UIView& v) {
    CGSize s = v.intrinsicContentSize();
    CGSize f = v.frame().size;
    return {s.width >= 0 ? s.width : f.width, s.height >= 0 ? s.height : f.height};
}
}  // namespace

CGSize UIStackView::intrinsicContentSize() const {
    CGFloat main = 0, cross = 0;
    int n = 0;
    for (auto& v : arranged_) {
        // A hidden view takes up neither length nor a gap. Two visible views of 40 by 20 and 60 by
        // 30 in a row with spacing 8 need 108 by 30.
        if (v->isHidden()) continue;
        CGSize s = naturalSize(*v);
        main += axis_ == UILayoutConstraintAxisHorizontal ? s.width : s.height;
        cross = std::max(cross, axis_ == UILayoutConstraintAxisHorizontal ? s.height : s.width);
        ++n;
    }
    if (n > 1) main += spacing_ * (n - 1);
    return axis_ == UILayoutConstraintAxisHorizontal ? CGSize{main, cross} : CGSize{cross, main};
}

void UIStackView::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = marginsRelative_ ? UIEdgeInsetsInsetRect(bounds(), layoutMargins()) : bounds();
    bool horizontal = axis_ == UILayoutConstraintAxisHorizontal;
    std::vector<UIView*> shown;
    for (auto& v : arranged_)
        if (!v->isHidden()) shown.push_back(v.get());
    // Besides saving work, this protects the n - 1 below, which would wrap round for an unsigned
    // zero.
    if (shown.empty()) return;
    CGFloat mainLen = horizontal ? b.size.width : b.size.height;
    CGFloat crossLen = horizontal ? b.size.height : b.size.width;
    size_t n = shown.size();
    std::vector<CGFloat> sizes(n);
    CGFloat natural = 0;
    for (size_t i = 0; i < n; ++i) {
        CGSize s = naturalSize(*shown[i]);
        sizes[i] = horizontal ? s.width : s.height;
        natural += sizes[i];
    }
    CGFloat gap = spacing_;
    // What is left after natural lengths and gaps. It is negative when the views do not fit.
    CGFloat spare = mainLen - natural - spacing_ * double(n - 1);
    switch (distribution_) {
    case UIStackViewDistributionFillEqually:
        // Three views in 320 points with spacing 10 get (320 - 20) / 3 = 100 each, whatever their
        // natural lengths.
        for (auto& s : sizes) s = std::max(0.0, (mainLen - spacing_ * double(n - 1)) / double(n));
        break;
    case UIStackViewDistributionFillProportionally:
        // Scales each length by its share of the total: natural lengths 50 and 150 in 410 points
        // with spacing 10 become 100 and 300. With a total of zero there are no shares, so the
        // lengths stay as they are.
        if (natural > 0)
            for (auto& s : sizes) s = s / natural * (mainLen - spacing_ * double(n - 1));
        break;
    case UIStackViewDistributionEqualSpacing:
    case UIStackViewDistributionEqualCentering:
        // Lengths stay natural and the gaps absorb the spare room. Three 50-point views in 300
        // with spacing 10 leave 130 spare, so each gap becomes 10 + 65 = 75. If the views do not
        // fit, the gap stays at the set spacing and they run past the end.
        if (n > 1 && spare > 0) gap = spacing_ + spare / double(n - 1);
        break;
    case UIStackViewDistributionFill: {
        // The view that hugs least takes the spare room (the last on ties).
        size_t flex = n - 1;
        UILayoutConstraintAxis ax = horizontal ? UILayoutConstraintAxisHorizontal : UILayoutConstraintAxisVertical;
        // The search begins with the last view and moves only to a strictly lower priority, so the
        // last view is the flexible one when all priorities are equal.
        for (size_t i = 0; i < n; ++i)
            if (shown[i]->contentHuggingPriorityForAxis(ax) < shown[flex]->contentHuggingPriorityForAxis(ax)) flex = i;
        // A negative spare shrinks this one view, but not below zero: 100 points with a spare of
        // -30 become 70.
        sizes[flex] = std::max(0.0, sizes[flex] + spare);
        break;
    }
    }
    CGFloat pos = horizontal ? b.origin.x : b.origin.y;
    for (size_t i = 0; i < n; ++i) {
        CGSize s = naturalSize(*shown[i]);
        CGFloat c = horizontal ? s.height : s.width;
        CGFloat cross0 = horizontal ? b.origin.y : b.origin.x;
        CGFloat len = c, at = cross0;
        // Across the axis, only fill stretches a view; the other alignments keep its natural
        // length and choose where it sits. In 50 points of room, a centred view of 20 starts 15
        // in. Cases not named here stay at the leading or top edge.
        switch (alignment_) {
        case UIStackViewAlignmentFill: len = crossLen; break;
        case UIStackViewAlignmentCenter: at = cross0 + (crossLen - c) / 2; break;
        case UIStackViewAlignmentTrailing:
        case UIStackViewAlignmentLastBaseline: at = cross0 + crossLen - c; break;
        default: break;
        }
        shown[i]->setFrame(horizontal ? CGRectMake(pos, at, sizes[i], len) : CGRectMake(at, pos, len, sizes[i]));
        pos += sizes[i] + gap;
    }
}

// ---- visual effect ----

std::shared_ptr<UIBlurEffect> UIBlurEffect::effectWithStyle(UIBlurEffectStyle style) {
    auto e = std::make_shared<UIBlurEffect>();
    e->style_ = style;
    return e;
}

UIVisualEffectView::UIVisualEffectView(std::shared_ptr<UIVisualEffect> effect) {
    contentView_ = std::make_shared<UIView>();
    // The content view is added once and stays when the effect changes, so whatever has been put
    // in it survives a call to setEffect.
    addSubview(contentView_);
    setEffect(std::move(effect));
}

void UIVisualEffectView::setEffect(std::shared_ptr<UIVisualEffect> effect) {
    effect_ = std::move(effect);
    auto blur = std::dynamic_pointer_cast<UIBlurEffect>(effect_);
    // No effect, or one that is not a blur, clears both tint and blur, so nothing of an earlier
    // material remains.
    if (!blur) {
        setBackgroundColor(nullptr);
        layer()->setBackdropBlur(0);
        return;
    }
    // Each material: what lies behind is blurred and its colours deepened,
    // then veiled by the material's tint (thinner materials veil less).
    switch (blur->style()) {
    case UIBlurEffectStyleDark:
    case UIBlurEffectStyleSystemMaterialDark:
        layer()->setBackdropBlur(20, 1.6);
        setBackgroundColor(UIColor::colorWithWhite(0.11, 0.6));
        break;
    case UIBlurEffectStyleExtraLight:
        layer()->setBackdropBlur(20, 1.6);
        setBackgroundColor(UIColor::colorWithWhite(0.97, 0.75));
        break;
    case UIBlurEffectStyleSystemUltraThinMaterial:
        layer()->setBackdropBlur(12, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.95, 0.3));
        break;
    case UIBlurEffectStyleSystemThinMaterial:
        layer()->setBackdropBlur(16, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.95, 0.45));
        break;
    case UIBlurEffectStyleSystemChromeMaterial:
        layer()->setBackdropBlur(20, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.97, 0.72));
        break;
    // Styles not named above share this middle material: its tint of 0.6 lies between the thin
    // one's 0.45 and the chrome one's 0.72.
    default:
        layer()->setBackdropBlur(20, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.95, 0.6));
        break;
    }
}

void UIVisualEffectView::layoutSubviews() {
    UIView::layoutSubviews();
    // The content view follows the bounds on each layout pass, so a frame set on it from outside
    // does not last.
    contentView_->setFrame(bounds());
}
