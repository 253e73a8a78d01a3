#pragma once
// Responders, touches and events. A touch belongs to the view it began in;
// gesture recognizers see touches before their views do.

#include <CoreGraphics/CGGeometry.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIView;
class UIWindow;
class UIGestureRecognizer;
class UIEvent;

enum UITouchPhase {
    UITouchPhaseBegan,
    UITouchPhaseMoved,
    UITouchPhaseStationary,
    UITouchPhaseEnded,
    UITouchPhaseCancelled,
};

class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    unsigned tapCount() const { return tapCount_; }
    UIView* view() const { return view_.lock().get(); }
    std::shared_ptr<UIView> viewRef() const { return view_.lock(); }
    UIWindow* window() const { return window_; }
    /// The location in `view`'s coordinates (window coordinates for nullptr).
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    CGFloat force() const { return 0; }
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Set by the window while it delivers the touch.
    UITouchPhase phase_ = UITouchPhaseBegan;
    double timestamp_ = 0;
    unsigned tapCount_ = 1;
    std::weak_ptr<UIView> view_;
    UIWindow* window_ = nullptr;
    CGPoint location_{}, previous_{};  // window coordinates
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    bool deliverToView_ = true;
};

/// The touches of one delivery (the platform's set of touches).
class UITouchSet : public std::vector<std::shared_ptr<UITouch>> {
public:
    using std::vector<std::shared_ptr<UITouch>>::vector;
    UITouch* anyObject() const { return empty() ? nullptr : front().get(); }
    size_t count() const { return size(); }
};

enum UIEventType { UIEventTypeTouches, UIEventTypeMotion, UIEventTypeRemoteControl, UIEventTypePresses };

class UIEvent {
public:
    UIEventType type() const { return UIEventTypeTouches; }
    double timestamp() const { return timestamp_; }
    const UITouchSet& allTouches() const { return touches_; }
    UITouchSet touchesForView(const UIView* view) const;

    double timestamp_ = 0;
    UITouchSet touches_;
};

enum UIKeyModifierFlags : unsigned {
    UIKeyModifierShift = 1 << 17,
    UIKeyModifierControl = 1 << 18,
    UIKeyModifierAlternate = 1 << 19,
    UIKeyModifierCommand = 1 << 20,
};

extern const std::string UIKeyInputEscape, UIKeyInputUpArrow, UIKeyInputDownArrow, UIKeyInputLeftArrow,
    UIKeyInputRightArrow;

class UIKeyCommand {
public:
    static std::shared_ptr<UIKeyCommand> keyCommandWithInput(const std::string& input, unsigned modifierFlags,
                                                             std::function<void(UIKeyCommand*)> action);
    static std::shared_ptr<UIKeyCommand> commandWithTitle(const std::string& title, const std::string& input,
                                                          unsigned modifierFlags,
                                                          std::function<void(UIKeyCommand*)> action);
    const std::string& input() const { return input_; }
    unsigned modifierFlags() const { return modifiers_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    const std::string& discoverabilityTitle() const { return title_; }
    void setDiscoverabilityTitle(const std::string& t) { title_ = t; }
    bool wantsPriorityOverSystemBehavior() const { return priority_; }
    void setWantsPriorityOverSystemBehavior(bool p) { priority_ = p; }
    void perform() {
        if (action_) action_(this);
    }

private:
    std::string input_, title_;
    unsigned modifiers_ = 0;
    bool priority_ = false;
    std::function<void(UIKeyCommand*)> action_;
};

class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    virtual ~UIResponder() = default;
    virtual UIResponder* nextResponder() const { return nullptr; }
    /// Sent to objects a nib or storyboard built, after their outlets are set.
    virtual void awakeFromNib() {}
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    /// The window's current first responder (nullptr when none).
    static UIResponder* currentFirstResponder();

    /// Whether the responder can perform an action (a selector name such as
    /// "copy:") now. Default: yes when it performs the action itself
    /// (respondsToAction), otherwise what the next responder answers.
    virtual bool canPerformAction(const std::string& action, const void* sender) const;
    /// Whether this responder implements the action; none by default.
    virtual bool respondsToAction(const std::string& /*action*/) const { return false; }

    // Touches go up the responder chain unless a responder handles them.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    /// Key commands offered by this responder (searched along the chain).
    virtual std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const { return {}; }
    void addKeyCommand(std::shared_ptr<UIKeyCommand> command) { keyCommands_.push_back(std::move(command)); }
    void removeKeyCommand(const std::shared_ptr<UIKeyCommand>& command);
    /// Commands added with addKeyCommand plus keyCommands().
    std::vector<std::shared_ptr<UIKeyCommand>> allKeyCommands() const;

private:
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands_;
};
