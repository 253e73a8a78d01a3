/*
 * Supplies small Core Image steps: solid fills, blends, placed textures and colour-cube lookups. A
 * cube goes from a bundled grid image through an OpenCV image to a table, may be softened there,
 * and ends as a CIFilter that colorCubeNamed caches and through applies. A missing texture or cube
 * does not stop the chain, since the step then hands back the image it was given. Cached filters
 * are shared between callers, so apply them by way of through, which serialises their use.
 */
#include "MQLineoImageSteps.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernels.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"
#include "MQBundleResource.h"
#include "MQLineoSettingsV3.h"
#include "MQLineoTexturePlacement.h"

#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <mutex>

namespace lineo_steps {

CIColor ciColorOf(const UIColorRef& colour) {
    CGFloat r = 0, g = 0, b = 0, a = 1;
    // A null colour keeps the defaults above, opaque black.
    if (colour) colour->getRed(&r, &g, &b, &a);
    return CIColor(r, g, b, a);
}

CIImageRef fill(const CIColor& c, const CIImageRef& like) {
    // A colour image is unbounded; the crop gives it a finite extent.
    return CIImage::imageWithColor(c)->imageByCroppingToRect(like->extent());
}

CIImageRef blend(const char* mode, const CIImageRef& image, const CIImageRef& backdrop) {
    return image->imageByApplyingFilter(mode, {{kCIInputBackgroundImageKey, backdrop}});
}

CIImageRef maxComponent(const CIImageRef& image) { return image->imageByApplyingFilter("CIMaximumComponent"); }
CIImageRef invert(const CIImageRef& image) { return image->imageByApplyingFilter("CIColorInvert"); }

CIImageRef eraseLightColors(const CIImageRef& image, double t) { return ::MQCIKernels::eraseLightColors(image, 3 * t); }

CIImageRef tiled(const CIImageRef& texture) {
    return texture->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}});
}

CIImageRef placedTextureOver(const CIImageRef& image, const CGRect& frame, const std::string& name, int64_t cycle,
                             MQLineoTexturePlacement& placement) {
    // The placement advances before the texture is looked up, so this happens for a missing
    // texture too.
    const CGAffineTransform placed =
        placement.advance(cycle, 1.0, std::trunc(frame.size.width), std::trunc(frame.size.height));
    const CIImageRef texture = MQBundleImageNamed(name);
    // Tiling before the transform lets the moved pattern still cover the whole frame; the crop
    // then bounds the endless result.
    return texture ? overlay(tiled(texture)->imageByApplyingTransform(placed), image)->imageByCroppingToRect(frame)
                   : image;
}

namespace {
/// Each entry the mean of the entries up to `reach` cells away along one axis (`stride` apart).
void meanAlongAxis(MQColorCubeData& cube, size_t stride, int reach) {
    const int n = int(cube.dimension);
    // Averages read from this copy; reading cube.data would mix in cells this pass has already
    // changed.
    const std::vector<float> from = cube.data;
    for (size_t cell = 0; cell < from.size() / 4; ++cell) {
        // The cell's index along the axis. With n 4 and stride 4, cell 9 has index 2, and its
        // neighbour at index 3 is 9 - 8 + 12 = 13.
        const int at = int((cell / stride) % size_t(n));
        float sum[4] = {0, 0, 0, 0};
        for (int d = -reach; d <= reach; ++d) {
            // Past the edge the border cell is counted again, so the divisor stays 2 * reach + 1:
            // at index 0 with reach 1 the cells are 0, 0 and 1.
            const int k = std::clamp(at + d, 0, n - 1);
            const size_t other = cell - size_t(at) * stride + size_t(k) * stride;
            for (int c = 0; c < 4; ++c) sum[c] += from[other * 4 + size_t(c)];
        }
        for (int c = 0; c < 4; ++c) cube.data[cell * 4 + size_t(c)] = sum[c] / float(2 * reach + 1);
    }
}
}  // namespace

std::shared_ptr<CIFilter> colorCubeFromBundle(const std::string& name, int softSteps) {
    const std::string path = MQBundleResourcePathReportingMissing(name);
    auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
    if (!ui) return nullptr;
    IplImage* grid = MarlquinOpenCV::CreateRGBIplImageFromMQImage(ui);
    if (!grid) return nullptr;
    MQColorCubeData data = MarlquinOpenCV::colorCubeDataFromGridImage(grid);
    // An IplImage is a C struct that must be released by hand; the table lives on in its own
    // vector.
    cvReleaseImage(&grid);
    // One pass per axis, at strides 1, n and n * n, adds up to a box mean: softSteps 1 averages
    // 3x3x3 = 27 cells.
    if (softSteps > 0 && data.dimension > 1)
        for (size_t stride : {size_t(1), size_t(data.dimension), size_t(data.dimension) * data.dimension})
            meanAlongAxis(data, stride, softSteps);
    return MarlquinOpenCV::colorCubeFilter(data);
}

std::shared_ptr<CIFilter> colorCubeNamed(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<CIFilter>> cubes;
    std::lock_guard<std::mutex> lock(mutex);
    // A failed load is stored as null and found here as well, so it is not tried again. The lock
    // is held while loading, so a cube is not built twice.
    if (auto it = cubes.find(name); it != cubes.end()) return it->second;
    return cubes[name] = colorCubeFromBundle(name);
}

CIImageRef through(const std::shared_ptr<CIFilter>& cube, const CIImageRef& image) {
    if (!cube || !image) return image;
    // A cube may serve several filters; its output holds its own copy of the table.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // Setting the input and taking the output must happen under one lock, or another thread's
    // image could slip in between.
    cube->setValue(image, kCIInputImageKey);
    CIImageRef out = cube->outputImage();
    return out ? out : image;
}

std::string defaultFlatColourMap(int32_t mode) {
    switch (mode) {
    case kMQLineoBlobThresholdModeFlat01:
    case kMQLineoBlobThresholdModeFlat03: return "Textures/Color-+-Gray-v09.png";
    case kMQLineoBlobThresholdModeFlat02: return "Textures/Color-+-Neutrals-v09.png";
    // Both of these paths say Flat10; just the version suffix tells the two modes apart.
    case kMQLineoBlobThresholdModeFlat10: return "Textures/kMQLineoBlobThresholdModeFlat10-v02.png";
    case kMQLineoBlobThresholdModeFlat11: return "Textures/kMQLineoBlobThresholdModeFlat10-v05.png";
    default: return "";
    }
}

}  // namespace lineo_steps
