/*
 * Saves a still and a movie as one library asset. The still is encoded with the asset identifier,
 * written under a reserved name in the documents folder and then handed, with the first movie, to
 * a change request once access is granted. The name stays reserved until the library has answered,
 * and the completion passed down the chain releases it. A still that was not saved is deleted
 * here, while the movie is left to the caller.
 */
#include "LiveVideoExporter.h"

#include "MQMPEGVideoExporter.h"
#include "PhotosHelper.h"

#include "MarlquinCommonUI/media/MQMovieFormWriter.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const kErrorDomain = "LiveVideoExporterErrorDomain";

// The error code overload keeps a file that is already gone, or cannot be removed, from throwing
// into a completion.
void removeFile(const NSURL& url) {
    std::error_code ec;
    fs::remove(url.path(), ec);
}

}  // namespace

Plist LiveVideoExporter::getImageProperties(const NSData& data) {
    auto source = CGImageSourceCreateWithData(data);
    // Data that cannot be read and a container without images both give an empty dictionary, so
    // callers can look up keys without a check for null.
    if (!source || CGImageSourceGetCount(source) == 0) return Plist::dictionary();
    Plist properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
    return properties.isDictionary() ? properties : Plist::dictionary();
}

NSData LiveVideoExporter::stillWithAssetIdentifier(const std::shared_ptr<UIImage>& image,
                                                   const std::string& assetIdentifier) {
    // The type registered for the MIME type "image/jpg".
    return MQMovieFormWriter::stillWithAssetIdentifier(image, assetIdentifier, MQImageFormatType::jpeg, 1.0);
}

void LiveVideoExporter::exportLivePhotoFromVideoURL(const std::vector<NSURL>& videoURLs,
                                                    const std::shared_ptr<UIImage>& image,
                                                    const std::string& assetIdentifier, Completion completionHandler) {
    // Captures by reference, so it may only be called before this function returns; the
    // asynchronous part below captures by value instead.
    auto failed = [&](const std::string& why) {
        NSLog("Failed to save %s", why.c_str());
        if (completionHandler) completionHandler(false, NSError::make(kErrorDomain, 1, why));
    };
    if (videoURLs.empty() || !videoURLs.front().isFileURL()) return failed("the still+movie pair: there is no movie.");
    const NSData still = stillWithAssetIdentifier(image, assetIdentifier);
    if (still.empty()) return failed("the still+movie pair: the still could not be encoded.");
    std::error_code ec;
    fs::create_directories(NSDocumentsDirectory(), ec);
    // Named as its movie is (the capture's press and the style), in a file of this export's own
    // (held until the library has it): another export's still can never be paired with this movie.
    const std::string path = MQMPEGVideoExporter::reserveOutputPath(
        NSDocumentsDirectory(), fs::path(videoURLs.front().path()).stem().string(), "jpg");
    if (!NSDataWriteToFile(still, path)) {
        // No file holds the name on this path, so the reservation is given back at once; otherwise
        // it would stay taken for the rest of the process.
        MQMPEGVideoExporter::releaseOutputPath(path);
        return failed("the still+movie pair: the still could not be written.");
    }
    saveLivePhotoAssetWithVideoURL(videoURLs.front(), NSURL::fileURLWithPath(path), image,
                                   [path, completionHandler](bool success, NSErrorPtr error) {
                                       MQMPEGVideoExporter::releaseOutputPath(path);
                                       if (completionHandler) completionHandler(success, std::move(error));
                                   });
}

void LiveVideoExporter::saveLivePhotoAssetWithVideoURL(const NSURL& videoURL, const NSURL& imageURL,
                                                       const std::shared_ptr<UIImage>&, Completion completionHandler) {
    // Both callbacks hold this token, so it lives until the last of them is gone, whether access
    // is refused or the save runs to its end.
    auto saving = PhotosHelper::beginLibrarySave();
    PhotosHelper::performAuthorizedPhotoLibraryOperation([videoURL, imageURL, completionHandler, saving](bool granted) {
        if (!granted) {
            removeFile(imageURL);
            // A refusal carries no error, which lets the caller tell it from a failed save that
            // reports one.
            if (completionHandler) completionHandler(false, nullptr);
            return;
        }
        PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
            [videoURL, imageURL] { MQMovieFormWriter::pairCreationRequest(imageURL, videoURL, true); },
            [imageURL, completionHandler, saving](bool success, NSErrorPtr error) {
                if (success) {
                    LogInfo("Save succeeded!");
                } else {
                    NSLog("Failed to save %s, %s", error ? error->failureReason.c_str() : "",
                          error ? error->localizedDescription.c_str() : "");
                    removeFile(imageURL);  // this export's still; the movie stays the caller's
                }
                if (completionHandler) completionHandler(success, error);
            });
    });
}
