/*
 * Turns an export item into file bytes and into the property dictionaries that accompany them. The
 * two steps are independent: the bytes depend on the image, format and compression, the
 * dictionaries on the descriptive fields alone.
 */
#include "MQPhotoAppExportItem.h"

#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIImage.h>

std::shared_ptr<MQPhotoAppExportItem> MQPhotoAppExportItem::initWithImage(std::shared_ptr<UIImage> image) {
    auto item = std::make_shared<MQPhotoAppExportItem>();
    item->image = std::move(image);
    item->compression = 1.0;
    return item;
}

std::optional<NSData> MQPhotoAppExportItem::imageData() const {
    // Without an image there is no data, whatever the format.
    if (!image) return std::nullopt;
    if (format == 1) return UIImagePNGRepresentation(image);
    // Compression matters only here; PNG is lossless and ignores it.
    if (format == 0) return UIImageJPEGRepresentation(image, compression);
    return std::nullopt;
}

Plist MQPhotoAppExportItem::metadata() {
    // Filling the gaps first is what makes the dereferences below valid, since reading an empty
    // optional is undefined. It also changes the item, which is why this method is not const.
    if (!metaAppName) metaAppName = "";
    if (!metaAppVersion) metaAppVersion = "";
    if (!metaImageTitle) metaImageTitle = "";
    if (!metaDescription) metaDescription = "";
    if (!metaKeywords) metaKeywords = std::vector<std::string>{};
    // "Studio" and "2.1" give "Studio 2.1"; with both missing the result is a single space.
    std::string software = *metaAppName + " " + *metaAppVersion;
    Plist keywords = Plist::array();
    for (auto& k : *metaKeywords) keywords.push_back(k);
    // The same title and software text go under several standards because readers differ in which
    // block they look at.
    return Plist::dictionary({
        {kCGImagePropertyTIFFDictionary, Plist::dictionary({{kCGImagePropertyTIFFMake, *metaAppName},
                                                            {kCGImagePropertyTIFFModel, *metaAppVersion},
                                                            {kCGImagePropertyTIFFDocumentName, *metaImageTitle},
                                                            {kCGImagePropertyTIFFSoftware, software}})},
        {kCGImagePropertyIPTCDictionary, Plist::dictionary({{kCGImagePropertyIPTCObjectName, *metaImageTitle},
                                                            {kCGImagePropertyIPTCProgramVersion, software},
                                                            {kCGImagePropertyIPTCKeywords, keywords}})},
        {kCGImagePropertyExifDictionary,
         Plist::dictionary({{kCGImagePropertyExifUserComment, software + "\n" + *metaDescription}})},
        {kCGImagePropertyPNGDictionary, Plist::dictionary({{kCGImagePropertyPNGTitle, *metaImageTitle},
                                                           {kCGImagePropertyPNGSoftware, software},
                                                           {kCGImagePropertyPNGDescription, *metaDescription}})},
    });
}
