/*
 * Draws one photo of the grid with its corner badges, favourite heart and download bar, and builds
 * that view tree in code under a nib name. The setters store a value and then update the views:
 * image, damaged state and the hiding of the download bar go through the main queue, the rest
 * changes at once. Frames are computed by hand in layoutSubviews, so a setter that changes a
 * badge's text also asks for layout. Waking from the nib and being reused both run reset, which
 * clears the previous photo before new values arrive.
 */
#include "MQImagePickerPhotoCell.h"

#include "MQDateHelper.h"
#include "MQFrameworkNibs.h"

#include <CoreGraphics/CGContext.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSFormatter.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UIProgressView.h>
#include <UIKit/UIVisualEffectView.h>

MQImagePickerPhotoCell::MQImagePickerPhotoCell(CGRect frame) : UICollectionViewCell(frame) {}

// The stored image changes at once and the view only when the queued block runs, so the two can
// differ for a moment. The main queue runs blocks in order: if reset queues an empty image and the
// new photo is set afterwards, the photo wins.
void MQImagePickerPhotoCell::setImage(std::shared_ptr<UIImage> image) {
    image_ = image;
    // A weak pointer, so a waiting block does not keep a discarded cell alive; the block does
    // nothing if the cell is gone.
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_async(dispatch_get_main_queue(), [weak, image] {
        auto self = std::static_pointer_cast<MQImagePickerPhotoCell>(weak.lock());
        if (!self) return;
        if (auto view = self->imageView.lock()) view->setImage(image);
    });
}

// Swaps the picture for a warning symbol and shows the upper left badge. Passing false restores
// the content mode and hides the badge but does not bring the photo back; the symbol stays until
// setImage puts something else in the view.
void MQImagePickerPhotoCell::setDamaged(bool damaged) {
    isDamaged_ = damaged;
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_async(dispatch_get_main_queue(), [weak, damaged] {
        auto self = std::static_pointer_cast<MQImagePickerPhotoCell>(weak.lock());
        if (!self) return;
        if (auto view = self->imageView.lock()) {
            // Centre mode keeps the symbol at its own size, whereas aspect fill, used for photos,
            // would blow it up to cover the cell.
            view->setContentMode(damaged ? UIViewContentModeCenter : UIViewContentModeScaleAspectFill);
            if (damaged) {
                view->setTintColor(UIColor::labelColor()->colorWithAlphaComponent(0.45));
                view->setImage(UIImage::systemImageNamed("exclamationmark.triangle",
                                                         UIImageSymbolConfiguration::configurationWithPointSize(24)));
            }
        }
        if (auto label = self->upperLeftLabel.lock()) label->setText(damaged ? "Damaged" : "");
        if (auto container = self->upperLeftContainerView.lock()) container->setHidden(!damaged);
        self->setNeedsLayout();
    });
}

// Touches the views directly, so it has to be called on the main thread. The test is for a missing
// value, not for zero: a duration of 0 still shows the badge, and only an empty optional hides it.
void MQImagePickerPhotoCell::setVideoDuration(std::optional<double> seconds) {
    videoDuration_ = seconds;
    auto container = lowerRightContainerView.lock();
    if (!seconds) {
        if (container) container->setHidden(true);
        return;
    }
    if (auto label = lowerRightLabel.lock()) label->setText(MQTimeHelper::getDisplayableTime(*seconds));
    if (container) container->setHidden(false);
    setNeedsLayout();  // the badge is as wide as its text: a reused cell's was laid out for another's
}

// Counts in decimal megabytes without a fraction: 12,400,000 bytes become 12.4 and show as 12, and
// 400,000 bytes show as 0. The number is followed by a hair space and a smaller "MB".
std::shared_ptr<NSAttributedString> MQImagePickerPhotoCell::sizeText(float bytes) {
    NSNumberFormatter formatter;
    formatter.setNumberStyle(NSNumberFormatterStyle::Decimal);
    formatter.setMaximumFractionDigits(0);
    // The formatter can return nothing, in which case "0" stands in so that the badge still has a
    // number.
    const auto number = formatter.stringFromNumber(Plist(double(bytes) / 1000.0 / 1000.0)).value_or("0");
    auto text = std::make_shared<NSMutableAttributedString>(
        NSAttributedString(number, NSTextAttributes::with(UIFont::systemFontOfSize(12, UIFontWeightSemibold))));
    text->appendAttributedString(
        NSAttributedString("\u200aMB", NSTextAttributes::with(UIFont::boldSystemFontOfSize(10))));
    return text;
}

// Follows the same pattern as setVideoDuration: an empty optional hides the badge and leaves its
// old text in place, which is harmless because the text is replaced before the badge is shown
// again.
void MQImagePickerPhotoCell::setAssetDataSizeBytes(std::optional<float> bytes) {
    assetDataSizeBytes_ = bytes;
    auto container = upperRightContainerView.lock();
    if (!bytes) {
        if (container) container->setHidden(true);
        return;
    }
    if (auto label = upperRightLabel.lock()) label->setAttributedText(sizeText(*bytes));
    if (container) container->setHidden(false);
    setNeedsLayout();
}

// The heart and its shadow are separate views and have to be switched together. reset leaves both
// alone, so whoever fills a reused cell has to call this for photos that are not favourites too.
void MQImagePickerPhotoCell::setIsFavourite(bool favourite) {
    isFavourite_ = favourite;
    if (auto heart = favouriteImageView.lock()) heart->setHidden(!favourite);
    if (auto shadow = favouriteShadowImageView.lock()) shadow->setHidden(!favourite);
}

// Shows progress at once but hides the bar through the main queue. Callers change
// downloadProgress_ first and then call this, since the stored value alone decides which way it
// goes.
void MQImagePickerPhotoCell::updateDownloadDisplay() {
    if (downloadProgress_) {
        if (auto container = downloadProgressContainerView.lock(); container && container->isHidden())
            container->setHidden(false);
        if (auto bar = progressView.lock()) bar->setProgress(float(*downloadProgress_));
        return;
    }
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = std::static_pointer_cast<MQImagePickerPhotoCell>(weak.lock());
        if (!self) return;
        // A download shown again meanwhile keeps its display.
        if (self->downloadProgress_) return;
        if (auto container = self->downloadProgressContainerView.lock()) container->setHidden(true);
    });
}

// The callback runs while the progress is still stored, and the progress is cleared afterwards, so
// a value the callback might set on this cell would be dropped.
void MQImagePickerPhotoCell::cancelDownloadButtonTapped() {
    if (onCancelDownload) onCancelDownload();
    downloadProgress_.reset();
    updateDownloadDisplay();
}

// Brings the cell back to an empty state. The size, damaged and duration badges are hidden here
// directly, while the image and the download bar are cleared by blocks that run later on the main
// queue.
void MQImagePickerPhotoCell::reset() {
    setImage(nullptr);
    // Tested first so that an undamaged cell queues no needless block. It comes after the image is
    // cleared, which is what removes the warning symbol.
    if (isDamaged_) setDamaged(false);
    if (auto c = upperRightContainerView.lock()) c->setHidden(true);
    assetDataSizeBytes_.reset();
    if (auto c = upperLeftContainerView.lock()) c->setHidden(true);
    if (auto c = lowerRightContainerView.lock()) c->setHidden(true);
    videoDuration_.reset();
    downloadProgress_.reset();
    updateDownloadDisplay();
}

void MQImagePickerPhotoCell::style() {
    for (auto& weak : {lowerRightContainerView, upperLeftContainerView, upperRightContainerView})
        if (auto c = weak.lock()) c->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    if (auto bar = progressView.lock()) bar->setTintColor(UIColor::whiteColor());
    if (auto effect = downloadProgressVisualEffectView.lock()) {
        // A layer takes a fixed CGColor that does not follow the appearance; this white is the
        // same in light and dark, so it need not be set again.
        effect->layer()->setBorderColor(UIColor::colorWithWhite(1, 0.1)->CGColor());
        effect->layer()->setBorderWidth(1);
        effect->setClipsToBounds(true);
    }
    setBackgroundColor(UIColor::labelColor()->colorWithAlphaComponent(0.1));
}

// Relies on the weak view pointers being connected already, because reset and style skip any view
// they cannot lock.
void MQImagePickerPhotoCell::awakeFromNib() {
    UICollectionViewCell::awakeFromNib();
    reset();
    style();
}

void MQImagePickerPhotoCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    reset();
}

void MQImagePickerPhotoCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat w = b.size.width, h = b.size.height;
    if (auto v = imageView.lock()) v->setFrame(b);
    // Sizes a badge to its text with 4 points of padding on each side, keeps it 4 points from the
    // cell's edges and caps it at the cell width less 8. In a 93 by 93 cell, a 30 point text at
    // the lower right gives a width of 38, x = 93 - 38 - 4 = 51 and y = 93 - 16 - 4 = 73.
    auto badge = [&](const std::weak_ptr<UIView>& container, const std::weak_ptr<UILabel>& label, bool right,
                     bool top) {
        auto c = container.lock();
        auto l = label.lock();
        if (!c || !l) return;
        const CGSize text = l->sizeThatFits(CGSizeMake(w, 20));
        const CGFloat bw = std::min(w - 8, text.width + 8), bh = 16;
        c->setFrame(CGRectMake(right ? w - bw - 4 : 4, top ? 4 : h - bh - 4, bw, bh));
        l->setFrame(CGRectMake(4, 0, bw - 8, bh));
        c->layer()->setCornerRadius(2);
        c->setClipsToBounds(true);
    };
    badge(lowerRightContainerView, lowerRightLabel, true, false);
    badge(upperLeftContainerView, upperLeftLabel, false, true);
    badge(upperRightContainerView, upperRightLabel, true, true);
    for (auto& weak : {favouriteImageView, favouriteShadowImageView})
        if (auto heart = weak.lock()) heart->setFrame(CGRectMake(5, h - 19, 15, 14));
    if (auto container = downloadProgressContainerView.lock()) {
        const CGFloat ch = 26;
        // A capsule centred vertically with 6 points free at each side. In a 93 by 93 cell it
        // starts at y = 33.5 and is 81 wide.
        container->setFrame(CGRectMake(6, (h - ch) / 2, w - 12, ch));
        if (auto effect = downloadProgressVisualEffectView.lock()) {
            effect->setFrame(container->bounds());
            effect->layer()->setCornerRadius(ch / 2);
            effect->setClipsToBounds(true);
        }
        // Bar and button are placed in the container's own coordinates. With a cell width of 93
        // the bar runs from 10 to 51 and the button from 53 to 79, inside a container 81 wide, so
        // a change to one offset has to be matched in the other.
        if (auto bar = progressView.lock()) bar->setFrame(CGRectMake(10, ch / 2 - 2, w - 12 - 10 - 30, 4));
        if (auto button = cancelDownloadButton.lock()) button->setFrame(CGRectMake(w - 12 - 28, 0, 26, ch));
    }
}

// Takes the label colour again when light or dark mode changes. The badges need no such step
// because they use a fixed black and white.
void MQImagePickerPhotoCell::traitCollectionDidChange(const UITraitCollection& previous) {
    UICollectionViewCell::traitCollectionDidChange(previous);
    setBackgroundColor(UIColor::labelColor()->colorWithAlphaComponent(0.1));
}

namespace {

/// The favourite heart (white, or the darker shadow under it).
std::shared_ptr<UIImage> heartImage(const std::shared_ptr<UIColor>& color) {
    const CGFloat w = 15, h = 14;
    // Scale 0 means the screen's own scale, which keeps the edges sharp, and false leaves the area
    // around the heart transparent.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), false, 0);
    auto c = UIGraphicsGetCurrentContext();
    // Starts at the bottom tip (7.5, 13), curves up the left side to the notch at (7.5, 3.92) and
    // returns down the right. The control points mirror each other around x = 7.5, for example -1
    // and 16, so changing one side means changing the other.
    CGContextMoveToPoint(c, w / 2, h - 1);
    CGContextAddCurveToPoint(c, -1, h * 0.55, 0.5, -1, w / 2, h * 0.28);
    CGContextAddCurveToPoint(c, w - 0.5, -1, w + 1, h * 0.55, w / 2, h - 1);
    CGContextClosePath(c);
    CGContextSetFillColorWithColor(c, color->CGColor());
    CGContextFillPath(c);
    // The image has to be taken before the context is ended, and each begin needs its matching
    // end.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

// Registers a factory instead of loading a nib from disk. Each run builds a new cell with its own
// views, so cells share none of them.
void MQFrameworkNibs::registerPickerPhotoCellNib() {
    UINib::registerNib("MQImagePickerPhotoCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQImagePickerPhotoCell>(CGRectMake(0, 0, 93, 93));
        auto content = cell->contentView();
        auto image = std::make_shared<UIImageView>();
        image->setContentMode(UIViewContentModeScaleAspectFill);
        image->setClipsToBounds(true);
        // Subviews are drawn in the order they are added: the photo goes in first, then badges,
        // shadow and heart, and the download container last, on top of them all.
        content->addSubview(image);
        auto makeBadge = [&](std::weak_ptr<UIView>& container, std::weak_ptr<UILabel>& label) {
            auto c = std::make_shared<UIView>();
            auto l = std::make_shared<UILabel>();
            l->setFont(UIFont::systemFontOfSize(12, UIFontWeightSemibold));
            l->setTextColor(UIColor::whiteColor());
            l->setTextAlignment(NSTextAlignmentCenter);
            c->addSubview(l);
            content->addSubview(c);
            // The cell keeps only weak pointers; the superview added to above is what keeps the
            // badge alive once the local pointers go out of scope.
            container = c;
            label = l;
        };
        makeBadge(cell->lowerRightContainerView, cell->lowerRightLabel);
        makeBadge(cell->upperLeftContainerView, cell->upperLeftLabel);
        makeBadge(cell->upperRightContainerView, cell->upperRightLabel);
        auto shadow = std::make_shared<UIImageView>(heartImage(UIColor::colorWithWhite(0, 0.35)));
        shadow->setTransform(CGAffineTransformMakeTranslation(0, 0.5));
        auto heart = std::make_shared<UIImageView>(heartImage(UIColor::whiteColor()));
        content->addSubview(shadow);
        content->addSubview(heart);
        auto container = std::make_shared<UIView>();
        auto effect =
            std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemMaterialDark));
        auto bar = std::make_shared<UIProgressView>(UIProgressViewStyleBar);
        bar->setTrackTintColor(UIColor::colorWithWhite(1, 0.25));
        auto cancel = UIButton::buttonWithType(UIButtonTypeSystem);
        cancel->setImage(UIImage::systemImageNamed("xmark"), UIControlStateNormal);
        cancel->setTintColor(UIColor::whiteColor());
        // The cell owns the button through its view tree, so a strong capture in the button's
        // action would form a cycle and the cell would never be freed.
        std::weak_ptr<UIView> weakCell = cell;
        cancel->addTarget(
            cell.get(),
            [weakCell](UIControl*) {
                if (auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock()))
                    c->cancelDownloadButtonTapped();
            },
            UIControlEventTouchUpInside);
        // The blur goes in first so that the bar and the cancel button are drawn over it.
        container->addSubview(effect);
        container->addSubview(bar);
        container->addSubview(cancel);
        content->addSubview(container);
        cell->imageView = image;
        cell->favouriteImageView = heart;
        cell->favouriteShadowImageView = shadow;
        cell->downloadProgressContainerView = container;
        cell->downloadProgressVisualEffectView = effect;
        cell->progressView = bar;
        cell->cancelDownloadButton = cancel;
        // Has to follow the assignments above, since it reaches the hearts through those pointers.
        // It is needed here because reset does not hide the hearts.
        cell->setIsFavourite(false);
        return {cell};
    });
}
