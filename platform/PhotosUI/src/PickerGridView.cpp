/*
 * Lays assets out in a grid inside a scroll view and paints the cells that meet the visible
 * bounds. Drawing, hit testing and the content height share one cell size, which follows from the
 * view's width. Painting a cell asks for its thumbnail, which fills the image cache and the damage
 * set on first use. Both are keyed by position in the asset list, so they hold only for the
 * current list, while the selection is kept by asset identifier.
 */
#include "PickerGridView.h"

#include <CoreGraphics/CGContext.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <algorithm>
#include <cmath>

namespace photosui {

PickerGridView::PickerGridView(CGRect frame) : UIScrollView(frame) { setAlwaysBounceVertical(true); }

void PickerGridView::setAssets(std::vector<PHAssetRef> assets) {
    assets_ = std::move(assets);
    // Both caches are keyed by index; left in place, they would show the old assets' pictures and
    // damage signs on the new ones.
    thumbnails_.clear();
    damaged_.clear();
    updateContentSize();
    setContentOffset(CGPointZero);
    setNeedsDisplay();
}

// Identifiers rather than indexes, so a selection still marks the right cells after setAssets
// reorders or extends the list.
void PickerGridView::setSelected(std::vector<std::string> identifiers) {
    selected_ = std::move(identifiers);
    setNeedsDisplay();
}

CGFloat PickerGridView::cellSide() const {
    // Four columns have three gaps: a width of 390 gives (390 - 6) / 4 = 96. The minimum of 1
    // keeps the side positive in a view without width.
    return std::max<CGFloat>(1, (bounds().size.width - kSpacing * (kColumns - 1)) / kColumns);
}

CGRect PickerGridView::cellFrame(size_t i) const {
    CGFloat side = cellSide();
    size_t row = i / kColumns, column = i % kColumns;
    // With a side of 96, index 5 is row 1, column 1, and starts at (98, 98).
    return CGRectMake(CGFloat(column) * (side + kSpacing), CGFloat(row) * (side + kSpacing), side, side);
}

// A point in the gap between cells, or past the last asset, belongs to no cell and gives -1.
long PickerGridView::indexAtPoint(CGPoint p) const {
    for (size_t i = 0; i < assets_.size(); ++i)
        if (CGRectContainsPoint(cellFrame(i), p)) return long(i);
    return -1;
}

void PickerGridView::updateContentSize() {
    // Rounds up so a partly filled row counts: 9 assets give (9 + 3) / 4 = 3 rows.
    size_t rows = (assets_.size() + kColumns - 1) / kColumns;
    CGFloat side = cellSide();
    // There is no gap below the last row: 3 rows of 96 take 3 * 98 - 2 = 292. An empty grid gets 0
    // instead of -2.
    setContentSize({bounds().size.width, rows ? CGFloat(rows) * (side + kSpacing) - kSpacing : 0});
}

void PickerGridView::setFrame(CGRect frame) {
    // Read before the base class changes the bounds. A change of height alone leaves cell sizes,
    // and so the thumbnails, valid.
    CGSize old = bounds().size;
    UIScrollView::setFrame(frame);
    if (old.width != bounds().size.width) {
        // Thumbnails were requested at the old cell size. The damage set stays, as it does not
        // depend on size.
        thumbnails_.clear();
        updateContentSize();
    }
}

void PickerGridView::setBounds(CGRect b) {
    CGPoint old = bounds().origin;
    UIScrollView::setBounds(b);
    // Scrolling shows other cells: the view draws only what is visible.
    if (old != bounds().origin) setNeedsDisplay();
}

// A null result is cached too, so an asset that gave no image is not requested again on every
// redraw.
std::shared_ptr<UIImage> PickerGridView::thumbnail(size_t i) {
    auto found = thumbnails_.find(i);
    if (found != thumbnails_.end()) return found->second;
    PHImageRequestOptions options;
    // The handler below writes to locals by reference and the image is returned right after, so
    // the request must finish before it returns.
    options.synchronous = true;
    options.resizeMode = PHImageRequestOptionsResizeMode::fast;
    options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    // Converts points to pixels: a 96 point cell at scale 2 asks for 192.
    CGFloat side = cellSide() * contentScaleFactor();
    std::shared_ptr<UIImage> image;
    PHImageManager::defaultManager()->requestImageForAsset(
        assets_[i], {side, side}, PHImageContentMode::aspectFill, options,
        [&](const std::shared_ptr<UIImage>& result, const PHImageResultInfo& info) {
            image = result;
            // Only these two errors mark the asset as damaged; after another failure the cell
            // stays plain grey.
            const bool damaged = info.error && info.error->domain == PHPhotosErrorDomain &&
                                 (info.error->code == long(PHPhotosError::invalidResource) ||
                                  info.error->code == long(PHPhotosError::missingResource));
            if (!result && damaged) damaged_.insert(i);
        });
    thumbnails_[i] = image;
    return image;
}

void PickerGridView::drawRect(CGRect) {
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    CGRect visible = bounds();
    for (size_t i = 0; i < assets_.size(); ++i) {
        CGRect cell = cellFrame(i);
        if (!CGRectIntersectsRect(cell, visible)) continue;
        CGContextSetRGBFillColor(ctx, 0.85, 0.85, 0.87, 1);
        CGContextFillRect(ctx, cell);
        if (auto image = thumbnail(i)) {
            // Aspect fill, clipped to the cell.
            CGSize s = image->size();
            // The larger ratio covers the cell: a 192 x 144 image in a 96 cell scales by 2/3 to
            // 128 x 96, and 16 points are clipped at each side. The minimum of 1 avoids dividing
            // by zero.
            CGFloat k = std::max(cell.size.width / std::max<CGFloat>(s.width, 1),
                                 cell.size.height / std::max<CGFloat>(s.height, 1));
            CGRect r = CGRectMake(CGRectGetMidX(cell) - s.width * k / 2, CGRectGetMidY(cell) - s.height * k / 2,
                                  s.width * k, s.height * k);
            CGContextSaveGState(ctx);
            CGContextClipToRect(ctx, cell);
            image->drawInRect(r);
            CGContextRestoreGState(ctx);
        } else if (damaged_.count(i)) {
            // Made when the first damaged cell is drawn and reused for later ones.
            static const auto sign =
                UIImage::systemImageNamed("exclamationmark.triangle",
                                          UIImageSymbolConfiguration::configurationWithPointSize(24))
                    ->imageWithTintColor(UIColor::colorWithWhite(0, 0.45));
            const CGSize s = sign->size();
            sign->drawInRect(
                CGRectMake(CGRectGetMidX(cell) - s.width / 2, CGRectGetMidY(cell) - s.height / 2, s.width, s.height));
        }
        if (std::find(selected_.begin(), selected_.end(), assets_[i]->localIdentifier()) != selected_.end()) {
            // A 22 point disc, 4 points in from the right and bottom edges. The white disc goes
            // first and is 1.5 points wider all round, which leaves a rim around the blue one.
            CGRect check = CGRectMake(CGRectGetMaxX(cell) - 26, CGRectGetMaxY(cell) - 26, 22, 22);
            CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
            CGContextFillEllipseInRect(ctx, CGRectInset(check, -1.5, -1.5));
            CGContextSetRGBFillColor(ctx, 0.0, 0.48, 1.0, 1);
            CGContextFillEllipseInRect(ctx, check);
            CGContextSetRGBStrokeColor(ctx, 1, 1, 1, 1);
            CGContextSetLineWidth(ctx, 2);
            CGContextMoveToPoint(ctx, check.origin.x + 6, check.origin.y + 11);
            CGContextAddLineToPoint(ctx, check.origin.x + 10, check.origin.y + 15);
            CGContextAddLineToPoint(ctx, check.origin.x + 16, check.origin.y + 7);
            CGContextStrokePath(ctx);
        }
    }
}

}  // namespace photosui
