/*
 * Creates tagged image buttons and lays them out in the order they were added. Adding a button
 * only stores it; layoutSubviews puts it into the view and positions it. Touches come back through
 * the button's own handlers and go on to the weakly held delegate together with the button's tag.
 */
#include "MarlquinButtonsView.h"

#include <UIKit/UIImage.h>

#include <cstdint>

namespace {

/// Toward zero, as a 32-bit integer.
double trunc32(double v) { return double(int32_t(v)); }

}  // namespace

std::shared_ptr<MarlquinButtonsViewButton> MarlquinButtonsView::addNewButtonWithImage(
    const std::shared_ptr<UIImage>& image, const std::string& tag) {
    // Without an image the button gets zero size.
    return addNewButtonWithImage(image, image ? image->size() : CGSizeMake(0, 0), tag);
}

std::shared_ptr<MarlquinButtonsViewButton> MarlquinButtonsView::addNewButtonWithImage(
    const std::shared_ptr<UIImage>& image, CGSize atSize, const std::string& tag) {
    auto button = std::make_shared<MarlquinButtonsViewButton>(CGRectMake(0, 0, atSize.width, atSize.height));
    button->setImage(image, UIControlStateNormal);
    button->setViewTag(tag);
    // The handler is stored in the button itself, so a shared pointer here would make the button
    // keep itself alive.
    MarlquinButtonsViewButton* raw = button.get();
    button->addTarget(
        this, [this, raw](UIControl*) { buttonTouchDown(raw); }, UIControlEventTouchDown);
    button->addTarget(
        this, [this, raw](UIControl*) { buttonTouchUpInside(raw); }, UIControlEventTouchUpInside);
    buttons_.push_back(button);
    return button;
}

void MarlquinButtonsView::layoutSubviews() {
    UIView::layoutSubviews();
    double sumW = 0, sumH = 0;
    for (auto& b : buttons_) {
        b->removeFromSuperview();
        sumW += b->frame().size.width;
        sumH += b->frame().size.height;
    }
    // A factor of 0 pins the buttons to the start on the axis not in use.
    const double fx = orientation_ == 0 ? 1 : 0, fy = orientation_ == 1 ? 1 : 0;
    const CGSize size = frame().size;
    double x = 0, y = 0;
    // In a 320 wide row, three buttons of 50 start at 170 for the end or 85 for the centre.
    // Buttons wider than the view in total give a negative start.
    if (alignment_ == 2) {
        x = trunc32(size.width - sumW);
        y = trunc32(size.height - sumH);
    } else if (alignment_ == 1) {
        x = trunc32((size.width - sumW) / 2);
        y = trunc32((size.height - sumH) / 2);
    }
    for (auto& b : buttons_) {
        addSubview(b);
        const CGSize s = b->frame().size;
        // Only the placed position is cut to whole points, while x and y keep their fractions.
        // Widths of 33.5 give positions 0, 33 and 67, so the error does not add up.
        b->setFrame(CGRectMake(trunc32(fx * x), trunc32(fy * y), s.width, s.height));
        x += s.width;
        y += s.height;
    }
}

void MarlquinButtonsView::buttonTouchDown(MarlquinButtonsViewButton* button) {
    auto d = buttonDelegate();
    if (d && button && d->adoptsButtonsViewProtocol()) d->buttonTouchDown(button, button->viewTag(), this);
}

void MarlquinButtonsView::buttonTouchUpInside(MarlquinButtonsViewButton* button) {
    if (auto d = buttonDelegate(); d && button) d->buttonTouchUpWithin(button, button->viewTag(), this);
}
