#pragma once
// The framework's one wrapper around the photo library: thumbnails, image
// data and movies of assets (downloading them when they are not on this
// machine, with progress), caching hints, a copy of a library movie into the
// picker's temporary folder, collection and asset fetches, whether an asset
// is stored here, and saving stills and movies into the library and the
// app's own album.

#include "MarlquinCommonUI/media/MQImagePickerTypes.h"

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHObject.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class AVAsset;
class AVAssetExportSession;
class UIImage;

class MQPhotosHelper {
public:
    using ProgressHandler = std::function<void(double)>;
    using SaveCompletion =
        std::function<void(bool success, NSErrorPtr error, std::optional<std::string> localIdentifier)>;

    MQPhotosHelper();

    /// The shared image manager: image data and movie requests.
    const std::shared_ptr<PHImageManager> imageManager;
    /// This helper's own caching manager: caching hints, and the thumbnail
    /// requests of assets this helper is caching, so that they find what it
    /// prepared; other thumbnails go through the shared manager (and do not
    /// wait behind the hints).
    const std::shared_ptr<PHCachingImageManager> imageCachingManager;

    /// Exact resize with network access; when a result has no image, one more
    /// request with fast resize, whose results also reach the completion.
    /// Cancelling the returned id cancels that second request too.
    PHImageRequestID fetchAssetThumbnail(const PHAssetRef& asset, CGSize size, PHImageContentMode contentMode,
                                         PHImageRequestOptionsDeliveryMode deliveryMode, bool isSynchronous,
                                         std::function<void(std::shared_ptr<UIImage>)> completion);
    /// The full image data (high quality, the given version, network access, no resizing).
    PHImageRequestID fetchImageForAsset(const PHAssetRef& asset, PHImageRequestOptionsVersion requestVersion,
                                        ProgressHandler progressHandler,
                                        std::function<void(std::optional<NSData>)> completion);
    /// The movie (high quality, the given version, network access).
    PHImageRequestID fetchVideoForAsset(const PHAssetRef& asset, PHVideoRequestOptionsVersion requestVersion,
                                        ProgressHandler progressHandler,
                                        std::function<void(std::shared_ptr<AVAsset>)> completion);
    void cancelRequest(PHImageRequestID requestID);
    /// Whether a thumbnail request of this helper found the asset's file
    /// missing or undecodable (a damaged photo or movie, not one still in the cloud).
    bool isAssetDamaged(const std::string& localIdentifier) const;
    /// Whether a request's result says the asset's file is missing or cannot be decoded.
    static bool isDamageError(const NSErrorPtr& error);
    /// Whether picked bytes or a picked movie can be shown: bytes that decode to
    /// a picture; a movie that opens and has a video track.
    static bool isUsablePhoto(const NSData& data);
    static bool isUsableMovie(const std::shared_ptr<AVAsset>& movie);

    void startCaching(const std::vector<PHAssetRef>& assets, CGSize size, PHImageContentMode contentMode);
    void stopCaching(const std::vector<PHAssetRef>& assets, CGSize size, PHImageContentMode contentMode);

    /// Copies a movie into a new file of its own in the picker's temporary
    /// folder ("specialVideo-<unique>.mov"), so a later copy never touches a
    /// movie handed over before. Progress every 0.1 s on the main run loop;
    /// the completion (on the export's queue) gets the file, or nothing when
    /// the copy failed or was cancelled (its partial file is removed). Returns
    /// the running session, or nullptr (completion already called with nothing).
    std::shared_ptr<AVAssetExportSession> exportVideoForAsset(const std::shared_ptr<AVAsset>& asset,
                                                              const std::string& presetName,
                                                              ProgressHandler progressHandler,
                                                              std::function<void(std::optional<NSURL>)> completion);

    void fetchAssetCollection(PHAssetCollectionType collectionType, PHAssetCollectionSubtype collectionSubType,
                              const std::function<void(std::vector<PHAssetCollectionRef>)>& completion);
    /// The collection's assets of the media type, newest first.
    void fetchAssetsFetchResult(const PHAssetCollectionRef& assetCollection, MQImagePickerMediaType mediaType,
                                const std::function<void(PHFetchResultRef<PHAsset>)>& completion);

    /// True only when the first resource says it is stored here.
    static bool isAssetLocallyAvailable(const PHAssetRef& asset);

    static void exportImageToPhotoLibrary(const NSURL& url, std::optional<std::string> addToAlbum,
                                          std::optional<bool> isFavorite, std::optional<NSDate> creationDate,
                                          std::optional<CLLocation> assetLocation, SaveCompletion completion);
    static void exportImageToPhotoLibrary(const std::shared_ptr<UIImage>& image, std::optional<std::string> addToAlbum,
                                          std::optional<bool> isFavorite, std::optional<NSDate> creationDate,
                                          std::optional<CLLocation> assetLocation, SaveCompletion completion);
    static void exportVideoToPhotoLibrary(const NSURL& url, std::optional<std::string> addToAlbum,
                                          std::optional<NSDate> creationDate, SaveCompletion completion);
    /// One asset of a still and its paired movie (both files stay where they are).
    static void exportLivePhotoToPhotoLibrary(const NSURL& still, const NSURL& movie,
                                              std::optional<std::string> addToAlbum, std::optional<NSDate> creationDate,
                                              SaveCompletion completion);
    /// Inside a change block: adds the placeholders to the app's album of that
    /// title (the one whose identifier is stored wins among equal titles),
    /// creating the album when there is none.
    static void addAssetToCollection(const std::vector<PHObjectPlaceholderRef>& assets,
                                     const std::string& collectionTitle);
    /// Deletes the asset if it still exists; no completion.
    static void deleteFromLibrary(const PHAssetRef& asset);

    /// The name of the main movie file (the stem of every copy).
    static inline const std::string movieFileName = "specialVideo";
    static inline const std::string movieFileExtension = "mov";

private:
    struct Retries {
        std::mutex mutex;
        std::map<PHImageRequestID, PHImageRequestID> ids;  // first request -> its fast-resize retry
    };
    std::shared_ptr<Retries> retries_ = std::make_shared<Retries>();
    struct Cached {
        std::mutex mutex;
        std::set<std::string> identifiers;  // assets with caching hints through this helper
    };
    std::shared_ptr<Cached> cached_ = std::make_shared<Cached>();
    struct Damaged {
        mutable std::mutex mutex;
        std::set<std::string> identifiers;
    };
    std::shared_ptr<Damaged> damaged_ = std::make_shared<Damaged>();
};

struct MQAssetHelper {
    /// The original file name of the asset's first resource.
    static std::optional<std::string> getAssetFileName(const PHAssetRef& asset);
    static std::optional<std::string> getAssetFileNameWithoutExtension(const PHAssetRef& asset);
};
