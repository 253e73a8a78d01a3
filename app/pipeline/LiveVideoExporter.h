#pragma once
// LiveVideoExporter: saves a rendered still and its movie to the photo library
// as one still+movie pair. The still carries the asset identifier in its maker
// notes (key "17"); the movie carries the same identifier in its
// content-identifier metadata, and the library pairs the two by it.
// Class methods only. Each export writes its still to a file of its own, so two
// exports never pair one's still with the other's movie.

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;

class LiveVideoExporter {
public:
    LiveVideoExporter() = delete;
    using Completion = std::function<void(bool success, NSErrorPtr error)>;

    /// Writes the still as JPEG with the identifier and saves it with the first
    /// movie of `videoURLs`. The completion is called once, with the outcome.
    static void exportLivePhotoFromVideoURL(const std::vector<NSURL>& videoURLs, const std::shared_ptr<UIImage>& image,
                                            const std::string& assetIdentifier, Completion completionHandler);
    /// Moves the still and the movie into the library as one asset. Without
    /// access: (false, nullptr) after the permission alert, and the still file removed.
    static void saveLivePhotoAssetWithVideoURL(const NSURL& videoURL, const NSURL& imageURL,
                                               const std::shared_ptr<UIImage>& previewImage,
                                               Completion completionHandler);
    /// The properties of the data's first image (an empty dictionary when it is no image).
    static Plist getImageProperties(const NSData& data);
    /// The still as JPEG with the maker notes { "17": identifier }; empty when it cannot be encoded.
    static NSData stillWithAssetIdentifier(const std::shared_ptr<UIImage>& image, const std::string& assetIdentifier);
};
