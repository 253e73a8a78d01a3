#pragma once
// One image to save, with its format, JPEG quality and descriptive metadata;
// it produces the file data and the image-property dictionaries written with it.

#include <Foundation/NSData.h>
#include <Foundation/Plist.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

class MQPhotoAppExportItem {
public:
    static std::shared_ptr<MQPhotoAppExportItem> initWithImage(std::shared_ptr<UIImage> image);

    std::shared_ptr<UIImage> image;
    unsigned long format = 0;  // 0 JPEG, 1 PNG; another value gives no data
    double compression = 1.0;
    std::optional<std::string> metaAppName, metaAppVersion, metaImageTitle, metaDescription;
    std::optional<std::vector<std::string>> metaKeywords;
    Plist metaAdditional;

    /// nullopt for a format other than 0 or 1.
    std::optional<NSData> imageData() const;
    /// Fills missing metadata fields with empty values (on the item) and
    /// builds the {TIFF}, {IPTC}, {Exif} and {PNG} dictionaries.
    Plist metadata();
};
