/*
 * Declares the alert's content, its look, and the two ways to hear about taps: callbacks and a
 * delegate. The model is fixed at construction, while the options stay public. Content and colours
 * are taken from the options when the view loads, so later changes to them do not show by
 * themselves; the outside-tap switch is read at each tap.
 */
#pragma once
// A full-screen overlay with a card: an optional picture, a title, a message,
// a cancel button and an optional action button, over a dimmed background.

#include <UIKit/UIViewController.h>
#include <UIKit/UIVisualEffectView.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSLayoutConstraint;
class UIButton;
class UIColor;
class UIImage;
class UIImageView;
class UILabel;
class MQCustomAlertVC;

// Texts and picture for one alert. Without an actionButtonTitle the action button is hidden, and
// without an image the picture area is hidden and the title moves up.
struct MQCustomAlertModel {
    std::string title;
    std::string message;
    std::string cancelButtonTitle;
    std::optional<std::string> actionButtonTitle;
    std::shared_ptr<UIImage> image;
};

// Horizontal puts cancel and action side by side in one row; vertical stacks a filled action
// button above cancel.
enum class CustomAlertButtonStyle { horizontal, vertical };

struct MQCustomAlertOptions {
    MQCustomAlertOptions();
    struct Border {
        std::shared_ptr<UIColor> color;
        CGFloat width;
    };
    bool isDismissableOnOutsideTap = true;
    CGFloat imageHeight = 160.0;
    std::shared_ptr<UIBlurEffect> blurEffect;
    bool isBlurBGActive = true;
    std::shared_ptr<UIColor> accentColor;
    std::shared_ptr<UIColor> backgroundColor;
    // An empty value gives a card without a border, not the default one.
    std::optional<Border> border;
    std::shared_ptr<UIColor> titleTextColor;
    std::shared_ptr<UIColor> buttonTextColor;
    CustomAlertButtonStyle buttonStyle = CustomAlertButtonStyle::horizontal;
};

// Cancel brings customAlertDidSelectCancel and later customAlertDidDismiss. An outside tap brings
// only the latter, and an action tap only customAlertDidSelectAction until someone dismisses the
// alert.
class MQCustomAlertVCDelegate {
public:
    virtual ~MQCustomAlertVCDelegate() = default;
    virtual void customAlertDidDismiss() = 0;
    virtual void customAlertDidSelectCancel(MQCustomAlertVC* alert) = 0;
    virtual void customAlertDidSelectAction(MQCustomAlertVC* alert) = 0;
};

class MQCustomAlertVC : public UIViewController {
public:
    explicit MQCustomAlertVC(MQCustomAlertModel model, MQCustomAlertOptions options = MQCustomAlertOptions());

    // Nib outlets.
    std::weak_ptr<UIView> contentView, imageContainerView, buttonsStyle1ContainerView, buttonsStyle2ContainerView,
        actionStyle2ContainerView;
    std::weak_ptr<UIImageView> imageView;
    std::weak_ptr<UILabel> titleLabel, messageLabel;
    std::weak_ptr<UIButton> actionStyle1Button, cancelStyle1Button, actionStyle2Button, cancelStyle2Button;
    std::weak_ptr<UIView> horizontalSeparatorView, verticalSeparatorView;
    // These point at constraints that nibObjects_ keeps alive, since they belong to no view.
    std::weak_ptr<NSLayoutConstraint> stackViewTopConstraint, imageViewHeightConstraint;

    std::shared_ptr<MQCustomAlertVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQCustomAlertVCDelegate> d) { delegate_ = std::move(d); }
    // Runs before the matching delegate call; both are made if both are set.
    std::function<void()> onSelectAction;
    std::function<void()> onSelectCancel;
    const MQCustomAlertModel& model() const { return model_; }
    MQCustomAlertOptions options;
    const std::shared_ptr<UIVisualEffectView>& blurView();

    // The completion runs after the dismissal and after the delegate's customAlertDidDismiss.
    void dismissSelf(std::function<void()> completion = nullptr);
    void actionButtonTapped();
    void cancelButtonTapped();
    void tapGesture();

    /// The nib's constraints the outlets refer to (the nib owns them).
    void keepNibObjects(std::vector<std::shared_ptr<NSLayoutConstraint>> objects) { nibObjects_ = std::move(objects); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void fillContent();
    void styleCard();
    void dismissAndReport(std::function<void()> completion);
    // Weak, so an object that owns the alert can also be its delegate without a cycle.
    std::weak_ptr<MQCustomAlertVCDelegate> delegate_;
    MQCustomAlertModel model_;
    std::shared_ptr<UIVisualEffectView> blurView_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> nibObjects_;
};
