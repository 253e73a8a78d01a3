/*
 * Counts haptic requests instead of playing them. The concrete generators add one to a counter in
 * their common base for each event, and eventsGenerated() reads it. Calling prepare() first is
 * optional and does not change the count.
 */
#pragma once
// Haptic feedback generators: this platform has no haptics, so they accept
// every call and do nothing (a count is kept for tests).

#include <memory>

class UIFeedbackGenerator {
public:
    virtual ~UIFeedbackGenerator() = default;
    void prepare() {}
    unsigned eventsGenerated() const { return events_; }

protected:
    // Kept per generator object and not reset here, so a test should compare the count before and
    // after.
    unsigned events_ = 0;
};

enum UIImpactFeedbackStyle {
    UIImpactFeedbackStyleLight,
    UIImpactFeedbackStyleMedium,
    UIImpactFeedbackStyleHeavy,
    UIImpactFeedbackStyleSoft,
    UIImpactFeedbackStyleRigid,
};

class UIImpactFeedbackGenerator : public UIFeedbackGenerator {
public:
    explicit UIImpactFeedbackGenerator(UIImpactFeedbackStyle style = UIImpactFeedbackStyleMedium) : style_(style) {}
    UIImpactFeedbackStyle style() const { return style_; }
    void impactOccurred() { ++events_; }
    // The intensity is dropped: a call with 0 counts the same as one with 1.
    void impactOccurredWithIntensity(double) { ++events_; }

private:
    UIImpactFeedbackStyle style_;
};

enum UINotificationFeedbackType {
    UINotificationFeedbackTypeSuccess,
    UINotificationFeedbackTypeWarning,
    UINotificationFeedbackTypeError,
};

class UINotificationFeedbackGenerator : public UIFeedbackGenerator {
public:
    void notificationOccurred(UINotificationFeedbackType) { ++events_; }
};

class UISelectionFeedbackGenerator : public UIFeedbackGenerator {
public:
    void selectionChanged() { ++events_; }
};
