#pragma once
// The small view classes of the sheets: the toolbar (with an optional
// background image), the button class and the description text view.

#include <UIKit/UIToolbar.h>
#include <UIKit/UIButton.h>
#include <UIKit/UITextView.h>

#include <memory>

class MQActionSheetToolbar : public UIToolbar {
public:
    explicit MQActionSheetToolbar(CGRect frame = CGRectZero);
    void drawRect(CGRect rect) override;
    /// An item standing alone between two flexible spaces (a title) is centred
    /// on the part of the superview the bar spans, as far as its neighbours
    /// leave room, rather than in the room left between them.
    void layoutSubviews() override;
    const std::shared_ptr<UIImage>& backgroundImage() const { return backgroundImage_; }
    /// Stores the image whatever the position and metrics.
    void setBackgroundImage(std::shared_ptr<UIImage> image, long position = 0, long metrics = 0);

private:
    std::shared_ptr<UIImage> backgroundImage_;
};

/// The button class the sheets' interfaces name; it draws as a plain button.
class MQActionSheetButton : public UIButton {
public:
    using UIButton::UIButton;
};

class MQActionSheetTextView : public UITextView {
public:
    /// Black text in the system font at `pointSize`.
    explicit MQActionSheetTextView(CGRect frame = CGRectZero, double pointSize = 13);
};
