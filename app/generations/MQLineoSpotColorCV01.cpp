/*
 * Picks three spot colours by letting the pixels of a shrunken frame vote in a hue, saturation and
 * value histogram. Each bin becomes a candidate colour with a weighted count, the best three
 * replace the inherited palette, and the tables are rebuilt from there. The frame is only read and
 * is handed back as it came. The working images and the histogram are reused between calls, so
 * calls on one object must not overlap.
 */
#include "MQLineoSpotColorCV01.h"

#include "MQLineoGenerationStages.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>

MQLineoSpotColorCV01::MQLineoSpotColorCV01() {
    const CvSize s = cvSize(256, 256);
    bgraSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 4);
    bgrSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 3);
    hsvSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 3);
    hSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 1);
    sSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 1);
    vSmall_ = cvCreateImage(s, IPL_DEPTH_8U, 1);
    int sizes[3] = {hBins_, sBins_, vBins_};
    // OpenCV stores 8-bit hue as half degrees, so 180 is the full circle and each of 36 bins spans
    // 10°. Pixels below the saturation or value minimum fall outside the histogram, so grey and
    // dark areas do not vote.
    float hRange[2] = {0, 180}, sRange[2] = {127.5f, 255}, vRange[2] = {63.75f, 255};
    float* ranges[3] = {hRange, sRange, vRange};
    hist_ = cvCreateHist(3, sizes, CV_HIST_ARRAY, ranges, 1);
    filteredSaturationMin_ = 0.5;
    filteredSaturationMax_ = 1.0;
    filteredValueMin_ = 0.25;
    filteredValueMax_ = 1.0;
}

MQLineoSpotColorCV01::~MQLineoSpotColorCV01() {
    for (IplImage** image : {&bgraSmall_, &bgrSmall_, &hsvSmall_, &hSmall_, &sSmall_, &vSmall_, &bgr_})
        if (*image) cvReleaseImage(image);
    if (hist_) cvReleaseHist(&hist_);
}

bool MQLineoSpotColorCV01::isNear(double r, double g, double b, double h, double cr, double cg, double cb,
                                  double ch) const {
    const float d = std::sqrt(float((r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb)));
    float dh = std::fabs(float(ch) - float(h));
    dh = std::min(dh, 360.0f - dh);  // around the circle: 355° and 5° are 10° apart
    // With 36 bins the hue limit is 720 / 36 = 20°, the width of two bins. Both limits must hold,
    // and both are exclusive.
    return d < 0.35f && dh < 720.0f / float(hBins_);
}

IplImage* MQLineoSpotColorCV01::processCVImage(IplImage* frame) {
    // A frame in another layout leaves the earlier palette and tables untouched.
    if (!frame || frame->depth != IPL_DEPTH_8U || frame->nChannels != 4) return frame;
    // A new width or a new height makes the scratch image anew.
    if (!bgr_ || bgr_->width != frame->width || bgr_->height != frame->height) {
        if (bgr_) cvReleaseImage(&bgr_);
        bgr_ = cvCreateImage(cvGetSize(frame), IPL_DEPTH_8U, 3);
    }
    cvCvtColor(frame, bgr_, CV_BGRA2BGR);
    // Shrinking before the HSV step keeps hues on either side of the wrap at red from being
    // blended, and limits the count to 65,536 pixels for any frame size.
    lineogen::shrinkArea(bgr_, bgrSmall_);
    cvCvtColor(bgrSmall_, hsvSmall_, CV_BGR2HSV);
    cvSplit(hsvSmall_, hSmall_, sSmall_, vSmall_, nullptr);
    cvClearHist(hist_);
    IplImage* planes[3] = {hSmall_, sSmall_, vSmall_};
    cvCalcArrHist(reinterpret_cast<CvArr**>(planes), hist_, 0, nullptr);

    struct Candidate {
        UIColorRef color;
        double count;
    };
    std::vector<Candidate> list;
    list.reserve(size_t(hBins_ * sBins_ * vBins_));
    for (int i = 0; i < vBins_; ++i)
        for (int j = 0; j < sBins_; ++j)
            for (int k = 0; k < hBins_; ++k) {
                const double sat = double(j + 1) / sBins_;
                const UIColorRef c =
                    UIColor::colorWithHue(std::clamp(double(k + 1) / hBins_, 0.0, 1.0), std::clamp(sat, 0.0, 1.0),
                                          std::clamp(double(i + 1) / vBins_, 0.0, 1.0), 1.0);
                // The indices follow the order of the planes: hue, saturation, value. The squared
                // saturation favours vivid colours: 100 pixels in the second of five saturation
                // bins count as 0.4² × 100 = 16, but in the last bin as 100.
                list.push_back({c, sat * sat * cvGetReal3D(hist_->bins, k, j, i)});
            }
    // Ties keep the loop order, so equal counts give a repeatable palette. If no pixel was
    // counted, the first three hue bins at the lowest saturation are chosen.
    std::stable_sort(list.begin(), list.end(),
                     [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
    spotColors_.clear();
    for (size_t n = 0; n < 3 && n < list.size(); ++n) spotColors_.push_back(list[n].color);
    rebuildTables();
    return frame;
}
