#pragma once
// StyleLabel: the current style's name over the preview, in upper case with
// 24 pt margins on both sides and rounded corners.
#include <UIKit/UILabel.h>

class StyleLabel : public UILabel {
public:
    using UILabel::UILabel;
    void awakeFromNib() override;
    /// Stores the text upper-cased.
    void setText(const std::string& text);
    void drawTextInRect(CGRect rect) override;
    CGSize intrinsicContentSize() const override;
};
