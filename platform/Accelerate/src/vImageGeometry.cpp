// Scaling through OpenCV's resampling: linear, or Lanczos for high quality;
// OpenCV's default border repeats the edge pixels, as edge extension asks.

#include "vImageInternal.h"

#include <opencv2/imgproc.hpp>

namespace {

// The matrix type and the channel count must describe the same pixel, as the checks use one and
// OpenCV the other. Each channel is resampled alike, so ARGB order needs no conversion.
vImage_Error scale(const vImage_Buffer* src, const vImage_Buffer* dest, int type, size_t channels, vImage_Flags flags) {
    using namespace vimage;
    if (vImage_Error e = checkBuffer(src, channels)) return e;
    if (vImage_Error e = checkBuffer(dest, channels)) return e;
    if (!src->width || !src->height || !dest->width || !dest->height) return kvImageInvalidParameter;
    // Both matrices wrap the caller's memory without copying it. As the output already has the
    // requested size and type, the resize writes into it instead of allocating anew.
    cv::Mat in(int(src->height), int(src->width), type, src->data, src->rowBytes);
    cv::Mat out(int(dest->height), int(dest->width), type, dest->data, dest->rowBytes);
    const int interpolation = (flags & kvImageHighQualityResampling) ? cv::INTER_LANCZOS4 : cv::INTER_LINEAR;
    // Resampling reads source pixels after writing others, so a shared start address needs a copy
    // first.
    if (in.data == out.data) {
        cv::Mat copy = in.clone();
        cv::resize(copy, out, out.size(), 0, 0, interpolation);
    } else {
        cv::resize(in, out, out.size(), 0, 0, interpolation);
    }
    return kvImageNoError;
}

}  // namespace

vImage_Error vImageScale_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, void*, vImage_Flags flags) {
    return scale(src, dest, CV_8UC1, 1, flags);
}

vImage_Error vImageScale_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void*, vImage_Flags flags) {
    return scale(src, dest, CV_8UC4, 4, flags);
}
