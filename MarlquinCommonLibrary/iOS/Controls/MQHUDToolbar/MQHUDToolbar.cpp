/*
 * Builds two button bars from icon pairs and paints a rounded shape behind each. The faces are cut
 * from one shared background image with the icon as mask, one for the normal state and one for
 * selected and highlighted. setButtonPairItems makes the buttons, places them by the bar's current
 * frame and wires their touches, while drawRect sizes the backdrop from the button count, so the
 * spacing numbers in the two must stay in step. The vertical bar selects on touch up; the overlay
 * selects on touch down and reports the tag string to its delegate.
 */
#include "MQHUDToolbar.h"

#include "MQControlArt.h"
#include "MarlquinImageUtilities.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const char* const kToolBackground = "HUDToolbarToolBackground-2.png";

std::shared_ptr<UIImage> toolBackground() { return MQControlArt::imageNamed(kToolBackground); }

/// The icon's alpha as an image (the mask the selected faces are cut with).
std::shared_ptr<UIImage> alphaImageOf(const std::shared_ptr<UIImage>& icon) {
    if (!icon || !icon->CGImage()) return nullptr;
    // Passing on the icon's scale gives the mask the same size in points as the icon.
    return UIImage::imageWithCGImage(ExtractAlphaFromImage(icon->CGImage(), 1), icon->scale(), UIImageOrientationUp);
}

void fillRoundedRect(CGRect r, CGFloat radius, const std::shared_ptr<UIColor>& color) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c || !color) return;
    CGContextSaveGState(c);
    CGContextSetFillColorWithColor(c, color->CGColor());
    // Limits the radius to half the shorter side, so the corner arcs cannot overlap: a radius of
    // 22 on a rectangle 30 points wide becomes 15.
    radius = std::min(radius, std::min(r.size.width, r.size.height) / 2);
    CGContextAddPath(c, MarlquinImageUtilities::newPathForRoundedRect(r, radius));
    CGContextFillPath(c);
    CGContextRestoreGState(c);
}

/// What `draw` paints into a clear image of the size at the screen's scale.
std::shared_ptr<UIImage> drawnImage(CGSize size, const std::function<void(const CGContextRef&)>& draw) {
    UIGraphicsBeginImageContextWithOptions(size, false, UIImage::screenScale());
    std::shared_ptr<UIImage> image;
    if (auto c = UIGraphicsGetCurrentContext()) {
        draw(c);
        image = UIGraphicsGetImageFromCurrentImageContext();
    }
    // Ends the context on both paths, since every begin needs its end even when nothing was drawn.
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

std::shared_ptr<UIImage> MQHUDToolbarPairIcon(const MQPair& pair) {
    // A void pointer carries no type to check, so whoever builds the pair must store a UIImage in
    // the tail.
    if (auto p = std::get_if<std::shared_ptr<void>>(&pair.tail())) return std::static_pointer_cast<UIImage>(*p);
    return nullptr;
}

void MQHUDToolbarButton::disableToggle() {
    togglesValue_ = false;
    // UIButton falls back to the normal image for a state that has none, so the button keeps its
    // normal face when touched or selected.
    setImage(nullptr, UIControlStateSelected);
    setImage(nullptr, UIControlStateHighlighted);
    setImage(nullptr, UIControlStateSelected | UIControlStateHighlighted);
}

// ------------------------------------------------------------------ vertical bar

std::shared_ptr<MQHUDToolbar> MQHUDToolbar::make(CGRect frame) { return std::make_shared<MQHUDToolbar>(frame); }

MQHUDToolbar::MQHUDToolbar(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void MQHUDToolbar::setButtonPairItems(const std::vector<MQPairRef>& items) {
    buttons_.clear();
    const double n = double(items.size());
    const CGSize size = frame().size;
    auto background = toolBackground();
    for (size_t i = 0; i < items.size(); ++i) {
        auto button = std::make_shared<MQHUDToolbarButton>(CGRectMake(0, 0, 44, 44));
        button->setTogglesValue(true);
        button->setTag(long(i));
        // The column is 64n - 20 points tall: n buttons of 44 with gaps of 20. For a height of 400
        // and three buttons the centres fall at 134, 198 and 262.
        button->setCenter(CGPointMake(std::trunc(size.width / 2),
                                      std::trunc((size.height - (64 * n - 20)) / 2 + 20 + 64 * double(i))));
        auto icon = items[i] ? MQHUDToolbarPairIcon(*items[i]) : nullptr;
        button->setImage(MarlquinImageUtilities::maskImage(background, icon), UIControlStateNormal);
        auto selected = MarlquinImageUtilities::maskImage(background, alphaImageOf(icon));
        button->setImage(selected, UIControlStateSelected);
        button->setImage(selected, UIControlStateHighlighted);
        button->setAdjustsImageWhenHighlighted(false);
        MQHUDToolbarButton* raw = button.get();
        // The action is registered on the button itself, so it captures a bare pointer; a shared
        // one could keep the button alive through its own action.
        button->addTarget(
            this, [this, raw](UIControl*) { buttonTouchDown(raw); }, UIControlEventTouchDown);
        button->addTarget(
            this, [this, raw](UIControl*) { buttonTouchUp(raw); }, UIControlEventTouchUpInside);
        buttons_.push_back(button);
        addSubview(button);
    }
    // The pill's height depends on the number of buttons, so it must be drawn again.
    setNeedsDisplay();
}

void MQHUDToolbar::drawRect(CGRect) {
    const double n = double(buttons_.size());
    // Half of the height 64n + 20 is 32n + 10, which centres the pill: three buttons in a height
    // of 400 give 94 to 306. It starts at x 0 and is 44 wide, whereas the buttons are centred on
    // the bar's width, so the two line up on a bar 44 points wide.
    CGRect pill = CGRectMake(0, std::trunc(bounds().size.height / 2) - (32 * n + 10), 44, 64 * n + 20);
    fillRoundedRect(pill, 22, UIColor::colorWithWhite(0, 0.65));
}

void MQHUDToolbar::buttonTouchDown(MQHUDToolbarButton*) {
#ifndef NDEBUG
    NSLog("%s(%d): Tap", __FILE__, __LINE__);
#endif
}

void MQHUDToolbar::buttonTouchUp(MQHUDToolbarButton* button) {
    if (!button || !button->togglesValue()) return;
    for (auto& b : buttons_)
        if (b.get() != button) b->setSelected(false);
    button->setSelected(true);
}

// ------------------------------------------------------------------ overlay

std::shared_ptr<MQHUDToolbarOverlay> MQHUDToolbarOverlay::make(CGRect frame) {
    return std::make_shared<MQHUDToolbarOverlay>(frame);
}

MQHUDToolbarOverlay::MQHUDToolbarOverlay(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    iconColor_ = UIColor::whiteColor();
    iconShadowColor_ = UIColor::blackColor();
}

std::vector<MQHUDToolbarButtonRef> MQHUDToolbarOverlay::setButtonPairItems(const std::vector<MQPairRef>& items) {
    buttons_.clear();
    std::vector<MQHUDToolbarButtonRef> made;
    const double n = double(items.size());
    const CGSize size = frame().size;
    auto background = toolBackground();
    for (size_t i = 0; i < items.size(); ++i) {
        auto button = std::make_shared<MQHUDToolbarButton>(CGRectMake(0, 0, 44, 44));
        // Only a string head becomes a tag; with another kind of head, or a null pair, the tag
        // stays empty.
        if (items[i])
            if (auto tag = std::get_if<std::string>(&items[i]->head())) button->setTagString(*tag);
        button->setTogglesValue(true);
        button->setTag(long(i));
        // Buttons sit edge to edge, 44 points apart: for a width of 320 and three buttons the
        // centres are 116, 160 and 204.
        button->setCenter(
            CGPointMake(std::trunc(size.width / 2 + 44 * double(i) - 22 * (n - 1)), std::trunc(size.height / 2)));
        button->setShowsTouchWhenHighlighted(true);
        button->setAdjustsImageWhenHighlighted(false);
        auto icon = items[i] ? MQHUDToolbarPairIcon(*items[i]) : nullptr;
        auto masked = MarlquinImageUtilities::maskImage(background, icon);
        // The tint is painted into the faces here, so a colour given to setIconColor later shows
        // only on buttons made after that.
        button->setImage(createShadowOnImage(masked, 1), UIControlStateNormal);
        auto selected = createShadowOnImage(createInvertMaskWithFrame(masked, 4), -1);
        button->setImage(selected, UIControlStateSelected);
        button->setImage(selected, UIControlStateHighlighted);
        // The combined state needs its own entry, or a selected button would fall back to the
        // normal face while pressed.
        button->setImage(selected, UIControlStateSelected | UIControlStateHighlighted);
        MQHUDToolbarButton* raw = button.get();
        button->addTarget(
            this, [this, raw](UIControl*) { buttonTouchDown(raw); }, UIControlEventTouchDown);
        buttons_.push_back(button);
        addSubview(button);
        made.push_back(button);
    }
    setNeedsDisplay();
    return made;
}

std::shared_ptr<UIImage> MQHUDToolbarOverlay::createShadowOnImage(const std::shared_ptr<UIImage>& image, long) const {
    if (!image) return nullptr;
    const CGSize size = image->size();
    return drawnImage(size, [&](const CGContextRef& c) {
        image->drawInRect(CGRectMake(0, 0, size.width, size.height));
        // Without an icon colour the image is returned redrawn but untinted.
        if (!iconColor_) return;
        // Source-atop paints only where the image already has alpha and keeps that alpha, so clear
        // areas stay clear and soft edges stay soft.
        CGContextSetBlendMode(c, kCGBlendModeSourceAtop);
        CGContextSetFillColorWithColor(c, iconColor_->CGColor());
        CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    });
}

std::shared_ptr<UIImage> MQHUDToolbarOverlay::createInvertMaskWithFrame(const std::shared_ptr<UIImage>& image,
                                                                        long frameInset) const {
    if (!image) return nullptr;
    const CGSize size = image->size();
    auto white = drawnImage(size, [&](const CGContextRef& c) {
        // A 44-point square image with an inset of 4 gives a plate 36 points square.
        CGRect plate = CGRectInset(CGRectMake(0, 0, size.width, size.height), double(frameInset), double(frameInset));
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextAddPath(c, MarlquinImageUtilities::newPathForRoundedRect(plate, 4));
        CGContextFillPath(c);
    });
    return MarlquinImageUtilities::maskImage(white, alphaImageOf(image));
}

void MQHUDToolbarOverlay::drawRect(CGRect) {
    const double n = double(buttons_.size());
    const double width = 44 * n + 20;
    // Leaves 10 points beyond the outer buttons: with three of them in a width of 320 the pane
    // runs from 84 to 236 and the buttons from 94 to 226. It is fixed to the top 34 points, while
    // the buttons are centred on the frame's height.
    CGRect pane = CGRectMake(std::trunc(bounds().size.width / 2) - width / 2, 0, width, 34);
    // No pane colour is set at construction, and fillRoundedRect skips a null colour, so no pane
    // shows until setPaneColor is called.
    fillRoundedRect(pane, 17, paneColor_);
}

void MQHUDToolbarOverlay::buttonTouchDown(MQHUDToolbarButton* button) {
    if (!button) return;
    // Finds the owning reference for the bare pointer; it stays null for a button that is not in
    // the list.
    MQHUDToolbarButtonRef ref;
    for (auto& b : buttons_)
        if (b.get() == button) ref = b;
    // A button that does not toggle leaves its siblings' selection and activeButton_ as they were,
    // yet is still selected and reported below.
    if (button->togglesValue()) {
        for (auto& b : buttons_)
            if (b.get() != button) b->setSelected(false);
        activeButton_ = ref;
    }
    touchDownButton_ = ref;
    button->setSelected(true);
    // Told last, so a delegate that asks for touchDownButton or activeButton already sees the
    // result of this tap.
    if (auto d = delegate()) d->buttonTapped(button->tagString(), this);
}

void MQHUDToolbarOverlay::selectButtonWithTagString(const std::string& tag) {
    for (auto& b : buttons_)
        if (b->tagString() == tag) {
            // Takes the same path as a real touch, so the delegate is told about a selection made
            // in code too.
            buttonTouchDown(b.get());
            return;
        }
}

std::optional<std::string> MQHUDToolbarOverlay::selectedButtonTagString() const {
    // The first selected button in bar order wins, which matters when one that does not toggle is
    // selected beside one that does. A selected button without a tag gives an empty string, not
    // nullopt.
    for (auto& b : buttons_)
        if (b->isSelected()) return b->tagString();
    return std::nullopt;
}
