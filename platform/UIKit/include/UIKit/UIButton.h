/*
 * Keeps a button's content in maps keyed by control state and shows it through a label and two
 * image views. The setters taking a state fill the maps, the matching getters read them, and the
 * getters named current do so for the state the control is in at that moment. A change of tint
 * runs refresh(), while the inset setters only ask for a new layout, which layoutSubviews()
 * carries out.
 */
#pragma once

#include <UIKit/UIControl.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <map>

// The values skip 6, so they can't serve as indexes into a packed table.
enum UIButtonType {
    UIButtonTypeCustom = 0,
    UIButtonTypeSystem = 1,
    UIButtonTypeDetailDisclosure = 2,
    UIButtonTypeInfoLight = 3,
    UIButtonTypeInfoDark = 4,
    UIButtonTypeContactAdd = 5,
    UIButtonTypeClose = 7,
};

/// A button: per-state titles, title colours, images and background images,
/// shown through its titleLabel and imageView.
class UIButton : public UIControl {
public:
    explicit UIButton(CGRect frame = CGRectZero, UIButtonType type = UIButtonTypeCustom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    UIButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, UIControlState state);
    std::string titleForState(UIControlState state) const;
    void setTitleColor(std::shared_ptr<UIColor> color, UIControlState state);
    std::shared_ptr<UIColor> titleColorForState(UIControlState state) const;
    void setAttributedTitle(std::shared_ptr<NSAttributedString> title, UIControlState state);
    std::shared_ptr<NSAttributedString> attributedTitleForState(UIControlState state) const;
    void setImage(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> imageForState(UIControlState state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> backgroundImageForState(UIControlState state) const;
    /// Applied over the configuration of the state's symbol image.
    void setPreferredSymbolConfiguration(UIImageSymbolConfigurationRef configuration, UIControlState state);
    UIImageSymbolConfigurationRef preferredSymbolConfigurationForImageInState(UIControlState state) const;
    // Nothing is cached here: each call passes the live state() to the lookup, so the result
    // follows a state change without any update step.
    std::string currentTitle() const { return titleForState(state()); }
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIColor> currentTitleColor() const { return titleColorForState(state()); }

    // This is the live label. Text set on it directly leaves titles_ as it was, so use setTitle()
    // for a title that belongs to a state.
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets i) {
        contentInsets_ = i;
        setNeedsLayout();
    }
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets i) {
        titleInsets_ = i;
        setNeedsLayout();
    }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets i) {
        imageInsets_ = i;
        setNeedsLayout();
    }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    // Without this override a new tint would not reach refresh(), and anything drawn in the tint
    // colour would keep the old one.
    void tintColorDidChange() override { refresh(); }
    void setTitleFont(UIFontRef font);

protected:
    void stateDidChange() override;

private:
    // The map is const, so a lookup can't add an entry for a state that was merely asked about.
    // The template is only declared here, so its definition must be visible wherever it is
    // instantiated.
    template <class T>
    T lookup(const std::map<UIControlState, T>& m, UIControlState s) const;
    void refresh();
    UIButtonType type_;
    // The whole state value is the key. Highlighted and selected combined is therefore an entry of
    // its own, separate from the entries for either state alone.
    std::map<UIControlState, std::string> titles_;
    std::map<UIControlState, std::shared_ptr<UIColor>> titleColors_;
    std::map<UIControlState, std::shared_ptr<NSAttributedString>> attributedTitles_;
    std::map<UIControlState, std::shared_ptr<UIImage>> images_, backgrounds_;
    std::map<UIControlState, UIImageSymbolConfigurationRef> symbolConfigurations_;
    std::shared_ptr<UILabel> titleLabel_;
    // backgroundView_ has no getter, unlike imageView_; callers influence it through
    // setBackgroundImage().
    std::shared_ptr<UIImageView> imageView_, backgroundView_;
    UIEdgeInsets contentInsets_{}, titleInsets_{}, imageInsets_{};
    bool adjustsImage_ = true, showsTouch_ = false;
};
using UIButtonRef = std::shared_ptr<UIButton>;
