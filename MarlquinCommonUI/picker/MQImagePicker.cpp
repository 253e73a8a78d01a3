/*
 * Runs a picker session for a host: checks photo access, fetches albums in a chain of background
 * operations, presents them in a navigation controller and forwards the outcome to the delegate.
 * load(), show() and library changes can all lead to startLoad(), whose batches hop to the main
 * queue and land in albumsContainer_; sections() turns that map into what the list displays.
 * present() may run before any album has arrived, and a pending flag then makes loadFinished()
 * call it again. isPresentationActive guards the span from show() to dismissal, and both dismissal
 * paths end in dismissalBookkeeping(), which decides which screens survive.
 */
#include "MQImagePicker.h"

#include "MQAlertHelper.h"
#include "MQAsyncOperation.h"
#include "MQNotificationHelper.h"
#include "MQPhotoLibraryObserver.h"
#include "MQPhotosPermissionHelper.h"
#include "MQPickerScreenHelpers.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/ProcessClock.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UINavigationBar.h>

#include <algorithm>
#include <cmath>

using CT = MQImagePickerAlbumCollectionType;

// ---- Navigation controller ----

MQImagePickerNavController::MQImagePickerNavController(std::shared_ptr<UIViewController> root)
    : UINavigationController(std::move(root)) {}

std::vector<std::shared_ptr<UIKeyCommand>> MQImagePickerNavController::keyCommands() const {
    // The method is const, so weak_from_this() yields a pointer to const, and the handler casts
    // that away to reach keyShortcutEsc(). The weak hold keeps a stored command from prolonging
    // the controller's life.
    std::weak_ptr<const UIResponder> weak = weak_from_this();
    auto command = UIKeyCommand::commandWithTitle("Close Picker", UIKeyInputEscape, 0, [weak](UIKeyCommand*) {
        auto self = std::const_pointer_cast<UIResponder>(weak.lock());
        if (auto nav = std::dynamic_pointer_cast<MQImagePickerNavController>(self)) nav->keyShortcutEsc();
    });
    // Lets this command win when the system also has a use for Esc.
    command->setWantsPriorityOverSystemBehavior(true);
    return {command};
}

void MQImagePickerNavController::keyShortcutEsc() {
    if (requestedDimsiss) requestedDimsiss();
}

// ---- Picker ----

std::shared_ptr<MQImagePicker> MQImagePicker::make(MQImagePickerMediaType mediaType) {
    auto picker = std::make_shared<MQImagePicker>(mediaType);
    // Done here and not in the constructor, because registerObservers() needs shared_from_this(),
    // which throws until a shared_ptr owns the object. A picker built directly through the public
    // constructor hears neither library changes nor the return to the foreground.
    picker->registerObservers();
    return picker;
}

MQImagePicker::MQImagePicker(MQImagePickerMediaType mediaType) : mediaType_(mediaType) {}

void MQImagePicker::registerObservers() {
    std::weak_ptr<MQImagePicker> weak = shared_from_this();
    auto& center = NSNotificationCenter::defaultCenter();
    libraryObservation_ = center.addObserverForName(
        MQNotificationName::photoLibraryNeedsUpdate, nullptr, [weak](const NSNotification& notification) {
            // Read the change here, decide on the main thread, where the picker's state lives.
            auto change = MQNotificationHelper::PhotoLibrary::change(notification);
            if (!change) return;
            dispatch_async(dispatch_get_main_queue(), [weak, change] {
                if (auto self = weak.lock()) self->photoLibraryNeedsUpdate(change);
            });
        });
    foregroundObservation_ =
        center.addObserverForName(UIApplicationWillEnterForegroundNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->appWillEnterForeground();
        });
}

const std::shared_ptr<NSOperationQueue>& MQImagePicker::fetchPhotoLibraryQueue() {
    // Made on first use and then kept for the picker's life, so successive loads share one queue.
    if (!fetchQueue_) fetchQueue_ = MQPickerOperationQueue(NSQualityOfService::UserInitiated, 0);
    return fetchQueue_;
}

CGSize MQImagePicker::albumThumbnailSize() const {
    // Without a presenting controller there are no traits to ask, so a load() made before the host
    // sets one uses the larger size.
    if (presentingController && presentingController->traitCollection().userInterfaceIdiom == UIUserInterfaceIdiomPhone)
        return albumThumbnailSizePhone;
    return albumThumbnailSizeOther;
}

std::vector<MQImagePickerAlbumCollection> MQImagePicker::sections() const {
    std::vector<MQImagePickerAlbumCollection> out;
    for (const auto& [group, albums] : albumsContainer_) out.push_back({albums, group});
    // The map yields groups in key order, and this puts them in display order. Being stable, it
    // keeps key order between groups of equal rank.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return MQImagePickerAlbumCollectionTypes::displayOrder(a.type) <
               MQImagePickerAlbumCollectionTypes::displayOrder(b.type);
    });
    return out;
}

void MQImagePicker::load() {
    // Preloads without asking: if access has not been granted nothing happens here, and the first
    // load is left to show().
    if (MQPhotosPermissionHelper::hasPermission(PHAccessLevel::readWrite)) startLoad();
}

void MQImagePicker::resetAllViews() {
    // Only the screens go. Albums and load flags stay, so the next present() builds new screens
    // from what is already loaded.
    albumsVC_.reset();
    navC_.reset();
}

bool MQImagePicker::isOnScreen() const { return navC_ && navC_->presentingViewController(); }

void MQImagePicker::show() {
    if (isPresentationActive) return;
    // Set before the permission dialog can appear, so a second show() while the user is still
    // deciding returns at once.
    isPresentationActive = true;
    // While the picker is up there is no dismissal to measure from; a return to the foreground
    // must not drop the screens in use.
    dismissedAt_.reset();
    const auto initial = PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel::readWrite);
    const auto status = PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel::readWrite);
    if (MQPhotosPermissionHelper::isGranted(status)) {
        handleAccess(false, initial);
    } else if (status == PHAuthorizationStatus::notDetermined) {
        std::weak_ptr<MQImagePicker> weak = shared_from_this();
        // The captured status is the one from before the dialog. handleAccess() needs it to tell a
        // refusal made just now from one that was already in place.
        MQPhotosPermissionHelper::requestAccess(PHAccessLevel::readWrite, [weak, initial](PHAuthorizationStatus s) {
            if (auto self = weak.lock()) self->handleAccess(!MQPhotosPermissionHelper::isGranted(s), initial);
        });
    } else {
        handleAccess(true, initial);
    }
}

void MQImagePicker::handleAccess(bool refused, PHAuthorizationStatus initialStatus) {
    if (refused) {
        isPresentationActive = false;
        std::weak_ptr<MQImagePicker> weak = shared_from_this();
        // Any status but notDetermined means the refusal is older than this call, so the user sees
        // an alert and the host hears of the failure from the alert's action.
        if (initialStatus != PHAuthorizationStatus::notDetermined && presentingController) {
            MQAlertHelper::showAlert(MQAlertHelper::Alerts::photoAccessPermissionImport(), presentingController,
                                     nullptr, [weak](UIAlertAction*) {
                                         if (auto self = weak.lock())
                                             if (auto d = self->delegate.lock()) d->imagePickerDidFailPhotoAccess();
                                     });
            return;
        }
        // A fresh refusal, or one with nowhere to show the alert: the host is told at once.
        if (auto d = delegate.lock()) d->imagePickerDidFailPhotoAccess();
        return;
    }
    // Albums from a finished or running load are reused. Later changes come in through
    // photoLibraryNeedsUpdate().
    if (!hasFinishedLoadingOnce_ && !isLoadingInProgress_ &&
        MQPhotosPermissionHelper::hasPermission(PHAccessLevel::readWrite))
        startLoad();
    present();
    if (!MQPhotoLibraryObserver::isRegistered())
        MQNotificationHelper::PhotoLibrary::fireObserverRegistrationRequested();
}

void MQImagePicker::startLoad() {
    isLoadingInProgress_ = true;
    const auto groups = MQImagePickerAlbumCollectionTypes::sortedByDisplayOrder(options.albumCollectionsToLoad);
    std::weak_ptr<MQImagePicker> weak = shared_from_this();
    if (groups.empty()) {
        // Nothing to load still ends the load (and a presentation waiting for it).
        dispatch_async(dispatch_get_main_queue(), [weak] {
            if (auto self = weak.lock()) self->loadFinished();
        });
        return;
    }
    const CGSize thumbnail = albumThumbnailSize();
    std::vector<std::shared_ptr<NSOperation>> ops;
    for (size_t i = 0; i < groups.size(); ++i) {
        const CT group = groups[i];
        // The recent-videos group asks for videos whatever media type the picker was made for. The
        // thumbnail size is read once above, so all groups of one load share it.
        auto op = std::make_shared<FetchAssetCollectionOperation>(
            std::make_shared<MQPhotosHelper>(), MQImagePickerAlbumCollectionTypes::collectionType(group),
            MQImagePickerAlbumCollectionTypes::collectionSubtype(group),
            group == CT::recentVideos ? MQImagePickerMediaType::video : mediaType_, thumbnail, options.albumsSortType);
        op->batchSize = options.userAlbumsFetchBatchSize;
        op->onBatchUpdate = [weak, group](std::vector<MQImagePickerAlbum> albums, int64_t number) {
            // The container and the screens belong to the main thread. The block is mutable so
            // that it can move the albums on instead of copying them.
            dispatch_async(dispatch_get_main_queue(), [weak, group, albums = std::move(albums), number]() mutable {
                if (auto self = weak.lock()) self->handleBatch(group, std::move(albums), number);
            });
        };
        // Only the last group's completion ends the load. That is enough because each operation
        // depends on the one before it: with three groups, the first two complete silently and the
        // third calls loadFinished().
        const bool last = i + 1 == groups.size();
        op->onCompletion = [weak, last](std::vector<MQImagePickerAlbum>) {
            dispatch_async(dispatch_get_main_queue(), [weak, last] {
                if (auto self = weak.lock(); self && last) self->loadFinished();
            });
        };
        if (!ops.empty()) op->addDependency(ops.back());
        ops.push_back(op);
    }
    // The operations enter the queue with their dependencies already set; one queued before that
    // could start out of turn.
    for (auto& op : ops) fetchPhotoLibraryQueue()->addOperation(op);
}

void MQImagePicker::handleBatch(CT group, std::vector<MQImagePickerAlbum> albums, int64_t number) {
    if (group == CT::recentVideos)
        for (auto& album : albums) {
            // The fixed identifier is also what the album list's photoLibraryDidChange() compares
            // with an open grid, so it has to be the same after each load.
            album.identifier = "Videos";
            album.title = "Videos";
        }
    // Batch 0 replaces what the group held, so a reload does not pile albums on the old ones;
    // later batches are appended. Five albums arriving as 2, 2 and 1 under the numbers 0, 1 and 2
    // take the group to 2, 4 and 5. An empty batch 0 removes the group, which keeps an empty
    // section out of sections().
    auto it = albumsContainer_.find(group);
    if (number != 0 && it != albumsContainer_.end()) {
        it->second.insert(it->second.end(), albums.begin(), albums.end());
    } else if (albums.empty()) {
        albumsContainer_.erase(group);
    } else {
        albumsContainer_[group] = std::move(albums);
    }
    if (group == CT::userAlbums) {
        std::weak_ptr<MQImagePicker> weak = shared_from_this();
        resortUserAlbums([weak] {
            if (auto self = weak.lock()) self->refreshAlbumList();
        });
    } else {
        refreshAlbumList();
    }
}

void MQImagePicker::resortUserAlbums(std::function<void()> completion) {
    auto it = albumsContainer_.find(CT::userAlbums);
    if (it == albumsContainer_.end() || it->second.empty()) return;
    auto copy = it->second;
    const auto sortType = options.albumsSortType;
    auto self = shared_from_this();  // held until the result is stored
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INTERACTIVE, 0),
                   [self, copy = std::move(copy), sortType, completion = std::move(completion)]() mutable {
                       // Titles are sorted first and counts second. The second sort is stable, so
                       // equal counts stay in title order: B with 5, A with 5 and C with 9 become
                       // C, A, B.
                       std::stable_sort(copy.begin(), copy.end(),
                                        [](const auto& a, const auto& b) { return a.title < b.title; });
                       if (sortType == MQAlbumsSortType::photoCount)
                           std::stable_sort(copy.begin(), copy.end(),
                                            [](const auto& a, const auto& b) { return a.photosCount > b.photosCount; });
                       dispatch_async(dispatch_get_main_queue(),
                                      [self, copy = std::move(copy), completion = std::move(completion)]() mutable {
                                          self->albumsContainer_[CT::userAlbums] = std::move(copy);
                                          if (completion) completion();
                                      });
                   });
}

void MQImagePicker::refreshAlbumList() {
    // Before the view is loaded there is nothing to redraw. loadFinished() hands over the sections
    // whether or not it is.
    if (!albumsVC_ || !albumsVC_->isViewLoaded()) return;
    albumsVC_->albumCollections = sections();
    if (auto cv = albumsVC_->collectionView.lock()) cv->reloadData();
}

void MQImagePicker::loadFinished() {
    isLoadingInProgress_ = false;
    hasFinishedLoadingOnce_ = true;
    // The guard stays while the picker is on screen or about to be: a second
    // show() must not present over it.
    if (!isPendingPresentingAlbumVC_ && !isOnScreen()) isPresentationActive = false;
    if (albumsVC_) {
        albumsVC_->albumCollections = sections();
        if (albumsVC_->isViewLoaded())
            if (auto cv = albumsVC_->collectionView.lock()) cv->reloadData();
        // Comes after albumCollections has been replaced, because photoLibraryDidChange() looks up
        // the open grid's album there.
        if (changeInstance_) albumsVC_->photoLibraryDidChange(changeInstance_);
    }
    // The change belongs to the load it started; a later load must not apply it again.
    changeInstance_.reset();
    if (isPendingPresentingAlbumVC_) {
        isPendingPresentingAlbumVC_ = false;
        // hasFinishedLoadingOnce_ is true by now, so this call cannot go back to waiting: it
        // presents, or reports that there are no albums.
        present();
    }
}

void MQImagePicker::present() {
    if (!presentingController) return;
    if (!albumsVC_) albumsVC_ = std::make_shared<MQImagePickerAlbumsVC>(sections());
    // Handed over on each call, also to a list kept from an earlier presentation, as the options
    // may have changed since.
    albumsVC_->delegate = weak_from_this();
    albumsVC_->options = options;
    albumsVC_->mediaType = mediaType_;
    if (!navC_) {
        navC_ = std::make_shared<MQImagePickerNavController>(albumsVC_);
        // The close by Esc holds the picker weakly: a picker the host lets go is gone.
        std::weak_ptr<MQImagePicker> weak = shared_from_this();
        navC_->requestedDimsiss = [weak] {
            if (auto self = weak.lock()) self->escClose();
        };
        navC_->setDelegate(albumsVC_);
    }
    // Set again even for a kept navC_, since UIKit makes a presentation controller for each
    // presentation. Through it the list learns that the user dragged the picker away.
    navC_->presentationController()->setDelegate(albumsVC_);
    if (options.tintColor) navC_->navigationBar()->setTintColor(options.tintColor);
    const auto current = sections();
    // Albums at hand are shown at once, even while a load goes on. A finished load with none
    // releases the guard and tells the host; an unfinished one leaves the rest to loadFinished().
    if (!current.empty()) {
        presentingController->presentViewController(navC_, true);
        // Key commands are looked up along the responder chain, so Esc works only with the
        // controller in it.
        navC_->becomeFirstResponder();
        isPendingPresentingAlbumVC_ = false;
    } else if (hasFinishedLoadingOnce_) {
        isPresentationActive = false;
        if (auto d = delegate.lock()) d->imagePickerHasNoAlbums();
    } else {
        isPendingPresentingAlbumVC_ = true;
    }
}

void MQImagePicker::dismissalBookkeeping() {
    dismissedAt_ = ProcessClock::absoluteTime();
    isPresentationActive = false;
    isPendingPresentingAlbumVC_ = false;
    if (options.isSmartPersistenceEnabled) {
        // A user who left from the album list gets that list again, scrolled to the top, in a new
        // navigation controller. One who left from a grid keeps navC_ and comes back to the grid.
        if (navC_ && navC_->topViewController() == albumsVC_.get()) {
            if (albumsVC_ && albumsVC_->isViewLoaded() && !albumsVC_->albumCollections.empty())
                if (auto cv = albumsVC_->collectionView.lock())
                    if (cv->numberOfSections() > 0 && cv->numberOfItemsInSection(0) > 0)
                        cv->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0),
                                                    UICollectionViewScrollPositionTop, false);
            navC_.reset();
        }
    } else {
        albumsVC_.reset();
        navC_.reset();
    }
}

void MQImagePicker::appWillEnterForeground() {
    if (!options.isSmartPersistenceEnabled || !dismissedAt_) return;
    // Whole seconds are compared: with a limit of 30, 29.9 seconds floor to 29 and keep the
    // screens, while 30.0 drop them. The loaded albums stay either way.
    const double seconds = std::floor(ProcessClock::absoluteTime() - *dismissedAt_);
    if (seconds >= double(options.peristenceTimeLimitInSeconds)) {
        albumsVC_.reset();
        navC_.reset();
    }
}

void MQImagePicker::photoLibraryNeedsUpdate(const PHChangeRef& change) {
    if (!change) return;
    if (!MQPhotosPermissionHelper::hasPermission(PHAccessLevel::readWrite) || isLoadingInProgress_) return;
    // Held until loadFinished(), which passes it to the list once the new albums are in place.
    changeInstance_ = change;
    startLoad();
}

void MQImagePicker::escClose() {
    if (!navC_) return;
    // The grid's download stops with the picker: no pick arrives after the close.
    if (albumsVC_) albumsVC_->cancelGridDownloads();
    std::weak_ptr<MQImagePicker> weak = shared_from_this();
    navC_->dismissViewControllerAnimated(true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The host is told before the bookkeeping, so its handler still finds the screens in place
        // and isPresentationActive true.
        if (auto d = self->delegate.lock()) d->imagePickerDidDismiss();
        self->dismissalBookkeeping();
    });
}

void MQImagePicker::albumsVCDidTapSortButton() {
    hapticEngine_.soft();
    options.albumsSortType = options.albumsSortType == MQAlbumsSortType::alphabetically
                                 ? MQAlbumsSortType::photoCount
                                 : MQAlbumsSortType::alphabetically;
    // The header takes its button title from the list's own copy of the options, so the copy has
    // to change before the refresh.
    if (albumsVC_) albumsVC_->options = options;
    std::weak_ptr<MQImagePicker> weak = shared_from_this();
    resortUserAlbums([weak] {
        if (auto self = weak.lock()) self->refreshAlbumList();
    });
}

void MQImagePicker::albumsVCDidPickImage(const PHAssetRef& asset, const NSData& data) {
    if (auto d = delegate.lock()) d->imagePickerDidPickImage(asset, data);
}

void MQImagePicker::albumsVCDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& urlAsset,
                                         const std::shared_ptr<AVAsset>& movie) {
    if (auto d = delegate.lock()) d->imagePickerDidPickVideo(asset, urlAsset, movie);
}

void MQImagePicker::albumsVCDidPasteImage(const std::shared_ptr<UIImage>& image) {
    hapticEngine_.soft();
    if (auto d = delegate.lock()) d->imagePickerDidPasteImage(image);
}

void MQImagePicker::albumsVCDidDismiss() {
    // Same order as in escClose(): first the host, then the state.
    if (auto d = delegate.lock()) d->imagePickerDidDismiss();
    dismissalBookkeeping();
}
