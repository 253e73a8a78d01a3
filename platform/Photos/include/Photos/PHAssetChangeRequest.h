#pragma once
// Requests made inside a change block: create, change and delete assets;
// create assets from resources (a still with its paired movie); create,
// change and delete albums. Making one outside a change block raises
// NSInternalInconsistencyException.

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHObject.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

/// Why the file cannot be taken into the library as a photo (`video` false)
/// or a movie, read to its end: "" when it can. Said for the person: "not a
/// picture", "too large: 144 megapixels, the limit is 67", "damaged: it cannot
/// be read to its end". A movie cut short is taken with the length it plays.
std::string PHAssetFileRefusal(const NSURL& fileURL, bool video);

struct PHAssetResourceCreationOptions {
    /// Kept as the resource's original file name (only its last path component).
    std::string originalFilename;
    /// Derived from the file name when empty.
    std::string uniformTypeIdentifier;
    /// Move the file into the library instead of copying it (file resources).
    bool shouldMoveFile = false;
};

class PHAssetChangeRequest {
public:
    virtual ~PHAssetChangeRequest() = default;

    /// Encodes the image as JPEG; nullptr for no image.
    static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromImage(
        const std::shared_ptr<UIImage>& image);
    /// nullptr when the file is not a readable image.
    static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromImageAtFileURL(const NSURL& fileURL);
    /// nullptr when the file is not a readable movie.
    static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromVideoAtFileURL(const NSURL& fileURL);
    static std::shared_ptr<PHAssetChangeRequest> changeRequestForAsset(const PHAssetRef& asset);
    static void deleteAssets(const std::vector<PHAssetRef>& assets);

    /// For creation requests; nullptr for change requests.
    const PHObjectPlaceholderRef& placeholderForCreatedAsset() const { return placeholder_; }

    std::optional<double> creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<double> date) {
        creationDate_ = date;
        creationDateSet_ = true;
    }
    std::optional<CLLocation> location() const { return location_; }
    void setLocation(std::optional<CLLocation> location) {
        location_ = location;
        locationSet_ = true;
    }
    bool isFavorite() const { return favorite_.value_or(false); }
    void setFavorite(bool favorite) { favorite_ = favorite; }
    bool isHidden() const { return hidden_.value_or(false); }
    void setHidden(bool hidden) { hidden_ = hidden; }

    struct Resource {
        PHAssetResourceType type;
        std::optional<std::string> filePath;  // else data
        NSData data;
        PHAssetResourceCreationOptions options;
    };

protected:
    PHAssetChangeRequest() = default;

private:
    friend struct PhotoChangeSession;
    std::string uuid_;  // of the asset created or changed
    bool creation_ = false;
    PHObjectPlaceholderRef placeholder_;
    std::optional<double> creationDate_;
    bool creationDateSet_ = false;
    std::optional<CLLocation> location_;
    bool locationSet_ = false;
    std::optional<bool> favorite_;
    std::optional<bool> hidden_;

protected:
    std::vector<Resource> resources_;
};

class PHAssetCreationRequest : public PHAssetChangeRequest {
public:
    static std::shared_ptr<PHAssetCreationRequest> creationRequestForAsset();
    /// photo, video, or photo with pairedVideo (a live photo) and/or alternatePhoto
    /// (a RAW original beside its JPEG), each at most once.
    static bool supportsAssetResourceTypes(const std::vector<PHAssetResourceType>& types);

    void addResourceWithType(PHAssetResourceType type, const NSURL& fileURL,
                             const PHAssetResourceCreationOptions& options = {});
    void addResourceWithType(PHAssetResourceType type, const NSData& data,
                             const PHAssetResourceCreationOptions& options = {});
};

class PHAssetCollectionChangeRequest {
public:
    static std::shared_ptr<PHAssetCollectionChangeRequest> creationRequestForAssetCollectionWithTitle(
        const std::string& title);
    /// nullptr for smart albums (their contents follow rules).
    static std::shared_ptr<PHAssetCollectionChangeRequest> changeRequestForAssetCollection(
        const PHAssetCollectionRef& collection);
    static void deleteAssetCollections(const std::vector<PHAssetCollectionRef>& collections);

    const PHObjectPlaceholderRef& placeholderForCreatedAssetCollection() const { return placeholder_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) {
        title_ = std::move(title);
        titleSet_ = true;
    }
    /// Assets or placeholders of assets created in the same block.
    void addAssets(const std::vector<PHObjectRef>& assets);
    void removeAssets(const std::vector<PHObjectRef>& assets);
    /// The same for arrays of assets or placeholders, and for fetch results.
    template <class T>
    void addAssets(const std::vector<std::shared_ptr<T>>& assets) {
        addAssets(std::vector<PHObjectRef>(assets.begin(), assets.end()));
    }
    template <class T>
    void removeAssets(const std::vector<std::shared_ptr<T>>& assets) {
        removeAssets(std::vector<PHObjectRef>(assets.begin(), assets.end()));
    }
    void addAssets(const PHFetchResultRef<PHAsset>& assets) { addAssets(assets->objects()); }
    void removeAssets(const PHFetchResultRef<PHAsset>& assets) { removeAssets(assets->objects()); }

private:
    friend struct PhotoChangeSession;
    PHAssetCollectionChangeRequest() = default;
    std::string uuid_;
    bool creation_ = false;
    PHObjectPlaceholderRef placeholder_;
    std::string title_;
    bool titleSet_ = false;
    std::vector<std::pair<bool, std::string>> edits_;  // (add?, asset local identifier) in order
};
