#pragma once
// One button of the circular button strip: an image at the top, a centred
// multi-line title below it, a thin bar under the title that marks the
// selected button, and an optional badge left of the title. Titles, title
// colours and images are kept per control state, like a system button. The
// button knows its name tag and selection group, and selects itself within
// its group with the consent of the strip's delegate.

#include <UIKit/UIControl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQCircularButtonScrollView;
class MQCircularButtonScrollViewExpandableButton;
class UIColor;
class UIFont;
class UIImage;
class UIImageView;
class UILabel;

class MQCircularButtonScrollViewButton : public UIControl {
public:
    /// A new button of this class for the strip (the type is ignored).
    static std::shared_ptr<MQCircularButtonScrollViewButton> buttonWithType(
        long type, const std::shared_ptr<MQCircularButtonScrollView>& owner);
    explicit MQCircularButtonScrollViewButton(CGRect frame = CGRectZero);

    std::shared_ptr<MQCircularButtonScrollView> owner() const { return owner_.lock(); }
    void setOwner(const std::shared_ptr<MQCircularButtonScrollView>& owner) { owner_ = owner; }
    std::shared_ptr<MQCircularButtonScrollViewExpandableButton> parent() const { return parent_.lock(); }
    void setParent(const std::shared_ptr<MQCircularButtonScrollViewExpandableButton>& p) { parent_ = p; }
    /// Identity within the strip; empty when none was given.
    const std::string& nameTag() const { return nameTag_; }
    void setNameTag(std::string tag) { nameTag_ = std::move(tag); }
    /// Selection group; empty when none (such a button matches no group).
    const std::string& groupName() const { return groupName_; }
    void setGroupName(std::string group) { groupName_ = std::move(group); }

    // ---- Selection ----
    virtual bool isSelected() const { return selected_ && selectable_; }
    bool isSelectable() const { return selectable_; }
    void setIsSelectable(bool s) { selectable_ = s; }
    /// Selecting needs the strip delegate's consent; deselecting always passes.
    virtual void setIsSelected(bool selected);
    virtual void setIsSelectedForGroupName(bool selected, const std::string& group);
    virtual void setIsSelectedForNameTag(bool selected, const std::string& tag);
    virtual bool isSelfOrChildSelected() const { return isSelected(); }
    virtual MQCircularButtonScrollViewButton* isOrHasButtonWithNameTag(const std::string& tag);
    virtual std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> selfAndChildren();
    void setHighlightIsVisible(bool visible);
    bool highlightIsVisible() const;
    virtual void updateHighlightState();
    /// The completed tap: tells the strip's delegate, then selects within the group.
    virtual void buttonTouchUpInside();

    // ---- Content ----
    void setButtonImage(std::shared_ptr<UIImage> image) { setImage(std::move(image), UIControlStateNormal); }
    void setImage(std::shared_ptr<UIImage> image, UIControlState state);
    void setTitle(std::optional<std::string> title, UIControlState state);
    void setTitleColor(std::shared_ptr<UIColor> color, UIControlState state);
    std::shared_ptr<UIImage> imageForState(UIControlState state) const;
    std::optional<std::string> titleForState(UIControlState state) const;
    std::string currentTitle() const;
    std::shared_ptr<UIFont> font() const { return font_; }
    void setFont(std::shared_ptr<UIFont> font);
    void setHighlightImage(std::shared_ptr<UIImage>) {}
    void updateToCurrentImage() {}

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIView>& highlight() const { return highlight_; }
    const std::shared_ptr<UIImageView>& badge() const { return badge_; }

    double imagePosition() const { return imagePosition_; }
    void setImagePosition(double v) {
        imagePosition_ = v;
        setNeedsLayout();
    }
    double textVerticalPosition() const { return textVerticalPosition_; }
    void setTextVerticalPosition(double v) {
        textVerticalPosition_ = v;
        setNeedsLayout();
    }
    double highlightPosition() const { return highlightPosition_; }
    void setHighlightPosition(double v) {
        highlightPosition_ = v;
        setNeedsLayout();
    }

    // ---- UIControl / UIView ----
    void setHighlighted(bool h) override;
    void setEnabled(bool e) override;
    void layoutSubviews() override;

protected:
    /// Builds the subviews; factories call it once the button is shared.
    virtual void setUpSubviews();
    template <class T>
    static std::shared_ptr<T> makeButton(const std::shared_ptr<MQCircularButtonScrollView>& owner) {
        auto b = std::make_shared<T>();
        b->setOwner(owner);
        static_cast<MQCircularButtonScrollViewButton&>(*b).setUpSubviews();
        return b;
    }
    std::shared_ptr<MQCircularButtonScrollViewButton> selfRef() {
        return std::static_pointer_cast<MQCircularButtonScrollViewButton>(shared_from_this());
    }
    bool selectedFlag() const { return selected_; }

private:
    void applyTitle(const std::string& title);
    bool appliesNow(UIControlState state) const;

    std::weak_ptr<MQCircularButtonScrollView> owner_;
    std::weak_ptr<MQCircularButtonScrollViewExpandableButton> parent_;
    std::string nameTag_, groupName_;
    bool selected_ = false, selectable_ = true;
    std::shared_ptr<UIImageView> imageView_, badge_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIView> highlight_;
    std::shared_ptr<UIFont> font_;
    double imagePosition_ = 100, textVerticalPosition_ = 122, highlightPosition_ = 4;
    std::map<UIControlState, std::string> titles_;
    std::map<UIControlState, std::shared_ptr<UIColor>> titleColors_;
    std::map<UIControlState, std::shared_ptr<UIImage>> images_;
};
