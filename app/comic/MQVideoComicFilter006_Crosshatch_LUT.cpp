/*
 * Turns the blobs into texture coordinates, one from the value and one from the slope direction,
 * and keeps a tiled shading texture beside them. outputImage obtains the texture first, then runs
 * the stages and converts the blobs. The conversion does not read the texture, so a failed load
 * leaves the output unchanged.
 */
#include "MQVideoComicFilter006_Crosshatch_LUT.h"

#include "MQComicCrosshatchKernels.h"

#include "app/rendering/MQBundleResource.h"

#include <UIKit/UIImage.h>

using namespace comic::crosshatch;

namespace {

CIK_GENERAL_KERNEL(comic006_convertValueToUVPatches, (Sampler s, float amplitude, float radius), {
    const float k = kSlope * amplitude;
    const float L = redLinear(p, -radius, 0), R = redLinear(p, radius, 0);
    const float D = redLinear(p, 0, -radius), U = redLinear(p, 0, radius);
    const vec2 n = cik::normalize(vec2(k * (L - R), k * (D - U)));
    const float angle = 0.5f * n.y + 0.5f;
    return vec4(4.0f * cik::mod(red(p, 0, 0), 0.25f), 4.0f * cik::mod(angle, 0.25f), 0.0f, 1.0f);
})
CIK_GENERAL_KERNEL(comic006_convertNormalMapToTextureLookup_s_t, (Sampler s, Sampler t), {
    const vec2 d = p.destCoord();
    const vec4 n = p.sampler(0).pixel(int(cik::floor(d.x)), int(cik::floor(d.y)));
    return vec4(n.x, n.y, 10.0f * cik::mod(n.z, 0.1f), 1.0f);
})

}  // namespace

CIImageRef MQVideoComicFilter006_Crosshatch_LUT::convertValueToUVPatches(const CIImageRef& image, double amplitude,
                                                                         double radius) const {
    return neighbours(comic006_convertValueToUVPatches, image, {amplitude, radius}, radiusReach(radius));
}
CIImageRef MQVideoComicFilter006_Crosshatch_LUT::convertNormalMapToTextureLookup(const CIImageRef& image,
                                                                                 const CIImageRef& texture) const {
    // The null test has to come first because the image's extent is read below; that extent, not
    // the texture's, sets the output size.
    if (!image || !texture) return nullptr;
    // The texture is an argument the kernel does not read: one pixel of it is asked for.
    auto roi = [](int i, CGRect r) { return i == 0 ? r : CGRectMake(r.origin.x, r.origin.y, 1, 1); };
    return imageops::applyGeneralKernel(comic006_convertNormalMapToTextureLookup_s_t, image->extent(), roi,
                                        {image, texture});
}

CIImageRef MQVideoComicFilter006_Crosshatch_LUT::outputImage() const {
    // A texture set beforehand or loaded earlier is kept. After a failed load the member stays
    // null, so the next call tries again.
    if (!shadeTexture01_) {
        const std::string path = MQBundleResourcePathReportingMissing(kShadeTextureName);
        const auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
        if (ui && ui->CGImage()) {
            shadeTexture01_ = CIImage::imageWithCGImage(ui->CGImage());
            // Tiling repeats the image without end, and the identity transform keeps its original
            // size and position.
            shadeTexture01_ = shadeTexture01_->imageByApplyingFilter(
                "CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}});
        }
    }
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    const CIImageRef result = convertValueToUVPatches(st.blobs, 2.0, 1.0);
    makePixelMapOnce(st.input->extent().size);
    return result;
}
