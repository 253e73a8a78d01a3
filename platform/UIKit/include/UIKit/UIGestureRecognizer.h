/*
 * Declares a base recognizer and the concrete kinds built on it: tap, long press, pan, swipe,
 * pinch and rotation. The base holds what they share, namely the state, the targets, the tracked
 * touches, one timer and the links to other recognizers. Touches come in through deliver() with a
 * phase, a kind that overrides the touch handlers judges them there, and a change of state goes
 * through setState. View and delegate are not owned, so their lifetimes must be managed outside
 * the recognizer.
 */
#pragma once
// Gesture recognizers with the platform's state machine. The window hands
// every touch to the recognizers of the touched view and its ancestors before
// the view; a recognizer that begins (or recognizes) makes the others fail
// unless they may recognize simultaneously, and cancels the view's touches
// when cancelsTouchesInView. A recognizer that must wait for another to fail
// holds its result until that one fails. Timers (tap windows, press
// durations) run on the process clock.

#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UIResponder.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class UIView;
class UIGestureRecognizer;

enum UIGestureRecognizerState {
    UIGestureRecognizerStatePossible,
    UIGestureRecognizerStateBegan,
    UIGestureRecognizerStateChanged,
    UIGestureRecognizerStateEnded,
    UIGestureRecognizerStateCancelled,
    UIGestureRecognizerStateFailed,
    // Shares the value of Ended (3), so a switch cannot have a case for both, and a test for Ended
    // also matches a discrete recognizer that has recognized.
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// A delegate overrides just the questions it cares about. The default answers let a recognizer
// begin and receive touches, refuse simultaneous recognition and add no failure requirement.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }
    // Both recognizers are passed so that one delegate object can serve several of them and tell
    // them apart.
    virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*, UIGestureRecognizer*) {
        return false;
    }
    virtual bool shouldReceiveTouch(UIGestureRecognizer*, UITouch*) { return true; }
    virtual bool shouldRequireFailureOfGestureRecognizer(UIGestureRecognizer*, UIGestureRecognizer*) { return false; }
    virtual bool shouldBeRequiredToFailByGestureRecognizer(UIGestureRecognizer*, UIGestureRecognizer*) { return false; }
};

// Create instances under a shared_ptr: links between recognizers are weak pointers, which can be
// made only from an object that a shared_ptr owns.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer*)>;
    // The default action is an empty function. Calling one throws std::bad_function_call, so empty
    // actions must be tested for or kept out of targets_.
    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer();

    // The target is a bare address that identifies the entry for removeTarget; it keeps nothing
    // alive. Whatever the action captures by pointer must stay valid until the entry is removed.
    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);

    UIGestureRecognizerState state() const { return state_; }
    /// Subclasses move through the state machine with setState.
    void setState(UIGestureRecognizerState s);
    UIView* view() const { return view_; }
    // Stores a plain pointer without owning the view. Clear it before the view is destroyed, or
    // view() returns a dangling pointer.
    void setView(UIView* v) { view_ = v; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    bool delaysTouchesBegan() const { return delaysBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysEnded_ = d; }
    /// This recognizer recognizes only after `other` has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);
    // Returns nullptr when no delegate was set or it has been destroyed, so test the result. The
    // returned pointer keeps the delegate alive while the caller uses it.
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    const std::string& name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

    /// The centroid of the tracked touches in `view`'s coordinates.
    CGPoint locationInView(const UIView* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    CGPoint locationOfTouch(size_t index, const UIView* view) const;

    // Touch handling, overridden by each kind.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
    // Tap, long press, pan and pinch override this because they hold progress of their own; swipe
    // and rotation inherit it.
    virtual void reset();
    /// Discrete recognizers go straight from possible to recognized.
    virtual bool isDiscrete() const { return false; }
    /// Whether a timer or a second tap may still decide the recognizer after
    /// its touches end.
    virtual bool isAwaitingMore() const { return false; }

    // Used by the window's dispatcher.
    void deliver(UITouchPhase phase, const UITouchSet& touches, UIEvent* event);
    // False for Ended, Cancelled and Failed. An untouched recognizer is Possible and so counts as
    // active, and enabled_ is not consulted here.
    bool isActive() const {
        return state_ == UIGestureRecognizerStatePossible || state_ == UIGestureRecognizerStateBegan ||
               state_ == UIGestureRecognizerStateChanged;
    }
    // Possible doubles as the "nothing held" value of pending_. With state_ Possible and pending_
    // Ended, both this and isActive() return true.
    bool hasPendingResult() const { return pending_ != UIGestureRecognizerStatePossible; }
    /// The recognizers taking part in the current touch sequence.
    void setPeers(std::vector<std::weak_ptr<UIGestureRecognizer>> peers) { peers_ = std::move(peers); }
    void sequenceEnded();
    bool canRecognizeWith(UIGestureRecognizer* other);

protected:
    /// Schedules a call of fn on the process clock after `seconds`; replaces
    /// any timer this recognizer had.
    void startTimer(double seconds, std::function<void()> fn);
    void stopTimer();
    // This is a reference to the live set, not a copy. Take a copy if the touches are needed after
    // a call that may change them.
    const UITouchSet& trackedTouches() const { return touches_; }

private:
    // Private, so the kinds cannot call it directly and have to go through setState.
    void transition(UIGestureRecognizerState s);
    void fireActions();
    CGPoint centroidWindow() const;
    // An empty optional means no location is known, which a plain point could not express because
    // (0, 0) is a valid position.
    std::optional<CGPoint> lastLocationIn(const UIView* view) const;
    void requiredRecognizerFinished(UIGestureRecognizer* other, bool failed);
    bool waitingOnOthers() const;

    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    UIGestureRecognizerState pending_ = UIGestureRecognizerStatePossible;
    UIView* view_ = nullptr;
    bool enabled_ = true, cancelsTouches_ = true, delaysBegan_ = false, delaysEnded_ = true;
    std::vector<std::pair<const void*, Action>> targets_;
    // Weak on purpose: recognizers of one sequence can list each other as peers, and shared
    // pointers would then form a cycle that is never freed. Entries can expire, so lock each one
    // and test it before use.
    std::vector<std::weak_ptr<UIGestureRecognizer>> requiredToFail_, dependents_, peers_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::string name_;
    UITouchSet touches_;
    // One handle allows one timer at a time, so a kind that needs two deadlines has to run them
    // one after the other.
    uint64_t timer_ = 0;
    std::optional<CGPoint> lastLocation_, lastLocationCentroid_;
};
using UIGestureRecognizerRef = std::shared_ptr<UIGestureRecognizer>;

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    unsigned numberOfTapsRequired() const { return taps_; }
    // 0 is stored as 1, so a tap recognizer cannot be set to need no taps.
    void setNumberOfTapsRequired(unsigned n) { taps_ = n ? n : 1; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n ? n : 1; }
    bool isDiscrete() const override { return true; }
    // Any counted tap makes this true, even when taps_ is 1. count_ must therefore return to 0
    // once the gesture is settled, or the recognizer keeps reporting that it waits.
    bool isAwaitingMore() const override { return count_ > 0; }
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

    /// Longest gap between taps, and farthest a finger may wander (points).
    static constexpr double kTapInterval = 0.35;
    // Fixed for all tap recognizers, whereas each long press has a limit of its own in movement_.
    static constexpr double kAllowableMovement = 10;

private:
    unsigned taps_ = 1, touchesRequired_ = 1, count_ = 0;
    CGPoint start_{};
};

// Inherits isDiscrete() as false, since a press goes on after it begins. A finger held still need
// not produce move events, so the duration has to come from the timer and not from touchesMoved.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    double minimumPressDuration() const { return minDuration_; }
    // Negative durations become 0, so the stored value is never a negative delay: -1 is kept as 0,
    // 0.25 as 0.25.
    void setMinimumPressDuration(double d) { minDuration_ = d < 0 ? 0 : d; }
    CGFloat allowableMovement() const { return movement_; }
    void setAllowableMovement(CGFloat m) { movement_ = m; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n ? n : 1; }
    unsigned numberOfTapsRequired() const { return 0; }
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double minDuration_ = 0.5;
    CGFloat movement_ = 10;
    unsigned touchesRequired_ = 1;
    CGPoint start_{};
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    unsigned minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(unsigned n) { minTouches_ = n ? n : 1; }
    unsigned maximumNumberOfTouches() const { return maxTouches_; }
    // Neither this setter nor the minimum's checks the other. Keep the maximum at or above the
    // minimum: with a minimum of 3 and a maximum of 2, no number of touches satisfies both.
    void setMaximumNumberOfTouches(unsigned n) { maxTouches_ = n; }
    /// Movement since the pan began (or since setTranslation), in view's coordinates.
    CGPoint translationInView(const UIView* view) const;
    // Setting zero after each read turns translations into increments: movements of 4 and then 3
    // points read as 4 and 3 instead of 4 and 7.
    void setTranslation(CGPoint translation, const UIView* view);
    /// Points per second, from the last 0.1 s of movement.
    CGPoint velocityInView(const UIView* view) const;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

    static constexpr double kHysteresis = 10;

protected:
    /// Whether the pan may begin with this movement (subclasses restrict axes).
    virtual bool shouldBeginWithMovement(CGPoint delta) const;

private:
    // Velocity needs a time with each point: going from x = 100 to x = 112 in 0.1 s is 120 points
    // per second.
    struct Sample {
        double time;
        CGPoint point;  // window coordinates
    };
    unsigned minTouches_ = 1, maxTouches_ = 1000;
    // Window coordinates do not shift when the panned view follows the finger. The getters take a
    // view that may differ from call to call, so conversion has to wait until they are called.
    CGPoint start_{}, offset_{};  // window coordinates
    std::vector<Sample> samples_;
};

// Each direction has its own bit so that several can be combined: Right | Left is 1 | 2 = 3. Test
// with & and not ==, since a combination equals none of the enumerators; that is also why
// direction_ is a plain unsigned.
enum UISwipeGestureRecognizerDirection : unsigned {
    UISwipeGestureRecognizerDirectionRight = 1 << 0,
    UISwipeGestureRecognizerDirectionLeft = 1 << 1,
    UISwipeGestureRecognizerDirectionUp = 1 << 2,
    UISwipeGestureRecognizerDirectionDown = 1 << 3,
};

class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    unsigned direction() const { return direction_; }
    // The mask replaces the earlier one, so pass every wanted direction in one call. A mask of 0
    // names no direction.
    void setDirection(unsigned d) { direction_ = d; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n ? n : 1; }
    bool isDiscrete() const override { return true; }
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // Taken with kMaximumDuration, 30 points in 0.6 s is an average speed of 50 points per second.
    static constexpr double kMinimumDistance = 30;
    static constexpr double kMaximumDuration = 0.6;

private:
    bool check();
    unsigned direction_ = UISwipeGestureRecognizerDirectionRight, touchesRequired_ = 1;
    // This class has no reset() of its own, so start_ and startTime_ must be written anew for each
    // swipe before they are read, or values of the previous one are used.
    CGPoint start_{};
    double startTime_ = 0;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    CGFloat scale() const { return scale_; }
    void setScale(CGFloat s);
    CGFloat velocity() const { return velocity_; }
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double spread() const;
    // A scale multiplies, so 1 is the neutral start: applying scale() before any pinch leaves a
    // size unchanged.
    CGFloat scale_ = 1, velocity_ = 0, base_ = 1;
    // Both spreads start at 0, so a real spread must be recorded before either is used as a
    // divisor.
    double startSpread_ = 0, lastSpread_ = 0, lastTime_ = 0;
};

class UIRotationGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    CGFloat rotation() const { return rotation_; }
    void setRotation(CGFloat r) { rotation_ = r; }
    CGFloat velocity() const { return 0; }

private:
    // An angle adds where a scale multiplies, so the neutral start is 0 and not 1.
    CGFloat rotation_ = 0;
};
