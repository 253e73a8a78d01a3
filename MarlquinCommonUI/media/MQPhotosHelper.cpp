/*
 * Fetches, caches, exports and saves photo library assets, with the state that outlives a call
 * kept in mutex-guarded boxes. Thumbnail requests read the set of hinted assets to choose a
 * manager, and record damaged assets and retry ids that cancelRequest and isAssetDamaged look up
 * later. Movie copies run through an export session whose progress is polled by a main-queue
 * timer. The saves all pass through saveToLibrary, which builds one creation request inside a
 * change block and there calls addAssetToCollection, so the asset and its album entry belong to
 * the same change.
 */
#include "MQPhotosHelper.h"

#include "MarlquinCommonUI/media/MQMovieFormWriter.h"

#include "MQFileHelper.h"
#include "MQStoringManager.h"
#include "MQStringHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSUUID.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>

#include <limits>

namespace {
/// A request's progress handler that hands on only the fraction done (none without `handler`).
PHAssetImageProgressHandler fractionOnly(MQPhotosHelper::ProgressHandler handler) {
    // Without a handler the option stays null, so the request has no progress callback at all
    // rather than one that calls an empty function.
    if (!handler) return nullptr;
    return [handler = std::move(handler)](double p, NSErrorPtr, bool*, const PHImageResultInfo&) { handler(p); };
}

/// A still's or a movie's request for the full-quality original of the version asked, fetched over the
/// network when it is not on this machine, reporting the fraction done.
template <class Options>
Options fullQualityRequest(decltype(Options::version) version, MQPhotosHelper::ProgressHandler progressHandler) {
    // The template serves both option types: decltype finds the delivery mode enum belonging to
    // whichever one is being built, so photo and movie requests cannot drift apart in these
    // settings.
    Options options;
    options.deliveryMode = decltype(options.deliveryMode)::highQualityFormat;
    options.version = version;
    options.networkAccessAllowed = true;
    options.progressHandler = fractionOnly(std::move(progressHandler));
    return options;
}
}  // namespace

MQPhotosHelper::MQPhotosHelper()
    : imageManager(PHImageManager::defaultManager()), imageCachingManager(PHCachingImageManager::make()) {}

PHImageRequestID MQPhotosHelper::fetchAssetThumbnail(const PHAssetRef& asset, CGSize size,
                                                     PHImageContentMode contentMode,
                                                     PHImageRequestOptionsDeliveryMode deliveryMode, bool isSynchronous,
                                                     std::function<void(std::shared_ptr<UIImage>)> completion) {
    // These options serve the first attempt. The retry copies them and changes just the resize
    // mode, so a setting added here applies to both.
    PHImageRequestOptions options;
    options.synchronous = isSynchronous;
    options.deliveryMode = deliveryMode;
    options.networkAccessAllowed = true;
    options.resizeMode = PHImageRequestOptionsResizeMode::exact;
    // The first request's id is known only once it returns; a synchronous
    // request answers before that, so its retry is tracked by a shared box.
    auto firstID = std::make_shared<std::atomic<PHImageRequestID>>(PHInvalidImageRequestID);
    // Shared by every call of the handler, because one request may deliver several results; the
    // flag lets no more than one of them start the retry.
    auto retried = std::make_shared<std::atomic<bool>>(false);
    bool hinted = false;
    if (asset) {
        // The lock covers just the lookup and is released before the request is made.
        std::lock_guard lock(cached_->mutex);
        hinted = cached_->identifiers.count(asset->localIdentifier()) > 0;
    }
    // The choice is made once and captured by the handler, so the retry goes to the same manager
    // as the first request even if the hints change in between.
    std::shared_ptr<PHImageManager> manager =
        hinted ? std::static_pointer_cast<PHImageManager>(imageCachingManager) : imageManager;
    // Local copies of the shared boxes let the handler capture them instead of the helper itself,
    // so a result arriving after the helper is destroyed still has valid state to write to.
    auto retries = retries_;
    auto damaged = damaged_;
    const std::string identifier = asset ? asset->localIdentifier() : std::string();
    auto handler = [=](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
        // The damage mark is set before the retry is tried and is not taken back if the retry
        // yields a picture. The retry's own handler ignores its result info, so the mark comes
        // from the first request alone.
        if (!image && isDamageError(info.error)) {
            std::lock_guard lock(damaged->mutex);
            damaged->identifiers.insert(identifier);
        }
        // The order of the tests matters: exchange runs just for an empty, uncancelled result. The
        // first such result finds false, sets true and goes on to the retry; a second one finds
        // true and is handed to the completion as a null image. Cancelled requests are never
        // retried.
        if (image || info.cancelled || retried->exchange(true)) {
            if (completion) completion(image);
            return;
        }
        PHImageRequestOptions fast = options;
        fast.resizeMode = PHImageRequestOptionsResizeMode::fast;
        const PHImageRequestID retryID = manager->requestImageForAsset(
            asset, size, contentMode, fast,
            [completion](const std::shared_ptr<UIImage>& result, const PHImageResultInfo&) {
                if (completion) completion(result);
            });
        // The link is kept so that cancelRequest can find the retry from the id the caller holds.
        // A synchronous caller gets its id after everything has been delivered, so there is
        // nothing left to cancel.
        if (!isSynchronous && firstID->load() != PHInvalidImageRequestID) {
            std::lock_guard lock(retries->mutex);
            retries->ids[firstID->load()] = retryID;
        }
    };
    // An asset with caching hints goes through the caching manager, which hands
    // out what startCaching prepared; the others through the shared manager.
    const PHImageRequestID id = manager->requestImageForAsset(asset, size, contentMode, options, handler);
    // Publishes the id for the handler, which uses it as the key when it records a retry.
    firstID->store(id);
    return id;
}

PHImageRequestID MQPhotosHelper::fetchImageForAsset(const PHAssetRef& asset,
                                                    PHImageRequestOptionsVersion requestVersion,
                                                    ProgressHandler progressHandler,
                                                    std::function<void(std::optional<NSData>)> completion) {
    auto options = fullQualityRequest<PHImageRequestOptions>(requestVersion, std::move(progressHandler));
    // The bytes are wanted as stored, so no resizing is asked for. It is set here because it
    // concerns still requests and not the settings shared with movies.
    options.resizeMode = PHImageRequestOptionsResizeMode::none;
    return imageManager->requestImageDataAndOrientationForAsset(
        asset, options,
        [completion](const std::optional<NSData>& data, const std::string&, CGImagePropertyOrientationValue,
                     const PHImageResultInfo&) {
            // The result info is dropped, so a failed request shows up only as missing data.
            // Nothing is marked as damaged here; that happens for thumbnails alone. isUsablePhoto
            // can test the bytes received.
            if (completion) completion(data);
        });
}

PHImageRequestID MQPhotosHelper::fetchVideoForAsset(const PHAssetRef& asset,
                                                    PHVideoRequestOptionsVersion requestVersion,
                                                    ProgressHandler progressHandler,
                                                    std::function<void(std::shared_ptr<AVAsset>)> completion) {
    auto options = fullQualityRequest<PHVideoRequestOptions>(requestVersion, std::move(progressHandler));
    return imageManager->requestAVAssetForVideo(
        asset, options, [completion](const std::shared_ptr<AVAsset>& movie, const PHImageResultInfo&) {
            // As with stills, an error is not passed on. The movie may be null, which
            // isUsableMovie accepts and answers with false.
            if (completion) completion(movie);
        });
}

void MQPhotosHelper::cancelRequest(PHImageRequestID requestID) {
    // Request ids are unique across managers: a thumbnail's lives with the caching manager.
    imageManager->cancelImageRequest(requestID);
    // The id does not tell which manager issued it, so both are asked to cancel.
    imageCachingManager->cancelImageRequest(requestID);
    // The retry id is copied out under the lock and cancelled after its release, so no manager is
    // called while holding a mutex that the thumbnail handler also takes. Erasing the entry means
    // a second cancel of the same id finds no retry.
    PHImageRequestID retry = PHInvalidImageRequestID;
    {
        std::lock_guard lock(retries_->mutex);
        auto it = retries_->ids.find(requestID);
        if (it != retries_->ids.end()) {
            retry = it->second;
            retries_->ids.erase(it);
        }
    }
    if (retry != PHInvalidImageRequestID) imageManager->cancelImageRequest(retry);
}

bool MQPhotosHelper::isAssetDamaged(const std::string& localIdentifier) const {
    std::lock_guard lock(damaged_->mutex);
    return damaged_->identifiers.count(localIdentifier) > 0;
}

// Error codes have meaning only within their domain, so the domain is compared first. A null
// error, or one from another domain such as a failed network connection, does not count as damage.
bool MQPhotosHelper::isDamageError(const NSErrorPtr& error) {
    return error && error->domain == PHPhotosErrorDomain &&
           (error->code == long(PHPhotosError::invalidResource) || error->code == long(PHPhotosError::missingResource));
}

// Empty data is refused before any decoding is tried; other data must really produce an image,
// whatever its file type claims to be.
bool MQPhotosHelper::isUsablePhoto(const NSData& data) { return !data.empty() && UIImage::imageWithData(data); }

// The null test must come first, as the later tests use the movie. A readable file with sound but
// no picture fails on the track test.
bool MQPhotosHelper::isUsableMovie(const std::shared_ptr<AVAsset>& movie) {
    return movie && movie->isReadable() && !movie->tracksWithMediaType(AVMediaTypeVideo).empty();
}

void MQPhotosHelper::startCaching(const std::vector<PHAssetRef>& assets, CGSize size, PHImageContentMode contentMode) {
    PHImageRequestOptions options;
    options.synchronous = false;
    options.deliveryMode = PHImageRequestOptionsDeliveryMode::fastFormat;
    options.networkAccessAllowed = true;
    options.resizeMode = PHImageRequestOptionsResizeMode::fast;
    {
        // Identifiers are entered before caching starts, so thumbnail requests made from now on
        // already go to the caching manager. The set keeps no count: after two starts for one
        // asset, a single stopCaching removes its entry, whatever the sizes were.
        std::lock_guard lock(cached_->mutex);
        for (auto& a : assets)
            if (a) cached_->identifiers.insert(a->localIdentifier());
    }
    imageCachingManager->startCachingImagesForAssets(assets, size, contentMode, options);
}

void MQPhotosHelper::stopCaching(const std::vector<PHAssetRef>& assets, CGSize size, PHImageContentMode contentMode) {
    PHImageRequestOptions options;
    options.synchronous = false;
    options.deliveryMode = PHImageRequestOptionsDeliveryMode::fastFormat;
    options.networkAccessAllowed = true;
    {
        // Once the entries are gone, new thumbnail requests for these assets go to the shared
        // manager again; requests already running keep the manager they captured.
        std::lock_guard lock(cached_->mutex);
        for (auto& a : assets)
            if (a) cached_->identifiers.erase(a->localIdentifier());
    }
    imageCachingManager->stopCachingImagesForAssets(assets, size, contentMode, options);
}

std::shared_ptr<AVAssetExportSession> MQPhotosHelper::exportVideoForAsset(
    const std::shared_ptr<AVAsset>& asset, const std::string& presetName, ProgressHandler progressHandler,
    std::function<void(std::optional<NSURL>)> completion) {
    // A null asset and a preset for which no session can be made end the same way: the completion
    // is called at once, on the caller's thread, before this method returns.
    auto session = asset ? AVAssetExportSession::exportSessionWithAsset(asset, presetName) : nullptr;
    if (!session) {
        if (completion) completion(std::nullopt);
        return nullptr;
    }
    // The unique part of the name keeps two exports of the same movie from writing to one file.
    auto target = MQFileHelper::getFileURL(MQFileHelper::FileDirectoryType::temporaryPickerView,
                                           movieFileName + "-" + NSUUID::UUID().UUIDString(), movieFileExtension);
    if (!target) {
        if (completion) completion(std::nullopt);
        return nullptr;
    }
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    session->setOutputURL(*target);

    // The timer lives on the main run loop: it is made and stopped there.
    auto timer = std::make_shared<std::shared_ptr<NSTimer>>();
    // Set by the export's handler and read by the block that makes the timer, which run on
    // different queues, hence the atomic. It keeps a timer from being started for an export that
    // is already over.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The repeating timer holds the session weakly, so polling for progress does not by itself
    // keep the session alive.
    std::weak_ptr<AVAssetExportSession> weakSession = session;
    // Queued before the export starts, so on the serial main queue it runs ahead of the block that
    // stops the timer. If the export ends just after the flag is tested, the stop block still
    // comes later and finds the timer. Firing at once reports a first value without waiting for
    // the first 0.1 s interval.
    dispatch_async(dispatch_get_main_queue(), [timer, finished, weakSession, progressHandler] {
        if (finished->load()) return;
        *timer = NSTimer::scheduledTimerWithTimeInterval(0.1, true, [weakSession, progressHandler](NSTimer&) {
            auto s = weakSession.lock();
            if (s && progressHandler) progressHandler(double(s->progress()));
        });
        (*timer)->fire();
    });
    const NSURL url = *target;
    session->exportAsynchronouslyWithCompletionHandler([session, url, timer, finished, completion] {
        // The flag goes up before the stop block is queued: a start block that has not run yet
        // then makes no timer, and a timer already made is invalidated.
        finished->store(true);
        dispatch_async(dispatch_get_main_queue(), [timer] {
            // The box is empty when the start block saw the finished flag and returned early.
            if (*timer) (*timer)->invalidate();
            timer->reset();
        });
        // Failure and cancellation both leave a status other than completed. The partial file is
        // removed before the completion runs, so a caller that gets nothing has no file to clean
        // up.
        const bool ok = session->status() == AVAssetExportSessionStatusCompleted;
        if (!ok) MQFileHelper::removeFile(url);
        if (completion) completion(ok ? std::optional<NSURL>(url) : std::nullopt);
    });
    return session;
}

void MQPhotosHelper::fetchAssetCollection(PHAssetCollectionType collectionType,
                                          PHAssetCollectionSubtype collectionSubType,
                                          const std::function<void(std::vector<PHAssetCollectionRef>)>& completion) {
    PHFetchOptions options;
    options.fetchLimit = std::numeric_limits<long long>::max();
    auto result = PHAssetCollection::fetchAssetCollectionsWithType(collectionType, collectionSubType, options);
    std::vector<PHAssetCollectionRef> list;
    // A null fetch result becomes an empty list, so the completion gets a list either way. It is
    // called before this method returns.
    if (result) list = result->objects();
    if (completion) completion(std::move(list));
}

void MQPhotosHelper::fetchAssetsFetchResult(const PHAssetCollectionRef& assetCollection,
                                            MQImagePickerMediaType mediaType,
                                            const std::function<void(PHFetchResultRef<PHAsset>)>& completion) {
    PHFetchOptions options;
    options.fetchLimit = std::numeric_limits<long long>::max();
    options.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", false)};
    // There is no default case: a media type added to the enum without a case here would leave the
    // predicate unset, and the fetch would no longer filter by type.
    switch (mediaType) {
    case MQImagePickerMediaType::image:
        options.setPredicate(PHPredicate::mediaTypeEquals(PHAssetMediaType::image));
        break;
    case MQImagePickerMediaType::video:
        options.setPredicate(PHPredicate::mediaTypeEquals(PHAssetMediaType::video));
        break;
    case MQImagePickerMediaType::imageAndVideo:
        options.setPredicate(PHPredicate::anyOf({PHPredicate::mediaTypeEquals(PHAssetMediaType::image),
                                                 PHPredicate::mediaTypeEquals(PHAssetMediaType::video)}));
        break;
    }
    auto result = PHAsset::fetchAssetsInAssetCollection(assetCollection, options);
    // Unlike the collection list, the fetch result is handed on as it came, without being copied
    // into a vector.
    if (completion) completion(result);
}

bool MQPhotosHelper::isAssetLocallyAvailable(const PHAssetRef& asset) {
    if (!asset) return false;
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    if (resources.empty()) return false;
    // The value is read by key and not through a typed accessor, so its type is checked first; a
    // missing or non-boolean value counts as not stored here.
    Plist value = resources.front()->valueForKey("locallyAvailable");
    return value.isBool() && value.boolValue();
}

namespace {

using RequestMaker = std::function<std::shared_ptr<PHAssetChangeRequest>()>;

/// The three saves: one creation request, its optional fields, the album.
void saveToLibrary(RequestMaker makeRequest, bool isImage, std::optional<std::string> album,
                   std::optional<bool> isFavorite, std::optional<NSDate> creationDate,
                   std::optional<CLLocation> location, MQPhotosHelper::SaveCompletion completion) {
    // Both boxes carry results from the change block to the completion block. They are shared
    // pointers because each lambda captures by value, and a plain variable would leave the second
    // with its own stale copy.
    auto identifier = std::make_shared<std::optional<std::string>>();
    auto unreadable = std::make_shared<bool>(false);
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [=] {
            // The maker is called here and not by the public methods because PhotoKit allows
            // change requests to be created only inside a change block.
            auto request = makeRequest();
            if (!request) {
                *unreadable = true;
                return;
            }
            // The placeholder supplies the new asset's identifier before the change is committed,
            // and it stands for the asset when adding to the album in this same block.
            auto placeholder = request->placeholderForCreatedAsset();
            if (placeholder) *identifier = placeholder->localIdentifier();
            if (creationDate) request->setCreationDate(creationDate->timeIntervalSinceReferenceDate());
            // Favourite and location are applied to images only; for a movie they are skipped even
            // if set.
            if (isImage && isFavorite) request->setFavorite(*isFavorite);
            if (album) MQPhotosHelper::addAssetToCollection({placeholder}, *album);
            if (isImage && location) request->setLocation(location);
        },
        [=](bool success, NSErrorPtr error) {
            if (!completion) return;
            // Nothing was created from a source that could not be read: that is a failure.
            if (*unreadable) {
                completion(false,
                           error ? error
                                 : NSError::make(PHPhotosErrorDomain, long(PHPhotosError::invalidResource),
                                                 "The file could not be read as a photo or movie."),
                           std::nullopt);
                return;
            }
            // The identifier was noted before the commit, so it may be set even when the change
            // failed; it is passed on only with success.
            completion(success, error, success ? *identifier : std::nullopt);
        });
}

}  // namespace

void MQPhotosHelper::exportImageToPhotoLibrary(const NSURL& url, std::optional<std::string> addToAlbum,
                                               std::optional<bool> isFavorite, std::optional<NSDate> creationDate,
                                               std::optional<CLLocation> assetLocation, SaveCompletion completion) {
    // The URL is captured by value, since the block may run after the caller's reference has gone.
    saveToLibrary([url] { return PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url); }, true,
                  std::move(addToAlbum), isFavorite, creationDate, assetLocation, std::move(completion));
}

void MQPhotosHelper::exportImageToPhotoLibrary(const std::shared_ptr<UIImage>& image,
                                               std::optional<std::string> addToAlbum, std::optional<bool> isFavorite,
                                               std::optional<NSDate> creationDate,
                                               std::optional<CLLocation> assetLocation, SaveCompletion completion) {
    // Capturing the shared pointer keeps the image alive until the change block has used it.
    saveToLibrary([image] { return PHAssetChangeRequest::creationRequestForAssetFromImage(image); }, true,
                  std::move(addToAlbum), isFavorite, creationDate, assetLocation, std::move(completion));
}

void MQPhotosHelper::exportVideoToPhotoLibrary(const NSURL& url, std::optional<std::string> addToAlbum,
                                               std::optional<NSDate> creationDate, SaveCompletion completion) {
    // Passing false marks this as a movie, so saveToLibrary leaves out the favourite and location
    // steps.
    saveToLibrary([url] { return PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(url); }, false,
                  std::move(addToAlbum), std::nullopt, creationDate, std::nullopt, std::move(completion));
}

void MQPhotosHelper::exportLivePhotoToPhotoLibrary(const NSURL& still, const NSURL& movie,
                                                   std::optional<std::string> addToAlbum,
                                                   std::optional<NSDate> creationDate, SaveCompletion completion) {
    // The pair counts as an image, though without a favourite or location to set. The final false
    // tells the writer not to move the files.
    saveToLibrary([still, movie] { return MQMovieFormWriter::pairCreationRequest(still, movie, false); }, true,
                  std::move(addToAlbum), std::nullopt, creationDate, std::nullopt, std::move(completion));
}

void MQPhotosHelper::addAssetToCollection(const std::vector<PHObjectPlaceholderRef>& assets,
                                          const std::string& collectionTitle) {
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                   PHAssetCollectionSubtype::albumRegular);
    // Titles need not be unique, so every match is collected. With matches A and B, a stored
    // identifier of B selects B; a stored identifier matching neither selects A, the first, and A
    // is then stored in its place.
    std::vector<PHAssetCollectionRef> titled;
    if (albums)
        for (auto& album : *albums)
            if (album->localizedTitle() == collectionTitle) titled.push_back(album);
    std::optional<std::string> chosen;
    if (!titled.empty()) chosen = titled.front()->localIdentifier();
    const auto stored = MQStoringManager::PhotoLibrary::appAssetCollectionIdentifier();
    bool storedFound = false;
    if (stored)
        for (auto& album : titled)
            if (album->localIdentifier() == *stored) {
                chosen = *stored;
                storedFound = true;
                break;
            }
    // This also clears the stored identifier when no album has the title, so one that belongs to a
    // deleted or renamed album is not kept.
    if (!storedFound) MQStoringManager::PhotoLibrary::setAppAssetCollectionIdentifier(chosen);

    std::shared_ptr<PHAssetCollectionChangeRequest> request;
    if (chosen) {
        auto found = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({*chosen});
        auto collection = found ? found->firstObject() : nullptr;
        if (!collection) return;
        request = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(collection);
    } else {
        // A new album has no fetched collection yet, so its identifier comes from the placeholder.
        // Storing it lets the next save pick this album among others of the same title.
        request = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(collectionTitle);
        std::optional<std::string> created;
        if (request && request->placeholderForCreatedAssetCollection())
            created = request->placeholderForCreatedAssetCollection()->localIdentifier();
        MQStoringManager::PhotoLibrary::setAppAssetCollectionIdentifier(created);
    }
    if (!request) return;
    // Null placeholders are dropped here, so the caller may pass on what its creation request
    // returned without checking it.
    std::vector<PHObjectRef> objects;
    for (auto& placeholder : assets)
        if (placeholder) objects.push_back(placeholder);
    request->addAssets(objects);
}

void MQPhotosHelper::deleteFromLibrary(const PHAssetRef& asset) {
    if (!asset) return;
    // The asset is fetched again by identifier because the caller's object may be out of date; if
    // it has already been deleted, no change is requested.
    auto found = PHAsset::fetchAssetsWithLocalIdentifiers({asset->localIdentifier()});
    if (!found || found->count() == 0) return;
    auto existing = found->firstObject();
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges([existing] { PHAssetChangeRequest::deleteAssets({existing}); },
                                                         nullptr);
}

std::optional<std::string> MQAssetHelper::getAssetFileName(const PHAssetRef& asset) {
    if (!asset) return std::nullopt;
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    // An asset without resources gives no name, which keeps front from being called on an empty
    // list.
    if (resources.empty()) return std::nullopt;
    return resources.front()->originalFilename();
}

std::optional<std::string> MQAssetHelper::getAssetFileNameWithoutExtension(const PHAssetRef& asset) {
    auto name = getAssetFileName(asset);
    // A missing name stays missing rather than turning into an empty string.
    if (!name) return std::nullopt;
    return MQStringHelper::fileNameWithoutExtension(*name);
}
