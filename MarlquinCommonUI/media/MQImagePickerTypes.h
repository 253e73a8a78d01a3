#pragma once
// The picker's vocabulary: the options a host fills before showing the
// picker, what it lists (media type), the album groups it can load with their
// library collection, display order and title, the order of user albums, the
// smart/user kind of an album, the album value and one section of the album
// list.

#include <Photos/PHAsset.h>
#include <Photos/PHFetchResult.h>
#include <Photos/PhotosTypes.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIColor;
class UIImage;

enum class MQImagePickerMediaType { image, video, imageAndVideo };

enum class MQImagePickerAlbumCollectionType {
    recents,
    recentVideos,
    favorites,
    selfies,
    userAlbums,
    slowMotion,
    screenshots,
    timelapse,
    raw,
};

enum class MQAlbumsSortType { alphabetically, photoCount };

enum class MQPhotoLibraryAlbumType { user, smart };

/// Library collection, display order and title of the album groups.
struct MQImagePickerAlbumCollectionTypes {
    static PHAssetCollectionType collectionType(MQImagePickerAlbumCollectionType type);
    static PHAssetCollectionSubtype collectionSubtype(MQImagePickerAlbumCollectionType type);
    /// Lists of groups sort ascending by it; userAlbums (99) always comes last.
    static int displayOrder(MQImagePickerAlbumCollectionType type);
    /// The key of the group's title in the framework's "Localizable" table; none for userAlbums.
    static std::optional<std::string> titleKey(MQImagePickerAlbumCollectionType type);
    /// The localised title (the key when the table has no entry); none for userAlbums.
    static std::optional<std::string> displayTitle(MQImagePickerAlbumCollectionType type);
    /// The group an album of this library subtype belongs to (userAlbums for any other subtype).
    static MQImagePickerAlbumCollectionType fromSubtype(PHAssetCollectionSubtype subtype);
    /// Sorted ascending by display order (stable).
    static std::vector<MQImagePickerAlbumCollectionType> sortedByDisplayOrder(
        std::vector<MQImagePickerAlbumCollectionType> types);
};

/// What a host sets before showing the picker.
struct MQImagePickerViewOptions {
    MQAlbumsSortType albumsSortType = MQAlbumsSortType::photoCount;
    /// Albums per hand-over of every group's fetch; at least 1.
    int64_t userAlbumsFetchBatchSize = 20;
    bool shouldShowRecentPhotosOnLaunch = false;
    bool shouldHideAlbumsView = false;
    std::vector<MQImagePickerAlbumCollectionType> albumCollectionsToLoad{MQImagePickerAlbumCollectionType::recents,
                                                                         MQImagePickerAlbumCollectionType::favorites,
                                                                         MQImagePickerAlbumCollectionType::userAlbums};
    bool isSmartPersistenceEnabled = true;
    /// Spelled as hosts know it.
    int64_t peristenceTimeLimitInSeconds = 120;
    std::shared_ptr<UIColor> tintColor;
    PHImageRequestOptionsVersion requestPhotoVersion = PHImageRequestOptionsVersion::current;
};

/// One album as the album list and the photo grid show it.
struct MQImagePickerAlbum {
    std::optional<std::string> identifier;
    std::optional<std::string> localizedTitle;
    std::string title = "Album";
    int64_t photosCount = 0;
    std::shared_ptr<UIImage> image;
    PHFetchResultRef<PHAsset> assetsFetchedResult;
    MQPhotoLibraryAlbumType type = MQPhotoLibraryAlbumType::user;
    MQImagePickerAlbumCollectionType collectionType = MQImagePickerAlbumCollectionType::userAlbums;

    /// All eight fields; the image and the fetch result by identity.
    bool operator==(const MQImagePickerAlbum& other) const;
    size_t hash() const;
};

/// One section of the album list: the albums of one group.
struct MQImagePickerAlbumCollection {
    std::vector<MQImagePickerAlbum> albums;
    MQImagePickerAlbumCollectionType type = MQImagePickerAlbumCollectionType::recents;
};
