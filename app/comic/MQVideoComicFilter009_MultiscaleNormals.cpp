/*
 * Draws only the line stage of a comic frame: the input's maximum component is sharpened, turned
 * into lines and passed to a multiscale blend that is kept between calls.
 */
#include "MQVideoComicFilter009_MultiscaleNormals.h"

#include <cmath>

MQVideoComicFilter009_MultiscaleNormals::MQVideoComicFilter009_MultiscaleNormals(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter009_MultiscaleNormals", settingsFile,
                            {.lines = Variant::Lines::Rounded, .ownBlobOperations = true}) {}

CIImageRef MQVideoComicFilter009_MultiscaleNormals::outputImage() const {
    const CIImageRef input = inputImage();
    if (!input || !lineoSettings_) return nullptr;
    const double base = lineoSettings_->filterBaseResolution();
    if (!(base > 0)) return nullptr;
    // An input 1500 high with a base of 750 gives 2, so the unsharp mask below is called with 4
    // and 8.
    const double scale = double(float(input->extent().size.height)) / base;
    if (!std::isfinite(scale)) return nullptr;
    filterScale_.store(scale);
    const CIImageRef value = imageops::maximumComponent(input);
    const CIImageRef lines = processLinesForImage(imageops::unsharpMask(value, 2 * scale, 4 * scale));
    if (!lines) return nullptr;
    if (!multiscale_) multiscale_ = MQCIMultiscaleFilter::make();
    multiscale_->setInputImage(lines);
    return multiscale_->outputImage();
}
