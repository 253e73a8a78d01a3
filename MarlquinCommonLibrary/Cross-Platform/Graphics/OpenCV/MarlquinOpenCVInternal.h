/*
 * Gives the OpenCV sources null-safe layout and size tests, and typed access to rows.
 */
#pragma once
// Checks shared by the MarlquinOpenCV sources.

#include <opencv2/core/core_c.h>

namespace mqcv {

inline bool hasLayout(const IplImage* image, int channels, int depth = IPL_DEPTH_8U) {
    return image && image->imageData && image->nChannels == channels && image->depth == depth && image->width > 0 &&
           image->height > 0;
}

inline bool sameSize(const IplImage* a, const IplImage* b) {
    return a && b && a->width == b->width && a->height == b->height;
}

template <class T>
inline T* row(const IplImage* image, int y) {
    // The stride is widthStep, because rows may end in padding bytes; y is not range checked.
    return reinterpret_cast<T*>(image->imageData + static_cast<size_t>(y) * image->widthStep);
}

}  // namespace mqcv
