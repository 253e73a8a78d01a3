/*
 * Builds the grid tiles in code and registers the builders under nib names, so that the grid
 * obtains them as if from nib files. build() creates the views first; awakeFromNib() then runs
 * setupView() and styleView(), and setupView() relies on those views being there. After that a
 * tile is filled by configureCellWithPreviewImage() or showCannotBeDrawn() and emptied by
 * prepareForReuse(). The video tile extends these steps with a length badge, which gives way to
 * the ring.
 */
#include "AssetPreviewBrowserCells.h"

#include "VideoExportProgressView.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>
#include <UIKit/UINib.h>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {
constexpr CGFloat kRingSide = 28, kBadgeSide = 16, kDurationHeight = 18;
}  // namespace

void AssetPreviewBrowserCell::registerNibs() {
    // The flag is static, so calls from further browsers return without registering again.
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading a nib yields a list of top-level objects; here that list holds the one cell.
        auto awoken = [](std::shared_ptr<UIResponder> cell) {
            return std::vector<std::shared_ptr<UIResponder>>{std::move(cell)};
        };
        UINib::registerNib(ImageAssetPreviewBrowserCell::kNibName,
                           [awoken](UIResponder*) { return awoken(ImageAssetPreviewBrowserCell::build()); });
        UINib::registerNib(VideoAssetPreviewBrowserCell::kNibName,
                           [awoken](UIResponder*) { return awoken(VideoAssetPreviewBrowserCell::build()); });
    });
}

// Subviews are added from back to front: the preview lowest, then the badge, the text and the
// ring. The text starts hidden.
void AssetPreviewBrowserCell::buildCommonViews() {
    auto content = contentView();
    previewImage_ = std::make_shared<UIImageView>();
    previewImage_->setContentMode(UIViewContentModeScaleAspectFill);
    // Aspect fill lets a picture that is not square overflow its frame; clipping cuts off the
    // excess before it covers neighbouring tiles.
    previewImage_->setClipsToBounds(true);
    previewImage_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    content->addSubview(previewImage_);

    auto star = UIImage::systemImageNamed("star.fill", UIImageSymbolConfiguration::configurationWithPointSize(11));
    favoriteIcon_ = std::make_shared<UIImageView>(star);
    favoriteIcon_->setTintColor(UIColor::whiteColor());
    favoriteIcon_->setContentMode(UIViewContentModeCenter);
    content->addSubview(favoriteIcon_);

    cannotBeDrawnLabel_ = std::make_shared<UILabel>();
    cannotBeDrawnLabel_->setFont(UIFont::systemFontOfSize(11, UIFontWeightSemibold));
    cannotBeDrawnLabel_->setTextColor(UIColor::darkGrayColor());
    cannotBeDrawnLabel_->setTextAlignment(NSTextAlignmentCenter);
    cannotBeDrawnLabel_->setNumberOfLines(0);
    cannotBeDrawnLabel_->setHidden(true);
    content->addSubview(cannotBeDrawnLabel_);

    downloadRoundIndication_ = RoundProgressIndicator::fromStoryboard(CGRectMake(0, 0, kRingSide, kRingSide));
    content->addSubview(downloadRoundIndication_);
}

void AssetPreviewBrowserCell::awakeFromNib() {
    UICollectionViewCell::awakeFromNib();
    setupView();
    styleView();
}

void AssetPreviewBrowserCell::setupView() {
    favoriteIcon_->setHidden(true);
    // The raised z position keeps the ring above its siblings whatever order they were added in.
    downloadRoundIndication_->layer()->setZPosition(100);
}

void AssetPreviewBrowserCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    previewImage_->setImage(nullptr);
    favoriteIcon_->setHidden(true);
    cannotBeDrawnLabel_->setHidden(true);
}

// Undoes what showCannotBeDrawn() leaves behind, the badge's tint included, so a tile can go from
// one state to the other without prepareForReuse() in between.
void AssetPreviewBrowserCell::configureCellWithPreviewImage(const std::shared_ptr<UIImage>& image, bool isFavorite) {
    cannotBeDrawnLabel_->setHidden(true);
    favoriteIcon_->setTintColor(UIColor::whiteColor());
    previewImage_->setImage(image);
    downloadRoundIndication_->setAlpha(0);
    favoriteIcon_->setHidden(!isFavorite);
}

void AssetPreviewBrowserCell::showCannotBeDrawn(bool video, bool isFavorite) {
    previewImage_->setImage(nullptr);
    downloadRoundIndication_->setAlpha(0);
    favoriteIcon_->setHidden(!isFavorite);
    // With no picture behind it a white star would be lost on a pale tile.
    favoriteIcon_->setTintColor(UIColor::darkGrayColor());
    cannotBeDrawnLabel_->setText(video ? "Video cannot be shown" : "Photo cannot be shown");
    cannotBeDrawnLabel_->setHidden(false);
    setNeedsLayout();
}

void AssetPreviewBrowserCell::updateBGColor(const std::shared_ptr<UIColor>& color) {
    previewImage_->setBackgroundColor(color);
}

void AssetPreviewBrowserCell::showDownloadIndicator() { downloadRoundIndication_->show(true); }

void AssetPreviewBrowserCell::changeDownloadProgress(double progress) {
    downloadRoundIndication_->changeProgress(progress);
}

void AssetPreviewBrowserCell::hideDownloadIndicator() { downloadRoundIndication_->hide(true); }

bool AssetPreviewBrowserCell::isDownloadIndicatorHidden() const { return downloadRoundIndication_->isHidden(); }

void AssetPreviewBrowserCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    CGRect b = contentView()->bounds();
    previewImage_->setFrame(b);
    // The badge stands 4 points in from the left and the bottom: on a tile 93 high its top is at
    // 93 − 4 − 16 = 73.
    favoriteIcon_->setFrame(CGRectMake(4, CGRectGetMaxY(b) - 4 - kBadgeSide, kBadgeSide, kBadgeSide));
    // Just the centre is set; the ring keeps the size it was made with.
    downloadRoundIndication_->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
    cannotBeDrawnLabel_->setFrame(CGRectInset(b, 6, 6));
}

// ---- Photo cell ----

std::shared_ptr<ImageAssetPreviewBrowserCell> ImageAssetPreviewBrowserCell::build() {
    auto cell = std::make_shared<ImageAssetPreviewBrowserCell>();
    cell->buildCommonViews();
    return cell;
}

// ---- Video cell ----

std::shared_ptr<VideoAssetPreviewBrowserCell> VideoAssetPreviewBrowserCell::build() {
    auto cell = std::make_shared<VideoAssetPreviewBrowserCell>();
    cell->buildCommonViews();
    // The container and its label must exist before the cell awakes, as the overriding setupView()
    // styles the container.
    cell->videoDurationContainerView_ = std::make_shared<UIView>();
    cell->videoDurationLabel_ = std::make_shared<UILabel>();
    cell->videoDurationLabel_->setFont(UIFont::monospacedDigitSystemFontOfSize(11, UIFontWeightSemibold));
    cell->videoDurationLabel_->setTextColor(UIColor::whiteColor());
    cell->videoDurationLabel_->setTextAlignment(NSTextAlignmentCenter);
    cell->videoDurationContainerView_->addSubview(cell->videoDurationLabel_);
    cell->contentView()->addSubview(cell->videoDurationContainerView_);
    return cell;
}

void VideoAssetPreviewBrowserCell::setupView() {
    AssetPreviewBrowserCell::setupView();
    videoDurationContainerView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    videoDurationContainerView_->layer()->setCornerRadius(6);
    // The badge fills the tile's lower right corner, so its upper left corner is the one that
    // faces the picture and the one that is rounded.
    videoDurationContainerView_->layer()->setMaskedCorners(kCALayerMinXMinYCorner);
}

void VideoAssetPreviewBrowserCell::prepareForReuse() {
    AssetPreviewBrowserCell::prepareForReuse();
    videoDurationContainerView_->setHidden(true);
}

void VideoAssetPreviewBrowserCell::configureCellWithPreviewImage(const std::shared_ptr<UIImage>& image, bool isFavorite,
                                                                 double videoTiming) {
    AssetPreviewBrowserCell::configureCellWithPreviewImage(image, isFavorite);
    videoDurationLabel_->setText(durationText(videoTiming));
    videoDurationContainerView_->setHidden(false);
    // The badge's width is computed from the text in layoutSubviews(), so a new text needs a new
    // layout pass.
    setNeedsLayout();
}

void VideoAssetPreviewBrowserCell::showDownloadIndicator() {
    videoDurationContainerView_->setHidden(true);
    AssetPreviewBrowserCell::showDownloadIndicator();
}

void VideoAssetPreviewBrowserCell::hideDownloadIndicator() {
    AssetPreviewBrowserCell::hideDownloadIndicator();
    videoDurationContainerView_->setHidden(false);
}

std::string VideoAssetPreviewBrowserCell::durationText(double seconds) {
    // Whole seconds, rounded to the nearest (a 4.6 s clip reads 0:05, as players show it).
    long s = seconds > 0 && std::isfinite(seconds) ? std::lround(seconds) : 0;
    char text[32];
    // The limits are checked after rounding: 599.6 s becomes 600 and reads 10:00. For 3700 s the
    // parts are 3700 / 3600 = 1, 61 % 60 = 1 and 3700 % 60 = 40, so it reads 1:01:40. Negative,
    // infinite and NaN lengths read 0:00.
    if (s < 600)
        std::snprintf(text, sizeof text, "%01ld:%02ld", s / 60, s % 60);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

void VideoAssetPreviewBrowserCell::layoutSubviews() {
    AssetPreviewBrowserCell::layoutSubviews();
    CGRect b = contentView()->bounds();
    CGSize text = videoDurationLabel_->intrinsicContentSize();
    // A text 27.3 wide gives 28 + 10 = 38, about 5 points free on either side; on a tile 93 wide
    // the badge then begins at x = 55.
    CGFloat w = std::ceil(text.width) + 10;
    videoDurationContainerView_->setFrame(
        CGRectMake(CGRectGetMaxX(b) - w, CGRectGetMaxY(b) - kDurationHeight, w, kDurationHeight));
    videoDurationLabel_->setFrame(videoDurationContainerView_->bounds());
}
