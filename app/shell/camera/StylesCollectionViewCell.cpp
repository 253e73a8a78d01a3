/*
 * Builds and lays out the cards of the style strip. The base constructor makes a backing view
 * holding an icon and a title, and each subclass constructor then applies the styling through
 * awakeFromNib once its views exist. The view tree owns the subviews and the cell keeps weak
 * references, so the code locks and checks them before use.
 */
#include "StylesCollectionViewCell.h"

#include "CaptureButton.h"

#include <QuartzCore/CALayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <cmath>

StylesAbstractCollectionViewCell::StylesAbstractCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
    auto shadow = std::make_shared<UIView>(CGRectZero);
    auto icon = std::make_shared<UIImageView>(CGRectZero);
    icon->setContentMode(UIViewContentModeScaleAspectFill);
    auto title = std::make_shared<UILabel>(CGRectZero);
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setTextColor(UIColor::blackColor());
    contentView()->addSubview(shadow);
    shadow->addSubview(icon);
    shadow->addSubview(title);
    // These weak references outlive the constructor only because the views were added to the tree
    // above.
    shadowLayer_ = shadow;
    styleIcon_ = icon;
    styleTitle_ = title;
}

void StylesAbstractCollectionViewCell::setStandardStyle() {
    // The shadow falls outside the backing view's bounds, so neither the cell nor the backing may
    // clip; only the icon does, to round its corners.
    setClipsToBounds(false);
    if (auto icon = styleIcon()) {
        icon->layer()->setCornerRadius(6);
        icon->setClipsToBounds(true);
    }
    if (auto title = styleTitle()) title->setFont(UIFont::fontWithName("JosefinSans-SemiBold", 11));
    if (auto shadow = shadowLayer()) {
        shadow->layer()->setCornerRadius(9);
        shadow->layer()->setShadowColor(UIColor::blackColor()->CGColor());
        shadow->layer()->setShadowRadius(2);
        shadow->layer()->setShadowOffset(CGSizeMake(0, 0));
        shadow->layer()->setShadowOpacity(0.05f);
        shadow->setClipsToBounds(false);
        shadow->setBackgroundColor(UIColor::whiteColor());
    }
}

void StylesAbstractCollectionViewCell::configureCellForOrientation(long orientation) {
    if (reuseIdentifier() == "StylesSettings") return;
    if (auto icon = styleIcon()) icon->setTransform(CGAffineTransformMakeRotation(iconTurnForOrientation(orientation)));
}

double iconTurnForOrientation(long orientation, double upright) {
    switch (orientation) {
    case UIDeviceOrientationPortraitUpsideDown: return M_PI;
    case UIDeviceOrientationLandscapeLeft: return M_PI / 2;
    case UIDeviceOrientationLandscapeRight: return -M_PI / 2;
    // Portrait and any other value, such as face up, end here.
    default: return upright;
    }
}

void StylesAbstractCollectionViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const CGRect b = contentView()->bounds();
    auto shadow = shadowLayer();
    auto icon = styleIcon();
    auto title = styleTitle();
    if (!shadow || !icon || !title) return;
    shadow->setFrame(b);
    // The icon is the largest square that leaves 8 points across and 26 down. A 60 by 80 cell
    // gives min(52, 54) = 52, so the title starts at y 58 and is 20 high.
    const CGFloat side = std::max<CGFloat>(0, std::min(b.size.width - 8, b.size.height - 26));
    const CGAffineTransform t = icon->transform();
    // A view's frame is not meaningful under a rotation, so the turn is taken off while the frame
    // is set and then put back.
    icon->setTransform(CGAffineTransformIdentity);
    icon->setFrame(CGRectMake((b.size.width - side) / 2, 4, side, side));
    icon->setTransform(t);
    title->setFrame(CGRectMake(2, 4 + side + 2, b.size.width - 4, b.size.height - side - 8));
}

StylesCollectionViewCell::StylesCollectionViewCell(CGRect frame) : StylesAbstractCollectionViewCell(frame) {
    auto dot = std::make_shared<UIView>(CGRectMake(0, 0, 6, 6));
    if (auto shadow = shadowLayer()) shadow->addSubview(dot);
    // Must be set before awakeFromNib, which rounds and colours the dot through this reference.
    styleNewItemIndicator_ = dot;
    awakeFromNib();
}

void StylesCollectionViewCell::awakeFromNib() {
    StylesAbstractCollectionViewCell::awakeFromNib();
    if (auto dot = styleNewItemIndicator()) {
        dot->layer()->setCornerRadius(3);
        dot->setBackgroundColor(CaptureButton::accentColor());
    }
}

void StylesCollectionViewCell::layoutSubviews() {
    StylesAbstractCollectionViewCell::layoutSubviews();
    if (auto dot = styleNewItemIndicator()) dot->setFrame(CGRectMake(contentView()->bounds().size.width - 9, 3, 6, 6));
}

// A null style leaves the old name and picture in place but still updates the fading and the dot.
// Both are set on every call, so a reused cell keeps neither from its last style. Selection hides
// the dot even for a new style.
void StylesCollectionViewCell::configureStyleCellWith(const StyleUIModelRef& style, bool newItem, bool markedSelected) {
    auto title = styleTitle();
    auto icon = styleIcon();
    if (style && title) title->setText(style->styleDisplayName());
    if (style && icon) icon->setImage(style->icon());
    if (title) title->setAlpha(markedSelected ? 1.0 : 0.2);
    if (auto dot = styleNewItemIndicator()) dot->setHidden(markedSelected ? true : !newItem);
}

StylesSettingsCollectionViewCell::StylesSettingsCollectionViewCell(CGRect frame)
    : StylesAbstractCollectionViewCell(frame) {
    awakeFromNib();
    if (auto icon = styleIcon()) {
        icon->setImage(UIImage::imageNamed("Styles Settings Icon"));
        // Replaces the aspect fill set by the base constructor, so the gear is drawn at its own
        // size and not stretched to the square.
        icon->setContentMode(UIViewContentModeCenter);
    }
    // The card says what it opens, in the strip's lettering, with the gear above it where the styles show
    // their pictures.
    if (auto title = styleTitle()) title->setText("MANAGE");
}
