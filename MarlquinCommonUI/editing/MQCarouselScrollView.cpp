/*
 * Keeps a row of views endless by reordering the stack rather than scrolling far: each scroll
 * callback moves whole items from one end to the other and takes their width back out of the
 * content offset. The selection is whichever view then sits at `centerIndex`, so selecting an item
 * means scrolling by its distance from that slot. Ends of gestures and animations report the
 * selection as finished and snap to it. The pop-up class adds an open or closed state, read from
 * the content view's alpha and changed through `toggle`. The host must connect the stack view
 * before items are set.
 */
#include "MQCarouselScrollView.h"

#include <Foundation/ProcessClock.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIStackView.h>

#include <algorithm>

namespace {

/// Sets the process-wide animation switch and puts back the value it found
/// when the scope ends, on every way out.
class AnimationSwitch {
public:
    // The old value is read before the body overwrites it, so nested scopes, such as `select`
    // called from the scroll callback, unwind to the outer setting.
    explicit AnimationSwitch(bool enabled) : saved_(UIView::areAnimationsEnabled()) {
        UIView::setAnimationsEnabled(enabled);
    }
    ~AnimationSwitch() { UIView::setAnimationsEnabled(saved_); }

private:
    bool saved_;
};

constexpr uint64_t kAllowInteractionFromCurrent = 6;
constexpr uint64_t kEaseIn = 0x10000, kEaseOut = 0x20000;

}  // namespace

// ---- Carousel --------------------------------------------------------------

std::shared_ptr<MQCarouselScrollView> MQCarouselScrollView::make(CGRect frame) {
    auto c = std::make_shared<MQCarouselScrollView>(frame);
    // The delegate is the carousel itself and needs a shared pointer to it, which exists only once
    // make_shared has returned; the constructor could not do this.
    c->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(c));
    return c;
}

MQCarouselScrollView::MQCarouselScrollView(CGRect frame) : UIScrollView(frame) {
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setCanCancelContentTouches(false);
}

void MQCarouselScrollView::awakeFromNib() { prepareForUse(); }

void MQCarouselScrollView::tick() {
    hapticEngine_.light();
    ++ticks_;
}

// Looks at stack order, not at the scroll offset. The answer changes when scrolling reorders the
// arranged views.
std::shared_ptr<UIView> MQCarouselScrollView::selectedItem() const {
    auto stack = contentStackView.lock();
    if (!stack) return nullptr;
    const auto& views = stack->arrangedSubviews();
    // A centre slot outside the row holds nothing.
    if (centerIndex < 0 || centerIndex >= long(views.size())) return nullptr;
    return views[size_t(centerIndex)];
}

// Reports a new centre item, and also the moment a gesture finishes on an item already reported.
// If B reaches the centre during a drag, the delegate gets B with false, then B with true at the
// end; a second end callback for B reports nothing.
void MQCarouselScrollView::updateSelection(bool gestureIsDone, bool allowHaptic) {
    if (!contentStackView.lock()) return;
    auto selected = selectedItem();
    if (!selected) return;
    const bool changed = !lastSelectedItem_ || selected != lastSelectedItem_;
    if ((gestureIsDone && !lastSelectedItemGestureIsDone_) || changed) {
        auto found = viewToIdentifier_.find(selected.get());
        if (auto d = carouselDelegate())
            d->didSelect(this, selected.get(), found == viewToIdentifier_.end() ? "" : found->second, gestureIsDone);
    }
    if (allowHaptic && hapticEngineEnabled_ && changed) tick();
    if (lastSelectedItem_ && selected != lastSelectedItem_) {
        if (unhighlightSelection) unhighlightSelection(lastSelectedItem_.get(), false);
        if (highlightSelection) highlightSelection(selected.get(), true);
    }
    lastSelectedItem_ = selected;
    lastSelectedItemGestureIsDone_ = gestureIsDone;
}

// Setting the current offset again without animation halts the movement where it is; the following
// select then aligns the row with the last reported item.
void MQCarouselScrollView::stopInertialScrolling() {
    stopScrolling();
    setContentOffset(contentOffset(), false);
    select(lastSelectedItem_, false);
}

void MQCarouselScrollView::prepareForUse() {
    doAnimations = false;
    auto stack = contentStackView.lock();
    if (!stack) return;
    stack->layoutIfNeeded();
    for (auto& view : stack->arrangedSubviews()) {
        view->setUserInteractionEnabled(true);
        // The closure holds a plain pointer, so item views do not own the carousel; it must still
        // exist when a tap arrives.
        MQCarouselScrollView* self = this;
        view->addGestureRecognizer(
            std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer* g) { self->didItemTap(g); }));
    }
    updateSelection(true, false);
    doAnimations = true;
}

void MQCarouselScrollView::set(const std::vector<std::pair<std::shared_ptr<UIView>, std::string>>& items) {
    auto stack = contentStackView.lock();
    if (!stack) return;
    // The delegate is detached while the row is rebuilt, so the passing selections made by
    // prepareForUse and select are not reported to the host.
    auto kept = carouselDelegate_;
    carouselDelegate_.reset();
    // Iterates over a copy because removing a view changes the stack's own list. Each view also
    // leaves its superview, since taking it out of the arrangement alone keeps it in the
    // hierarchy.
    for (auto view : std::vector<std::shared_ptr<UIView>>(stack->arrangedSubviews())) {
        stack->removeArrangedSubview(view);
        view->removeFromSuperview();
    }
    // The keys are raw view addresses, so old entries must go before a new view can turn up at the
    // same address.
    viewToIdentifier_.clear();
    identifierToView_.clear();
    lastSelectedItem_.reset();
    for (const auto& [view, identifier] : items) {
        stack->addArrangedSubview(view);
        viewToIdentifier_[view.get()] = identifier;
        // With a repeated identifier the later view wins here, while both views still report that
        // identifier when selected.
        identifierToView_[identifier] = view;
        if (unhighlightSelection) unhighlightSelection(view.get(), false);
    }
    prepareForUse();
    // An empty list leaves an empty carousel with nothing to select.
    if (!items.empty()) select(items.front().first, false);
    carouselDelegate_ = kept;
}

// Turns the item's index into an offset from the centre slot. With snapWidth 100, centerIndex 2
// and the item at index 4, the offset is 200; the scroll callback then moves two items of width
// 100 to the end, which puts this one at index 2 and the offset back at 0. An item not in the
// stack is ignored.
void MQCarouselScrollView::select(const std::shared_ptr<UIView>& item, bool animated) {
    AnimationSwitch animations(doAnimations);
    auto stack = contentStackView.lock();
    if (!stack || !item) return;
    const auto& views = stack->arrangedSubviews();
    auto found = std::find(views.begin(), views.end(), item);
    if (found == views.end()) return;
    const long i = long(found - views.begin());
    const bool haptics = hapticEngineEnabled_;
    // An unanimated jump can run the scroll callback inside setContentOffset, and that would tick.
    // The previous setting is restored afterwards, so nested calls keep it.
    if (!animated) hapticEngineEnabled_ = false;
    setContentOffset(CGPointMake(snapWidth * CGFloat(i - centerIndex), 0), animated);
    hapticEngineEnabled_ = haptics;
}

// Unknown identifiers and views that no longer exist are ignored, as the map holds only weak
// references.
void MQCarouselScrollView::select(const std::string& identifier, bool animated) {
    auto found = identifierToView_.find(identifier);
    if (found == identifierToView_.end()) return;
    if (auto view = found->second.lock()) select(view, animated);
}

void MQCarouselScrollView::didItemTap(UIGestureRecognizer* sender) {
    if (!sender || !sender->view()) return;
    select(sender->view()->sharedView(), true);
}

void MQCarouselScrollView::scrollViewWillBeginDragging(UIScrollView*) {
    // Starts the clock that the first item change during deceleration is measured against.
    lastChangeTime_ = ProcessClock::absoluteTime();
}

void MQCarouselScrollView::scrollViewDidScroll(UIScrollView*) {
    auto stack = contentStackView.lock();
    if (!stack) return;
    AnimationSwitch animations(doAnimations);
    const CGFloat a = contentOffset().x;
    auto before = selectedItem();
    std::vector<std::shared_ptr<UIView>> candidates(stack->arrangedSubviews());
    CGFloat distance = a;
    CGFloat g = 1;
    if (a < 0) {
        // Scrolling left of zero must bring in an item before it is needed, hence the extra
        // snapWidth. At offset -1 with items 100 wide, the distance is 101, one item moves from
        // the end to the front and the offset becomes 99, so the picture stays in place.
        distance = snapWidth - a;
        std::reverse(candidates.begin(), candidates.end());
        g = -1;
    }
    std::vector<std::shared_ptr<UIView>> moving;
    CGFloat sum = 0;
    for (auto& view : candidates) {
        sum += view->frame().size.width;
        // Only items that have passed completely are moved: at offset 130 with items 100 wide, one
        // goes to the end and the offset becomes 30.
        if (sum > distance) break;
        moving.push_back(view);
    }
    if (isDecelerating() && !moving.empty()) {
        const double now = ProcessClock::absoluteTime();
        const double elapsed = now - lastChangeTime_;
        lastChangeTime_ = now;
        // More than 0.2 between item changes means the row has become slow, so it stops and snaps
        // instead of drifting on. Returning here leaves the stack order untouched by this call.
        if (elapsed > 0.2) {
            stopScrolling();
            setContentOffset(contentOffset(), false);
            select(lastSelectedItem_, false);
            return;
        }
    }
    CGFloat x = a;
    for (auto& view : moving) {
        // The item is hidden while it jumps to the other end and shown again on completion.
        view->setAlpha(0);
        std::weak_ptr<UIView> weakView = view;
        std::weak_ptr<UIStackView> weakStack = stack;
        const bool forward = a > 0;
        // The code below relies on the animations block having run by the time this call returns,
        // as UIKit does: layout, offset and the new centre item all need the changed order. Both
        // directions keep the items' sequence; moving D, then C, to the front of A B C D gives C D
        // A B.
        UIView::animateWithDuration(
            0.1, 0, kAllowInteractionFromCurrent,
            [weakView, weakStack, forward] {
                auto v = weakView.lock();
                auto s = weakStack.lock();
                if (!v || !s) return;
                s->removeArrangedSubview(v);
                if (forward)
                    s->addArrangedSubview(v);
                else
                    s->insertArrangedSubview(v, 0);
            },
            [weakView](bool) {
                if (auto v = weakView.lock()) v->setAlpha(1);
            });
        x -= g * view->frame().size.width;
    }
    if (!moving.empty()) {
        stack->layoutIfNeeded();
        // This can enter the callback again with the corrected offset, which is why the stack is
        // laid out first.
        setContentOffset(CGPointMake(x, contentOffset().y));
    }
    if (selectedItem() != before) updateSelection(false, true);
}

void MQCarouselScrollView::scrollViewDidEndDragging(UIScrollView*, bool) {
    // The selection is updated before the snap because `select` aims at lastSelectedItem_. A
    // drag's end counts as finished even when deceleration follows; items passing later are
    // reported as unfinished again.
    updateSelection(true, true);
    select(lastSelectedItem_, false);
}

void MQCarouselScrollView::scrollViewDidEndDecelerating(UIScrollView*) {
    updateSelection(true, true);
    select(lastSelectedItem_, false);
}

void MQCarouselScrollView::scrollViewDidEndScrollingAnimation(UIScrollView*) {
    updateSelection(true, true);
    select(lastSelectedItem_, false);
}

// ---- Pop-up carousel -------------------------------------------------------

std::shared_ptr<MQPopUpCarouselScrollView> MQPopUpCarouselScrollView::make(CGRect frame) {
    auto c = std::make_shared<MQPopUpCarouselScrollView>(frame);
    c->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(c));
    return c;
}

MQPopUpCarouselScrollView::MQPopUpCarouselScrollView(CGRect frame) : MQCarouselScrollView(frame) {}

bool MQPopUpCarouselScrollView::isOpen() const {
    auto content = contentView.lock();
    // UIKit gives alpha its final value as soon as an animation block runs, so the state flips
    // when a fade is requested, not when it ends.
    return content && content->alpha() >= 0.5;
}

void MQPopUpCarouselScrollView::awakeFromNib() {
    MQCarouselScrollView::awakeFromNib();
    // With interaction off, touches on the toggle view fall through to the carousel, whose own
    // recogniser handles them.
    if (auto toggle = toggleView.lock()) toggle->setUserInteractionEnabled(false);
    MQPopUpCarouselScrollView* self = this;
    toggleTap_ = std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer* g) { self->didTapToggle(g); });
    addGestureRecognizer(toggleTap_);
}

void MQPopUpCarouselScrollView::prepareForUse() {
    doAnimations = false;
    // Runs with doAnimations false, so closing takes effect at once. A row with doKeepOpen set
    // does not close here.
    toggle(false);
    MQCarouselScrollView::prepareForUse();
    doAnimations = true;
}

void MQPopUpCarouselScrollView::didItemTap(UIGestureRecognizer* sender) {
    if (!sender || !sender->view()) return;
    auto tapped = sender->view()->sharedView();
    if (tapped == selectedItem()) {
        // Must be cleared before the call, since `toggle` turns a request to close into open while
        // doKeepOpen is set.
        doKeepOpen = false;
        didToggleTap_ = true;
        toggle(false);
        return;
    }
    select(tapped, true);
}

void MQPopUpCarouselScrollView::didTapToggle(UIGestureRecognizer* sender) {
    auto toggleV = toggleView.lock();
    if (!toggleV) return;
    if (isOpen()) {
        stopInertialScrolling();
        auto content = contentView.lock();
        const CGPoint p = sender->locationInView(content.get());
        if (CGRectContainsPoint(toggleV->bounds(), p)) return;
    } else {
        const CGPoint p = sender->locationInView(toggleV.get());
        if (CGRectContainsPoint(toggleV->bounds(), p)) {
            // Keeps the row open after later scrolls, until the selected item is tapped.
            doKeepOpen = true;
            didToggleTap_ = true;
            toggle(true);
            return;
        }
    }
    if (auto d = carouselDelegate()) d->didTapEmptyScrollArea(this, sender);
}

void MQPopUpCarouselScrollView::toggle(bool visible) {
    const bool target = visible || doKeepOpen;
    auto content = contentView.lock();
    // Nothing happens when the wanted state is already there. Without a content view isOpen() is
    // false, so closing is skipped but opening goes on.
    if (content ? target == isOpen() : !target) return;
    auto delegate = carouselDelegate();
    if (delegate) delegate->willToggle(this, target);
    struct Params {
        double startScale, endScale, endAlpha, duration, delay;
        uint64_t options;
        double contentAlpha, contentDuration, contentDelay;
        uint64_t contentOptions;
    };
    const uint64_t in = kAllowInteractionFromCurrent | kEaseIn, out = kAllowInteractionFromCurrent | kEaseOut;
    // A tap closes quickly, while the end of a scroll waits: the content fades from 0.65 to 0.8
    // and the toggle view returns from 0.75 to 0.85, an overlap of 0.05. After a tap the content
    // fades from 0 to 0.15 and the toggle view returns from 0.1 to 0.2.
    const Params p = didToggleTap_
                         ? (target ? Params{1.0, 1.1, 0, 0.125, 0, kAllowInteractionFromCurrent, 1, 0.15, 0, out}
                                   : Params{1.4, 1.0, 1, 0.1, 0.1, out, 0, 0.15, 0, in})
                         : (target ? Params{1.0, 1.2, 0, 0.1, 0, kAllowInteractionFromCurrent, 1, 0.15, 0, out}
                                   : Params{1.4, 1.0, 1, 0.1, 0.75, out, 0, 0.15, 0.65, in});
    {
        AnimationSwitch animations(doAnimations);
        auto toggleV = toggleView.lock();
        // Set outside the animation, so the view jumps to this scale first and animates from
        // there.
        if (toggleV) toggleV->setTransform(CGAffineTransformMakeScale(p.startScale, p.startScale));
        std::weak_ptr<UIView> weakToggle = toggleV;
        std::weak_ptr<MQCarouselScrollViewDelegate> weakDelegate = delegate;
        MQCarouselScrollView* self = this;
        // The delegate is called inside the block so that view changes it makes there animate with
        // the same timing.
        UIView::animateWithDuration(p.duration, p.delay, p.options, [=] {
            if (auto d = weakDelegate.lock())
                d->willRunToggleButtonAnimation(self, target, p.delay, p.duration, p.options);
            if (auto t = weakToggle.lock()) {
                t->setTransform(CGAffineTransformMakeScale(p.endScale, p.endScale));
                t->setAlpha(p.endAlpha);
            }
        });
        std::weak_ptr<UIView> weakContent = content;
        UIView::animateWithDuration(p.contentDuration, p.contentDelay, p.contentOptions, [=] {
            if (auto d = weakDelegate.lock())
                d->willRunContentAnimation(self, target, p.contentDelay, p.contentDuration, p.contentOptions);
            if (auto c = weakContent.lock()) c->setAlpha(p.contentAlpha);
        });
        tick();
    }
    // The tap timing applies to one change only.
    didToggleTap_ = false;
}

void MQPopUpCarouselScrollView::scrollViewWillBeginDragging(UIScrollView* s) {
    MQCarouselScrollView::scrollViewWillBeginDragging(s);
    // Opens without setting doKeepOpen, so the row can close again when the scroll ends.
    toggle(true);
}

void MQPopUpCarouselScrollView::scrollViewDidEndDragging(UIScrollView* s, bool willDecelerate) {
    MQCarouselScrollView::scrollViewDidEndDragging(s, willDecelerate);
    // If the row is still gliding, closing is left to scrollViewDidEndDecelerating.
    if (!willDecelerate) toggle(false);
}

void MQPopUpCarouselScrollView::scrollViewDidEndDecelerating(UIScrollView* s) {
    MQCarouselScrollView::scrollViewDidEndDecelerating(s);
    toggle(false);
}
