/*
 * Reduces a frame to three palette colours and lets the base class rebuild its two cube tables
 * from them, which calls isNear() back for the table colours. A frame passes through three 64 × 64
 * scratch images, made once in the constructor and overwritten by each call, and is clustered in
 * Lab. The cluster centres return to RGB by way of the first three pixels of the Lab scratch
 * image.
 */
#include "MQLineoSpotColorCV02.h"

#include "MQSeededRandom.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSide = 64;
constexpr int kSamples = kSide * kSide;
}  // namespace

MQLineoSpotColorCV02::MQLineoSpotColorCV02() {
    const CvSize s = cvSize(kSide, kSide);
    bgraSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 4);
    bgrSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 3);
    labSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 3);
}

MQLineoSpotColorCV02::~MQLineoSpotColorCV02() {
    for (IplImage** image : {&bgraSmall_, &bgrSmall_, &labSmall_})
        if (*image) cvReleaseImage(image);
}

// Both hues are ignored. With table steps of 1/15, black is near (3/15, 0, 0) at distance 0.2 but
// not near (4/15, 0, 0) at 0.267.
bool MQLineoSpotColorCV02::isNear(double r, double g, double b, double, double cr, double cg, double cb, double) const {
    return std::sqrt(float((r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb))) < 0.25f;
}

IplImage* MQLineoSpotColorCV02::processCVImage(IplImage* frame) {
    if (!frame || frame->depth != IPL_DEPTH_8U || frame->nChannels != 4) return frame;
    // The frame is shrunk first (its alpha is dropped after): the same colours as dropping
    // the alpha of the whole frame first, for one pass over it.
    cvResize(frame, bgraSmall_, CV_INTER_LINEAR);
    cvCvtColor(bgraSmall_, bgrSmall_, CV_BGRA2BGR);
    cvCvtColor(bgrSmall_, labSmall_, CV_BGR2Lab);

    CvMat* samples = cvCreateMat(kSamples, 3, CV_32FC1);
    CvMat* labels = cvCreateMat(kSamples, 1, CV_32SC1);
    CvMat* centers = cvCreateMat(3, 3, CV_32FC1);
    // The clustering reads these as its starting labels, and cvCreateMat leaves them unset.
    cvSetZero(labels);
    for (int i = 0; i < kSide; ++i) {
        const auto* row = reinterpret_cast<const uint8_t*>(labSmall_->imageData + i * labSmall_->widthStep);
        for (int j = 0; j < kSide; ++j) {
            float* s = reinterpret_cast<float*>(samples->data.ptr + (i * kSide + j) * samples->step);
            // A lightness of 60 becomes 127 and 200 stays, so dark samples differ by their two
            // colour channels alone.
            s[0] = float(std::max<int>(row[3 * j], 127));
            s[1] = float(row[3 * j + 1]);
            s[2] = float(row[3 * j + 2]);
        }
    }
    for (int n = 0; n < kSamples; ++n) {
        const int p = MQSeededRandom::rand() % kSamples;
        const int q = MQSeededRandom::rand() % kSamples;
        float* a = reinterpret_cast<float*>(samples->data.ptr + p * samples->step);
        float* b = reinterpret_cast<float*>(samples->data.ptr + q * samples->step);
        // Whole rows change places, so a sample keeps its three values together.
        std::swap_ranges(a, a + 3, b);
    }
    // The clustering draws from the thread's generator, whatever generator it is handed.
    cv::theRNG() = cv::RNG(~uint64_t(0));
    cvKMeans2(samples, 3, labels, cvTermCriteria(CV_TERMCRIT_ITER | CV_TERMCRIT_EPS, 10, 1.0), 1, nullptr,
              cv::KMEANS_USE_INITIAL_LABELS, centers, nullptr);

    // The samples are already copied out, so the Lab image can carry the centres: centre c
    // overwrites pixel c of the first row.
    auto* first = reinterpret_cast<uint8_t*>(labSmall_->imageData);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            const float v = CV_MAT_ELEM(*centers, float, c, k);
            // The fraction is cut off (200.7 becomes 200), and a centre that is not finite counts
            // as 0.
            first[3 * c + k] = uint8_t(int64_t(std::isfinite(v) ? v : 0.0f) & 0xFF);
        }
    cvCvtColor(labSmall_, bgrSmall_, CV_Lab2BGR);
    const auto* bgr = reinterpret_cast<const uint8_t*>(bgrSmall_->imageData);
    spotColors_.clear();
    for (int c = 0; c < 3; ++c)
        spotColors_.push_back(
            UIColor::colorWithRed(bgr[3 * c + 2] / 255.0, bgr[3 * c + 1] / 255.0, bgr[3 * c] / 255.0, 1.0));
    cvReleaseMat(&samples);
    cvReleaseMat(&labels);
    cvReleaseMat(&centers);
    rebuildTables();
    return frame;
}
