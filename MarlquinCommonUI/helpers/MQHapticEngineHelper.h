/*
 * Plays haptic feedback through generators that live as long as the helper, each operation firing
 * at once with no preparing call before it.
 */
#pragma once
// Four impact generators and one notification generator behind seven one-word operations.

#include <UIKit/UIFeedbackGenerator.h>

class MQHapticEngineHelper {
public:
    // An impact generator's style is fixed here at construction, which is why each strength needs
    // its own.
    MQHapticEngineHelper()
        : impactSoft_(UIImpactFeedbackStyleSoft),
          impactLight_(UIImpactFeedbackStyleLight),
          impactHeavy_(UIImpactFeedbackStyleHeavy),
          impactMedium_(UIImpactFeedbackStyleMedium) {}

    void light() { impactLight_.impactOccurred(); }
    void soft() { impactSoft_.impactOccurred(); }
    void heavy() { impactHeavy_.impactOccurred(); }
    void medium() { impactMedium_.impactOccurred(); }
    // The three outcomes share one generator, because the notification type is passed with each
    // call.
    void warning() { notification_.notificationOccurred(UINotificationFeedbackTypeWarning); }
    void failure() { notification_.notificationOccurred(UINotificationFeedbackTypeError); }
    void success() { notification_.notificationOccurred(UINotificationFeedbackTypeSuccess); }

private:
    UIImpactFeedbackGenerator impactSoft_;
    UIImpactFeedbackGenerator impactLight_;
    UIImpactFeedbackGenerator impactHeavy_;
    UIImpactFeedbackGenerator impactMedium_;
    UINotificationFeedbackGenerator notification_;
};
