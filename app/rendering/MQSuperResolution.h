#pragma once
// MQSuperResolution: the earlier form of the line-image enlargement. The same
// doublings as MQSuperResolutionFuzzy, but pixels count as equal only when all
// four bytes are, nothing is kept between calls, and the jitter diffuses by a
// radius that grows with the power.

#include <cstdint>
#include <memory>

class UIImage;
struct _IplImage;
typedef struct _IplImage IplImage;

class MQSuperResolution {
public:
    static std::shared_ptr<MQSuperResolution> make() { return std::make_shared<MQSuperResolution>(); }

    /// The image enlarged 2^power times (nullptr for no image or power < 1). With jitter, a
    /// random diffusion of radius 1 (power < 3) or power − 1, then a 3 × 3 median.
    std::shared_ptr<UIImage> superResolution(const std::shared_ptr<UIImage>& image, int64_t power, bool jitter);
    /// One doubling of the source's region of interest (which needs one pixel of the image
    /// round it), as a new image with the doubled region; the caller releases it
    /// (cvReleaseImage). nullptr for an image it cannot take.
    IplImage* superResolution_double(IplImage* source);
    /// The edge pass for horizontal edges alone, comparing exactly (see
    /// MQSuperResolutionFuzzy::superResolution_double_processHorizontalFromSource).
    void superResolution_double_processHorizontalFromSource(IplImage* source, IplImage* idBuffer, IplImage* cvOutput);
    /// Nothing is kept between calls.
    void dumpBuffers() {}
};
