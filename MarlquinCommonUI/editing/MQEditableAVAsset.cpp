/*
 * Backs an editor's item with a file and turns its picture into stills. A movie URL is opened as a
 * media asset by the base class, while the image variant reads the file's bytes once in its
 * constructor and decodes them when a still is first asked for. That still sits in uiImageCache,
 * which the resize methods overwrite, so each resize starts from the result of the one before.
 * ciImage() goes through the virtual uiImage() and so follows whatever a subclass supplies.
 */
#include "MQEditableAVAsset.h"

#include "MQVideoHelper.h"
#include "MQViewHelper.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"

#include <AVFoundation/AVAsset.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSFileManager.h>
#include <ImageIO/CGImageProperties.h>
#include <Photos/PHAsset.h>
#include <UIKit/UIImage.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

MQEditableAVAsset::MQEditableAVAsset() = default;

MQEditableAVAsset::MQEditableAVAsset(const NSURL& url) : url(url) {
    // The reachability check of a file URL: the item must exist.
    const std::string path = url.path();
    if (!url.isFileURL() || path.empty() || !NSFileManager::defaultManager().fileExistsAtPath(path)) {
        std::printf("The file \"%s\" couldn't be opened because there is no such file.\n", path.c_str());
        std::fflush(stdout);
        return;
    }
    avAsset = AVAsset::assetWithURL(url);
}

MQEditableAVAsset::~MQEditableAVAsset() = default;

bool MQEditableAVAsset::load() { return false; }

void MQEditableAVAsset::reset() {
    phAsset.reset();
    avAsset.reset();
    avURLAsset.reset();
    uiImageCache.reset();
    sourceName.reset();
}

std::shared_ptr<UIImage> MQEditableAVAsset::uiImage() { return uiImageCache; }

std::shared_ptr<const CIImage> MQEditableAVAsset::ciImage() {
    auto image = uiImage();
    return image ? MQCIImage::imageWithImage(image, true) : nullptr;
}

std::optional<CGSize> MQEditableAVAsset::size() {
    if (!avAsset) return std::nullopt;
    return MQVideoHelper::getResolution(avAsset);
}

namespace {

/// The bytes of a regular file of at most `limit` bytes. Anything else (a
/// folder, a pipe, a device, a larger file) gives none without being read, so
/// neither a huge file nor a writer that never comes can stall the caller.
std::optional<NSData> readRegularFile(const std::string& path, uint64_t limit) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_CLOEXEC keeps the
    // descriptor out of programs this process starts. Type and size are then taken from the open
    // descriptor, so they describe the very file that is read even if the path is replaced
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<NSData> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit) {
        NSData data(size_t(st.st_size));
        size_t got = 0;
        // One read may deliver fewer bytes than asked, so the loop goes on until the buffer is
        // full. An error or an early end leaves got short and the result empty; an empty file
        // skips the loop and yields zero bytes rather than none.
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got == data.size()) out = std::move(data);
    }
    ::close(fd);
    return out;
}

}  // namespace

MQEditableAVAssetImage::MQEditableAVAssetImage() = default;

MQEditableAVAssetImage::MQEditableAVAssetImage(const NSURL& url) {
    if (url.isFileURL()) imageData = readRegularFile(url.path(), kMaximumFileBytes);
}

void MQEditableAVAssetImage::reset() {
    MQEditableAVAsset::reset();
    imageData.reset();
}

std::shared_ptr<UIImage> MQEditableAVAssetImage::uiImage() {
    if (!uiImageCache && imageData) uiImageCache = UIImage::imageWithData(*imageData);
    return uiImageCache;
}

void MQEditableAVAssetImage::resize(int length) {
    auto image = uiImage();
    if (!image) return;
    // A null result keeps the previous still, so a failed resize does not lose the picture.
    if (auto resized = MarlquinImageUtilities::scaleAndRotateImage(image, length)) uiImageCache = resized;
}

std::optional<int> MQEditableAVAssetImage::maxSideForMinimumEdge(CGSize size, int length) {
    const double shorter = std::min(size.width, size.height), longer = std::max(size.width, size.height);
    if (!(shorter > 0) || !std::isfinite(longer)) return std::nullopt;
    // With a 4000 x 3000 picture and a length of 1500 this is 1500 / 3000 * 4000 = 2000, the
    // longer side to scale to.
    const double side = std::round(double(length) / shorter * longer);
    // The range is checked while the value is still a double, because converting one that does not
    // fit into int is undefined.
    if (!std::isfinite(side) || side > double(INT32_MAX) || side < double(INT32_MIN)) return std::nullopt;
    return int(side);
}

void MQEditableAVAssetImage::resizeMinimumEdge(int minimumEdgeSize) {
    auto image = uiImage();
    if (!image) return;
    // A picture with a side of zero has no proportions to keep: it stays as it is.
    auto maxSide = maxSideForMinimumEdge(image->size(), minimumEdgeSize);
    if (!maxSide) return;
    if (auto resized = MarlquinImageUtilities::scaleAndRotateImage(image, *maxSide)) uiImageCache = resized;
}

std::shared_ptr<const CIImage> MQCIImage::imageWithImage(const std::shared_ptr<UIImage>& image,
                                                         bool preserveOrientation) {
    if (!image) return nullptr;
    if (!preserveOrientation) return CIImage::imageWithUIImage(image);
    CIImageOptions options;
    options.applyOrientationProperty = true;
    options.properties =
        Plist::dictionary({{kCGImagePropertyOrientation, (long long)uint32_t(MQUIImage::cgImageOrientation(*image))}});
    return CIImage::imageWithUIImage(image, options);
}
