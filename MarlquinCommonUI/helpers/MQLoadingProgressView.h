/*
 * Holds the overlay's state beside the outlets that display it. Setters store a value and pass it
 * on to the subviews, while the public data fields are plain and redraw nothing when assigned. An
 * instance needs setup before it shows anything, which make takes care of.
 */
#pragma once
// The framework's progress overlay: a title line, a spinner or a progress
// bar, and a Cancel button whose tap is reported to a delegate. Its content
// comes from the nib "MQLoadingProgressView".

#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <string>

// Forward declarations are enough for the smart-pointer members; code that uses the subviews
// includes their headers itself.
class UIActivityIndicatorView;
class UIButton;
class UIColor;
class UILabel;
class UIProgressView;
class UIStackView;

// Held weakly by the overlay, so whoever implements this must be kept alive elsewhere.
class MQLoadingProgressViewDelegate {
public:
    virtual ~MQLoadingProgressViewDelegate() = default;
    virtual void loadingProgressViewDidTapCancel() = 0;
};

class MQLoadingProgressView : public UIView {
public:
    enum class DisplayType { progressBar, activityIndicator };

    // Wraps the enum so that it can carry methods; the implicit conversions both ways still let a
    // plain Value be passed, compared or switched on.
    class ProcessType {
    public:
        // The order is tied to the text table in rawValue.
        enum Value { loading, exporting, processing, preparing };
        constexpr ProcessType(Value v) : value_(v) {}
        constexpr operator Value() const { return value_; }
        std::string rawValue() const;
        static std::optional<ProcessType> fromRawValue(const std::string& raw);

    private:
        Value value_;
    };

    /// Creates the overlay and runs its set-up.
    static std::shared_ptr<MQLoadingProgressView> make(CGRect frame = CGRectZero);
    // Leaves every outlet empty; call setup afterwards, or use make.
    explicit MQLoadingProgressView(CGRect frame = CGRectZero) : UIView(frame) {}

    // Nib outlets.
    std::shared_ptr<UIView> contentView;
    // Weak because the view hierarchy under contentView owns these subviews; lock each one and
    // test it before use.
    std::weak_ptr<UIStackView> mainStackView;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UIActivityIndicatorView> activityIndicatorView;
    std::weak_ptr<UIView> progressContainerView;
    std::weak_ptr<UIProgressView> progressView;
    std::weak_ptr<UIButton> cancelButton;

    // Null when no delegate was set or it has been destroyed.
    std::shared_ptr<MQLoadingProgressViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQLoadingProgressViewDelegate> d) { delegate_ = std::move(d); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::string cancelActionTitle = "Cancel";
    std::optional<float> progress = 0.0f;
    ProcessType processType() const { return processType_; }
    void setProcessType(ProcessType type);
    DisplayType displayType() const { return displayType_; }
    void setDisplayType(DisplayType type);
    bool showLoadingDots = false;
    const std::shared_ptr<UIColor>& titleColor() const { return titleColor_; }
    void setTitleColor(std::shared_ptr<UIColor> color);
    const std::shared_ptr<UIColor>& progressBarColor() const { return progressBarColor_; }
    void setProgressBarColor(std::shared_ptr<UIColor> color);

    void setup();
    void updateDisplayType();
    void updateTitle();
    /// Ends the title's animations (opaque again) and empties the progress.
    void reset();
    void cancelButtonTapped();
    void prepareForInterfaceBuilder();
    void traitCollectionDidChange(const UITraitCollection& previous) override;

private:
    // Weak, so a delegate that owns the overlay does not form a cycle with it.
    std::weak_ptr<MQLoadingProgressViewDelegate> delegate_;
    std::string title_ = "LOADING";
    ProcessType processType_ = ProcessType::loading;
    DisplayType displayType_ = DisplayType::activityIndicator;
    // Null until a colour setter runs.
    std::shared_ptr<UIColor> titleColor_, progressBarColor_;
};
