#pragma once
// A photo, a movie or a still with its paired movie in the library.

#include <Photos/PHFetchOptions.h>
#include <Photos/PHFetchResult.h>
#include <Photos/PHObject.h>
#include <Photos/PhotosTypes.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PHAssetCollection;

/// The stored fields of an asset (one row of the library).
struct PHAssetRecord {
    std::string uuid;
    PHAssetMediaType mediaType = PHAssetMediaType::unknown;
    uint32_t mediaSubtypes = 0;
    long pixelWidth = 0;
    long pixelHeight = 0;
    double duration = 0;
    std::optional<double> creationDate;  // absolute time
    double modificationDate = 0;
    double addedDate = 0;
    std::optional<CLLocation> location;
    bool favorite = false;
    bool hidden = false;
    PHAssetSourceType sourceType = PHAssetSourceType::userLibrary;
    bool local = true;
    int64_t changeCount = 0;
};

class PHAsset : public PHObject {
public:
    PHAsset(PHAssetRecord record, std::shared_ptr<PHPhotoLibrary> library);

    PHAssetMediaType mediaType() const { return r_.mediaType; }
    uint32_t mediaSubtypes() const { return r_.mediaSubtypes; }
    long pixelWidth() const { return r_.pixelWidth; }
    long pixelHeight() const { return r_.pixelHeight; }
    /// Seconds; 0 for stills.
    double duration() const { return r_.duration; }
    std::optional<double> creationDate() const { return r_.creationDate; }
    double modificationDate() const { return r_.modificationDate; }
    std::optional<CLLocation> location() const { return r_.location; }
    bool isFavorite() const { return r_.favorite; }
    bool isHidden() const { return r_.hidden; }
    PHAssetSourceType sourceType() const { return r_.sourceType; }
    const PHAssetRecord& record() const { return r_; }

    /// Fetches run on the shared library unless another is given.
    static PHFetchResultRef<PHAsset> fetchAssetsWithOptions(const PHFetchOptions& options = {},
                                                            std::shared_ptr<PHPhotoLibrary> library = nullptr);
    static PHFetchResultRef<PHAsset> fetchAssetsWithMediaType(PHAssetMediaType mediaType,
                                                              const PHFetchOptions& options = {},
                                                              std::shared_ptr<PHPhotoLibrary> library = nullptr);
    /// In the order of the identifiers (unknown ones are skipped) unless the options sort.
    static PHFetchResultRef<PHAsset> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                     const PHFetchOptions& options = {},
                                                                     std::shared_ptr<PHPhotoLibrary> library = nullptr);
    /// In album order (albums) or the library's order (smart albums) unless the options sort.
    static PHFetchResultRef<PHAsset> fetchAssetsInAssetCollection(const std::shared_ptr<PHAssetCollection>& collection,
                                                                  const PHFetchOptions& options = {});

private:
    PHAssetRecord r_;
};

using PHAssetRef = std::shared_ptr<PHAsset>;
