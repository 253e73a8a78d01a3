#pragma once
// The square cell of the photo grid: the thumbnail, a lower-right badge (a
// movie's duration or the RAW-pair tag), an upper-right file-size badge, a
// favourite heart, and while the asset downloads a progress bar in a blurred
// capsule with a cancel button. The grid fills the fields; the cell turns
// each into its views.

#include <UIKit/UICollectionView.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSAttributedString;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIProgressView;
class UIVisualEffectView;

class MQImagePickerPhotoCell : public UICollectionViewCell {
public:
    explicit MQImagePickerPhotoCell(CGRect frame = CGRectZero);

    std::weak_ptr<UIImageView> imageView;
    std::weak_ptr<UIView> lowerRightContainerView;
    std::weak_ptr<UILabel> lowerRightLabel;
    std::weak_ptr<UIView> upperLeftContainerView;
    std::weak_ptr<UILabel> upperLeftLabel;
    std::weak_ptr<UIView> upperRightContainerView;
    std::weak_ptr<UILabel> upperRightLabel;
    std::weak_ptr<UIImageView> favouriteImageView;
    std::weak_ptr<UIImageView> favouriteShadowImageView;
    std::weak_ptr<UIView> downloadProgressContainerView;
    std::weak_ptr<UIVisualEffectView> downloadProgressVisualEffectView;
    std::weak_ptr<UIProgressView> progressView;
    std::weak_ptr<UIButton> cancelDownloadButton;

    std::optional<std::string> assetIdentifier;
    std::function<void()> onCancelDownload;

    std::shared_ptr<UIImage> image() const { return image_; }
    /// Shown on the main queue (results may arrive on other threads).
    void setImage(std::shared_ptr<UIImage> image);
    bool isDamaged() const { return isDamaged_; }
    /// A damaged item (its file missing or undecodable): the damage sign in place
    /// of the thumbnail and a "Damaged" badge. Shown on the main queue, after any image set before.
    void setDamaged(bool damaged);
    std::optional<double> videoDuration() const { return videoDuration_; }
    void setVideoDuration(std::optional<double> seconds);
    std::optional<float> assetDataSizeBytes() const { return assetDataSizeBytes_; }
    void setAssetDataSizeBytes(std::optional<float> bytes);
    bool isFavourite() const { return isFavourite_; }
    void setIsFavourite(bool favourite);
    std::optional<double> downloadProgress() const { return downloadProgress_; }
    /// Takes effect with updateDownloadDisplay().
    void setDownloadProgress(std::optional<double> progress) { downloadProgress_ = progress; }
    /// Shows the bar at the progress now, or hides it (on the main queue) for none.
    void updateDownloadDisplay();

    void cancelDownloadButtonTapped();

    /// The size badge's text: the megabytes, rounded, a hair space, "MB".
    static std::shared_ptr<NSAttributedString> sizeText(float bytes);

    void awakeFromNib() override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;

private:
    void reset();
    void style();
    std::shared_ptr<UIImage> image_;
    std::optional<double> videoDuration_;
    std::optional<float> assetDataSizeBytes_;
    bool isFavourite_ = false;
    bool isDamaged_ = false;
    std::optional<double> downloadProgress_;
};
