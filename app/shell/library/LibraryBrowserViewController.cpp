/*
 * Shows the photo library as a grid and delivers the item the user taps, or picks in the system
 * picker, to the delegate for import. Fetches run on a background queue and report to the main
 * queue, where results_ and the grid are updated. Thumbnails are loaded by operations on a shared
 * queue, keyed by asset identifier, started as tiles appear or are prefetched and cancelled as
 * they go. A tap records its cell and asset under selectionMutex_, because load handlers check
 * that record from other threads; a loaded photo or video that is no longer selected is dropped.
 */
#include "LibraryBrowserViewController.h"

#include "AssetPreviewBrowserCells.h"
#include "LoadImages.h"
#include "LibraryRecovery.h"
#include "LoadLibraryPhotoOp.h"

#include <MQLineoGlobals.h>
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"
#include <PhotosHelper.h>

#include <AVFoundation/AVAsset.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/UTType.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr CGFloat kBarHeight = 44, kGridSpacing = 1, kRecoveryBarHeight = 48;

std::mutex& queueMutex() {
    static std::mutex m;
    return m;
}

// Empty until a browser has run setupView(); thumbnailQueue() passes that null on and
// startThumbnail() checks for it.
std::shared_ptr<NSOperationQueue>& sharedQueue() {
    static std::shared_ptr<NSOperationQueue> q;
    return q;
}

PHFetchOptions newestFirst() {
    PHFetchOptions options;
    options.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", false)};
    return options;
}

std::string joined(const NSIndexSet& set) {
    std::ostringstream out;
    bool first = true;
    for (size_t i : set) {
        out << (first ? "" : ", ") << i;
        first = false;
    }
    return out.str();
}

/// The grid's visible tile that shows the asset, if any.
std::shared_ptr<AssetPreviewBrowserCell> visibleCellShowing(const UICollectionView& grid, const std::string& id) {
    // Matches by the identifier that willDisplayCell() stored in the tile, not by position, so the
    // answer stays right while items shift. Null means that no visible tile carries the asset.
    for (const auto& c : grid.visibleCells())
        if (auto cell = std::dynamic_pointer_cast<AssetPreviewBrowserCell>(c); cell && cell->assetIdentifier() == id)
            return cell;
    return nullptr;
}

std::vector<NSIndexPath> pathsOf(const NSIndexSet& set) {
    std::vector<NSIndexPath> paths;
    for (size_t i : set) paths.push_back(NSIndexPath::indexPathForItem(long(i), 0));
    return paths;
}

}  // namespace

// The controller passes itself out as a shared pointer, to the grid as its data source and
// delegate, and as a weak one to its blocks, so it has to be created under shared ownership.
std::shared_ptr<LibraryBrowserViewController> LibraryBrowserViewController::make() {
    return std::make_shared<LibraryBrowserViewController>();
}

LibraryBrowserViewController::~LibraryBrowserViewController() {
    // The queue is static and outlives the browser, so thumbnails still waiting there are
    // cancelled rather than loaded for a grid that is gone.
    for (auto& [id, op] : activeOperations_) op->cancel();
}

// Blocks that run later hold this weak pointer and lock it on entry: a pending load does not keep
// a closed browser alive, and a block that comes too late finds null and returns.
std::weak_ptr<LibraryBrowserViewController> LibraryBrowserViewController::weakSelf() {
    return std::static_pointer_cast<LibraryBrowserViewController>(sharedController());
}

std::shared_ptr<NSOperationQueue> LibraryBrowserViewController::thumbnailQueue() {
    std::lock_guard lock(queueMutex());
    return sharedQueue();
}

std::shared_ptr<UIColor> LibraryBrowserViewController::cellBackgroundColor() {
    return UIColor::colorWithWhite(0, 0.025);
}

std::shared_ptr<UIColor> LibraryBrowserViewController::selectedCategoryColor() {
    return UIColor::colorWithRed(230 / 255.0, 92 / 255.0, 34 / 255.0, 1);
}

// ---- The scene ----

void LibraryBrowserViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    root->setBackgroundColor(UIColor::whiteColor());
    auto button = [&](const std::string& title, void (LibraryBrowserViewController::*action)(UIButton*)) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::fontWithName("JosefinSans-SemiBold", 15));
        b->setTintColor(UIColor::blackColor());
        b->addTarget(
            this, [this, action](UIControl* sender) { (this->*action)(static_cast<UIButton*>(sender)); },
            UIControlEventTouchUpInside);
        root->addSubview(b);
        return b;
    };
    allPhotosButton_ = button("All", &LibraryBrowserViewController::showAllPhotos);
    favoritesButton_ = button("Favorites", &LibraryBrowserViewController::showFavorites);
    videosButton_ = button("Videos", &LibraryBrowserViewController::showVideos);
    photoLibraryButton_ = button("More…", &LibraryBrowserViewController::showMore);

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setMinimumLineSpacing(kGridSpacing);
    layout->setMinimumInteritemSpacing(kGridSpacing);
    collectionView_ = std::make_shared<UICollectionView>(CGRectZero, layout);
    collectionView_->setBackgroundColor(UIColor::whiteColor());
    auto self = weakSelf().lock();
    collectionView_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collectionView_->setCollectionDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    root->addSubview(collectionView_);

    loadingIndicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleMedium);
    loadingIndicator_->startAnimating();
    root->addSubview(loadingIndicator_);

    emptyLabel_ = std::make_shared<UILabel>(CGRectZero);
    emptyLabel_->setNumberOfLines(0);
    emptyLabel_->setTextAlignment(NSTextAlignmentCenter);
    emptyLabel_->setTextColor(UIColor::darkGrayColor());
    emptyLabel_->setFont(UIFont::systemFontOfSize(16));
    emptyLabel_->setHidden(true);
    root->addSubview(emptyLabel_);

    // What the library needs from the person (a rebuild, or originals to recover): a bar under the grid.
    recoveryButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    recoveryButton_->titleLabel()->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
    recoveryButton_->setTintColor(selectedCategoryColor());
    recoveryButton_->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
    recoveryButton_->addTarget(
        this, [this](UIControl*) { offerRecovery(); }, UIControlEventTouchUpInside);
    recoveryButton_->setHidden(true);
    root->addSubview(recoveryButton_);
}

// Called when a fetch or a library change has given results_ a new value. A fetch that produced no
// result object counts as empty. The wording follows selectedCategoryButton_, so selectCategory()
// has to move the selection before its fetch reports back.
void LibraryBrowserViewController::updateEmptyState() {
    if (!emptyLabel_) return;
    const bool empty = !results_ || results_->count() == 0;
    if (empty) {
        const std::string text =
            selectedCategoryButton_ == favoritesButton_
                ? "No favourites yet.\n\nPhotos marked as favourites in your photo library show here."
            : selectedCategoryButton_ == videosButton_
                ? "No videos yet.\n\nHold the capture button on the camera screen to record a clip; it is kept here."
                : "Your photo library is empty.\n\nTap the capture button on the camera screen for a photo, or hold "
                  "it for a clip: each one you take is kept here. To bring in photos and videos from your files, drop "
                  "them "
                  "on this window or choose More\u2026 above.";
        emptyLabel_->setText(text);
    }
    emptyLabel_->setHidden(!empty);
}

void LibraryBrowserViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setOverrideUserInterfaceStyle(UIUserInterfaceStyleLight);
    setupView();
}

void LibraryBrowserViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    CGRect b = view()->bounds();
    CGFloat w = b.size.width, top = view()->safeAreaInsets().top;
    const std::shared_ptr<UIButton> buttons[] = {allPhotosButton_, favoritesButton_, videosButton_,
                                                 photoLibraryButton_};
    CGFloat slot = w / 4;
    for (size_t i = 0; i < 4; ++i) buttons[i]->setFrame(CGRectMake(slot * CGFloat(i), top, slot, kBarHeight));
    // The grid takes what remains below the safe area and the category buttons. In a very low view
    // the difference could turn negative, hence the limit of 0.
    collectionView_->setFrame(
        CGRectMake(0, top + kBarHeight, w, std::max<CGFloat>(0, CGRectGetMaxY(b) - top - kBarHeight)));
    loadingIndicator_->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(collectionView_->frame())));
    emptyLabel_->setFrame(CGRectInset(collectionView_->frame(), 32, 32));
    // Lies over the lower end of the grid, above the bottom safe area: in a view 667 high without
    // insets it starts at 667 − 48 = 619. The limit keeps it from climbing over the category
    // buttons when the view is low.
    recoveryButton_->setFrame(CGRectMake(
        0, std::max<CGFloat>(top + kBarHeight, CGRectGetMaxY(b) - kRecoveryBarHeight - view()->safeAreaInsets().bottom),
        w, kRecoveryBarHeight));
    loadingIndicator_->setBounds(CGRectMake(0, 0, 40, 40));
    // Reads the grid's width, so it has to follow the new frame. The layout is invalidated because
    // the tile sizes depend on the width as well.
    updateImageSizeToLoadInPicker();
    collectionView_->collectionViewLayout()->invalidateLayout();
}

void LibraryBrowserViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (!thumbnailsReleased_) return;
    // Cleared before the reload, because willDisplayCell() starts no thumbnails while it is set.
    thumbnailsReleased_ = false;
    // The tiles it shows ask for their pictures again as they are displayed.
    collectionView_->reloadData();
}

void LibraryBrowserViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // The grid stays as it is (a reload now would ask for every visible tile again); its tiles and the
    // operations that loaded them let their pictures go. Deliveries still on their way find no tile.
    for (auto& [id, op] : activeOperations_) op->cancel();
    // The operations hold on to their pictures, so the map is emptied too; cancelling alone would
    // leave those pictures in memory.
    activeOperations_.clear();
    for (const auto& c : collectionView_->visibleCells())
        if (auto cell = std::dynamic_pointer_cast<AssetPreviewBrowserCell>(c)) cell->previewImage()->setImage(nullptr);
    // While this is set, willDisplayCell() and prefetching start nothing, and late deliveries are
    // dropped on the main queue.
    thumbnailsReleased_ = true;
}

// ---- Set-up and fetching ----

void LibraryBrowserViewController::setupView() {
    {
        // At most two thumbnails load at a time. The queue is configured before the lock is taken,
        // which is then held just for the pointer swap.
        auto queue = NSOperationQueue::make();
        queue->setMaxConcurrentOperationCount(2);
        queue->setQualityOfService(NSQualityOfService::UserInitiated);
        std::lock_guard lock(queueMutex());
        sharedQueue() = queue;
    }
    setupCollectionView();
    activeOperations_.clear();
    cancelDownload_ = false;
    selectedCategoryButton_ = allPhotosButton_;
    selectedCategoryButton_->setTintColor(selectedCategoryColor());

    // A rebuild makes the shared library anew: the grid shows the new one.
    auto self = weakSelf();
    // Registered once even if setupView() runs again; a second observer would make each rebuild
    // load the library twice.
    if (!replacedToken_)
        replacedToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
            LibraryRecovery::kSharedLibraryReplacedNotification, nullptr, [self](const NSNotification&) {
                if (auto browser = self.lock()) browser->loadLibrary();
            });
    loadLibrary();
}

void LibraryBrowserViewController::loadLibrary() {
    // After a rebuild the shared library is another object. Letting go of the old one here makes
    // requestPhotosWithOptions() register with the new one, since it registers only while
    // observedLibrary_ is empty.
    if (observedLibrary_) {
        observedLibrary_->unregisterChangeObserver(
            std::static_pointer_cast<PHPhotoLibraryChangeObserver>(weakSelf().lock()));
        observedLibrary_.reset();
    }
    // Failures noted earlier may not hold for the library loaded now, so its pictures get a fresh
    // try.
    undrawable_.clear();
    auto self = weakSelf();
    PhotosHelper::hasSuccessfullyRequestedPhotosAccess([self](bool granted) {
        dispatch_async(dispatch_get_main_queue(), [self, granted] {
            auto browser = self.lock();
            if (!browser) return;
            browser->updateRecoveryOffer();
            if (granted) {
                browser->requestPhotosWithOptions(newestFirst(), true);
                return;
            }
            // Nothing will load: the spinner stops and the grid stays empty.
            browser->loadingIndicator_->stopAnimating();
            // Without results numberOfItemsInSection() returns 0, so the reload empties the grid.
            // The label gets its text here because updateEmptyState() would say that the library
            // is empty.
            browser->results_ = nullptr;
            browser->collectionView_->reloadData();
            if (NSErrorPtr damage = PHPhotoLibrary::sharedPhotoLibrary()->openError()) {
                // A library that cannot be opened is damaged, not forbidden: say why, and offer the rebuild.
                browser->emptyLabel_->setText("The photo library cannot be shown.\n\n" + damage->localizedDescription);
            } else {
                // The screen that shows the browser asks for access.
                browser->emptyLabel_->setText(
                    "Access to the photo library was not granted, so it cannot be "
                    "shown here.");
            }
            browser->emptyLabel_->setHidden(false);
        });
    });
}

// A library that fails to open takes precedence over originals that can be recovered. With
// neither, the title stays empty and the bar is hidden. A count of 1 reads "Recover 1 Photo or
// Video…" and a count of 3 "Recover 3 Photos and Videos…".
void LibraryBrowserViewController::updateRecoveryOffer() {
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    std::string title;
    if (library->openError()) {
        title = "Rebuild the Photo Library\u2026";
    } else if (size_t n = library->recoverableOriginals().size()) {
        title = "Recover " + std::to_string(n) + (n == 1 ? " Photo or Video\u2026" : " Photos and Videos\u2026");
    }
    recoveryButton_->setTitle(title, UIControlStateNormal);
    recoveryButton_->setHidden(title.empty());
    if (!title.empty()) view()->bringSubviewToFront(recoveryButton_.get());
}

// Presents the alert that LibraryRecovery supplies. Once that reports an outcome, the bar is
// brought up to date and a second alert shows the text. When there is no alert to present, the bar
// alone is refreshed, as its offer may be outdated.
void LibraryBrowserViewController::offerRecovery() {
    auto self = weakSelf();
    auto alert =
        LibraryRecovery::alertForLibrary(PHPhotoLibrary::sharedPhotoLibrary(), [self](const std::string& outcome) {
            auto browser = self.lock();
            if (!browser) return;
            browser->updateRecoveryOffer();
            auto told =
                UIAlertController::alertControllerWithTitle("Photo Library", outcome, UIAlertControllerStyleAlert);
            told->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
            browser->presentViewController(told, true);
        });
    if (alert)
        presentViewController(alert, true);
    else
        updateRecoveryOffer();
}

// The nib names have to be registered with UINib before nibWithNibName() looks them up. The grid
// then knows them under the two reuse identifiers that cellForItemAtIndexPath() asks for.
void LibraryBrowserViewController::setupCollectionView() {
    AssetPreviewBrowserCell::registerNibs();
    collectionView_->registerNib(UINib::nibWithNibName(ImageAssetPreviewBrowserCell::kNibName), kPhotoCell);
    collectionView_->registerNib(UINib::nibWithNibName(VideoAssetPreviewBrowserCell::kNibName), kVideoCell);
    collectionView_->setPrefetchDataSource(
        std::static_pointer_cast<UICollectionViewDataSourcePrefetching>(weakSelf().lock()));
    collectionView_->setPrefetchingEnabled(true);
}

void LibraryBrowserViewController::updateImageSizeToLoadInPicker() {
    if (!isViewLoaded()) return;
    // Measured in pixels, not points: a grid 375 wide at scale 3 asks for 375 × 0.325 × 3 =
    // 365.625 a side, more than the 93 × 3 = 279 pixels of its tiles.
    CGFloat side = collectionView_->bounds().size.width * 0.325 * UIScreen::mainScreen()->scale();
    imageSizeToLoadInPicker_ = CGSizeMake(side, side);
}

void LibraryBrowserViewController::requestPhotosWithOptions(const PHFetchOptions& options, bool initialScroll) {
    // One registration for the browser's life (the library holds it weakly).
    if (!observedLibrary_) {
        observedLibrary_ = PHPhotoLibrary::sharedPhotoLibrary();
        observedLibrary_->registerChangeObserver(
            std::static_pointer_cast<PHPhotoLibraryChangeObserver>(weakSelf().lock()));
    }
    // A download under way belongs to a tile of the old list. Its progress handler stops when this
    // flag is set and the selected cell is no longer its own, so both are changed here.
    cancelDownload_ = true;
    setSelection(nullptr, "");

    // Each request takes the next number. If a tap on Videos makes request 5 while request 4 is
    // still fetching, result 4 finds 5 in fetchGeneration_ and is dropped, so a slow fetch cannot
    // overwrite a later choice.
    const uint64_t generation = ++fetchGeneration_;
    auto self = weakSelf();
    dispatch_async(
        dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, options, initialScroll, generation] {
            // The smart album of the whole user library is fetched first, then its assets in the
            // given order and with the given filter. Without the album the result is null, which
            // counts as empty.
            auto library = PHAssetCollection::fetchAssetCollectionsWithType(
                PHAssetCollectionType::smartAlbum, PHAssetCollectionSubtype::smartAlbumUserLibrary);
            auto all = library->firstObject();
            PHFetchResultRef<PHAsset> fetched = all ? PHAsset::fetchAssetsInAssetCollection(all, options) : nullptr;
            dispatch_async(dispatch_get_main_queue(), [self, fetched, initialScroll, generation] {
                auto browser = self.lock();
                if (!browser || generation != browser->fetchGeneration_) return;
                browser->results_ = fetched;
                browser->updateEmptyState();
                if (initialScroll) {
                    browser->loadingIndicator_->stopAnimating();
                    browser->collectionView_->reloadData();
                    if (fetched && fetched->count() > 0)
                        browser->collectionView_->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0),
                                                                          UICollectionViewScrollPositionTop, false);
                }
            });
        });
}

// The notice may come on a background thread. The details are computed after the hop to the main
// queue, against the results_ held at that moment; worked out earlier, they could describe a list
// that a category change has since replaced.
void LibraryBrowserViewController::photoLibraryDidChange(const PHChangeRef& changeInstance) {
    auto self = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [self, changeInstance] {
        auto browser = self.lock();
        if (!browser || !browser->results_) return;
        browser->updateCollectionViewForChanges(changeInstance->changeDetailsForFetchResult(browser->results_));
    });
}

// Brings the grid from the old list to the new one. Null details leave everything as it is.
// Without incremental details, or when items moved, the whole grid is reloaded, because the path
// below handles removals, insertions and changed items but no moves.
void LibraryBrowserViewController::updateCollectionViewForChanges(
    const std::shared_ptr<PHFetchResultChangeDetails<PHAsset>>& changes) {
    if (!changes) return;
    LogDebug("!*! %s called; is main thread: %s", __func__, NSThread::isMainThread() ? "YES" : "NO");
    // Replaced before the batch update, since the grid then checks numberOfItemsInSection()
    // against the old count less the removals plus the insertions and raises an exception on a
    // mismatch.
    results_ = changes->fetchResultAfterChanges();
    updateEmptyState();
    if (!changes->hasIncrementalChanges() || changes->hasMoves()) {
        LogDebug("!*! reloading collection view");
        collectionView_->reloadData();
        LogDebug("!*! done reloading collection view");
        return;
    }
    LogDebug("!*! performing batch updates…");
    NSIndexSet removed = changes->removedIndexes(), inserted = changes->insertedIndexes();
    // Removals are given as positions in the old list, insertions as positions in the new one,
    // which is how a batch update reads them.
    collectionView_->performBatchUpdates([&] {
        if (removed.count() > 0) collectionView_->deleteItemsAtIndexPaths(pathsOf(removed));
        if (inserted.count() > 0) collectionView_->insertItemsAtIndexPaths(pathsOf(inserted));
        LogDebug("!*! batch updates had %zu removed (%s) and %zu inserted (%s)", removed.count(),
                 joined(removed).c_str(), inserted.count(), joined(inserted).c_str());
    });
    // Changed positions count in the list as it stands after removals and insertions, so they wait
    // for the batch to end. If A is removed from A, B, C and C was edited, removed is {0} and
    // changed is {1}, where C now stands.
    NSIndexSet changed = changes->changedIndexes();
    if (changed.count() > 0) {
        LogDebug("!*! after batch updates, reloading %zu (%s)", changed.count(), joined(changed).c_str());
        collectionView_->reloadItemsAtIndexPaths(pathsOf(changed));
    }
    LogDebug("!*! done updates");
}

// ---- Categories and the picker ----

void LibraryBrowserViewController::selectCategory(UIButton* sender, std::shared_ptr<PHPredicate> predicate) {
    if (auto d = delegate()) d->didPressButton(sender);
    if (selectedCategoryButton_) selectedCategoryButton_->setTintColor(UIColor::blackColor());
    for (auto& b : {allPhotosButton_, favoritesButton_, videosButton_})
        if (b.get() == sender) selectedCategoryButton_ = b;
    if (selectedCategoryButton_) selectedCategoryButton_->setTintColor(selectedCategoryColor());
    PHFetchOptions options = newestFirst();
    // A null predicate leaves the fetch unfiltered, as for All.
    options.predicate = std::move(predicate);
    requestPhotosWithOptions(options, true);
}

void LibraryBrowserViewController::showAllPhotos(UIButton* sender) { selectCategory(sender, nullptr); }

void LibraryBrowserViewController::showFavorites(UIButton* sender) {
    selectCategory(sender, std::make_shared<PHPredicate>(PHPredicate::favoriteEquals(true)));
}

void LibraryBrowserViewController::showVideos(UIButton* sender) {
    selectCategory(sender, std::make_shared<PHPredicate>(PHPredicate::mediaTypeEquals(PHAssetMediaType::video)));
}

void LibraryBrowserViewController::showMore(UIButton* sender) {
    if (auto d = delegate()) d->didPressButton(sender);
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeSavedPhotosAlbum)) return;
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setOverrideUserInterfaceStyle(UIUserInterfaceStyleLight);
    picker->setDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(weakSelf().lock()));
    picker->setAllowsEditing(false);
    picker->setMediaTypes(
        UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypePhotoLibrary));
    presentViewController(picker, true);
}

// Tries three sources in order: the library asset named by the identifier, the picture itself,
// then a movie file. An identifier that finds no asset falls through to the others.
void LibraryBrowserViewController::didFinishPickingMediaWithInfo(UIImagePickerController* picker,
                                                                 const UIImagePickerInfo& info) {
    PHAssetRef asset;
    if (!info.assetIdentifier.empty())
        asset = PHAsset::fetchAssetsWithLocalIdentifiers({info.assetIdentifier})->firstObject();
    if (asset) {
        // The identifier is recorded before loading starts, since the load handler accepts a
        // result just for the selected asset. No tile stands behind this choice, hence the null
        // cell and the missing progress handler.
        setSelection(nullptr, asset->localIdentifier());
        prepareAsset(asset, nullptr);
    } else if (info.originalImage) {
        // Not from the library: the picked picture itself is imported.
        setSelection(nullptr, "");
        importStill(info.originalImage, "");
    } else if (info.mediaURL) {
        setSelection(nullptr, "");
        auto movie = AVURLAsset::URLAssetWithURL(*info.mediaURL);
        double seconds = CMTimeGetSeconds(movie->duration());
        handOverOnMain(
            [movie, seconds](LibraryBrowserViewControllerDelegate& d) { d.videoAssetForImport(movie, seconds); });
    } else {
        NSLog("Library browser: the picked item carries neither a library asset nor a picture");
    }
    picker->dismissViewControllerAnimated(true);
}

void LibraryBrowserViewController::imagePickerControllerDidCancel(UIImagePickerController* picker) {
    picker->dismissViewControllerAnimated(true);
}

// ---- Grid ----

PHAssetRef LibraryBrowserViewController::assetAt(long item) const {
    // The grid may ask with a position from before a change, so one outside the current results
    // gives null, which the callers check.
    if (!results_ || item < 0 || size_t(item) >= results_->count()) return nullptr;
    return results_->objectAtIndex(size_t(item));
}

long LibraryBrowserViewController::numberOfItemsInSection(UICollectionView*, long) {
    return results_ ? long(results_->count()) : 0;
}

// Four tiles and three gaps share the width: 390 points with gaps of 1 give (390 − 3) × 0.25 =
// 96.75, cut to 96. Rounding up to 97 would need 391 points and push the fourth tile to the next
// row.
std::optional<CGSize> LibraryBrowserViewController::sizeForItemAtIndexPath(UICollectionView* cv, const NSIndexPath&) {
    CGFloat spacing = cv->collectionViewLayout()->minimumLineSpacing();
    CGFloat side = std::floor((view()->bounds().size.width - 3 * spacing) * 0.25);
    return CGSizeMake(side, side);
}

// A single tile gets a right inset over the remaining width, which holds it at the left edge: with
// a grid 375 wide and a tile of 93 the inset is 282. Other counts return no value.
std::optional<UIEdgeInsets> LibraryBrowserViewController::insetForSectionAtIndex(UICollectionView* cv, long section) {
    if (numberOfItemsInSection(cv, section) != 1) return std::nullopt;
    const CGFloat side = sizeForItemAtIndexPath(cv, NSIndexPath::indexPathForItem(0, section))->width;
    return UIEdgeInsets{0, 0, 0, std::max<CGFloat>(0, cv->bounds().size.width - side)};
}

void LibraryBrowserViewController::configure(UICollectionViewCell* cell, const PHAssetRef& asset,
                                             const std::shared_ptr<UIImage>& image) {
    if (!cell || !asset) return;
    if (asset->mediaType() == PHAssetMediaType::image) {
        if (auto photo = dynamic_cast<ImageAssetPreviewBrowserCell*>(cell))
            photo->configureCellWithPreviewImage(image, asset->isFavorite());
    } else if (asset->mediaType() == PHAssetMediaType::video) {
        if (auto video = dynamic_cast<VideoAssetPreviewBrowserCell*>(cell))
            video->configureCellWithPreviewImage(image, asset->isFavorite(), asset->duration());
    }
}

UICollectionViewCellRef LibraryBrowserViewController::cellForItemAtIndexPath(UICollectionView* cv,
                                                                             const NSIndexPath& path) {
    auto asset = assetAt(path.item);
    if (!asset || (asset->mediaType() != PHAssetMediaType::image && asset->mediaType() != PHAssetMediaType::video))
        return std::make_shared<UICollectionViewCell>();
    bool photo = asset->mediaType() == PHAssetMediaType::image;
    auto cell = cv->dequeueReusableCellWithReuseIdentifier(photo ? kPhotoCell : kVideoCell, path);
    // An operation for this asset may already hold a picture, so the tile starts with the better
    // one there is. Loading is started not here but in willDisplayCell(), when the tile is about
    // to be seen.
    auto op = activeOperations_.find(asset->localIdentifier());
    if (op != activeOperations_.end()) {
        auto image = op->second->highQualityImage();
        if (!image) image = op->second->lowQualityImage();
        if (image) configure(cell.get(), asset, image);
    }
    return cell;
}

std::shared_ptr<LoadLibraryPhotoOp> LibraryBrowserViewController::startThumbnail(const PHAssetRef& asset,
                                                                                 bool toCells) {
    std::weak_ptr<LibraryBrowserViewController> self = weakSelf();
    LoadLibraryPhotoOp::ImageBlock deliver;
    // For prefetching the block stays empty: the operation holds the picture, and
    // cellForItemAtIndexPath() and willDisplayCell() read it through activeOperations_. Otherwise
    // the same block serves both deliveries, so a tile may be filled twice.
    if (toCells) {
        deliver = [self, asset](const std::shared_ptr<UIImage>& image) {
            dispatch_async(dispatch_get_main_queue(), [self, asset, image] {
                auto browser = self.lock();
                if (!browser || browser->thumbnailsReleased_) return;  // the browser went meanwhile
                auto& cv = browser->collectionView_;
                // The tile that shows the asset now: items added or removed meanwhile move tiles to other
                // places without showing them anew.
                if (auto cell = visibleCellShowing(*cv, asset->localIdentifier())) configure(cell.get(), asset, image);
            });
        };
    }
    auto op = LoadLibraryPhotoOp::initWithAsset(asset, imageSizeToLoadInPicker_, deliver, deliver);
    // A picture that cannot be drawn says so on its tile; a tap then tells why.
    op->setFailureBlock([self, asset](NSErrorPtr error) {
        dispatch_async(dispatch_get_main_queue(), [self, asset, error] {
            auto browser = self.lock();
            if (!browser) return;
            // Noted even when no tile shows the asset, so that willDisplayCell() can mark the tile
            // later without loading again, and a tap has the error to explain.
            browser->undrawable_[asset->localIdentifier()] = error;
            if (auto cell = visibleCellShowing(*browser->collectionView_, asset->localIdentifier()))
                cell->showCannotBeDrawn(asset->mediaType() == PHAssetMediaType::video, asset->isFavorite());
        });
    });
    activeOperations_[asset->localIdentifier()] = op;
    if (auto queue = thumbnailQueue()) queue->addOperation(op);
    return op;
}

void LibraryBrowserViewController::willDisplayCell(UICollectionView*, UICollectionViewCell* cell,
                                                   const NSIndexPath& path) {
    auto asset = assetAt(path.item);
    auto previewCell = dynamic_cast<AssetPreviewBrowserCell*>(cell);
    if (!asset || !previewCell) return;
    previewCell->updateBGColor(cellBackgroundColor());
    // From here on visibleCellShowing() can find this tile. It has to be set before
    // startThumbnail(), whose delivery looks for it.
    previewCell->setAssetIdentifier(asset->localIdentifier());
    if (undrawable_.count(asset->localIdentifier())) {
        previewCell->showCannotBeDrawn(asset->mediaType() == PHAssetMediaType::video, asset->isFavorite());
        return;
    }
    if (thumbnailsReleased_) return;  // away from the screen: asked for when shown again
    auto it = activeOperations_.find(asset->localIdentifier());
    if (it != activeOperations_.end()) {
        // A high quality picture already in hand ends the work here. Otherwise the operation is
        // cancelled and the picture asked for again with delivery to tiles, since a prefetching
        // operation has no block that would fill this one.
        if (auto image = it->second->highQualityImage()) {
            configure(cell, asset, image);
            return;
        }
        it->second->cancel();
    }
    startThumbnail(asset, true);
}

void LibraryBrowserViewController::didEndDisplayingCell(UICollectionView* cv, UICollectionViewCell* cell,
                                                        const NSIndexPath&) {
    // The tile knows what it showed: by the time it goes, the item at its old place may be another one
    // (the results change before the grid's cells are moved), whose thumbnail must not be stopped.
    auto previewCell = dynamic_cast<AssetPreviewBrowserCell*>(cell);
    if (!previewCell || previewCell->assetIdentifier().empty()) return;
    // A tile waiting for reuse keeps no picture.
    previewCell->previewImage()->setImage(nullptr);
    const std::string id = previewCell->assetIdentifier();
    if (cv && visibleCellShowing(*cv, id)) return;  // shown by another tile now
    auto it = activeOperations_.find(id);
    if (it != activeOperations_.end()) {
        it->second->cancel();
        activeOperations_.erase(it);
    }
    auto queue = thumbnailQueue();
    LogDebug("OperationQueue Count %d", queue ? int(queue->operationCount()) : 0);
    LogDebug("Active Operations Count %d", int(activeOperations_.size()));
}

void LibraryBrowserViewController::prefetchItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>& paths) {
    if (thumbnailsReleased_) return;
    for (const auto& path : paths) {
        auto asset = assetAt(path.item);
        if (!asset) continue;
        activeOperations_.erase(asset->localIdentifier());
        startThumbnail(asset, false);
    }
}

void LibraryBrowserViewController::cancelPrefetchingForItemsAtIndexPaths(UICollectionView*,
                                                                         const std::vector<NSIndexPath>& paths) {
    if (!results_ || paths.size() > results_->count()) return;
    for (const auto& path : paths) {
        auto asset = assetAt(path.item);
        if (!asset) continue;
        auto it = activeOperations_.find(asset->localIdentifier());
        if (it == activeOperations_.end()) continue;
        // Cancelled and forgotten together: should the tile appear after all, willDisplayCell()
        // finds no entry and starts a new operation.
        it->second->cancel();
        activeOperations_.erase(it);
    }
}

// ---- Import ----

std::shared_ptr<AssetCell> LibraryBrowserViewController::selectedCell() const {
    // Read under the lock and returned as a copy, because progress handlers may compare it on
    // another thread while taps change it.
    std::lock_guard lock(selectionMutex_);
    return selectedCell_;
}

std::string LibraryBrowserViewController::selectedAssetId() const {
    std::lock_guard lock(selectionMutex_);
    return selectedAssetId_;
}

bool LibraryBrowserViewController::isSelectedAsset(const std::string& assetId) const {
    std::lock_guard lock(selectionMutex_);
    // An empty identifier stands for no selection and matches nothing, so a cleared selection
    // rejects late results.
    return !selectedAssetId_.empty() && selectedAssetId_ == assetId;
}

// Cell and identifier change under one lock, so that no reader gets in between the two
// assignments.
void LibraryBrowserViewController::setSelection(std::shared_ptr<AssetCell> cell, std::string assetId) {
    std::lock_guard lock(selectionMutex_);
    selectedCell_ = std::move(cell);
    selectedAssetId_ = std::move(assetId);
}

void LibraryBrowserViewController::didSelectItemAtIndexPath(UICollectionView* cv, const NSIndexPath& path) {
    // The grid keeps no selection, so a second tap on the same item is heard too.
    cv->deselectItemAtIndexPath(path, false);
    auto asset = assetAt(path.item);
    auto cell = std::dynamic_pointer_cast<AssetPreviewBrowserCell>(cv->cellForItemAtIndexPath(path));
    if (!asset || !cell) return;
    if (auto failed = undrawable_.find(asset->localIdentifier()); failed != undrawable_.end()) {
        explainUndrawable(asset, failed->second);
        return;
    }
    std::shared_ptr<AssetCell> c = cell;
    auto current = selectedCell();
    if (current == c) {
        // A second tap on the item being imported: its download stops at the next report.
        cancelDownload_ = true;
        setSelection(nullptr, "");
        return;
    }
    // Tapping another tile ends the earlier import: the flag is raised here, and the new selection
    // below makes the old handler see a cell that is not its own. The new handler sees its own
    // cell and ignores the flag.
    if (current) cancelDownload_ = true;
    setSelection(c, asset->localIdentifier());

    auto self = weakSelf();
    // The ring is shown from within this handler, so it appears with the first progress report and
    // not at the tap itself. The captured c keeps the tile's object alive for as long as the
    // handler exists.
    prepareAsset(asset, [self, c](double progress, NSErrorPtr, bool* stop, const PHImageResultInfo&) {
        auto browser = self.lock();
        // With the browser gone nobody would take the result, so the download is told to stop.
        if (!browser) {
            *stop = true;
            return;
        }
        dispatch_async(dispatch_get_main_queue(), [c] {
            if (c->isDownloadIndicatorHidden()) c->showDownloadIndicator();
        });
        // Both conditions count: the flag alone may also be up while a newly tapped tile loads and
        // its predecessor is being stopped. Lowering it afterwards marks the request as served.
        if (browser->cancelDownload_.load() && browser->selectedCell() != c) {
            *stop = true;
            browser->cancelDownload_ = false;
            dispatch_async(dispatch_get_main_queue(), [c] { c->hideDownloadIndicator(); });
            return;
        }
        if (progress >= 1.0) dispatch_async(dispatch_get_main_queue(), [c] { c->hideDownloadIndicator(); });
        dispatch_async(dispatch_get_main_queue(), [c, progress] { c->changeDownloadProgress(progress); });
    });
}

void LibraryBrowserViewController::prepareAsset(const PHAssetRef& asset, PHAssetImageProgressHandler progressHandler) {
    if (!asset) return;
    if (asset->mediaType() == PHAssetMediaType::image)
        prepareImageForImportFromAsset(asset, std::move(progressHandler));
    else
        prepareVideoForImportFromAsset(asset, std::move(progressHandler));
}

// Asks for the photo at its full size and leaves the scaling to importStill(). A cancelled
// request, or one whose asset is no longer selected, ends silently, as another tap may have taken
// over by then; a missing picture is logged and the selected cell released.
void LibraryBrowserViewController::prepareImageForImportFromAsset(const PHAssetRef& asset,
                                                                  PHAssetImageProgressHandler progressHandler) {
    auto self = weakSelf();
    const std::string id = asset->localIdentifier();
    LoadImages::loadImageFromAsset(
        asset, PHImageManagerMaximumSize, std::move(progressHandler), true,
        PHImageRequestOptionsDeliveryMode::highQualityFormat,
        [self, id](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            auto browser = self.lock();
            if (!browser || info.cancelled || !browser->isSelectedAsset(id)) return;
            if (!image) {
                // The download failed: nothing to hand over, the grid stays usable.
                NSLog("Library browser: the photo could not be loaded");
                browser->cleanUpAfterShare();
                return;
            }
            browser->importStill(image, id);
        },
        [](const std::shared_ptr<UIImage>&) {});
}

void LibraryBrowserViewController::importStill(const std::shared_ptr<UIImage>& picked, const std::string& assetId) {
    auto self = weakSelf();
    // This method may be called off the main thread, so the view work is queued. Touches are off
    // until cleanUpAfterShare() turns them on again, so no other tile can be tapped meanwhile.
    dispatch_async(dispatch_get_main_queue(), [self] {
        auto browser = self.lock();
        if (!browser) return;
        browser->collectionView_->setUserInteractionEnabled(false);
        if (auto c = browser->selectedCell()) c->hideDownloadIndicator();
    });
    // Shorter side to the import size, upright.
    const CGSize still = MQLineoGlobals::ImportStillBufferSize();
    // T is the longer side of the import size and becomes the picture's shorter side. Were T 1000,
    // a 4000 × 3000 picture would give 4000 × 1000 / 3000 = 1333.3, rounded up to 1334 for its
    // longer side. A picture with a side of 0 has no such ratio and takes the failure path.
    const double T = std::max(still.width, still.height);
    CGSize size = picked->size();
    const double longer = std::max(size.width, size.height), shorter = std::min(size.width, size.height);
    auto image = shorter > 0 ? MarlquinImageUtilities::scaleAndRotateImage(picked, int(std::ceil(longer * T / shorter)))
                             : nullptr;
    auto ci = image ? CIImage::imageWithUIImage(image) : nullptr;
    if (!ci) {
        NSLog("Library browser: the photo could not be prepared for import");
        // The block that turns touches off is already queued, so a failure has to turn them on
        // again too.
        cleanUpAfterShare();
        return;
    }
    // The number tells the delegate which case it gets. A 3000 × 4000 picture is given a quarter
    // turn by orientation 8, becomes 4000 × 3000 and goes with 1; a picture at least as wide as it
    // is high goes unturned with 3.
    long orientation = 3;
    if (ci->extent().size.width < ci->extent().size.height) {
        ci = ci->imageByApplyingOrientation(8);
        orientation = 1;
    }
    (void)assetId;
    handOverOnMain([ci, orientation](LibraryBrowserViewControllerDelegate& d) { d.imageForImport(ci, orientation); });
}

void LibraryBrowserViewController::prepareVideoForImportFromAsset(const PHAssetRef& asset,
                                                                  PHAssetImageProgressHandler progressHandler) {
    PHVideoRequestOptions options;
    options.progressHandler = std::move(progressHandler);
    options.networkAccessAllowed = true;
    options.version = PHVideoRequestOptionsVersion::current;
    options.deliveryMode = PHVideoRequestOptionsDeliveryMode::mediumQualityFormat;
    auto self = weakSelf();
    const std::string id = asset->localIdentifier();
    PHImageManager::defaultManager()->requestAVAssetForVideo(
        asset, options, [self, id](const std::shared_ptr<AVAsset>& movie, const PHImageResultInfo& info) {
            auto browser = self.lock();
            if (!browser || info.cancelled || !browser->isSelectedAsset(id)) return;
            if (!movie) {
                NSLog("Library browser: the video could not be loaded");
                browser->cleanUpAfterShare();
                return;
            }
            // Queued ahead of the hand-over, and the main queue keeps that order, so touches are
            // off before the delegate is called and on again afterwards.
            dispatch_async(dispatch_get_main_queue(), [self] {
                if (auto b = self.lock()) b->collectionView_->setUserInteractionEnabled(false);
            });
            double seconds = CMTimeGetSeconds(movie->duration());
            browser->handOverOnMain(
                [movie, seconds](LibraryBrowserViewControllerDelegate& d) { d.videoAssetForImport(movie, seconds); });
        });
}

void LibraryBrowserViewController::handOverOnMain(std::function<void(LibraryBrowserViewControllerDelegate&)> call) {
    // The screen that takes the import works with views: it hears of it on the main queue.
    auto self = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [self, call] {
        auto browser = self.lock();
        if (!browser) return;
        // A missing delegate skips the call but not the clean-up, without which the grid would
        // stay deaf to touches.
        if (auto d = browser->delegate()) call(*d);
        browser->cleanUpAfterShare();
    });
}

void LibraryBrowserViewController::cleanUpAfterShare() {
    auto self = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [self] {
        auto browser = self.lock();
        if (!browser) return;
        std::shared_ptr<AssetCell> cell;
        {
            std::lock_guard lock(browser->selectionMutex_);
            // Taken out under the lock and used after it, so other threads are not held up while
            // the ring hides. With no selected cell left, the next tap on the same tile starts a
            // new import instead of cancelling one.
            cell = std::move(browser->selectedCell_);
            browser->selectedCell_ = nullptr;
        }
        if (cell) cell->hideDownloadIndicator();
        browser->collectionView_->setUserInteractionEnabled(true);
    });
}

void LibraryBrowserViewController::explainUndrawable(const PHAssetRef& asset, const NSErrorPtr& error) {
    auto alert = UIAlertController::alertControllerWithTitle(
        asset->mediaType() == PHAssetMediaType::video ? "This Video Cannot Be Shown" : "This Photo Cannot Be Shown",
        LibraryRecovery::explanationForUndrawableAsset(asset, error), UIAlertControllerStyleAlert);
    // Removal is offered just for an entry whose original is missing; for a picture that fails for
    // another reason the alert explains and offers nothing more.
    const auto missing = PHPhotoLibrary::sharedPhotoLibrary()->assetsWithMissingOriginals();
    if (std::find(missing.begin(), missing.end(), asset->localIdentifier()) != missing.end()) {
        // The entry stays until the person takes it out.
        alert->addAction(UIAlertAction::actionWithTitle(
            "Remove from Library", UIAlertActionStyleDestructive, [asset](UIAlertAction*) {
                // The grid is not touched here: a successful deletion comes back through
                // photoLibraryDidChange(), which takes the tile out.
                PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
                    [asset] { PHAssetChangeRequest::deleteAssets({asset}); },
                    [](bool ok, NSErrorPtr e) {
                        if (!ok)
                            NSLog("Library browser: the entry could not be removed: %s",
                                  e ? e->localizedDescription.c_str() : "");
                    });
            }));
    }
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
    presentViewController(alert, true);
}
