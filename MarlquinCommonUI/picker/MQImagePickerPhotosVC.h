#pragma once
// The picker's photo grid: all assets of one album, four to a row, with
// thumbnails loaded ahead of the scroll, and a tap that downloads the whole
// photo or movie (from the cloud when need be) with progress and cancel in
// the tapped cell before handing it to the album list.

#include "MQAssetDownloadOperations.h"
#include "MQAssetOperations.h"
#include "MarlquinCommonUI/media/MQImagePickerTypes.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"

#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MarlquinCommonUI/helpers/MQHapticEngineHelper.h"
#include "MarlquinCommonUI/picker/MQPickerScreenHelpers.h"

#include <Dispatch/NSOperation.h>
#include <Foundation/NSData.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UIViewController.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class AVAsset;
class AVURLAsset;
class MQImagePickerPhotoCell;

class MQImagePickerPhotosVCDelegate {
public:
    virtual ~MQImagePickerPhotosVCDelegate() = default;
    virtual void photosVCDidPickImage(const PHAssetRef& asset, const NSData& data) = 0;
    virtual void photosVCDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& urlAsset,
                                      const std::shared_ptr<AVAsset>& movie) = 0;
    virtual void photosVCDidRequestDismiss() = 0;
};

class MQImagePickerPhotosVC : public MQPickerScreen<MQImagePickerPhotosVC>,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegate,
                              public UICollectionViewDataSourcePrefetching {
public:
    static constexpr CGFloat itemSpacing = 1.0;
    static constexpr int columns = 4;

    explicit MQImagePickerPhotosVC(MQImagePickerAlbum album);

    std::weak_ptr<UICollectionView> collectionView;
    std::weak_ptr<MQImagePickerPhotosVCDelegate> delegate;
    MQImagePickerViewOptions options;
    const std::shared_ptr<MQPhotosHelper> photosHelper = std::make_shared<MQPhotosHelper>();
    MQHapticEngineHelper hapticEngine;
    MQImagePickerAlbum imagePickerAlbum;
    CGSize imageSizeToLoadInPicker{0, 0};
    std::vector<NSIndexPath> visibleCollectionViewIndexPaths;

    std::map<std::string, std::shared_ptr<FetchAssetImageOperation>> activeFetchAssetImageOps;
    std::map<std::string, std::shared_ptr<FetchAssetResourcesOperation>> activeFetchAssetResourcesOps;
    std::shared_ptr<MQAssetDownloadOperationBase> activeAssetDownloadOp;

    const std::shared_ptr<NSOperationQueue>& fetchAssetImageOpQueue();
    const std::shared_ptr<NSOperationQueue>& fetchAssetResourcesOpQueue();
    const std::shared_ptr<NSOperationQueue>& assetDownloadOpQueue();

    /// Cancels every download and forgets the running one (the album list
    /// calls it when the grid goes away).
    void cancelDownloads();
    void dismissSelf();

    // Life cycle.
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransitionToSize(CGSize size) override;

    // Collection view.
    long numberOfItemsInSection(UICollectionView*, long) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView* view, const NSIndexPath&) override;
    /// A lone item keeps the grid's first place (a flow line of one would centre it).
    std::optional<UIEdgeInsets> insetForSectionAtIndex(UICollectionView* view, long section) override;
    std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView*, long) override { return itemSpacing; }
    std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView*, long) override {
        return itemSpacing;
    }
    void willDisplayCell(UICollectionView* view, UICollectionViewCell* cell, const NSIndexPath& path) override;
    void didEndDisplayingCell(UICollectionView* view, UICollectionViewCell* cell, const NSIndexPath& path) override;
    void didSelectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void scrollViewDidEndDecelerating(UIScrollView* scrollView) override;
    void prefetchItemsAtIndexPaths(UICollectionView* view, const std::vector<NSIndexPath>& paths) override;
    void cancelPrefetchingForItemsAtIndexPaths(UICollectionView* view, const std::vector<NSIndexPath>& paths) override;

    /// The pixel size of a cell's thumbnail for a grid `width` points wide.
    static CGSize thumbnailPixelSize(CGFloat width, CGFloat scale);
    static CGFloat itemSide(CGFloat width) { return (width - (columns - 1) * itemSpacing) / columns; }

private:
    PHAssetRef assetAt(long item) const;
    std::shared_ptr<FetchAssetImageOperation> makeImageOperation(const PHAssetRef& asset);
    std::shared_ptr<FetchAssetResourcesOperation> makeResourcesOperation(const PHAssetRef& asset);
    void stopOperations(const std::string& identifier);
    void applyResourceInformation(const std::shared_ptr<MQImagePickerPhotoCell>& cell,
                                  const std::shared_ptr<FetchAssetResourcesOperation>& operation);
    std::function<void(double)> progressHandler(const std::shared_ptr<MQAssetDownloadOperationBase>& operation,
                                                const std::shared_ptr<MQImagePickerPhotoCell>& cell);
    std::function<void()> cancellation();
    void giveCompletion(const std::shared_ptr<MQAssetDownloadOperationBase>& operation,
                        const std::shared_ptr<MQImagePickerPhotoCell>& cell);
    void showDownloadFailureAlert(MQMediaType mediaType);
    /// The picked item's file is damaged: says so, and nothing is handed over.
    void showDamagedAlert(MQMediaType mediaType);

    std::shared_ptr<NSOperationQueue> imageQueue_, resourcesQueue_, downloadQueue_;
};
