#pragma once

#include <UIKit/UIScrollView.h>

/// A scroll view that always lets a drag scroll, also when it starts on a
/// button or another control inside it.
class MQScrollView : public UIScrollView {
public:
    explicit MQScrollView(CGRect frame = CGRectZero) : UIScrollView(frame) {}
    bool touchesShouldCancelInContentView(UIView*) override { return true; }
};
