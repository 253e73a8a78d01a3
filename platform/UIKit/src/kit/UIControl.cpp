/*
 * Turns the touches on a view into control events and delivers them to registered callbacks. A
 * touch goes through the touches methods, which update the tracking, inside and highlight flags,
 * call the overridable tracking hooks and then send an event mask. sendActionsForControlEvents
 * matches that mask against the target list, where a UIAction is stored as one more target. The
 * hooks run before the touch event is sent, so a subclass has already updated its own state when
 * the targets hear of the touch.
 */
#include <UIKit/UIControl.h>
#include <UIKit/UIGestureRecognizer.h>

#include <algorithm>

UIControl::UIControl(CGRect frame) : UIView(frame) {}

void UIControl::addTarget(const void* target, Action action, UIControlEvents events) {
    if (action && events) targets_.push_back({target, std::move(action), events});
}

// Clears just the given event bits, so a registration can survive in part: one added for
// touch-down and value-changed, then removed for touch-down, still gets value-changed. A null
// target matches every entry.
void UIControl::removeTarget(const void* target, UIControlEvents events) {
    for (auto& t : targets_)
        if (!target || t.target == target) t.events &= ~events;
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

void UIControl::addAction(const std::shared_ptr<UIAction>& action, UIControlEvents events) {
    if (!action) return;
    std::weak_ptr<UIAction> weak = action;
    // The stored callback owns the action and keeps it alive while registered. The action's
    // address is the key that removeTarget needs to find it again.
    auto keep = action;
    addTarget(
        action.get(), [keep](UIControl* sender) { keep->perform(sender); }, events);
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
    auto keep = sharedView();
    // Loops over a copy because an action may add or remove targets, which would invalidate
    // iterators into the live list. A target removed by an earlier action still runs in this
    // round.
    auto targets = targets_;
    for (auto& t : targets)
        if (t.events & events) t.action(this);
}

bool UIControl::hasActionsForControlEvents(UIControlEvents events) const {
    return std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) { return (t.events & events) != 0; });
}

void UIControl::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    setUserInteractionEnabled(e);
    stateDidChange();
}

void UIControl::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    stateDidChange();
}

void UIControl::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    stateDidChange();
}

UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

// Once either of these two hooks returns false, the end and cancel hooks are skipped for that
// touch, though its touch events are still sent.
bool UIControl::beginTrackingWithTouch(UITouch*, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch*, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

bool UIControl::insideForTracking(CGPoint p) const {
    return CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), p);
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UITouch* t = touches.anyObject();
    if (!t || !enabled_) return;
    auto keep = sharedView();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(t, event);
    setHighlighted(true);
    if (t->tapCount() > 1)
        sendActionsForControlEvents(UIControlEventTouchDown | UIControlEventTouchDownRepeat);
    else
        sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UITouch* t = touches.anyObject();
    if (!t || !enabled_) return;
    auto keep = sharedView();
    bool wasInside = touchInside_;
    touchInside_ = insideForTracking(t->locationInView(this));
    setHighlighted(touchInside_);
    if (tracking_) tracking_ = continueTrackingWithTouch(t, event);
    UIControlEvents e = touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Sliding out sends drag-outside and drag-exit in one mask, so a target registered for both
    // runs once.
    if (wasInside != touchInside_) e |= touchInside_ ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    sendActionsForControlEvents(e);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UITouch* t = touches.anyObject();
    if (!t || !enabled_) return;
    auto keep = sharedView();
    touchInside_ = insideForTracking(t->locationInView(this));
    if (tracking_) endTrackingWithTouch(t, event);
    tracking_ = false;
    setHighlighted(false);
    if (touchInside_) {
        if (showsMenu_ && menu_) {
            // Stored before the event goes out, so a target can already read it. Touch-up-inside
            // is not sent in this case.
            presentedMenu_ = menu_;
            sendActionsForControlEvents(UIControlEventMenuActionTriggered);
        } else {
            sendActionsForControlEvents(UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered);
        }
    } else {
        sendActionsForControlEvents(UIControlEventTouchUpOutside);
    }
    touchInside_ = false;
}

// Unlike the other touch methods this has no enabled check, so a control disabled in mid-touch
// still resets its flags.
void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
    auto keep = sharedView();
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel);
}

// Refuses a one-finger single tap that belongs to another view, so it cannot compete with the
// control's own touch handling. Double taps and other gestures may begin.
bool UIControl::gestureRecognizerShouldBegin(UIGestureRecognizer* r) {
    if (r->view() != this)
        if (auto* tap = dynamic_cast<UITapGestureRecognizer*>(r))
            if (tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1) return false;
    return true;
}

std::shared_ptr<UIAction> UIAction::actionWithTitle(const std::string& title, std::shared_ptr<UIImage> image,
                                                    const std::string& identifier, Handler handler) {
    auto a = std::make_shared<UIAction>();
    a->title_ = title;
    a->image_ = std::move(image);
    a->identifier_ = identifier;
    a->handler_ = std::move(handler);
    return a;
}

void UIAction::perform(UIControl* sender) {
    if (attributes_ & UIMenuElementAttributesDisabled) return;
    // The sender is set just for the length of the handler call; a handler that needs it later
    // must keep it itself.
    sender_ = sender;
    if (handler_) handler_(this);
    sender_ = nullptr;
}

std::shared_ptr<UIMenu> UIMenu::menuWithTitle(const std::string& title,
                                              std::vector<std::shared_ptr<UIMenuElement>> children) {
    auto m = std::make_shared<UIMenu>();
    m->title_ = title;
    m->children_ = std::move(children);
    return m;
}

// Searches depth first and stops at the first action with this title; a submenu's own title is not
// compared. True means that an action was found, even if it is disabled and did nothing.
bool UIMenu::performActionWithTitle(const std::string& title, UIControl* sender) {
    for (auto& c : children_) {
        if (auto a = std::dynamic_pointer_cast<UIAction>(c)) {
            if (a->title() == title) {
                a->perform(sender);
                return true;
            }
        } else if (auto m = std::dynamic_pointer_cast<UIMenu>(c)) {
            if (m->performActionWithTitle(title, sender)) return true;
        }
    }
    return false;
}
