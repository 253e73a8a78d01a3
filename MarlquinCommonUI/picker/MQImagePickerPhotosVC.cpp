/*
 * Fills an album's grid from operations kept in two maps keyed by asset identifier, one for
 * thumbnails and one for file resources. Prefetching starts them, cellForItemAtIndexPath shows
 * what they already have, willDisplayCell attaches callbacks or starts fresh ones, and
 * didEndDisplayingCell cancels and drops them. A tap replaces the download in
 * activeAssetDownloadOp, whose progress and completion find their way back to a cell and the
 * delegate. The maps, the active download and the cells are touched on the main queue, so
 * callbacks hop there, holding the grid and the cells weakly.
 */
#include "MQImagePickerPhotosVC.h"

#include "MQAlertHelper.h"
#include "MQAutoLayoutHelper.h"
#include "MQFrameworkNibs.h"
#include "MQImagePickerPhotoCell.h"
#include "MQPickerScreenHelpers.h"
#include "MQFrameworkBundle.h"

#include <AVFoundation/AVAsset.h>
#include <Dispatch/Dispatch.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

#include <algorithm>
#include <atomic>

namespace {

// Caching and the image requests share this mode, as they share imageSizeToLoadInPicker, so that
// both describe the same thumbnails.
constexpr auto kAspectFill = PHImageContentMode::aspectFill;

// Index paths outside the fetch result are skipped, so the returned list can be shorter than
// `paths` and its positions need not match theirs. A null result gives an empty list.
std::vector<PHAssetRef> assetsAt(const PHFetchResultRef<PHAsset>& result, const std::vector<NSIndexPath>& paths) {
    std::vector<PHAssetRef> out;
    if (!result) return out;
    for (auto& p : paths)
        if (p.item >= 0 && size_t(p.item) < result->count()) out.push_back(result->objectAtIndex(size_t(p.item)));
    return out;
}

}  // namespace

// The string is the nib name and must match the one registered at the end of this file, whose
// builder creates the collection view.
MQImagePickerPhotosVC::MQImagePickerPhotosVC(MQImagePickerAlbum album)
    : MQPickerScreen("MQImagePickerPhotosVC"), imagePickerAlbum(std::move(album)) {}

// Built on first use with no lock around the check, so keep calls on the main thread.
const std::shared_ptr<NSOperationQueue>& MQImagePickerPhotosVC::fetchAssetImageOpQueue() {
    if (!imageQueue_) imageQueue_ = MQPickerOperationQueue(NSQualityOfService::UserInitiated, 2);
    return imageQueue_;
}

// Kept apart from the image queue, so that reading file resources never takes a thumbnail's turn.
const std::shared_ptr<NSOperationQueue>& MQImagePickerPhotosVC::fetchAssetResourcesOpQueue() {
    if (!resourcesQueue_) resourcesQueue_ = MQPickerOperationQueue(NSQualityOfService::Default, 1);
    return resourcesQueue_;
}

// Downloads have their own queue, which lets cancelDownloads() cancel everything in it without
// stopping a thumbnail.
const std::shared_ptr<NSOperationQueue>& MQImagePickerPhotosVC::assetDownloadOpQueue() {
    if (!downloadQueue_) downloadQueue_ = MQPickerOperationQueue(NSQualityOfService::UserInitiated, 1);
    return downloadQueue_;
}

// Cancelling only asks an operation to stop, so late callbacks can still arrive. Progress is then
// dropped because activeAssetDownloadOp no longer matches, and a completion because its operation
// is cancelled. No cell is touched here: didSelectItemAtIndexPath clears the old progress bar
// itself before calling this.
void MQImagePickerPhotosVC::cancelDownloads() {
    assetDownloadOpQueue()->cancelAllOperations();
    activeAssetDownloadOp.reset();
}

void MQImagePickerPhotosVC::dismissSelf() {
    if (auto d = delegate.lock()) d->photosVCDidRequestDismiss();
}

// ---- Life cycle ----

void MQImagePickerPhotosVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The cast holds because this object is the controller being shared. The collection view needs
    // shared pointers to its data source and delegates.
    auto self = std::static_pointer_cast<MQImagePickerPhotosVC>(sharedController());
    if (auto cv = collectionView.lock()) {
        // The reuse identifier must equal the one dequeued in cellForItemAtIndexPath.
        cv->registerNib(UINib::nibWithNibName("MQImagePickerPhotoCell"), "MQImagePickerPhotoCell");
        cv->setDataSource(self);
        cv->setCollectionDelegate(self);
        cv->setPrefetchDataSource(self);
        cv->setPrefetchingEnabled(true);
    }
    setTitle(imagePickerAlbum.title);
    navigationItem()->setRightBarButtonItems({closeButton()});
    view()->setBackgroundColor(UIColor::systemBackgroundColor());
}

// A quarter of the width, ignoring the gaps, so slightly more than the cell needs: 400 points at
// scale 3 give 300 pixels, while itemSide(400) is 99.25 points, or 297.75 pixels.
CGSize MQImagePickerPhotosVC::thumbnailPixelSize(CGFloat width, CGFloat scale) {
    return CGSizeMake(width * 0.25 * scale, width * 0.25 * scale);
}

void MQImagePickerPhotosVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (!isViewLoaded()) return;
    if (auto cv = collectionView.lock()) {
        MQShareSafeArea(*view(), *cv);  // the grid scrolls under the bars
        // The size stays 0 by 0 until the first layout and is worked out again on each later one,
        // so a new width changes it. An operation keeps the size it was created with.
        imageSizeToLoadInPicker = thumbnailPixelSize(cv->bounds().size.width, UIScreen::mainScreen()->scale());
    }
}

void MQImagePickerPhotosVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The item side depends on the grid's width, which may have changed while this screen was
    // covered, so the layout has to ask for sizes again.
    if (auto cv = collectionView.lock()) cv->collectionViewLayout()->invalidateLayout();
}

// Keeps the user's place through a rotation or resize. UIKit calls this before the bounds change,
// so the layout is invalidated now and once more a tenth of a second later, when the scroll
// position is restored as well.
void MQImagePickerPhotosVC::viewWillTransitionToSize(CGSize size) {
    UIViewController::viewWillTransitionToSize(size);
    if (auto cv = collectionView.lock()) cv->collectionViewLayout()->invalidateLayout();
    auto weak = weakSelf();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 10), dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto cv = self->collectionView.lock();
        if (!cv) return;
        cv->collectionViewLayout()->invalidateLayout();
        // The list is filled when a scroll stops decelerating. If that has not happened yet, there
        // is no place to restore.
        if (self->visibleCollectionViewIndexPaths.empty()) return;
        long last = 0;
        // UIKit returns visible index paths in no set order, so the largest item is searched for:
        // 42, 63, 40 gives 63.
        for (auto& p : self->visibleCollectionViewIndexPaths) last = std::max(last, p.item);
        // The new layout must be in place before scrolling, or the target position would be
        // computed from the old item sizes.
        cv->layoutIfNeeded();
        cv->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(last, 0), UICollectionViewScrollPositionBottom,
                                    false);
    });
}

// ---- Data ----

long MQImagePickerPhotosVC::numberOfItemsInSection(UICollectionView*, long) {
    return imagePickerAlbum.assetsFetchedResult ? long(imagePickerAlbum.assetsFetchedResult->count()) : 0;
}

// Returns null for an index outside the result or when the album has no result. Callers treat null
// as nothing to show or do.
PHAssetRef MQImagePickerPhotosVC::assetAt(long item) const {
    const auto& result = imagePickerAlbum.assetsFetchedResult;
    if (!result || item < 0 || size_t(item) >= result->count()) return nullptr;
    return result->objectAtIndex(size_t(item));
}

std::optional<CGSize> MQImagePickerPhotosVC::sizeForItemAtIndexPath(UICollectionView* view, const NSIndexPath&) {
    // Four sides and three one-point gaps fill the row exactly: a width of 375 gives (375 - 3) / 4
    // = 93, and 4 * 93 + 3 = 375.
    const CGFloat side = itemSide(view->bounds().size.width);
    return CGSizeMake(side, side);
}

std::optional<UIEdgeInsets> MQImagePickerPhotosVC::insetForSectionAtIndex(UICollectionView* view, long section) {
    // The right inset takes up the rest of the row, so the single item has room only at the left:
    // at 375 points it is 375 - 93 = 282. With any other count no inset is given.
    if (numberOfItemsInSection(view, section) != 1) return std::nullopt;
    const CGFloat width = view->bounds().size.width;
    return UIEdgeInsets{0, 0, 0, std::max<CGFloat>(0, width - itemSide(width))};
}

std::shared_ptr<FetchAssetImageOperation> MQImagePickerPhotosVC::makeImageOperation(const PHAssetRef& asset) {
    // With opportunistic delivery Photos may send a rough image first and a better one later. That
    // is why willDisplayCell deals with both a best available and a high-resolution image.
    return std::make_shared<FetchAssetImageOperation>(asset, kAspectFill,
                                                      PHImageRequestOptionsDeliveryMode::opportunistic, false,
                                                      imageSizeToLoadInPicker, photosHelper);
}

std::shared_ptr<FetchAssetResourcesOperation> MQImagePickerPhotosVC::makeResourcesOperation(const PHAssetRef& asset) {
    return std::make_shared<FetchAssetResourcesOperation>(asset);
}

// Erasing matters as much as cancelling. The other methods take an entry in a map as an operation
// they can still use, so a cancelled one left there would keep its asset from being requested
// again. Unknown identifiers are ignored.
void MQImagePickerPhotosVC::stopOperations(const std::string& id) {
    if (auto it = activeFetchAssetImageOps.find(id); it != activeFetchAssetImageOps.end()) {
        it->second->cancel();
        activeFetchAssetImageOps.erase(it);
    }
    if (auto it = activeFetchAssetResourcesOps.find(id); it != activeFetchAssetResourcesOps.end()) {
        it->second->cancel();
        activeFetchAssetResourcesOps.erase(it);
    }
}

void MQImagePickerPhotosVC::prefetchItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>& paths) {
    // Paths that no longer fit the result drop out here, so caching and operations both work on
    // existing assets.
    auto assets = assetsAt(imagePickerAlbum.assetsFetchedResult, paths);
    photosHelper->startCaching(assets, imageSizeToLoadInPicker, kAspectFill);
    for (auto& asset : assets) {
        const auto& id = asset->localIdentifier();
        // An asset that already has an operation keeps it, so repeated prefetch calls don't queue
        // the same work twice. Finished operations stay in the map too, holding their image for
        // the cell to come.
        if (!activeFetchAssetImageOps.count(id)) {
            auto op = makeImageOperation(asset);
            activeFetchAssetImageOps[id] = op;
            fetchAssetImageOpQueue()->addOperation(op);
        }
        if (!activeFetchAssetResourcesOps.count(id)) {
            auto op = makeResourcesOperation(asset);
            activeFetchAssetResourcesOps[id] = op;
            fetchAssetResourcesOpQueue()->addOperation(op);
        }
    }
}

void MQImagePickerPhotosVC::cancelPrefetchingForItemsAtIndexPaths(UICollectionView*,
                                                                  const std::vector<NSIndexPath>& paths) {
    auto assets = assetsAt(imagePickerAlbum.assetsFetchedResult, paths);
    photosHelper->stopCaching(assets, imageSizeToLoadInPicker, kAspectFill);
    // Stops the operations as well as the caching. If the asset scrolls into view later,
    // willDisplayCell starts new ones.
    for (auto& asset : assets) stopOperations(asset->localIdentifier());
}

void MQImagePickerPhotosVC::applyResourceInformation(const std::shared_ptr<MQImagePickerPhotoCell>& cell,
                                                     const std::shared_ptr<FetchAssetResourcesOperation>& op) {
    // File size and pair tag are shown in RAW albums only. In other albums the result is ignored.
    if (imagePickerAlbum.collectionType != MQImagePickerAlbumCollectionType::raw) return;
    if (auto bytes = op->totalFileSizeBytes()) cell->setAssetDataSizeBytes(bytes);
    // JPEG is tested first, so an asset reporting both pairs is tagged "+JPEG". With neither, the
    // size badge set above is all that changes.
    const char* tag = op->isRawPlusJPEG() ? "+JPEG" : op->isRawPlusHEIC() ? "+HEIC" : nullptr;
    if (!tag) return;
    if (auto label = cell->lowerRightLabel.lock()) label->setText(tag);
    if (auto container = cell->lowerRightContainerView.lock()) container->setHidden(false);
    // The tag's text differs in width from what the badge held, so the cell must be laid out
    // again.
    cell->setNeedsLayout();
}

UICollectionViewCellRef MQImagePickerPhotosVC::cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    auto dequeued = view->dequeueReusableCellWithReuseIdentifier("MQImagePickerPhotoCell", path);
    auto cell = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(dequeued);
    if (!cell) return std::make_shared<UICollectionViewCell>();
    auto asset = assetAt(path.item);
    if (!asset) return cell;
    const auto& id = asset->localIdentifier();
    // A prefetched image goes in straight away, so the cell need not appear empty. Callbacks for
    // anything still loading are attached in willDisplayCell.
    if (auto it = activeFetchAssetImageOps.find(id); it != activeFetchAssetImageOps.end())
        if (auto image = it->second->bestAvailableImage()) cell->setImage(image);
    if (auto it = activeFetchAssetResourcesOps.find(id); it != activeFetchAssetResourcesOps.end()) {
        auto op = it->second;
        auto weak = weakSelf();
        std::weak_ptr<UIView> weakCell = cell;
        // The block holds the operation strongly, so its result can be read even if
        // stopOperations() has removed it from the map by then. The grid and the cell may be gone,
        // and then nothing happens.
        dispatch_async(dispatch_get_main_queue(), [weak, weakCell, op] {
            auto self = weak.lock();
            auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock());
            if (self && c) self->applyResourceInformation(c, op);
        });
    }
    return cell;
}

void MQImagePickerPhotosVC::willDisplayCell(UICollectionView*, UICollectionViewCell* rawCell, const NSIndexPath& path) {
    auto* photoCell = dynamic_cast<MQImagePickerPhotoCell*>(rawCell);
    auto asset = assetAt(path.item);
    if (!photoCell || !asset) return;
    // The raw pointer is exchanged for the shared one so that the callbacks below can hold the
    // cell weakly.
    auto cell = std::static_pointer_cast<MQImagePickerPhotoCell>(photoCell->sharedView());
    const std::string id = asset->localIdentifier();
    cell->setIsFavourite(asset->isFavorite());
    // This is the key the asynchronous callbacks compare with. Once the cell is reused for another
    // asset, an image still on its way for the old one no longer matches and is dropped.
    cell->assetIdentifier = id;
    cell->setVideoDuration(asset->mediaType() == PHAssetMediaType::video ? std::optional<double>(asset->duration())
                                                                         : std::nullopt);

    // Results arrive on other threads: they go to the main queue and only to a
    // cell that still shows this asset.
    std::weak_ptr<UIView> weakCell = cell;
    auto helper = photosHelper;
    FetchAssetImageOperation::ImageCallback imageSetter = [weakCell, id, helper](std::shared_ptr<UIImage> image) {
        // Damage is looked up only when no image came, and on the calling thread, before the hop.
        // The captured helper keeps this working even after the grid is gone.
        const bool damaged = !image && helper->isAssetDamaged(id);
        dispatch_async(dispatch_get_main_queue(), [weakCell, id, image, damaged] {
            auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock());
            if (!c || c->assetIdentifier != id) return;
            c->setImage(image);
            // Must follow setImage(), since the damage sign takes the thumbnail's place.
            if (damaged) c->setDamaged(true);
        });
    };
    if (auto it = activeFetchAssetImageOps.find(id); it != activeFetchAssetImageOps.end()) {
        auto& op = it->second;
        // An operation can be finished while its high-resolution image is still to come. If that
        // image is there, it is shown and no callback is needed. Otherwise the best one so far is
        // shown now and the better one replaces it later.
        if (op->isFinished()) {
            if (auto high = op->highResImage()) {
                imageSetter(high);
            } else {
                imageSetter(op->bestAvailableImage());
                op->setOnHighResImage(imageSetter);
            }
        } else {
            op->setOnCompletion(imageSetter);
            op->setOnHighResImage(imageSetter);
        }
    } else {
        // No image operation exists on this path, so this only removes a leftover resources
        // operation. The lookup below then finds none and creates a new one.
        stopOperations(id);
        auto op = makeImageOperation(asset);
        op->setQueuePriority(NSOperationQueuePriority::High);  // on screen: ahead of the prefetched ones
        op->setOnCompletion(imageSetter);
        op->setOnHighResImage(imageSetter);
        activeFetchAssetImageOps[id] = op;
        fetchAssetImageOpQueue()->addOperation(op);
    }

    auto weak = weakSelf();
    auto existing = activeFetchAssetResourcesOps.find(id);
    // Present resources mean the operation has its result, which can be applied directly. One
    // without a result is cancelled and replaced by an operation that has a completion handler.
    if (existing != activeFetchAssetResourcesOps.end() && existing->second->assetResources()) {
        auto op = existing->second;
        dispatch_async(dispatch_get_main_queue(), [weak, weakCell, op] {
            auto self = weak.lock();
            auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock());
            if (self && c) self->applyResourceInformation(c, op);
        });
    } else {
        if (existing != activeFetchAssetResourcesOps.end()) {
            existing->second->cancel();
            activeFetchAssetResourcesOps.erase(existing);
        }
        auto op = makeResourcesOperation(asset);
        // The handler is stored in the operation itself, so a strong capture would keep the
        // operation alive for good. The map holds it meanwhile. If stopOperations() removes it
        // first, the lock can fail and nothing is applied.
        std::weak_ptr<FetchAssetResourcesOperation> weakOp = op;
        op->setOnCompletion([weak, weakCell, weakOp, id](auto) {
            dispatch_async(dispatch_get_main_queue(), [weak, weakCell, weakOp, id] {
                auto self = weak.lock();
                auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock());
                auto o = weakOp.lock();
                if (self && c && o && c->assetIdentifier == id) self->applyResourceInformation(c, o);
            });
        });
        activeFetchAssetResourcesOps[id] = op;
        fetchAssetResourcesOpQueue()->addOperation(op);
    }

    // The asset being downloaded has scrolled back into view, perhaps in a different cell. The bar
    // is restored at the current progress, and later reports and the cancel button are bound to
    // this cell.
    if (activeAssetDownloadOp && activeAssetDownloadOp->asset()->localIdentifier() == id) {
        cell->setDownloadProgress(activeAssetDownloadOp->progress());
        cell->updateDownloadDisplay();
        activeAssetDownloadOp->setOnProgressHandler(progressHandler(activeAssetDownloadOp, cell));
        cell->onCancelDownload = cancellation();
        if (!activeAssetDownloadOp->hasCompletion()) giveCompletion(activeAssetDownloadOp, nullptr);
    }
}

void MQImagePickerPhotosVC::didEndDisplayingCell(UICollectionView*, UICollectionViewCell* rawCell,
                                                 const NSIndexPath& path) {
    auto* cell = dynamic_cast<MQImagePickerPhotoCell*>(rawCell);
    auto asset = assetAt(path.item);
    if (!cell || !asset) return;
    // Lets go of the thumbnail while the cell waits for reuse. Only the thumbnail and resources
    // operations are stopped here: a running download goes on off screen.
    cell->setImage(nullptr);
    stopOperations(asset->localIdentifier());
}

void MQImagePickerPhotosVC::scrollViewDidEndDecelerating(UIScrollView*) {
    if (auto cv = collectionView.lock()) visibleCollectionViewIndexPaths = cv->indexPathsForVisibleItems();
}

// ---- Downloads ----

std::function<void()> MQImagePickerPhotosVC::cancellation() {
    // The cell stores this closure and the grid's views hold the cell, so a strong capture of the
    // grid would form a cycle.
    auto weak = weakSelf();
    return [weak] {
        if (auto self = weak.lock()) self->cancelDownloads();
    };
}

std::function<void(double)> MQImagePickerPhotosVC::progressHandler(
    const std::shared_ptr<MQAssetDownloadOperationBase>& operation,
    const std::shared_ptr<MQImagePickerPhotoCell>& cell) {
    auto weak = weakSelf();
    std::weak_ptr<UIView> weakCell = cell;
    std::weak_ptr<MQAssetDownloadOperationBase> weakOp = operation;
    // Shared by all copies of the handler, and atomic because reports may come from other threads.
    // Reports of 0.3 and then 1.0 are both shown, while a lone 1.0 is not. Each new handler starts
    // with a fresh flag.
    auto passed = std::make_shared<std::atomic<bool>>(false);
    return [weak, weakCell, weakOp, passed](double value) {
        // A first report of exactly 1 (an asset already here) shows nothing.
        if (!passed->load() && value == 1.0) return;
        passed->store(true);
        dispatch_async(dispatch_get_main_queue(), [weak, weakCell, weakOp, value] {
            auto self = weak.lock();
            auto op = weakOp.lock();
            // A report from a download that was cancelled or replaced no longer matches the active
            // one and must not move the bar.
            if (!self || !op || self->activeAssetDownloadOp != op) return;
            auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock());
            if (!c || c->assetIdentifier != op->asset()->localIdentifier()) return;
            c->setDownloadProgress(value);
            c->updateDownloadDisplay();
            c->onCancelDownload = self->cancellation();
        });
    };
}

void MQImagePickerPhotosVC::showDownloadFailureAlert(MQMediaType mediaType) {
    auto weak = weakSelf();
    // The video operation's error handler calls this directly, on whatever thread it runs, so the
    // alert is moved to the main queue.
    dispatch_async(dispatch_get_main_queue(), [weak, mediaType] {
        if (auto self = weak.lock())
            MQAlertHelper::showAlert(MQAlertHelper::Alerts::iCloudAssetDownloadFailure(mediaType), self, nullptr,
                                     nullptr);
    });
}

void MQImagePickerPhotosVC::showDamagedAlert(MQMediaType mediaType) {
    // Called from the main-queue block in giveCompletion(), so it needs no hop of its own.
    MQAlertHelper::showAlert(MQAlertHelper::Alerts::damagedAsset(mediaType), sharedController(), nullptr, nullptr);
}

// Sets the handler for the end of a photo or movie download. `cell` may be null, in which case the
// result is still delivered but no progress bar is cleared.
void MQImagePickerPhotosVC::giveCompletion(const std::shared_ptr<MQAssetDownloadOperationBase>& operation,
                                           const std::shared_ptr<MQImagePickerPhotoCell>& cell) {
    auto weak = weakSelf();
    std::weak_ptr<UIView> weakCell = cell;
    std::weak_ptr<MQAssetDownloadOperationBase> weakOp = operation;
    // The handlers capture the asset rather than the operation that stores them, which avoids a
    // cycle.
    const PHAssetRef asset = operation->asset();
    // The end of a download is handled on the main queue, where the grid's
    // state lives; a download cancelled meanwhile delivers nothing.
    auto finish = [weak, weakCell, weakOp](const std::function<void(MQImagePickerPhotosVC&)>& deliver) {
        dispatch_async(dispatch_get_main_queue(), [weak, weakCell, weakOp, deliver] {
            auto self = weak.lock();
            auto op = weakOp.lock();
            if (!self || !op || op->isCancelled()) return;
            if (auto c = std::static_pointer_cast<MQImagePickerPhotoCell>(weakCell.lock())) {
                c->setDownloadProgress(std::nullopt);
                c->updateDownloadDisplay();
            }
            // Only the active download is cleared, so a late finish can't wipe out a newer one.
            // The local `op` keeps the operation alive until deliver() returns.
            if (self->activeAssetDownloadOp == op) self->activeAssetDownloadOp.reset();
            deliver(*self);
        });
    };
    if (auto image = std::dynamic_pointer_cast<ImageAssetDownloadOperation>(operation)) {
        image->setOnCompletion([finish, asset](std::optional<NSData> data) {
            // Bytes that do not decode are refused here, off the main thread: the host gets a photo or nothing.
            const bool usable = data && MQPhotosHelper::isUsablePhoto(*data);
            // Three outcomes: no data is a failed download, data that does not decode is a damaged
            // photo, and only usable data reaches the delegate.
            finish([asset, data, usable](MQImagePickerPhotosVC& self) {
                if (!data) {
                    self.showDownloadFailureAlert(MQMediaType::image);
                } else if (!usable) {
                    self.showDamagedAlert(MQMediaType::image);
                } else if (auto d = self.delegate.lock()) {
                    d->photosVCDidPickImage(asset, *data);
                }
            });
        });
    } else if (auto video = std::dynamic_pointer_cast<VideoAssetDownloadOperation>(operation)) {
        video->setOnCompletion([finish, asset](std::shared_ptr<AVURLAsset> file, std::shared_ptr<AVAsset> movie) {
            // Checked before the hop to keep the work off the main queue. A missing file makes
            // this false too, so the missing case is tested first below, or it would be reported
            // as damage.
            const bool usable = file && MQPhotosHelper::isUsableMovie(movie);
            finish([asset, file, movie, usable](MQImagePickerPhotosVC& self) {
                if (!file || !movie) return;  // a failed download has shown its alert
                if (!usable) {
                    self.showDamagedAlert(MQMediaType::video);
                } else if (auto d = self.delegate.lock()) {
                    d->photosVCDidPickVideo(asset, file, movie);
                }
            });
        });
    }
}

void MQImagePickerPhotosVC::didSelectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    // Comes before every check, so even a tap that is then ignored is felt.
    hapticEngine.soft();
    auto cell = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(view->cellForItemAtIndexPath(path));
    auto asset = assetAt(path.item);
    if (!cell || !asset) return;
    // Cancelled operations can linger in the queue until they finish, so the test below also looks
    // at isCancelled(). A tap on an asset whose download was just cancelled therefore starts it
    // again.
    const auto running = assetDownloadOpQueue()->operations();
    if (!running.empty())
        if (auto first = std::dynamic_pointer_cast<MQAssetDownloadOperationBase>(running.front());
            first && !first->isCancelled() && first->asset()->localIdentifier() == asset->localIdentifier())
            return;  // a second tap on the asset being downloaded
    // Clears the old download's bar while activeAssetDownloadOp still names its asset. After
    // cancelDownloads() that identifier would be gone.
    if (!running.empty() && activeAssetDownloadOp)
        for (auto& visible : view->visibleCells())
            if (auto c = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(visible);
                c && c->assetIdentifier == activeAssetDownloadOp->asset()->localIdentifier()) {
                c->setDownloadProgress(std::nullopt);
                c->updateDownloadDisplay();
            }
    // Must come before the new operation is queued, since it cancels everything in the queue.
    cancelDownloads();

    std::shared_ptr<MQAssetDownloadOperationBase> op;
    if (asset->mediaType() == PHAssetMediaType::video) {
        auto video = std::make_shared<VideoAssetDownloadOperation>(asset, PHVideoRequestOptionsVersion::current);
        auto weak = weakSelf();
        video->setOnDownloadError([weak] {
            if (auto self = weak.lock()) self->showDownloadFailureAlert(MQMediaType::video);
        });
        op = video;
    } else if (asset->mediaType() == PHAssetMediaType::image) {
        op = std::make_shared<ImageAssetDownloadOperation>(asset, options.requestPhotoVersion);
    } else {
        // Neither photo nor movie, so there is nothing to download and the picker is asked to
        // close. The previous download has already been cancelled by now.
        if (auto d = delegate.lock()) d->photosVCDidRequestDismiss();
        return;
    }
    // Handlers are attached before the operation is queued, because it may start, and even finish,
    // as soon as it is added.
    op->setOnProgressHandler(progressHandler(op, cell));
    giveCompletion(op, cell);
    activeAssetDownloadOp = op;
    // Shows the bar at zero at once, without waiting for the first report. The completion block
    // removes it.
    cell->setDownloadProgress(0.0);
    cell->updateDownloadDisplay();
    cell->onCancelDownload = cancellation();
    assetDownloadOpQueue()->addOperation(op);
}

void MQFrameworkNibs::registerPickerPhotosScreenNib() {
    UINib::registerNib("MQImagePickerPhotosVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 812));
        auto* screen = dynamic_cast<MQImagePickerPhotosVC*>(owner);
        // For an owner of another class only the bare root view is returned, with no grid.
        if (!screen) return {root};
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setMinimumLineSpacing(MQImagePickerPhotosVC::itemSpacing);
        layout->setMinimumInteritemSpacing(MQImagePickerPhotosVC::itemSpacing);
        auto cv = std::make_shared<UICollectionView>(root->bounds(), layout);
        // The root's size is just a starting point, and this mask makes the grid follow when the
        // root is resized.
        cv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        cv->setBackgroundColor(UIColor::clearColor());
        cv->setAlwaysBounceVertical(true);
        // The screen holds the collection view weakly, so the root must own it before this
        // function returns.
        root->addSubview(cv);
        screen->collectionView = cv;
        return {root};
    });
}
