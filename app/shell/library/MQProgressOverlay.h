#pragma once
// MQProgressOverlay: a busy overlay laid over a view — a spinner and a line of
// text in a dark rounded box — shown at once and taken away, all of a view's
// overlays together, with or without a fade. Main thread only.
#include <UIKit/UIView.h>

#include <memory>
#include <string>

class UIActivityIndicatorView;
class UILabel;

class MQProgressOverlay : public UIView {
public:
    /// Covers `view` (the overlay follows its size) and shows `text` under a running spinner.
    static std::shared_ptr<MQProgressOverlay> showOverlayAddedTo(UIView* view, const std::string& text);
    /// Takes every overlay off `view`; with `animated` they fade out first. The number taken.
    static size_t hideAllOverlaysForView(UIView* view, bool animated);

    explicit MQProgressOverlay(CGRect frame);
    const std::shared_ptr<UILabel>& label() const { return label_; }
    const std::shared_ptr<UIActivityIndicatorView>& spinner() const { return spinner_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> box_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UILabel> label_;
};
