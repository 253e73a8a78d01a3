#pragma once
// The framework's tappable icon: a symbol or image in a padded, shaped
// container under a transparent button that takes the touches, dims and
// shrinks the icon while pressed, tells a delegate about taps, and can carry a
// title and a pull-down menu. MQIconTextView adds an info text and moves the
// background and the corner shape onto a separate image container. Both lay
// themselves out from the nib named like the class.

#include "MQViewStyle.h"

#include <UIKit/UIGeometry.h>
#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <string>

class UIButton;
class UIColor;
class UIFont;
class UIImage;
class UIImageView;
class UILabel;
class UIMenu;
class NSLayoutConstraint;
class MQIconImageView;

class MQIconImageViewDelegate {
public:
    virtual ~MQIconImageViewDelegate() = default;
    virtual void didTapIconImageView(MQIconImageView* view) = 0;
};

class MQIconImageView : public UIView {
public:
    /// Creates the view and runs its set-up (nib, padding, button events, style).
    static std::shared_ptr<MQIconImageView> make(CGRect frame = CGRectZero);
    explicit MQIconImageView(CGRect frame = CGRectZero);

    // Nib outlets (connected by the nib named like the class).
    std::shared_ptr<UIView> contentView;
    std::weak_ptr<UIImageView> imageView;
    std::weak_ptr<UIButton> blankButton;
    std::weak_ptr<NSLayoutConstraint> imageTopConstraint, imageBottomConstraint, imageLeadingConstraint,
        imageTrailingConstraint;

    const std::shared_ptr<UIColor>& bgColor() const { return bgColor_; }
    virtual void setBgColor(std::shared_ptr<UIColor> color);
    const std::shared_ptr<UIImage>& iconImage() const { return iconImage_; }
    void setIconImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIColor>& iconTintColor() const { return iconTintColor_; }
    virtual void setIconTintColor(std::shared_ptr<UIColor> color);
    std::shared_ptr<MQIconImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQIconImageViewDelegate> d) { delegate_ = std::move(d); }

    bool isUserInteractionAllowed = true;
    bool isEnabled = true;
    bool isAnimationEnabled = true;
    bool isPaddingInsetsSetOnce = false;

    UIEdgeInsets paddingInsets() const { return paddingInsets_; }
    void setPaddingInsets(UIEdgeInsets insets);
    const CornerType& cornerType() const { return cornerType_; }
    void setCornerType(const CornerType& type);
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    /// The button's title label.
    std::shared_ptr<UILabel> labelView() const;
    const std::shared_ptr<UIMenu>& menu() const { return menu_; }
    void setMenu(std::shared_ptr<UIMenu> menu);
    const std::shared_ptr<UIFont>& font() const { return font_; }
    void setFont(std::shared_ptr<UIFont> font);

    virtual void styleView();
    virtual void loadView();
    void update(std::shared_ptr<UIImage> iconImage, UIViewContentMode contentMode);
    void update(std::shared_ptr<UIColor> iconTintColor) { setIconTintColor(std::move(iconTintColor)); }
    void updateUserInteraction(bool isEnabled);
    virtual void updateCorners();

    /// Touch handlers of the button.
    virtual void buttonAction();
    void highlightButton();
    void unHighlightButton();

    void layoutSubviews() override;

    /// A style's foreground as the icon's tint, its background and corners on the view itself;
    /// absent fields are skipped (MQUIView::applyStyle hands icon views here).
    virtual void applyStyle(const MQViewStyle& style);

protected:
    /// For styles that replace values without their own updates.
    void replaceBgColorQuietly(std::shared_ptr<UIColor> color) { bgColor_ = std::move(color); }
    void replaceCornerTypeQuietly(const CornerType& type) { cornerType_ = type; }
    /// Runs the set-up; made views call it once right after creation.
    void setup();
    template <typename T>
    static std::shared_ptr<T> makeAndSetUp(CGRect frame) {
        auto view = std::make_shared<T>(frame);
        view->setup();
        return view;
    }
    /// Loads the nib of that name with this view as owner and adds contentView.
    void loadNib(const std::string& name);

private:
    void setupButtonEvents();
    void updatePadding();

    std::shared_ptr<UIColor> bgColor_;
    std::shared_ptr<UIImage> iconImage_;
    std::shared_ptr<UIColor> iconTintColor_;
    std::weak_ptr<MQIconImageViewDelegate> delegate_;
    UIEdgeInsets paddingInsets_{8, 8, 8, 8};
    CornerType cornerType_ = CornerType::circle();
    std::optional<std::string> title_ = std::string();
    std::shared_ptr<UIMenu> menu_;
    std::shared_ptr<UIFont> font_;
};

class MQIconTextView : public MQIconImageView {
public:
    static std::shared_ptr<MQIconTextView> make(CGRect frame = CGRectZero);
    explicit MQIconTextView(CGRect frame = CGRectZero) : MQIconImageView(frame) {}

    std::weak_ptr<UIView> imageContainerViewOutlet;
    std::weak_ptr<UIView> iconInfoContainerView;
    std::weak_ptr<UILabel> iconInfoLabel;
    std::shared_ptr<UIView> imageContainerView() const { return imageContainerViewOutlet.lock(); }

    const std::optional<std::string>& iconInfo() const { return iconInfo_; }
    void setIconInfo(std::optional<std::string> info);

    void setBgColor(std::shared_ptr<UIColor> color) override;
    void setIconTintColor(std::shared_ptr<UIColor> color) override;
    void styleView() override;
    void loadView() override;
    void updateCorners() override;

private:
    void updateIconInfoLabel();
    std::optional<std::string> iconInfo_;
};
