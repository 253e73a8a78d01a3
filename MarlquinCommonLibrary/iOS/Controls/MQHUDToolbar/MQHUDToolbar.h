#pragma once
// Heads-up toolbars over an image: MQHUDToolbar, a vertical translucent pill
// of toggle buttons; MQHUDToolbarOverlay, a horizontal coloured pane of tinted
// icons that reports taps by tag string; MQHUDToolbarButton, their button.
// Both bars are filled from pairs: the pair's tail is the icon (a UIImage held
// as std::shared_ptr<void>), its head the tag string (used by the overlay).
// Main thread only.

#include "MarlquinCommonLibrary/Cross-Platform/General/MQContainers.h"

#include <UIKit/UIButton.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIColor;
class UIImage;

class MQHUDToolbarDelegate {
public:
    virtual ~MQHUDToolbarDelegate() = default;
    virtual void buttonTapped(const std::string& /*tagString*/, UIView* /*fromToolbar*/) {}
};

class MQHUDToolbarButton : public UIButton {
public:
    explicit MQHUDToolbarButton(CGRect frame = CGRectZero) : UIButton(frame, UIButtonTypeCustom) {}
    const std::string& tagString() const { return tagString_; }
    void setTagString(const std::string& t) { tagString_ = t; }
    /// A tap selects this button and deselects its siblings.
    bool togglesValue() const { return togglesValue_; }
    void setTogglesValue(bool t) { togglesValue_ = t; }
    /// No toggling, and no images for the selected and highlighted states.
    void disableToggle();

private:
    std::string tagString_;
    bool togglesValue_ = false;
};
using MQHUDToolbarButtonRef = std::shared_ptr<MQHUDToolbarButton>;

/// The icon a pair carries (its tail), or nullptr.
std::shared_ptr<UIImage> MQHUDToolbarPairIcon(const MQPair& pair);

class MQHUDToolbar : public UIView {
public:
    static std::shared_ptr<MQHUDToolbar> make(CGRect frame);
    explicit MQHUDToolbar(CGRect frame = CGRectZero);

    std::vector<MQHUDToolbarButtonRef>& buttons() { return buttons_; }
    std::shared_ptr<MQHUDToolbarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQHUDToolbarDelegate> d) { delegate_ = std::move(d); }

    /// A 44 × 44 toggle button per pair, stacked 64 points apart about the
    /// bar's middle.
    void setButtonPairItems(const std::vector<MQPairRef>& items);
    /// The rounded black pill behind the buttons.
    void drawRect(CGRect rect) override;
    void buttonTouchDown(MQHUDToolbarButton* button);
    /// A toggling button becomes the only selected one (the delegate is not told).
    void buttonTouchUp(MQHUDToolbarButton* button);

private:
    std::vector<MQHUDToolbarButtonRef> buttons_;
    std::weak_ptr<MQHUDToolbarDelegate> delegate_;
};

class MQHUDToolbarOverlay : public UIView {
public:
    static std::shared_ptr<MQHUDToolbarOverlay> make(CGRect frame);
    explicit MQHUDToolbarOverlay(CGRect frame = CGRectZero);

    std::vector<MQHUDToolbarButtonRef>& buttons() { return buttons_; }
    std::shared_ptr<MQHUDToolbarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQHUDToolbarDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIColor> paneColor() const { return paneColor_; }
    void setPaneColor(std::shared_ptr<UIColor> c) {
        paneColor_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> iconColor() const { return iconColor_; }
    void setIconColor(std::shared_ptr<UIColor> c) { iconColor_ = std::move(c); }
    std::shared_ptr<UIColor> iconShadowColor() const { return iconShadowColor_; }
    void setIconShadowColor(std::shared_ptr<UIColor> c) { iconShadowColor_ = std::move(c); }
    MQHUDToolbarButtonRef touchDownButton() const { return touchDownButton_; }
    MQHUDToolbarButtonRef activeButton() const { return activeButton_; }

    /// A 44 × 44 button per pair in a row centred in the pane; returns the new buttons.
    std::vector<MQHUDToolbarButtonRef> setButtonPairItems(const std::vector<MQPairRef>& items);
    /// The image's opaque parts tinted with iconColor, at the screen scale (the
    /// offset and the shadow colour play no part).
    std::shared_ptr<UIImage> createShadowOnImage(const std::shared_ptr<UIImage>& image, long shadowOffset) const;
    /// A white rounded plate inset by `inset` points, cut out where the image is opaque.
    std::shared_ptr<UIImage> createInvertMaskWithFrame(const std::shared_ptr<UIImage>& image, long frameInset) const;
    void drawRect(CGRect rect) override;
    void buttonTouchDown(MQHUDToolbarButton* button);
    /// buttonTouchDown for the first button carrying the tag; nothing when none does.
    void selectButtonWithTagString(const std::string& tag);
    std::optional<std::string> selectedButtonTagString() const;

private:
    std::vector<MQHUDToolbarButtonRef> buttons_;
    std::weak_ptr<MQHUDToolbarDelegate> delegate_;
    std::shared_ptr<UIColor> paneColor_, iconColor_, iconShadowColor_;
    MQHUDToolbarButtonRef touchDownButton_, activeButton_;
};
