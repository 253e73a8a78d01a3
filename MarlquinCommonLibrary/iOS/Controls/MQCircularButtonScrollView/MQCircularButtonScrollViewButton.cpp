/*
 * Builds one strip button, keeps its content per control state and carries its selection. The
 * content setters write to a map keyed by state and pass the value to the subviews when that state
 * applies now; layoutSubviews then places everything from three position values and the measured
 * title. A finished tap goes to the strip's delegate, clears the group through the strip and ends
 * in setIsSelected, which asks the delegate again. setUpSubviews has to run before content is set,
 * since the setters use the subviews unchecked.
 */
#include "MQCircularButtonScrollViewButton.h"

#include "MQCircularButtonScrollView.h"

#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <cfloat>
#include <cmath>

namespace {

// A null font falls back to 12 point AvenirNext-Medium. The tint becomes the text colour here;
// colours from setTitleColor go straight to the label instead.
NSTextAttributes titleAttributes(const std::shared_ptr<UIFont>& font, const std::shared_ptr<UIColor>& tint) {
    NSTextAttributes a;
    a.font = font ? font : UIFont::fontWithName("AvenirNext-Medium", 12);
    auto paragraph = std::make_shared<NSParagraphStyle>();
    paragraph->lineBreakMode = NSLineBreakByWordWrapping;
    paragraph->alignment = NSTextAlignmentCenter;
    paragraph->lineHeightMultiple = 0.8;
    a.paragraphStyle = paragraph;
    a.foregroundColor = tint;
    return a;
}

}  // namespace

std::shared_ptr<MQCircularButtonScrollViewButton> MQCircularButtonScrollViewButton::buttonWithType(
    long, const std::shared_ptr<MQCircularButtonScrollView>& owner) {
    return makeButton<MQCircularButtonScrollViewButton>(owner);
}

MQCircularButtonScrollViewButton::MQCircularButtonScrollViewButton(CGRect frame) : UIControl(frame) {}

// Later subviews lie above earlier ones, so the image is on top and the highlight bar at the
// bottom.
void MQCircularButtonScrollViewButton::setUpSubviews() {
    highlight_ = UIView::make();
    highlight_->setOpaque(true);
    highlight_->setContentMode(UIViewContentModeCenter);
    highlight_->setClipsToBounds(true);
    highlight_->layer()->setCornerRadius(2);
    highlight_->setBackgroundColor(UIColor::colorWithHue(0, 0, 0.3, 1));
    highlight_->setHidden(true);
    highlight_->setUserInteractionEnabled(false);
    addSubview(highlight_);

    badge_ = std::make_shared<UIImageView>();
    badge_->setContentMode(UIViewContentModeCenter);
    badge_->setHidden(true);
    addSubview(badge_);

    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    titleLabel_->setNumberOfLines(0);
    addSubview(titleLabel_);

    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(imageView_);
}

// ---------------------------------------------------------------- selection

void MQCircularButtonScrollViewButton::setIsSelected(bool selected) {
    // An unselectable button ignores deselection too, so selected_ can stay set; isSelected also
    // tests selectable_ and still reports false.
    if (!selectable_) return;
    if (selected) {
        auto strip = owner();
        auto delegate = strip ? strip->buttonDelegate() : nullptr;
        // Consent is needed for selecting alone. A strip that is gone, or has no delegate, counts
        // as a refusal and leaves the state as it was.
        if (!delegate || !delegate->buttonAllowsSelection(this)) return;
    }
    selected_ = selected;
    updateHighlightState();
}

void MQCircularButtonScrollViewButton::setIsSelectedForGroupName(bool selected, const std::string& group) {
    // The empty test keeps a button without a group from matching an empty argument.
    if (!groupName_.empty() && groupName_ == group) setIsSelected(selected);
}

void MQCircularButtonScrollViewButton::setIsSelectedForNameTag(bool selected, const std::string& tag) {
    if (!nameTag_.empty() && nameTag_ == tag) setIsSelected(selected);
}

MQCircularButtonScrollViewButton* MQCircularButtonScrollViewButton::isOrHasButtonWithNameTag(const std::string& tag) {
    return !nameTag_.empty() && nameTag_ == tag ? this : nullptr;
}

std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> MQCircularButtonScrollViewButton::selfAndChildren() {
    return {selfRef()};
}

void MQCircularButtonScrollViewButton::setHighlightIsVisible(bool visible) { highlight_->setHidden(!visible); }

bool MQCircularButtonScrollViewButton::highlightIsVisible() const { return !highlight_->isHidden(); }

void MQCircularButtonScrollViewButton::updateHighlightState() { setHighlightIsVisible(isSelected()); }

void MQCircularButtonScrollViewButton::buttonTouchUpInside() {
    auto strip = owner();
    if (strip) {
        if (auto delegate = strip->buttonDelegate()) delegate->buttonTouchUpWithin(this, nameTag_, strip.get());
    }
    if (selectable_) {
        // The group is cleared first because this button belongs to it as well; in the reverse
        // order the clearing would undo the new selection.
        if (strip) strip->unselectAllButtonsMatchGroupTag(groupName_);
        setIsSelected(true);
    }
}

// ---------------------------------------------------------------- content

bool MQCircularButtonScrollViewButton::appliesNow(UIControlState s) const { return (state() & s) == s; }

void MQCircularButtonScrollViewButton::applyTitle(const std::string& title) {
    titleLabel_->setAttributedText(std::make_shared<NSAttributedString>(title, titleAttributes(font_, tintColor())));
    setNeedsLayout();
}

void MQCircularButtonScrollViewButton::setImage(std::shared_ptr<UIImage> image, UIControlState s) {
    if (image)
        images_[s] = image;
    else
        images_.erase(s);
    // UIControlStateNormal is 0, so its test holds in any state: a normal image set on a disabled
    // button shows at once. A null image erases the entry and blanks the view.
    if (appliesNow(s)) {
        imageView_->setImage(image);
        setNeedsLayout();
    }
}

void MQCircularButtonScrollViewButton::setTitle(std::optional<std::string> title, UIControlState s) {
    if (title)
        titles_[s] = *title;
    else
        titles_.erase(s);
    if (appliesNow(s)) applyTitle(title.value_or(""));
}

void MQCircularButtonScrollViewButton::setTitleColor(std::shared_ptr<UIColor> color, UIControlState s) {
    if (color)
        titleColors_[s] = color;
    else
        titleColors_.erase(s);
    if (appliesNow(s)) titleLabel_->setTextColor(color);
}

std::shared_ptr<UIImage> MQCircularButtonScrollViewButton::imageForState(UIControlState s) const {
    auto it = images_.find(s);
    return it == images_.end() ? nullptr : it->second;
}

std::optional<std::string> MQCircularButtonScrollViewButton::titleForState(UIControlState s) const {
    auto it = titles_.find(s);
    if (it == titles_.end()) return std::nullopt;
    return it->second;
}

std::string MQCircularButtonScrollViewButton::currentTitle() const { return titleLabel_->text(); }

void MQCircularButtonScrollViewButton::setFont(std::shared_ptr<UIFont> font) {
    font_ = std::move(font);
    // The lookup takes the exact current state, with no fallback to normal. Without a title there,
    // the font just waits for the next applyTitle.
    if (auto title = titleForState(state())) applyTitle(*title);
}

void MQCircularButtonScrollViewButton::setHighlighted(bool h) {
    UIControl::setHighlighted(h);
    if (imageView_) imageView_->setAlpha(h ? 0.5 : 1.0);
}

void MQCircularButtonScrollViewButton::setEnabled(bool e) {
    UIControl::setEnabled(e);
    if (!titleLabel_) return;
    // Normal colour and title are the base, white and empty text when unset; a disabled button
    // replaces each one that has a disabled entry.
    auto colour =
        titleColors_.count(UIControlStateNormal) ? titleColors_.at(UIControlStateNormal) : UIColor::whiteColor();
    if (!e && titleColors_.count(UIControlStateDisabled)) colour = titleColors_.at(UIControlStateDisabled);
    titleLabel_->setTextColor(colour);
    std::string title = titles_.count(UIControlStateNormal) ? titles_.at(UIControlStateNormal) : std::string();
    if (!e && titles_.count(UIControlStateDisabled)) title = titles_.at(UIControlStateDisabled);
    titleLabel_->setText(title);
}

// ---------------------------------------------------------------- layout

void MQCircularButtonScrollViewButton::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect b = bounds();
    CGSize imageSize = imageView_->image() ? imageView_->image()->size() : CGSizeMake(0, 0);
    if (badge_->image()) {
        CGSize s = badge_->image()->size();
        badge_->setBounds(CGRectMake(0, 0, s.width, s.height));
    }
    // imagePosition_ is the height of the image area, so the image's own size gives the width
    // alone. In a button 120 wide, an image 80 wide lies at x 60 − 40 = 20.
    imageView_->setFrame(CGRectMake(CGRectGetMidX(b) - imageSize.width / 2, 0, imageSize.width, imagePosition_));

    double available = b.size.width;
    // Room for the badge is taken on both sides, because the title stays centred while the badge
    // sits left of it. A badge 12 wide in a button 100 wide leaves 100 − 2 · 16 = 68.
    if (!badge_->isHidden()) available -= 2 * (badge_->bounds().size.width + 4);
    CGRect r = CGRectMake(0, 0, 0, 0);
    // Empty text keeps r at zero, which also gives the bar no width. The maximum with 0 covers a
    // badge too wide for the button.
    if (auto text = titleLabel_->attributedText(); text && !titleLabel_->text().empty())
        r = text->boundingRectWithSize(CGSizeMake(std::max(0.0, available), FLT_MAX));
    titleLabel_->setFrame(CGRectMake(CGRectGetMidX(b) - CGRectGetMidX(r), textVerticalPosition_ - r.size.height / 2,
                                     r.size.width, r.size.height));
    // The bar is as wide as the title and 4 high. With highlightPosition_ 4 in a button 150 high,
    // its top is at 150 − 8 = 142 and 4 points stay free below it.
    highlight_->setFrame(CGRectMake(std::round(float((frame().size.width - r.size.width) / 2)),
                                    CGRectGetMaxY(b) - (highlightPosition_ + 4), std::ceil(float(r.size.width)), 4));
    if (!badge_->isHidden()) {
        CGRect bb = badge_->bounds();
        badge_->setFrame(CGRectMake(CGRectGetMinX(titleLabel_->frame()) - bb.size.width - 4,
                                    textVerticalPosition_ - CGRectGetMidY(bb), bb.size.width, bb.size.height));
    }
}
