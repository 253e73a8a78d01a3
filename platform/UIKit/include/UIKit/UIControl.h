/*
 * Lets a view turn touches into control events that run registered closures, and defines the
 * actions and menus that a control can carry. Callers register an action under a bit mask of
 * events, and sending events runs the entries whose mask shares a bit with them. The enabled,
 * selected and highlighted flags are private to the control, and subclasses adapt through the
 * virtual setters, the tracking hooks and stateDidChange(). Menus form a tree of shared elements,
 * in which an action learns which control sent it only through perform().
 */
#pragma once
// Controls: target-action for control events, and the states (highlighted,
// selected, disabled) that touches and code change.

#include <UIKit/UIView.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIMenu;
class UIAction;

using UIControlEvents = uint64_t;
// The values are single bits that combine with |. Bits 0 to 8 are touches, 12 to 14 value and
// action events, and 16 to 19 editing, so a group can be tested with one mask.
enum : uint64_t {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDownRepeat = 1 << 1,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventPrimaryActionTriggered = 1 << 13,
    UIControlEventMenuActionTriggered = 1 << 14,
    UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17,
    UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19,
    // Covers bits 0 to 11, so ValueChanged, at bit 12 (0x1000), is not a touch event.
    UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEditingEvents = 0x000F0000,
    // Covers the low 32 bits of the 64-bit mask. An event defined at bit 32 or above would fall
    // outside it, and so outside removeTarget's default.
    UIControlEventAllEvents = 0xFFFFFFFF,
};

using UIControlState = unsigned;
// States combine: highlighted and selected together are 1 | 4 = 5. Normal is zero, so it has to be
// tested with ==, as state & UIControlStateNormal is 0 for any state.
enum : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
    UIControlStateFocused = 1 << 3,
};

enum UIControlContentHorizontalAlignment {
    UIControlContentHorizontalAlignmentCenter = 0,
    UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2,
    UIControlContentHorizontalAlignmentFill = 3,
    UIControlContentHorizontalAlignmentLeading = 4,
    UIControlContentHorizontalAlignmentTrailing = 5,
};

enum UIControlContentVerticalAlignment {
    UIControlContentVerticalAlignmentCenter = 0,
    UIControlContentVerticalAlignmentTop = 1,
    UIControlContentVerticalAlignmentBottom = 2,
    UIControlContentVerticalAlignmentFill = 3,
};

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl* sender)>;
    explicit UIControl(CGRect frame = CGRectZero);

    /// Adds an action for events; `target` identifies it for removeTarget.
    void addTarget(const void* target, Action action, UIControlEvents events);
    /// Removes the target's actions for those events (every target's for nullptr).
    void removeTarget(const void* target, UIControlEvents events = UIControlEventAllEvents);
    void addAction(const std::shared_ptr<UIAction>& action, UIControlEvents events);
    /// Runs the actions registered for any of the events.
    void sendActionsForControlEvents(UIControlEvents events);
    /// Whether any action is registered for one of the events.
    bool hasActionsForControlEvents(UIControlEvents events) const;

    bool isEnabled() const { return enabled_; }
    // The flag behind this setter is private, so an override has to call the base version for
    // isEnabled() to change. The same goes for setSelected and setHighlighted.
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    // No combined mask is stored; the answer comes from the separate flags. The disabled bit is
    // the inverse of enabled_, so a disabled, selected control gives 2 | 4 = 6.
    UIControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    // Asks for layout even when the value is unchanged, and does not go through stateDidChange(),
    // so it requests no redraw itself.
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) {
        hAlign_ = a;
        setNeedsLayout();
    }
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a) {
        vAlign_ = a;
        setNeedsLayout();
    }
    std::shared_ptr<UIMenu> menu() const { return menu_; }
    // Only stores the menu: no layout or redraw is requested, and presentedMenu_ keeps its old
    // value.
    void setMenu(std::shared_ptr<UIMenu> m) { menu_ = std::move(m); }
    bool showsMenuAsPrimaryAction() const { return showsMenu_; }
    void setShowsMenuAsPrimaryAction(bool s) { showsMenu_ = s; }
    /// The menu the last primary action showed (tests read it; nullptr when none).
    std::shared_ptr<UIMenu> presentedMenu() const { return presentedMenu_; }

    // Tracking (subclasses override).
    virtual bool beginTrackingWithTouch(UITouch* touch, UIEvent* event);
    // Returns a bool as beginTrackingWithTouch does, while the end and cancel hooks return
    // nothing, so only these two can answer back to the caller.
    virtual bool continueTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
    // Gets no touch, so an override that needs a position must have kept it from an earlier
    // tracking call.
    virtual void cancelTrackingWithEvent(UIEvent* event);

    // A subclass that overrides these four without calling the base replaces the control's own
    // touch handling; the tracking hooks are the narrower place to add behaviour.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    /// A control keeps single taps for itself: taps recognized by an
    /// ancestor's recognizer do not begin over it.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;

    /// How far outside its bounds a dragged touch still counts as inside.
    static constexpr CGFloat kTouchSlop = 70;

protected:
    // Requests both a redraw and a layout, since a state can alter what is drawn as well as where
    // it goes. An override that skips the base version must make these requests itself.
    virtual void stateDidChange() {
        setNeedsDisplay();
        setNeedsLayout();
    }

private:
    // One registration. With events set to TouchDown | TouchUpInside (1 | 64 = 65), sending
    // TouchUpInside matches because 65 & 64 is not zero.
    struct Target {
        // An identity only: it owns nothing and keeps nothing alive, so anything the action uses
        // must be held by the closure or outlive the registration.
        const void* target;
        Action action;
        UIControlEvents events;
    };
    // With a slop of 70, a control 100 points wide reaches from about x = -70 to x = 170 for a
    // dragged touch.
    bool insideForTracking(CGPoint p) const;
    std::vector<Target> targets_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, touchInside_ = false;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignmentCenter;
    UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignmentCenter;
    // Both are owning pointers, so a menu that was presented stays alive here even after setMenu
    // replaces menu_.
    std::shared_ptr<UIMenu> menu_, presentedMenu_;
    bool showsMenu_ = false;
};
using UIControlRef = std::shared_ptr<UIControl>;

class UIImage;

// Common base that lets one children list mix actions and submenus. There is no public setter for
// the image; derived classes fill it in.
class UIMenuElement {
public:
    virtual ~UIMenuElement() = default;
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    std::shared_ptr<UIImage> image() const { return image_; }

protected:
    std::string title_;
    std::shared_ptr<UIImage> image_;
};

enum UIMenuElementState { UIMenuElementStateOff = 0, UIMenuElementStateOn = 1, UIMenuElementStateMixed = 2 };
// Bits that combine into the plain unsigned held by UIAction: disabled and hidden are 1 | 4 = 5.
// setAttributes replaces the whole set, so adding one means OR-ing it with attributes().
enum UIMenuElementAttributes : unsigned {
    UIMenuElementAttributesDisabled = 1,
    UIMenuElementAttributesDestructive = 2,
    UIMenuElementAttributesHidden = 4,
};

// Must be owned by a shared_ptr before shared_from_this() is used on it, which the factories'
// return type provides for.
class UIAction : public UIMenuElement, public std::enable_shared_from_this<UIAction> {
public:
    using Handler = std::function<void(UIAction*)>;
    static std::shared_ptr<UIAction> actionWithTitle(const std::string& title, std::shared_ptr<UIImage> image,
                                                     const std::string& identifier, Handler handler);
    static std::shared_ptr<UIAction> actionWithHandler(Handler handler) {
        return actionWithTitle("", nullptr, "", std::move(handler));
    }
    const std::string& identifier() const { return identifier_; }
    UIMenuElementState state() const { return state_; }
    void setState(UIMenuElementState s) { state_ = s; }
    unsigned attributes() const { return attributes_; }
    void setAttributes(unsigned a) { attributes_ = a; }
    /// The control that sent the action while its handler runs.
    UIControl* sender() const { return sender_; }
    // The sender may be left out, so a handler has to allow for a null sender().
    void perform(UIControl* sender = nullptr);

private:
    std::string identifier_;
    Handler handler_;
    UIMenuElementState state_ = UIMenuElementStateOff;
    unsigned attributes_ = 0;
    UIControl* sender_ = nullptr;
};

class UIMenu : public UIMenuElement {
public:
    static std::shared_ptr<UIMenu> menuWithTitle(const std::string& title,
                                                 std::vector<std::shared_ptr<UIMenuElement>> children);
    static std::shared_ptr<UIMenu> menuWithChildren(std::vector<std::shared_ptr<UIMenuElement>> children) {
        return menuWithTitle("", std::move(children));
    }
    const std::vector<std::shared_ptr<UIMenuElement>>& children() const { return children_; }
    /// Runs the first action (searching submenus) with that title; false when none.
    bool performActionWithTitle(const std::string& title, UIControl* sender = nullptr);

private:
    // Ownership is shared, so one action can sit in several menus, and a setState on it is seen
    // through all of them.
    std::vector<std::shared_ptr<UIMenuElement>> children_;
};
