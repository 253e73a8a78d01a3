#pragma once
// The older saved-photos interface over the same photo library (the shared
// PHPhotoLibrary): write image data with its metadata as a new asset, add an
// asset to an album found or made by name (the named-album category of this
// interface), and the plain save of an image. Every completion is called
// exactly once, on the main queue, with the outcome: an asset URL or an
// error in ALAssetsLibraryErrorDomain.
//
// Asset URLs read "assets-library://asset/asset.<EXT>?id=<UUID>&ext=<EXT>";
// the UUID is the first part of the asset's local identifier.

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <functional>
#include <memory>
#include <string>

class ALAsset;
class PHPhotoLibrary;
class UIImage;

inline const char* const ALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
enum ALAssetsLibraryError : long {
    ALAssetsLibraryUnknownError = -1,
    ALAssetsLibraryWriteFailedError = -3300,
    ALAssetsLibraryWriteInvalidDataError = -3302,
    ALAssetsLibraryWriteDataEncodingError = -3304,
    ALAssetsLibraryDataUnavailableError = -3310,
    ALAssetsLibraryAccessUserDeniedError = -3311,
    ALAssetsLibraryAccessGloballyDeniedError = -3312,
};

class ALAssetsLibrary {
public:
    using WriteCompletion = std::function<void(const NSURL& assetURL, const NSErrorPtr& error)>;
    using AlbumCompletion = std::function<void(const NSErrorPtr& error)>;

    /// Over the shared photo library at the time of each call, or `library`.
    explicit ALAssetsLibrary(std::shared_ptr<PHPhotoLibrary> library = nullptr);

    /// Stores the encoded image (JPEG, PNG, GIF or HEIC) as a new asset.
    /// Metadata (property dictionaries such as {TIFF}, {IPTC}, {Exif},
    /// {PNG}) is merged into the file, re-encoding it once at full quality;
    /// without metadata the bytes are stored as they are. Asks for add-only
    /// access first. Undecodable data: ALAssetsLibraryWriteInvalidDataError.
    /// The asset's file is named `fileName` (its original file name in the
    /// library) when one is given, else "IMG.<EXT>" after the data's type.
    void writeImageDataToSavedPhotosAlbum(const NSData& imageData, const Plist& metadata, WriteCompletion completion,
                                          const std::string& fileName = {});
    /// The named-album category: adds the asset to the regular album titled
    /// `albumName`, making the album when there is none. An unknown asset
    /// URL gives ALAssetsLibraryDataUnavailableError, an empty name
    /// ALAssetsLibraryWriteFailedError.
    void addAssetURL(const NSURL& assetURL, const std::string& albumName, AlbumCompletion completion);

    /// The asset an asset URL names, to `result` (nullptr when there is none); `failure` hears
    /// why it cannot be looked up (reading the library is not allowed). Either is called once,
    /// on the main queue.
    void assetForURL(const NSURL& assetURL, std::function<void(const std::shared_ptr<ALAsset>&)> result,
                     std::function<void(const NSErrorPtr&)> failure);

    /// The URL of the asset with this local identifier (and file extension).
    static NSURL assetURLForLocalIdentifier(const std::string& localIdentifier, const std::string& extension);
    /// The local identifier an asset URL names; empty for another kind of URL.
    static std::string localIdentifierForAssetURL(const NSURL& assetURL);

private:
    std::shared_ptr<PHPhotoLibrary> library() const;
    std::shared_ptr<PHPhotoLibrary> library_;
};

/// The plain save call: stores the image as JPEG in the library; the
/// completion (optional) hears the image and nullptr or the error, on the
/// main queue.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::shared_ptr<UIImage>&, const NSErrorPtr&)> completion);
