// Still images from outside (files, the pasteboard, shared data): the image
// source, its properties, every frame and a thumbnail.

#include <ImageIO/CGImageSource.h>

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const NSData bytes(data, data + size);
    auto source = CGImageSourceCreateWithData(bytes);
    if (!source) return 0;
    (void)CGImageSourceCopyProperties(source);
    const size_t count = std::min<size_t>(CGImageSourceGetCount(source), 4);
    for (size_t i = 0; i < count; ++i) {
        (void)CGImageSourceCopyPropertiesAtIndex(source, i);
        (void)CGImageSourceCreateImageAtIndex(source, i);
    }
    Plist options = Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, Plist(true)},
                                       {kCGImageSourceThumbnailMaxPixelSize, Plist(64.0)},
                                       {kCGImageSourceCreateThumbnailWithTransform, Plist(true)}});
    (void)CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    return 0;
}
