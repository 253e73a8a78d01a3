#pragma once
// Albums: the user's own (type album) and the smart albums the library keeps
// by rule (type smartAlbum: all photos, favourites, videos, live photos, ...).

#include <Photos/PHFetchOptions.h>
#include <Photos/PHFetchResult.h>
#include <Photos/PHObject.h>
#include <Photos/PhotosTypes.h>

#include <optional>
#include <string>
#include <vector>

struct PHAssetCollectionRecord {
    std::string uuid;
    PHAssetCollectionType type = PHAssetCollectionType::album;
    PHAssetCollectionSubtype subtype = PHAssetCollectionSubtype::albumRegular;
    std::string title;
    double creationDate = 0;
    long estimatedAssetCount = 0;
    std::optional<double> startDate;
    std::optional<double> endDate;
    int64_t changeCount = 0;
};

class PHAssetCollection : public PHObject {
public:
    PHAssetCollection(PHAssetCollectionRecord record, std::shared_ptr<PHPhotoLibrary> library);

    const std::string& localizedTitle() const { return r_.title; }
    PHAssetCollectionType assetCollectionType() const { return r_.type; }
    PHAssetCollectionSubtype assetCollectionSubtype() const { return r_.subtype; }
    /// The number of assets at fetch time (hidden ones excluded).
    long estimatedAssetCount() const { return r_.estimatedAssetCount; }
    std::optional<double> startDate() const { return r_.startDate; }
    std::optional<double> endDate() const { return r_.endDate; }
    bool canContainAssets() const { return true; }
    const PHAssetCollectionRecord& record() const { return r_; }

    /// Subtype any matches every subtype of the type.
    static PHFetchResultRef<PHAssetCollection> fetchAssetCollectionsWithType(
        PHAssetCollectionType type, PHAssetCollectionSubtype subtype, const PHFetchOptions& options = {},
        std::shared_ptr<PHPhotoLibrary> library = nullptr);
    static PHFetchResultRef<PHAssetCollection> fetchAssetCollectionsWithLocalIdentifiers(
        const std::vector<std::string>& identifiers, const PHFetchOptions& options = {},
        std::shared_ptr<PHPhotoLibrary> library = nullptr);

private:
    PHAssetCollectionRecord r_;
};

using PHAssetCollectionRef = std::shared_ptr<PHAssetCollection>;
