/*
 * Enlarges images by powers of two with MQSuperResolutionFuzzy's exact comparison, adding its own
 * jitter and handing out results independent of the short-lived helper.
 */
#include "MQSuperResolution.h"

#include "MQSuperResolutionFuzzy.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

std::shared_ptr<UIImage> MQSuperResolution::superResolution(const std::shared_ptr<UIImage>& image, int64_t power,
                                                            bool jitter) {
    std::vector<uint8_t> packed;
    int w = 0, h = 0;
    if (power < 1 || !MQSuperResolutionFuzzy::pixelsOfImage(image, packed, w, h)) return nullptr;
    // A fresh upscaler each call: its work images go with it.
    MQSuperResolutionFuzzy doubler;
    std::vector<uint8_t> pixels;
    // The helper's own jitter stays off because the diffusion below replaces it; powers above 8
    // fail here, which keeps the shift below in range.
    if (!doubler.enlarge(packed.data(), w, h, power, MQSuperResolutionFuzzy::Comparison::exact, 0, false, pixels))
        return nullptr;
    const int s = 1 << power;
    cv::Mat result(h * s, w * s, CV_8UC4, pixels.data());
    if (jitter) {
        cv::Mat scratch = result.clone();
        IplImage src = cvIplImage(result), dst = cvIplImage(scratch);
        MarlquinOpenCV::diffuseFilter2(&src, &dst, power < 3 ? 1 : int(power - 1));
        cv::medianBlur(scratch, result, 3);
    }
    IplImage ipl = cvIplImage(result);
    return MarlquinOpenCV::MQImageFromRGBAIplImage(&ipl);
}

IplImage* MQSuperResolution::superResolution_double(IplImage* source) {
    MQSuperResolutionFuzzy doubler;
    IplImage* doubled = doubler.doubleRegion(source, MQSuperResolutionFuzzy::Comparison::exact, 0);
    // The header and pixels belong to the local helper and die with it, hence the deep copy,
    // region included: 10 × 8 at (1, 1) becomes 20 × 16 at (2, 2).
    return doubled ? cvCloneImage(doubled) : nullptr;
}

void MQSuperResolution::superResolution_double_processHorizontalFromSource(IplImage* source, IplImage* idBuffer,
                                                                           IplImage* cvOutput) {
    // Returns without writing unless idBuffer has 32 bits a pixel and covers the source, and
    // cvOutput is 8-bit RGBA at least twice its size.
    MQSuperResolutionFuzzy::processHorizontalExactly(source, idBuffer, cvOutput);
}
