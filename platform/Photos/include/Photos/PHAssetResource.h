#pragma once
// The files an asset is made of (a still, its paired movie, a movie) and the
// manager that hands out their bytes, downloading them first when the asset
// is not on this machine.

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>
#include <Photos/PHAsset.h>
#include <Photos/PhotosTypes.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PHAssetResource {
public:
    struct Record {
        PHAssetResourceType type = PHAssetResourceType::photo;
        std::string assetLocalIdentifier;
        std::string uniformTypeIdentifier;
        std::string originalFilename;
        uint64_t fileSize = 0;
        bool locallyAvailable = true;
        std::string relativePath;  // inside the library folder
    };
    PHAssetResource(Record record, std::shared_ptr<PHPhotoLibrary> library)
        : r_(std::move(record)), library_(std::move(library)) {}

    PHAssetResourceType type() const { return r_.type; }
    const std::string& assetLocalIdentifier() const { return r_.assetLocalIdentifier; }
    const std::string& uniformTypeIdentifier() const { return r_.uniformTypeIdentifier; }
    const std::string& originalFilename() const { return r_.originalFilename; }
    uint64_t fileSize() const { return r_.fileSize; }
    bool isLocallyAvailable() const { return r_.locallyAvailable; }
    /// "fileSize" (integer), "locallyAvailable" (Boolean); null otherwise.
    Plist valueForKey(const std::string& key) const;
    const Record& record() const { return r_; }
    const std::shared_ptr<PHPhotoLibrary>& photoLibrary() const { return library_; }

    /// Photo first, then the paired movie (or the movie of a video asset).
    static std::vector<std::shared_ptr<PHAssetResource>> assetResourcesForAsset(const PHAssetRef& asset);

private:
    Record r_;
    std::shared_ptr<PHPhotoLibrary> library_;
};

using PHAssetResourceRef = std::shared_ptr<PHAssetResource>;

struct PHAssetResourceRequestOptions {
    bool networkAccessAllowed = false;
    /// Called on a background queue with monotonic values up to 1.
    std::function<void(double progress)> progressHandler;
};

using PHAssetResourceDataRequestID = int32_t;

class PHAssetResourceManager {
public:
    static PHAssetResourceManager& defaultManager();

    /// Hands the bytes over in one or more pieces, then calls the completion
    /// (nullptr error on success); both on a background queue.
    PHAssetResourceDataRequestID requestDataForAssetResource(const PHAssetResourceRef& resource,
                                                             const PHAssetResourceRequestOptions& options,
                                                             std::function<void(const NSData&)> dataReceivedHandler,
                                                             std::function<void(NSErrorPtr)> completionHandler);
    /// Writes the resource to a new file (fails when the file exists).
    void writeDataForAssetResource(const PHAssetResourceRef& resource, const NSURL& fileURL,
                                   const PHAssetResourceRequestOptions& options,
                                   std::function<void(NSErrorPtr)> completionHandler);
    void cancelDataRequest(PHAssetResourceDataRequestID requestID);
};
