#pragma once
// LibraryBrowserViewController: the in-app photo-library browser — a grid of
// the library's photos and videos in four columns, newest first, filtered to
// all items, favourites or videos, with a button that opens the system image
// picker for anything else. Thumbnails load on a shared operation queue of
// width 2; the grid follows library changes. Tapping an item imports it
// (downloading it first when it is not on this machine, with a ring on its
// cell; a second tap cancels) and hands a ready still or movie to the
// delegate, always on the main queue.
//
// Made with make() (the "LibraryBrowser" scene); set the delegate, then add it
// as a child controller where the library page shows.
#include <CoreImage/CIImage.h>
#include <Dispatch/NSOperation.h>
#include <Foundation/NSNotificationCenter.h>
#include <Photos/PHAsset.h>
#include <Photos/PHChange.h>
#include <Photos/PHFetchResult.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIButton.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIViewController.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class AVAsset;
class AssetCell;
class AssetPreviewBrowserCell;
class LoadLibraryPhotoOp;

/// What the browser tells the screen that shows it.
class UILabel;

class LibraryBrowserViewControllerDelegate {
public:
    virtual ~LibraryBrowserViewControllerDelegate() = default;
    /// A still to import, upright and wider than high, its shorter side the
    /// import size; `orientation` 3 for a landscape photo, 1 for a portrait
    /// one that was turned.
    virtual void imageForImport(const CIImageRef& image, long orientation) = 0;
    /// A movie to import and its length in seconds.
    virtual void videoAssetForImport(const std::shared_ptr<AVAsset>& asset, double duration) = 0;
    /// A category or the picker button was pressed (before it acts).
    virtual void didPressButton(UIButton* button) = 0;
};

class LibraryBrowserViewController : public UIViewController,
                                     public UICollectionViewDataSource,
                                     public UICollectionViewDelegate,
                                     public UICollectionViewDataSourcePrefetching,
                                     public PHPhotoLibraryChangeObserver,
                                     public UIImagePickerControllerDelegate {
public:
    static constexpr const char* kPhotoCell = "PhotoAssetPreviewCell";
    static constexpr const char* kVideoCell = "VideoAssetPreviewCell";

    static std::shared_ptr<LibraryBrowserViewController> make();
    ~LibraryBrowserViewController() override;

    /// The queue thumbnails load on (made anew by each browser's set-up).
    static std::shared_ptr<NSOperationQueue> thumbnailQueue();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    /// Shown again after it went: the grid asks anew for the thumbnails of the tiles it shows.
    void viewWillAppear(bool animated) override;
    /// Gone from the screen: every thumbnail loaded for its tiles (each item shown or prefetched since it
    /// opened) goes, and nothing is asked for while it is away.
    void viewDidDisappear(bool animated) override;

    void setupView();
    /// Asks for access and fetches the shared library (again after a rebuild replaced it).
    void loadLibrary();
    void setupCollectionView();
    void updateImageSizeToLoadInPicker();
    void requestPhotosWithOptions(const PHFetchOptions& options, bool initialScroll);
    void updateCollectionViewForChanges(const std::shared_ptr<PHFetchResultChangeDetails<PHAsset>>& changes);

    // Categories and the picker
    void showAllPhotos(UIButton* sender);
    void showFavorites(UIButton* sender);
    void showVideos(UIButton* sender);
    void showMore(UIButton* sender);

    // Import
    void prepareAsset(const PHAssetRef& asset, PHAssetImageProgressHandler progressHandler);
    void prepareImageForImportFromAsset(const PHAssetRef& asset, PHAssetImageProgressHandler progressHandler);
    void prepareVideoForImportFromAsset(const PHAssetRef& asset, PHAssetImageProgressHandler progressHandler);
    void cleanUpAfterShare();

    // Grid
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    void willDisplayCell(UICollectionView*, UICollectionViewCell* cell, const NSIndexPath& path) override;
    void didEndDisplayingCell(UICollectionView*, UICollectionViewCell* cell, const NSIndexPath& path) override;
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    /// A lone tile keeps the grid's first place (a flow line of one item would centre it).
    std::optional<UIEdgeInsets> insetForSectionAtIndex(UICollectionView*, long section) override;
    void didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    void prefetchItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>& paths) override;
    void cancelPrefetchingForItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>& paths) override;

    // Library changes and the picker
    void photoLibraryDidChange(const PHChangeRef& changeInstance) override;
    void didFinishPickingMediaWithInfo(UIImagePickerController* picker, const UIImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(UIImagePickerController* picker) override;

    // Properties
    bool cancelDownload() const { return cancelDownload_.load(); }
    std::shared_ptr<LibraryBrowserViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LibraryBrowserViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<UICollectionView>& libraryBrowserCollectionView() const { return collectionView_; }
    const std::shared_ptr<UIActivityIndicatorView>& loadingActivityIndicator() const { return loadingIndicator_; }
    /// Shown over the grid when the chosen category holds nothing: what is missing and how to add it.
    const std::shared_ptr<UILabel>& emptyLabel() const { return emptyLabel_; }
    const std::shared_ptr<UIButton>& allPhotosButton() const { return allPhotosButton_; }
    const std::shared_ptr<UIButton>& favoritesButton() const { return favoritesButton_; }
    const std::shared_ptr<UIButton>& videosButton() const { return videosButton_; }
    const std::shared_ptr<UIButton>& photoLibraryButton() const { return photoLibraryButton_; }
    /// Under the grid while the library is damaged ("Rebuild…") or holds originals to recover ("Recover…").
    const std::shared_ptr<UIButton>& recoveryButton() const { return recoveryButton_; }
    /// Asks (an alert) before the rebuild or the recovery that recoveryButton() names.
    void offerRecovery();
    /// Items whose picture could not be drawn, by identifier, with why.
    const std::map<std::string, NSErrorPtr>& undrawableItems() const { return undrawable_; }
    const std::shared_ptr<UIButton>& selectedCategoryButton() const { return selectedCategoryButton_; }
    const std::map<std::string, std::shared_ptr<LoadLibraryPhotoOp>>& activeOperations() const {
        return activeOperations_;
    }
    const PHFetchResultRef<PHAsset>& results() const { return results_; }
    std::shared_ptr<AssetCell> selectedCell() const;
    std::string selectedAssetId() const;
    CGSize imageSizeToLoadInPicker() const { return imageSizeToLoadInPicker_; }

    /// The grid's cell background (white level 0 at alpha 0.025).
    static std::shared_ptr<UIColor> cellBackgroundColor();
    static std::shared_ptr<UIColor> selectedCategoryColor();

private:
    std::weak_ptr<LibraryBrowserViewController> weakSelf();
    void selectCategory(UIButton* sender, std::shared_ptr<PHPredicate> predicate);
    PHAssetRef assetAt(long item) const;
    /// Configures `cell` with the image when it shows that asset's kind.
    static void configure(UICollectionViewCell* cell, const PHAssetRef& asset, const std::shared_ptr<UIImage>& image);
    std::shared_ptr<LoadLibraryPhotoOp> startThumbnail(const PHAssetRef& asset, bool toCells);
    /// Scales and turns a still for import and hands it over on the main queue.
    void importStill(const std::shared_ptr<UIImage>& image, const std::string& assetId);
    void handOverOnMain(std::function<void(LibraryBrowserViewControllerDelegate&)> call);
    bool isSelectedAsset(const std::string& assetId) const;
    void setSelection(std::shared_ptr<AssetCell> cell, std::string assetId);

    std::atomic<bool> cancelDownload_{false};
    std::weak_ptr<LibraryBrowserViewControllerDelegate> delegate_;
    std::shared_ptr<UICollectionView> collectionView_;
    std::shared_ptr<UIActivityIndicatorView> loadingIndicator_;
    std::shared_ptr<UILabel> emptyLabel_;
    void updateEmptyState();
    void updateRecoveryOffer();
    void explainUndrawable(const PHAssetRef& asset, const NSErrorPtr& error);
    std::shared_ptr<UIButton> recoveryButton_;
    NSNotificationToken replacedToken_;
    std::map<std::string, NSErrorPtr> undrawable_;  // main thread
    std::shared_ptr<UIButton> allPhotosButton_, favoritesButton_, videosButton_, photoLibraryButton_;
    std::shared_ptr<UIButton> selectedCategoryButton_;
    std::map<std::string, std::shared_ptr<LoadLibraryPhotoOp>> activeOperations_;  // main thread
    PHFetchResultRef<PHAsset> results_;                                            // main thread
    mutable std::mutex selectionMutex_;  // the selection is read on the photo library's queues
    std::shared_ptr<AssetCell> selectedCell_;
    std::string selectedAssetId_;
    CGSize imageSizeToLoadInPicker_{};
    /// The library this browser observes (registered once, at the first fetch).
    std::shared_ptr<PHPhotoLibrary> observedLibrary_;
    uint64_t fetchGeneration_ = 0;     // the newest fetch wins
    bool thumbnailsReleased_ = false;  // main thread: the tiles lost their pictures when the browser went
};
