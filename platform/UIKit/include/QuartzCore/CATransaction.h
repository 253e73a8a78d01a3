#pragma once
// Transactions group layer changes: nested begin/commit, actions disabled,
// a duration and timing function for implicit animations, and a completion
// that runs once every animation added inside the transaction has stopped.

#include <QuartzCore/CAMediaTiming.h>

#include <functional>

class CATransaction {
public:
    static void begin();
    /// An unbalanced commit logs a warning and does nothing else.
    static void commit();
    static void flush();
    static bool disableActions();
    static void setDisableActions(bool flag);
    static double animationDuration();
    static void setAnimationDuration(double d);
    static CAMediaTimingFunctionRef animationTimingFunction();
    static void setAnimationTimingFunction(CAMediaTimingFunctionRef f);
    static void setCompletionBlock(std::function<void()> block);

    // Internal: animations added during an open transaction register with it.
    static void registerAnimation(class CAAnimation* animation);
    static void animationStopped(class CAAnimation* animation);
    static int depth();
};
