/*
 * An icon view for one export option: a tap reports the option to the delegate, and a style is
 * applied field by field, with unset fields leaving the present look alone.
 */
#include "MQExportIconImageView.h"

#include "MarlquinCommonUI/helpers/MQViewStyling.h"

#include <UIKit/UIColor.h>

std::shared_ptr<MQExportIconImageView> MQExportIconImageView::make(CGRect frame) {
    return makeAndSetUp<MQExportIconImageView>(frame);
}

void MQExportIconImageView::buttonAction() {
    MQIconTextView::buttonAction();
    // Without an option only the base class's action runs.
    if (!exportMediaOptionType_) return;
    if (auto d = subDelegate_.lock()) d->exportOptionSelected(*exportMediaOptionType_);
}

void MQExportIconImageView::applyStyle(const MQViewStyle& style) {
    if (style.foregroundColor) setIconTintColor(style.foregroundColor);
    const auto container = imageContainerView();
    if (style.backgroundColor) {
        replaceBgColorQuietly(style.backgroundColor);
        setBackgroundColor(style.backgroundColor);
        if (container) container->setBackgroundColor(style.backgroundColor);
    }
    if (style.cornerType) {
        replaceCornerTypeQuietly(*style.cornerType);
        if (container) MQUIView::applyCornerType(*container, *style.cornerType);
    }
    // The icon is built from the option, so a weight has no effect until one is set. Title and
    // icon change together, and both stay if no icon is found.
    if (style.imageWeight && exportMediaOptionType_) {
        const MQExportMediaOptionType target = *exportMediaOptionType_;
        if (auto icon = target.iconImage(UIImageSymbolConfiguration::configurationWithWeight(*style.imageWeight))) {
            setIconInfo(target.title());
            update(icon, UIViewContentModeScaleAspectFit);
        }
    }
}
