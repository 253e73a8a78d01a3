/*
 * Gives the photo library's classes one shared vocabulary of statuses, kinds, request options,
 * places and error codes. The enums are scoped and have fixed underlying types, so turning one
 * into a number takes an explicit cast; an error code, for instance, goes into an NSError as
 * long(code). Nothing here holds changing state.
 */
#pragma once
// Enumerations, value types and error codes shared by the photo library's
// classes. The numbers match the ones callers store and compare.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

// Zero is the state before the user was asked. The saving code accepts authorized and limited
// alike, so a test for authorized alone would turn away a limited library.
enum class PHAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
    limited = 4,
};

enum class PHAccessLevel : int {
    addOnly = 1,
    readWrite = 2,
};

enum class PHAssetMediaType : int {
    unknown = 0,
    image = 1,
    video = 2,
    audio = 3,
};

/// Bit flags.
namespace PHAssetMediaSubtype {
// Photo flags take bits 0 to 4 and video flags start at bit 16, so the two groups cannot collide
// in one uint32_t. photoHDR | photoLive is 2 + 8 = 10; test a flag with & and not with ==, since
// several can be set at once.
inline constexpr uint32_t none = 0;
inline constexpr uint32_t photoPanorama = 1u << 0;
inline constexpr uint32_t photoHDR = 1u << 1;
inline constexpr uint32_t photoScreenshot = 1u << 2;
inline constexpr uint32_t photoLive = 1u << 3;
inline constexpr uint32_t photoDepthEffect = 1u << 4;
inline constexpr uint32_t videoStreamed = 1u << 16;
inline constexpr uint32_t videoHighFrameRate = 1u << 17;
inline constexpr uint32_t videoTimelapse = 1u << 18;
}  // namespace PHAssetMediaSubtype

// The non-zero values are single bits (1, 2, 4), but a scoped enum has no built-in |, so combining
// sources takes casts.
enum class PHAssetSourceType : int {
    none = 0,
    userLibrary = 1,
    cloudShared = 2,
    iTunesSynced = 4,
};

enum class PHAssetCollectionType : int {
    album = 1,
    smartAlbum = 2,
    moment = 3,
};

enum class PHAssetCollectionSubtype : int {
    albumRegular = 2,
    albumSyncedEvent = 3,
    albumImported = 6,
    smartAlbumGeneric = 200,
    smartAlbumPanoramas = 201,
    smartAlbumVideos = 202,
    smartAlbumFavorites = 203,
    smartAlbumTimelapses = 204,
    smartAlbumAllHidden = 205,
    smartAlbumRecentlyAdded = 206,
    smartAlbumBursts = 207,
    smartAlbumSlomoVideos = 208,
    smartAlbumUserLibrary = 209,
    smartAlbumSelfPortraits = 210,
    smartAlbumScreenshots = 211,
    smartAlbumDepthEffect = 212,
    smartAlbumLivePhotos = 213,
    smartAlbumAnimated = 214,
    smartAlbumLongExposures = 215,
    smartAlbumRAW = 217,
    // The largest int, which keeps it clear of the numbered subtypes above.
    any = std::numeric_limits<int>::max(),
};

enum class PHAssetResourceType : int {
    photo = 1,
    video = 2,
    audio = 3,
    alternatePhoto = 4,
    fullSizePhoto = 5,
    fullSizeVideo = 6,
    adjustmentData = 7,
    adjustmentBasePhoto = 8,
    pairedVideo = 9,
    fullSizePairedVideo = 10,
    adjustmentBasePairedVideo = 11,
    adjustmentBaseVideo = 12,
};

enum class PHImageContentMode : int {
    aspectFit = 0,
    aspectFill = 1,
    // Same number as aspectFit, so the two compare equal and a switch cannot list both.
    defaultMode = 0,
};

enum class PHImageRequestOptionsDeliveryMode : int {
    opportunistic = 0,
    highQualityFormat = 1,
    fastFormat = 2,
};

enum class PHImageRequestOptionsResizeMode : int {
    none = 0,
    fast = 1,
    exact = 2,
};

enum class PHImageRequestOptionsVersion : int {
    current = 0,
    unadjusted = 1,
    original = 2,
};

enum class PHVideoRequestOptionsVersion : int {
    current = 0,
    original = 1,
};

enum class PHVideoRequestOptionsDeliveryMode : int {
    automatic = 0,
    highQualityFormat = 1,
    mediumQualityFormat = 2,
    fastFormat = 3,
};

using PHImageRequestID = int32_t;
inline constexpr PHImageRequestID PHInvalidImageRequestID = 0;

/// A place on Earth, in degrees.
struct CLLocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
    // Compares the doubles exactly, with no tolerance: latitudes 48.1 and 48.1000001 are different
    // places.
    bool operator==(const CLLocationCoordinate2D&) const = default;
};

/// The location stored with an asset.
struct CLLocation {
    CLLocationCoordinate2D coordinate;
    double altitude = 0;
    CLLocation() = default;
    // An altitude left out becomes 0 and then looks the same as a given altitude of 0.
    CLLocation(double latitude, double longitude, double altitude_ = 0)
        : coordinate{latitude, longitude}, altitude(altitude_) {}
    bool operator==(const CLLocation&) const = default;
};

/// Error domain and codes of the photo library.
inline const char* const PHPhotosErrorDomain = "PHPhotosErrorDomain";
// internalError and invalid are both -1, so a stored -1 does not tell which was meant, and a
// switch can name just one of them.
enum class PHPhotosError : long {
    internalError = -1,
    invalid = -1,
    userCancelled = 3072,
    libraryVolumeOffline = 3114,
    relinquishingLibraryBundleToWriter = 3142,
    switchingSystemPhotoLibrary = 3143,
    networkAccessRequired = 3164,
    networkError = 3169,
    identifierNotFound = 3201,
    multipleIdentifiersFound = 3202,
    changeNotSupported = 3300,
    operationInterrupted = 3301,
    invalidResource = 3302,
    missingResource = 3303,
    notEnoughSpace = 3305,
    requestNotSupportedForAsset = 3306,
    accessRestricted = 3310,
    accessUserDenied = 3311,
    libraryInFileProviderSyncRoot = 5423,
    persistentChangeTokenExpired = 3105,
    persistentChangeDetailsUnavailable = 3210,
};
