#pragma once
// The two roles around the sharing screen: its delegate runs the exports the
// screen asks for, its data source supplies the pictures, the clip's timing,
// the styles and the adjustment values. Every call comes on the main thread.
// Adjustment values run from -1.0 to 1.0, 0 meaning unchanged.

#include <cstdint>
#include <memory>
#include <string>

class AVAsset;
class ShareProperties;
class SharingViewController;
class UIImage;

class SharingViewControllerDelegate {
public:
    virtual ~SharingViewControllerDelegate() = default;
    /// Whether the row offers the method (asked for each candidate when the row is built).
    virtual bool isMethodAvailable(int64_t method, bool isPhoto) = 0;
    /// Runs the export of the request and reports back through the screen.
    virtual void sharingViewControllerSharePressed(SharingViewController* screen,
                                                   const std::shared_ptr<ShareProperties>& properties) = 0;
    /// Cancel pressed while the screen may not close: stop the running export.
    virtual void cancelPressedOnSharingViewController(SharingViewController* screen) = 0;
    virtual bool canDismissOnSharingViewController(SharingViewController* screen) = 0;
    /// At the end of every export: whether the drawer folds after the outcome.
    virtual bool shouldCollapseAfterExportOnSharingViewController(SharingViewController* screen) = 0;
    virtual void pauseExportForBackground(SharingViewController* screen) = 0;
    virtual void restartExportForBackground(SharingViewController* screen) = 0;
};

class SharingViewControllerDatasource {
public:
    virtual ~SharingViewControllerDatasource() = default;
    /// The clip's sound as an asset (nullptr without one); asked once, when the data source is set.
    virtual std::shared_ptr<AVAsset> audioURLForShareViewController(SharingViewController* screen) = 0;
    virtual std::shared_ptr<UIImage> sharingViewControllerImageForPreview(SharingViewController* screen, uint64_t index,
                                                                          bool lowResolution) = 0;
    virtual std::shared_ptr<UIImage> sharingViewControllerThumbnailForPreview(SharingViewController* screen,
                                                                              uint64_t index) = 0;
    virtual uint64_t numberOfFramesInViewController(SharingViewController* screen) = 0;
    virtual uint64_t frameRateInViewController(SharingViewController* screen) = 0;
    virtual double durationOfVideoInViewController(SharingViewController* screen) = 0;
    virtual std::shared_ptr<UIImage> imageForImageSharing() = 0;
    virtual std::shared_ptr<UIImage> reprocessImageForImageSharing() = 0;
    virtual std::shared_ptr<UIImage> reprocessImageForImagePreview() = 0;
    virtual std::shared_ptr<UIImage> getThumbnailPreviewImage() = 0;
    virtual void invalidateURLCacheForShareViewController(SharingViewController* screen) = 0;
    virtual void invalidateImageCacheForShareViewController(SharingViewController* screen) = 0;
    virtual std::string incrementFilter() = 0;
    virtual std::string decrementFilter() = 0;
    virtual std::string currentFilterName() = 0;
    virtual bool restoreLastFilterUsed() = 0;
    virtual bool tapEnhance(bool state) = 0;
    /// Declared for the screen; the screen never sends it.
    virtual bool tapFineLines(bool state) { return state; }
    virtual bool enhanceState() = 0;
    virtual void tapAspectRatio() = 0;
    virtual void setBrightness(double v) = 0;
    virtual void setContrast(double v) = 0;
    virtual void setDetail(double v) = 0;
    virtual void setShadows(double v) = 0;
    virtual void setLineWeight(double v) = 0;
    virtual double currentBrightness() = 0;
    virtual double currentContrast() = 0;
    virtual double currentDetail() = 0;
    virtual double currentShadows() = 0;
    virtual double currentLineWeight() = 0;
    /// How many frames from first to last (inclusive) have a rendered preview cached.
    virtual uint64_t countOfFramesInRangeInclusive(uint64_t first, uint64_t last) = 0;
};
