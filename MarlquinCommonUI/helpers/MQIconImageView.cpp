/*
 * Builds a tappable icon from a nib and keeps its stored look (tint, image, padding, corners) in
 * step with the nib's views. The outlets are weak and are locked on each use, so a setter called
 * before the nib is loaded stores its value and skips the view. Touches reach the transparent
 * button, whose events run the press animation and the delegate call. The text variant reuses this
 * flow and overrides the virtual steps to style its image container instead.
 */
#include "MQIconImageView.h"

#include "MQViewStyling.h"
#include "MQFrameworkBundle.h"

#include <Dispatch/Dispatch.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

std::shared_ptr<MQIconImageView> MQIconImageView::make(CGRect frame) { return makeAndSetUp<MQIconImageView>(frame); }

MQIconImageView::MQIconImageView(CGRect frame)
    : UIView(frame),
      bgColor_(UIColor::clearColor()),
      iconImage_(UIImage::systemImageNamed("")),
      iconTintColor_(UIColor::whiteColor()),
      font_(UIFont::systemFontOfSize(15, UIFontWeightMedium)) {}

// Calls virtual methods, so it must run on a finished object and not from the constructor. The nib
// comes first because the later steps work on the outlets it connects.
void MQIconImageView::setup() {
    loadView();
    updatePadding();
    setupButtonEvents();
    if (auto iv = imageView.lock()) iv->setImage(iconImage_);
    styleView();
}

void MQIconImageView::loadNib(const std::string& name) {
    MQFrameworkBundle::bundle();  // registers the framework's nibs
    UINib::loadNibNamed(name, this);
    if (contentView) {
        addSubview(contentView);
        contentView->setFrame(bounds());
        // The frame is set once; this mask then keeps the content filling the view as it is
        // resized.
        contentView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
}

void MQIconImageView::loadView() { loadNib("MQIconImageView"); }

void MQIconImageView::updatePadding() {
    // Positive constants inset the icon on all four sides: with the default 8 a container of 44
    // points leaves 28 for the icon.
    if (auto c = imageTopConstraint.lock()) c->setConstant(paddingInsets_.top);
    if (auto c = imageBottomConstraint.lock()) c->setConstant(paddingInsets_.bottom);
    if (auto c = imageLeadingConstraint.lock()) c->setConstant(paddingInsets_.left);
    if (auto c = imageTrailingConstraint.lock()) c->setConstant(paddingInsets_.right);
    layoutIfNeeded();
}

void MQIconImageView::setupButtonEvents() {
    auto button = blankButton.lock();
    if (!button) return;
    button->addTarget(
        this, [this](UIControl*) { buttonAction(); }, UIControlEventTouchUpInside);
    // Dragging back onto the button dims it again, and dragging off or a cancelled touch restores
    // it. A touch released inside is restored by buttonAction() instead.
    button->addTarget(
        this, [this](UIControl*) { highlightButton(); }, UIControlEventTouchDown | UIControlEventTouchDragEnter);
    button->addTarget(
        this, [this](UIControl*) { unHighlightButton(); }, UIControlEventTouchCancel | UIControlEventTouchDragExit);
}

void MQIconImageView::styleView() {
    setBackgroundColor(bgColor_);
    if (auto iv = imageView.lock()) iv->setTintColor(iconTintColor_);
}

void MQIconImageView::setBgColor(std::shared_ptr<UIColor> color) {
    bgColor_ = std::move(color);
    setBackgroundColor(bgColor_);
}

void MQIconImageView::setIconImage(std::shared_ptr<UIImage> image) {
    iconImage_ = std::move(image);
    if (auto iv = imageView.lock()) iv->setImage(iconImage_);
}

void MQIconImageView::setIconTintColor(std::shared_ptr<UIColor> color) {
    // Null falls back to white, because the dimming code calls through this pointer without a
    // check.
    iconTintColor_ = color ? std::move(color) : UIColor::whiteColor();
    if (auto iv = imageView.lock()) iv->setTintColor(iconTintColor_);
    if (auto b = blankButton.lock()) b->setTitleColor(iconTintColor_, UIControlStateNormal);
}

void MQIconImageView::setPaddingInsets(UIEdgeInsets insets) {
    paddingInsets_ = insets;
    updatePadding();
}

void MQIconImageView::setCornerType(const CornerType& type) {
    cornerType_ = type;
    updateCorners();
}

void MQIconImageView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    if (auto b = blankButton.lock()) b->setTitle(title_ ? *title_ : std::string(), UIControlStateNormal);
}

std::shared_ptr<UILabel> MQIconImageView::labelView() const {
    auto b = blankButton.lock();
    return b ? b->titleLabel() : nullptr;
}

void MQIconImageView::setMenu(std::shared_ptr<UIMenu> menu) {
    menu_ = std::move(menu);
    if (auto b = blankButton.lock()) {
        b->setMenu(menu_);
        // With a menu set, a touch opens it in place of the normal tap action; a null menu gives
        // the tap back.
        b->setShowsMenuAsPrimaryAction(menu_ != nullptr);
    }
}

void MQIconImageView::setFont(std::shared_ptr<UIFont> font) {
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(15, UIFontWeightMedium);
    if (auto label = labelView()) label->setFont(font_);
}

void MQIconImageView::update(std::shared_ptr<UIImage> iconImage, UIViewContentMode contentMode) {
    iconImage_ = std::move(iconImage);
    if (auto iv = imageView.lock()) {
        iv->setImage(iconImage_);
        iv->setContentMode(contentMode);
        iv->sizeToFit();
    }
    // The parameter hides the method of the same name, hence this->. The test reads the view's own
    // mode, not the one just given to the image view.
    if (this->contentMode() == UIViewContentModeScaleAspectFill) setBackgroundColor(UIColor::clearColor());
}

void MQIconImageView::updateUserInteraction(bool enabled) {
    setUserInteractionEnabled(enabled);
    if (auto b = blankButton.lock()) b->setUserInteractionEnabled(enabled);
    // The faded tint goes to the image view only and iconTintColor_ keeps the full colour, so
    // enabling again restores it.
    if (auto iv = imageView.lock())
        iv->setTintColor(enabled ? iconTintColor_ : iconTintColor_->colorWithAlphaComponent(0.3));
}

void MQIconImageView::updateCorners() { MQUIView::applyCornerType(*this, cornerType_); }

void MQIconImageView::layoutSubviews() {
    UIView::layoutSubviews();
    // The nib's views first, so the corners follow the container's new size.
    if (contentView) contentView->layoutIfNeeded();
    updateCorners();
}

void MQIconImageView::applyStyle(const MQViewStyle& style) {
    // Goes through the virtual setter, so the colour is remembered and also reaches the button
    // title and, in the text variant, the info label.
    if (style.foregroundColor) setIconTintColor(style.foregroundColor);
    if (style.backgroundColor) setBackgroundColor(style.backgroundColor);
    if (style.cornerType) MQUIView::applyCornerType(*this, *style.cornerType);
}

void MQIconImageView::highlightButton() {
    auto dimmed = iconTintColor_->colorWithAlphaComponent(0.7);
    auto iv = imageView.lock();
    // Without animation only the tint changes; the view is not scaled.
    if (!isAnimationEnabled) {
        if (iv) iv->setTintColor(dimmed);
        return;
    }
    const CGSize size = bounds().size;
    // Each axis is judged alone, so small icons shrink visibly and wide ones barely: 44 x 44
    // scales by 0.85 both ways, 200 x 44 by 0.98 across and 0.85 down.
    const CGFloat sx = size.width < 50 ? 0.85 : 0.98, sy = size.height < 50 ? 0.85 : 0.98;
    // The animation block holds a strong reference, so the view must be owned by a shared pointer,
    // as make() ensures.
    auto self = sharedView();
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseIn, [self, iv, dimmed, sx, sy] {
        if (iv) iv->setTintColor(dimmed);
        self->setTransform(CGAffineTransformMakeScale(sx, sy));
    });
}

void MQIconImageView::unHighlightButton() {
    auto iv = imageView.lock();
    if (!isAnimationEnabled) {
        if (iv) iv->setTintColor(iconTintColor_);
        return;
    }
    auto self = sharedView();
    auto tint = iconTintColor_;
    UIView::animateWithDuration(0.1, 0, UIViewAnimationOptionCurveEaseOut, [self, iv, tint] {
        if (iv) iv->setTintColor(tint);
        self->setTransform(CGAffineTransformIdentity);
    });
}

void MQIconImageView::buttonAction() {
    // A disabled icon only skips the delegate; the release animation below still runs.
    if (isEnabled)
        if (auto d = delegate_.lock()) d->didTapIconImageView(this);
    // Weak, so the pending block does not keep a discarded view alive.
    std::weak_ptr<UIView> weak = sharedView();
    // Slightly longer than the 0.2 s press animation, so a quick tap still shows the whole shrink:
    // pressed at 0 s and released at 0.05 s, it starts to recover at about 0.26 s.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.21 * 1e9)), dispatch_get_main_queue(), [weak] {
        if (auto view = std::static_pointer_cast<MQIconImageView>(weak.lock())) view->unHighlightButton();
    });
}

std::shared_ptr<MQIconTextView> MQIconTextView::make(CGRect frame) { return makeAndSetUp<MQIconTextView>(frame); }

void MQIconTextView::loadView() { loadNib("MQIconTextView"); }

// Only the image container carries the background colour; the view and its content stay clear so
// that the info text stands outside the shape.
void MQIconTextView::styleView() {
    if (contentView) contentView->setBackgroundColor(UIColor::clearColor());
    setBackgroundColor(UIColor::clearColor());
    if (auto c = imageContainerView()) c->setBackgroundColor(bgColor());
    if (auto iv = imageView.lock()) iv->setTintColor(iconTintColor());
}

void MQIconTextView::setBgColor(std::shared_ptr<UIColor> color) {
    MQIconImageView::setBgColor(color);
    if (auto c = imageContainerView()) c->setBackgroundColor(bgColor());
}

void MQIconTextView::setIconTintColor(std::shared_ptr<UIColor> color) {
    MQIconImageView::setIconTintColor(std::move(color));
    // The text follows the icon's tint at 80 percent, the same strength the nib gives its initial
    // white.
    if (auto label = iconInfoLabel.lock()) label->setTextColor(iconTintColor()->colorWithAlphaComponent(0.8));
}

// Reached from setCornerType() and from each layout pass through the base class, so the container
// is shaped here and the outer view is not.
void MQIconTextView::updateCorners() {
    if (auto c = imageContainerView()) MQUIView::applyCornerType(*c, cornerType());
}

void MQIconTextView::setIconInfo(std::optional<std::string> info) {
    iconInfo_ = std::move(info);
    updateIconInfoLabel();
}

void MQIconTextView::updateIconInfoLabel() {
    auto container = iconInfoContainerView.lock();
    auto label = iconInfoLabel.lock();
    // No value hides the info area, while an empty string leaves it showing without text.
    if (iconInfo_) {
        if (container) container->setHidden(false);
        if (label) label->setText(*iconInfo_);
    } else {
        if (container) container->setHidden(true);
        if (label) label->setText("");
    }
}
