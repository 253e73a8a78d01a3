/*
 * Keeps titles, colours, images and backgrounds per control state and shows the ones that fit the
 * current state through a label and image views. The per-state setters write a map and then call
 * refresh, which resolves each map for the current state, pushes the results into the subviews and
 * asks for a new layout. Measuring and layout read the title and image back from those subviews,
 * so a changed title or image has no effect on size or position until refresh has run.
 */
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>

UIButton::UIButton(CGRect frame, UIButtonType type) : UIControl(frame), type_(type) {
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(
        type == UIButtonTypeSystem ? 17 : 18, type == UIButtonTypeSystem ? UIFontWeightRegular : UIFontWeightRegular));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    static const std::string kClose = "\u2715", kAdd = "+";
    // The glyph is only stored as the normal title here; it reaches the label when refresh first
    // runs.
    if (type == UIButtonTypeClose) titles_.emplace(UIControlStateNormal, kClose);
    if (type == UIButtonTypeContactAdd) titles_.emplace(UIControlStateNormal, kAdd);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = std::make_shared<UIButton>(CGRectZero, type);
    // The constructor does not refresh, so without this call a close or add button would have an
    // empty label until a setter or state change came along.
    b->refresh();
    return b;
}

template <class T>
T UIButton::lookup(const std::map<UIControlState, T>& m, UIControlState s) const {
    // Tries the exact state first. A stored null counts as unset, so setting null for a state
    // brings the fallback back. With state selected plus highlighted and an entry for highlighted
    // alone, the exact key and selected both miss and the highlighted entry is returned. Disabled
    // wins over selected, and selected over highlighted.
    auto it = m.find(s);
    if (it != m.end() && it->second) return it->second;
    // Combined states fall back to their parts, then to normal.
    for (UIControlState part : {UIControlStateDisabled, UIControlStateSelected, UIControlStateHighlighted})
        if (s & part) {
            auto p = m.find(part);
            if (p != m.end() && p->second) return p->second;
        }
    it = m.find(UIControlStateNormal);
    return it != m.end() ? it->second : T{};
}

void UIButton::setTitle(const std::string& title, UIControlState state) {
    titles_[state] = title;
    refresh();
}

// Same search order as lookup, written out because a string has no null: here an empty title is
// what counts as unset.
std::string UIButton::titleForState(UIControlState state) const {
    auto it = titles_.find(state);
    if (it != titles_.end() && !it->second.empty()) return it->second;
    for (UIControlState part : {UIControlStateDisabled, UIControlStateSelected, UIControlStateHighlighted})
        if (state & part) {
            auto p = titles_.find(part);
            if (p != titles_.end() && !p->second.empty()) return p->second;
        }
    it = titles_.find(UIControlStateNormal);
    return it != titles_.end() ? it->second : std::string();
}

void UIButton::setTitleColor(std::shared_ptr<UIColor> color, UIControlState state) {
    titleColors_[state] = std::move(color);
    refresh();
}

std::shared_ptr<UIColor> UIButton::titleColorForState(UIControlState state) const {
    // A colour set for normal also answers for the other states through lookup, so the defaults
    // below apply only when neither the state, its parts nor normal has one.
    if (auto c = lookup(titleColors_, state)) return c;
    if (type_ == UIButtonTypeCustom) return UIColor::whiteColor();
    if (state & UIControlStateDisabled) return UIColor::colorWithWhite(0.5, 0.5);
    return tintColor();
}

void UIButton::setAttributedTitle(std::shared_ptr<NSAttributedString> title, UIControlState state) {
    attributedTitles_[state] = std::move(title);
    refresh();
}

std::shared_ptr<NSAttributedString> UIButton::attributedTitleForState(UIControlState state) const {
    return lookup(attributedTitles_, state);
}

void UIButton::setImage(std::shared_ptr<UIImage> image, UIControlState state) {
    images_[state] = std::move(image);
    refresh();
}

std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const { return lookup(images_, state); }

void UIButton::setPreferredSymbolConfiguration(UIImageSymbolConfigurationRef configuration, UIControlState state) {
    symbolConfigurations_[state] = std::move(configuration);
    refresh();
}

UIImageSymbolConfigurationRef UIButton::preferredSymbolConfigurationForImageInState(UIControlState state) const {
    return lookup(symbolConfigurations_, state);
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state) {
    backgrounds_[state] = std::move(image);
    refresh();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
    return lookup(backgrounds_, state);
}

void UIButton::setTitleFont(UIFontRef font) {
    titleLabel_->setFont(std::move(font));
    refresh();
}

void UIButton::stateDidChange() {
    UIControl::stateDidChange();
    refresh();
}

void UIButton::refresh() {
    UIControlState s = state();
    // An attributed title wins over a plain one, and the per-state title colour is then not
    // applied.
    if (auto attributed = attributedTitleForState(s)) {
        titleLabel_->setAttributedText(attributed);
    } else {
        titleLabel_->setText(titleForState(s));
        titleLabel_->setTextColor(titleColorForState(s));
    }
    bool highlightedSystem = type_ == UIButtonTypeSystem && (s & UIControlStateHighlighted);
    titleLabel_->setAlpha(highlightedSystem ? 0.2 : 1);
    auto image = imageForState(s);
    // The configuration is looked up separately from the image, so one set for normal also applies
    // to an image set for another state.
    if (auto configuration = lookup(symbolConfigurations_, s); image && configuration)
        image = image->imageByApplyingSymbolConfiguration(configuration);
    imageView_->setImage(image);
    // A custom button dims its image on highlight only if no image was registered for the
    // highlighted state, since that image already shows the press.
    imageView_->setAlpha(highlightedSystem ||
                                 (adjustsImage_ && type_ == UIButtonTypeCustom && (s & UIControlStateHighlighted) &&
                                  !images_.count(UIControlStateHighlighted))
                             ? 0.5
                             : 1);
    auto background = backgroundImageForState(s);
    if (background) {
        if (!backgroundView_) {
            backgroundView_ = std::make_shared<UIImageView>();
            // Index 0 keeps the background beneath the title and image, whichever was added first.
            insertSubviewAtIndex(backgroundView_, 0);
        }
        backgroundView_->setImage(background);
    } else if (backgroundView_) {
        // The view stays in place with no image, ready for the next state that has a background.
        backgroundView_->setImage(nullptr);
    }
    // The label and image view join the hierarchy on first use, so a button without an image has
    // no empty image view among its subviews.
    if (!titleLabel_->text().empty() && !titleLabel_->superview()) addSubview(titleLabel_);
    if (image && !imageView_->superview()) addSubview(imageView_);
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setHidden(!image);
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

CGSize UIButton::intrinsicContentSize() const {
    CGSize t = titleLabel_->text().empty() ? CGSizeZero : titleLabel_->intrinsicContentSize();
    CGSize i = imageView_->image() ? imageView_->image()->size() : CGSizeZero;
    // Title and image sit side by side, so widths add up while the height is the larger of the
    // two. A 40x20 title with a 20x24 image and content insets of 10 gives 80x44. Title insets
    // count towards the width only, and image insets not at all.
    CGFloat w = t.width + i.width + contentInsets_.left + contentInsets_.right + titleInsets_.left + titleInsets_.right;
    CGFloat h = std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom;
    if (auto bg = backgroundImageForState(state())) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    if (type_ == UIButtonTypeSystem && !titleLabel_->text().empty()) h = std::max<CGFloat>(h, 34);
    return {std::ceil(w), std::ceil(h)};
}

CGSize UIButton::sizeThatFits(CGSize) const { return intrinsicContentSize(); }

void UIButton::layoutSubviews() {
    UIControl::layoutSubviews();
    CGRect b = UIEdgeInsetsInsetRect(bounds(), contentInsets_);
    if (backgroundView_) backgroundView_->setFrame(bounds());
    CGSize t = titleLabel_->text().empty() ? CGSizeZero : titleLabel_->intrinsicContentSize();
    CGSize i = imageView_->image() ? imageView_->image()->size() : CGSizeZero;
    // An image too large for the content area shrinks in proportion: 100x40 in 50x20 gives k = 0.5
    // and 50x20. The floor of 1 on the divisors avoids dividing by zero when one side is 0.
    if (i.width > b.size.width || i.height > b.size.height) {
        double k = std::min(b.size.width / std::max(i.width, 1.0), b.size.height / std::max(i.height, 1.0));
        i = {i.width * k, i.height * k};
    }
    // The image takes its width first and the title gets what is left, down to zero.
    t.width = std::min(t.width, std::max(0.0, b.size.width - i.width));
    CGFloat total = t.width + i.width;
    CGFloat x;
    switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignmentLeft:
    case UIControlContentHorizontalAlignmentLeading: x = b.origin.x; break;
    case UIControlContentHorizontalAlignmentRight:
    case UIControlContentHorizontalAlignmentTrailing: x = CGRectGetMaxX(b) - total; break;
    // With 100 available, a 20 wide image and a 40 wide title, the pair starts at 20 and the title
    // at 40.
    default: x = b.origin.x + (b.size.width - total) / 2; break;
    }
    auto vpos = [&](CGFloat h) {
        switch (contentVerticalAlignment()) {
        case UIControlContentVerticalAlignmentTop: return b.origin.y;
        case UIControlContentVerticalAlignmentBottom: return CGRectGetMaxY(b) - h;
        default: return b.origin.y + (b.size.height - h) / 2;
        }
    };
    // Fill stretches the image over the whole content area only when the title has no width;
    // otherwise it is placed like the centred case.
    if (contentHorizontalAlignment() == UIControlContentHorizontalAlignmentFill && t.width == 0) {
        imageView_->setFrame(UIEdgeInsetsInsetRect(b, imageInsets_));
    } else {
        imageView_->setFrame(UIEdgeInsetsInsetRect(CGRectMake(x, vpos(i.height), i.width, i.height), imageInsets_));
    }
    titleLabel_->setFrame(
        UIEdgeInsetsInsetRect(CGRectMake(x + i.width, vpos(t.height), t.width, t.height), titleInsets_));
}
