#pragma once
// The library browser's grid cells: a preview image, a favourite badge, a
// round download indicator over the preview and, for videos, the clip's
// length in the lower right corner. The browser drives the indicator through
// AssetCell. The cells are laid out by the nibs "ImageAssetPreviewBrowserCell"
// and "VideoAssetPreviewBrowserCell" (registerNibs()); main thread only.
#include <UIKit/UICollectionView.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <memory>
#include <string>

class RoundProgressIndicator;
class UIColor;
class UIImage;

/// What the browser asks of a cell whose item is downloading.
class AssetCell {
public:
    virtual ~AssetCell() = default;
    virtual void showDownloadIndicator() = 0;
    /// progress from 0 to 1
    virtual void changeDownloadProgress(double progress) = 0;
    virtual void hideDownloadIndicator() = 0;
    virtual bool isDownloadIndicatorHidden() const = 0;
};

/// What the photo and the video cell share.
class AssetPreviewBrowserCell : public UICollectionViewCell, public AssetCell {
public:
    /// Registers both cells' nibs (once).
    static void registerNibs();

    void awakeFromNib() override;
    void prepareForReuse() override;
    virtual void setupView();
    virtual void styleView() {}

    void configureCellWithPreviewImage(const std::shared_ptr<UIImage>& image, bool isFavorite);
    /// The tile of a picture that cannot be drawn: it says so (a tap tells why).
    virtual void showCannotBeDrawn(bool video, bool isFavorite);
    const std::shared_ptr<UILabel>& cannotBeDrawnLabel() const { return cannotBeDrawnLabel_; }
    /// The preview's background.
    void updateBGColor(const std::shared_ptr<UIColor>& color);

    void showDownloadIndicator() override;
    void changeDownloadProgress(double progress) override;
    void hideDownloadIndicator() override;
    bool isDownloadIndicatorHidden() const override;
    void layoutSubviews() override;

    const std::string& assetIdentifier() const { return assetIdentifier_; }
    void setAssetIdentifier(std::string id) { assetIdentifier_ = std::move(id); }
    const std::shared_ptr<UIImageView>& previewImage() const { return previewImage_; }
    const std::shared_ptr<UIImageView>& favoriteIcon() const { return favoriteIcon_; }
    const std::shared_ptr<RoundProgressIndicator>& downloadRoundIndication() const { return downloadRoundIndication_; }

protected:
    /// The nib's views: the preview filling the cell, the badge, the ring.
    void buildCommonViews();

    std::string assetIdentifier_;
    std::shared_ptr<UIImageView> previewImage_;
    std::shared_ptr<UIImageView> favoriteIcon_;
    std::shared_ptr<RoundProgressIndicator> downloadRoundIndication_;
    std::shared_ptr<UILabel> cannotBeDrawnLabel_;
};

class ImageAssetPreviewBrowserCell : public AssetPreviewBrowserCell {
public:
    static constexpr const char* kNibName = "ImageAssetPreviewBrowserCell";
    /// The nib's cell, outlets connected, not yet awoken.
    static std::shared_ptr<ImageAssetPreviewBrowserCell> build();
};

class VideoAssetPreviewBrowserCell : public AssetPreviewBrowserCell {
public:
    static constexpr const char* kNibName = "VideoAssetPreviewBrowserCell";
    static std::shared_ptr<VideoAssetPreviewBrowserCell> build();

    void setupView() override;
    void prepareForReuse() override;
    /// Also shows the clip's length (`videoTiming`, seconds).
    void configureCellWithPreviewImage(const std::shared_ptr<UIImage>& image, bool isFavorite, double videoTiming);
    /// The length gives way to the ring while a download runs.
    void showDownloadIndicator() override;
    void hideDownloadIndicator() override;

    /// The label's text for a length in seconds: 0:07, 9:59, 10:00, 59:59, 1:01:40.
    static std::string durationText(double seconds);

    const std::shared_ptr<UIView>& videoDurationContainerView() const { return videoDurationContainerView_; }
    const std::shared_ptr<UILabel>& videoDurationLabel() const { return videoDurationLabel_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> videoDurationContainerView_;
    std::shared_ptr<UILabel> videoDurationLabel_;
};
