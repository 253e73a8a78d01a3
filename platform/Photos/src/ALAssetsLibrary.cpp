/*
 * Offers asset-library calls on top of PHPhotoLibrary: save an image, look an asset up by URL, put
 * it into an album by name. Calls that write check their input, ask for add access, run a change
 * block, and report from the commit's completion; the lookup checks the access status and reads
 * directly. Callers name assets by URLs whose id is the first part of the local identifier, and
 * two helpers convert between the forms. Results and errors go through deliver(), so even an error
 * found at once reaches the caller's handler by way of the main queue.
 */
#include <AssetsLibrary/ALAssetsLibrary.h>

#include "LibraryInternal.h"

#include <AssetsLibrary/ALAsset.h>

#include <Dispatch/Dispatch.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>

#include <cctype>

namespace {

NSErrorPtr assetsError(ALAssetsLibraryError code, const std::string& description) {
    return NSError::make(ALAssetsLibraryErrorDomain, long(code), description);
}

// Runs a completion once on the main queue.
template <class... Args>
void deliver(const std::function<void(const Args&...)>& completion, Args... args) {
    if (!completion) return;
    // A caller on the main queue gets its handler after the current work, not from inside the
    // call. The arguments are captured by value because the caller's variables may be gone by
    // then.
    dispatch_async(dispatch_get_main_queue(), [completion, args...] { completion(args...); });
}

// Anything but the three named types counts as JPG. The result goes into the default file name and
// the URL's ext; finding the asset again does not depend on it, since only the id is read back.
std::string extensionForType(const std::string& type) {
    if (type == "public.png") return "PNG";
    if (type == "com.compuserve.gif") return "GIF";
    if (type == "public.heic") return "HEIC";
    return "JPG";
}

// Asks for add-only access; calls `granted` or reports the refusal.
void withAddAccess(const std::shared_ptr<PHPhotoLibrary>& library, std::function<void()> granted,
                   std::function<void(const NSErrorPtr&)> refused) {
    // The answer arrives on a background queue, possibly after the caller has returned, so both
    // callbacks are captured by value.
    library->requestAccessLevel(PHAccessLevel::addOnly, [granted, refused](PHAuthorizationStatus status) {
        // Limited access is enough to add. A status that is neither accepted nor restricted,
        // notDetermined included, is reported as denied by the user.
        if (status == PHAuthorizationStatus::authorized || status == PHAuthorizationStatus::limited)
            granted();
        else if (status == PHAuthorizationStatus::restricted)
            refused(
                assetsError(ALAssetsLibraryAccessGloballyDeniedError, "Access to the photo library is restricted."));
        else
            refused(assetsError(ALAssetsLibraryAccessUserDeniedError, "Access to the photo library was denied."));
    });
}

}  // namespace

ALAssetsLibrary::ALAssetsLibrary(std::shared_ptr<PHPhotoLibrary> library) : library_(std::move(library)) {}

// Resolved on each call when no library was given, so a later setSharedPhotoLibrary() takes effect
// on the next request.
std::shared_ptr<PHPhotoLibrary> ALAssetsLibrary::library() const {
    return library_ ? library_ : PHPhotoLibrary::sharedPhotoLibrary();
}

NSURL ALAssetsLibrary::assetURLForLocalIdentifier(const std::string& localIdentifier, const std::string& extension) {
    // Keeps what stands before the first slash: "12AB-34/L0/001" becomes 12AB-34. An identifier
    // without a slash is used whole, because find() then gives npos.
    std::string uuid = localIdentifier.substr(0, localIdentifier.find('/'));
    return NSURL::URLWithString("assets-library://asset/asset." + extension + "?id=" + uuid + "&ext=" + extension);
}

// The way back from a URL. An empty result means the URL names no asset, and callers then skip the
// fetch.
std::string ALAssetsLibrary::localIdentifierForAssetURL(const NSURL& url) {
    if (url.scheme() != "assets-library") return {};
    std::string s = url.absoluteString();
    // Tries id as the first parameter, then as a later one; both markers are four characters long,
    // which the step of 4 relies on. From "?id=12AB-34&ext=JPG" the value ends at the next & and
    // the result is 12AB-34/L0/001.
    auto at = s.find("?id=");
    if (at == std::string::npos) at = s.find("&id=");
    if (at == std::string::npos) return {};
    at += 4;
    auto end = s.find('&', at);
    std::string uuid = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (uuid.empty()) return {};
    // Only hex digits and dashes pass, so a slash or other text cannot get into the identifier.
    // Length and grouping are not checked here.
    for (char c : uuid)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return {};
    // The suffix is fixed, so the round trip holds for identifiers that end in /L0/001.
    return uuid + "/L0/001";
}

// The data is decoded, and re-encoded if metadata was given, before access is asked for, so
// unusable data does not lead to a prompt. Success delivers the new asset's URL and a null error;
// failure delivers an empty URL and the error.
void ALAssetsLibrary::writeImageDataToSavedPhotosAlbum(const NSData& imageData, const Plist& metadata,
                                                       WriteCompletion completion, const std::string& fileName) {
    auto fail = [completion](const NSErrorPtr& e) { deliver<NSURL, NSErrorPtr>(completion, NSURL(), e); };
    auto lib = library();
    if (!lib) return fail(assetsError(ALAssetsLibraryUnknownError, "The photo library is not available."));
    auto source = CGImageSourceCreateWithData(imageData);
    if (!source || CGImageSourceGetCount(source) == 0)
        return fail(assetsError(ALAssetsLibraryWriteInvalidDataError, "The image data could not be decoded."));
    const std::string type = CGImageSourceGetType(source);
    // A shared copy, because the change block may run after this call has returned, when the
    // caller's imageData may be gone.
    auto stored = std::make_shared<NSData>(imageData);
    if (metadata.isDictionary() && metadata.count() > 0) {
        // The metadata goes into the file: one re-encoding at full quality.
        auto merged = std::make_shared<NSData>();
        auto destination = CGImageDestinationCreateWithData(merged, type, 1);
        Plist properties = metadata;
        properties.setObject(1.0, kCGImageDestinationLossyCompressionQuality);
        if (destination) CGImageDestinationAddImageFromSource(destination, source, 0, properties);
        if (!destination || !CGImageDestinationFinalize(destination))
            return fail(assetsError(ALAssetsLibraryWriteDataEncodingError,
                                    "The image could not be written with its metadata."));
        stored = merged;
    }
    const std::string extension = extensionForType(type);
    // With no name given, PNG data is called IMG.PNG.
    const std::string name = fileName.empty() ? "IMG." + extension : fileName;
    withAddAccess(
        lib,
        [lib, stored, type, extension, name, completion, fail] {
            // Carries the identifier from the change block to the completion, which are separate
            // closures. The block fills it from the placeholder, whose identifier is the one the
            // asset has after the commit.
            auto id = std::make_shared<std::string>();
            lib->performChanges(
                [stored, type, name, id] {
                    auto request = PHAssetCreationRequest::creationRequestForAsset();
                    PHAssetResourceCreationOptions options;
                    options.originalFilename = name;
                    options.uniformTypeIdentifier = type;
                    request->addResourceWithType(PHAssetResourceType::photo, *stored, options);
                    *id = request->placeholderForCreatedAsset()->localIdentifier();
                },
                [id, extension, completion, fail](bool ok, NSErrorPtr error) {
                    // An empty identifier counts as failure even after a commit, since no URL
                    // could be made from it. The error is tested for null before its text is used,
                    // hence the fallback sentence.
                    if (!ok || id->empty())
                        return fail(assetsError(ALAssetsLibraryWriteFailedError,
                                                error ? error->localizedDescription : "The image could not be saved."));
                    deliver<NSURL, NSErrorPtr>(completion, assetURLForLocalIdentifier(*id, extension), nullptr);
                });
        },
        fail);
}

// Looks the asset up without prompting: restricted or denied access goes to failure, while
// notDetermined goes on to the fetch. A URL that names no asset is not an error; result then gets
// a null asset.
void ALAssetsLibrary::assetForURL(const NSURL& assetURL, std::function<void(const std::shared_ptr<ALAsset>&)> result,
                                  std::function<void(const NSErrorPtr&)> failure) {
    auto fail = [failure](const NSErrorPtr& e) { deliver<NSErrorPtr>(failure, e); };
    auto found = [result](const std::shared_ptr<ALAsset>& asset) { deliver<std::shared_ptr<ALAsset>>(result, asset); };
    auto lib = library();
    if (!lib) return fail(assetsError(ALAssetsLibraryUnknownError, "The photo library is not available."));
    const PHAuthorizationStatus status = lib->statusForAccessLevel(PHAccessLevel::readWrite);
    if (status == PHAuthorizationStatus::restricted)
        return fail(
            assetsError(ALAssetsLibraryAccessGloballyDeniedError, "Access to the photo library is restricted."));
    if (status == PHAuthorizationStatus::denied)
        return fail(assetsError(ALAssetsLibraryAccessUserDeniedError, "Access to the photo library was denied."));
    const std::string id = localIdentifierForAssetURL(assetURL);
    auto asset = id.empty() ? nullptr : PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, lib)->firstObject();
    if (!asset) return found(nullptr);
    std::shared_ptr<ALAssetRepresentation> representation;
    // The first photo or video resource becomes the representation; other kinds, such as
    // pairedVideo, are passed over.
    for (auto& resource : PHAssetResource::assetResourcesForAsset(asset)) {
        if (resource->type() != PHAssetResourceType::photo && resource->type() != PHAssetResourceType::video) continue;
        auto path = lib->impl().storedPath(resource->record().relativePath);
        // Without a usable path the search ends, and the asset is still delivered but with a null
        // representation, so callers must check for that.
        if (!path) break;
        representation = std::make_shared<ALAssetRepresentation>(
            *path, resource->originalFilename(), resource->uniformTypeIdentifier(), (long long)resource->fileSize(),
            asset->record().local, assetURL);
        break;
    }
    found(std::make_shared<ALAsset>(asset->localIdentifier(), assetURL, representation));
}

// Adds an asset to the album with this title, creating the album if the fetch finds none. The name
// and the asset are checked before access is asked for. A null error reports success.
void ALAssetsLibrary::addAssetURL(const NSURL& assetURL, const std::string& albumName, AlbumCompletion completion) {
    auto fail = [completion](const NSErrorPtr& e) { deliver<NSErrorPtr>(completion, e); };
    auto lib = library();
    if (!lib) return fail(assetsError(ALAssetsLibraryUnknownError, "The photo library is not available."));
    if (albumName.empty()) return fail(assetsError(ALAssetsLibraryWriteFailedError, "No album name was given."));
    std::string id = localIdentifierForAssetURL(assetURL);
    auto asset = id.empty() ? nullptr : PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, lib)->firstObject();
    if (!asset) return fail(assetsError(ALAssetsLibraryDataUnavailableError, "The asset is not in the library."));
    withAddAccess(
        lib,
        [lib, asset, albumName, completion, fail] {
            PHFetchOptions options;
            options.setPredicate(PHPredicate::titleEquals(albumName));
            auto album = PHAssetCollection::fetchAssetCollectionsWithType(
                             PHAssetCollectionType::album, PHAssetCollectionSubtype::albumRegular, options, lib)
                             ->firstObject();
            lib->performChanges(
                [album, asset, albumName] {
                    // Requests belong inside the change block, so the album is looked up outside
                    // and its request is made here.
                    auto request =
                        album ? PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)
                              : PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(albumName);
                    if (request) request->addAssets(std::vector<PHAssetRef>{asset});
                },
                [completion, fail](bool ok, NSErrorPtr error) {
                    if (!ok)
                        return fail(
                            assetsError(ALAssetsLibraryWriteFailedError,
                                        error ? error->localizedDescription : "The album could not be changed."));
                    deliver<NSErrorPtr>(completion, nullptr);
                });
        },
        fail);
}

// Saves to the shared library. One handler serves both outcomes: it gets the image back, with a
// null error on success. The closures hold the image, which keeps it alive until then.
void UIImageWriteToSavedPhotosAlbum(
    const std::shared_ptr<UIImage>& image,
    std::function<void(const std::shared_ptr<UIImage>&, const NSErrorPtr&)> completion) {
    auto done = [image, completion](const NSErrorPtr& e) {
        deliver<std::shared_ptr<UIImage>, NSErrorPtr>(completion, image, e);
    };
    auto lib = PHPhotoLibrary::sharedPhotoLibrary();
    if (!lib) return done(assetsError(ALAssetsLibraryUnknownError, "The photo library is not available."));
    if (!image) return done(assetsError(ALAssetsLibraryWriteInvalidDataError, "There is no image to save."));
    withAddAccess(
        lib,
        [lib, image, done] {
            lib->performChanges(
                [image] { PHAssetChangeRequest::creationRequestForAssetFromImage(image); },
                [done](bool ok, NSErrorPtr error) {
                    done(ok ? nullptr
                            : assetsError(ALAssetsLibraryWriteFailedError,
                                          error ? error->localizedDescription : "The image could not be saved."));
                });
        },
        done);
}
