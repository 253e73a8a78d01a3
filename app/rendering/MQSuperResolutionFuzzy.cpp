#include "MQSuperResolutionFuzzy.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr uint32_t kFollowBelow = 65535u;  // the end continues downwards
constexpr uint32_t kRises = 4278190335u;   // the end rises: leave the pixels
constexpr uint32_t kFlat = 16711935u;      // neither

// Bytes 1-3 (green, blue, alpha) differ by more than t in any channel.
inline bool differ(const uint8_t* a, const uint8_t* b, int t) {
    return std::abs(a[1] - b[1]) > t || std::abs(a[2] - b[2]) > t || std::abs(a[3] - b[3]) > t;
}
// All of bytes 1-3 differ by less than t.
inline bool match(const uint8_t* a, const uint8_t* b, int t) {
    return std::abs(a[1] - b[1]) < t && std::abs(a[2] - b[2]) < t && std::abs(a[3] - b[3]) < t;
}

// A square image over storage that only grows.
cv::Mat squareOver(std::vector<uint8_t>& storage, int side, int type) {
    const size_t bytes = size_t(side) * size_t(side) * CV_ELEM_SIZE(type);
    if (storage.size() < bytes) storage.resize(bytes);
    return cv::Mat(side, side, type, storage.data());
}

// Edge pass for horizontal edges of S's region (x0, y0, w, h) into O (S doubled).
void processHorizontal(const cv::Mat& S, const cv::Rect& roi, int t, cv::Mat& B, cv::Mat& O) {
    const int x0 = roi.x, y0 = roi.y, w = roi.width, h = roi.height;
    auto px = [&](int r, int c) { return S.ptr<uint8_t>(r) + 4 * c; };
    // Runs of edge pixels, each marked with the column it starts at; every other cell of
    // the part read below (rows y0 … y0 + h, columns x0 - 1 … x0 + w) is the empty mark.
    for (int r = y0; r < y0 + h; ++r) {
        uint32_t* b = B.ptr<uint32_t>(r);
        uint32_t previous = kEmpty;
        b[x0 - 1] = kEmpty;
        for (int c = x0; c < x0 + w; ++c) {
            previous = differ(px(r, c), px(r + 1, c), t) ? std::min(previous, uint32_t(c)) : kEmpty;
            b[c] = previous;
        }
        b[x0 + w] = kEmpty;
    }
    std::fill_n(B.ptr<uint32_t>(y0 + h) + x0 - 1, w + 2, kEmpty);
    for (int r = y0 + h; r >= y0 + 1; --r) {
        uint32_t* b = B.ptr<uint32_t>(r);
        bool inRun = false;
        uint32_t E = 0, F = 0;
        int V = 0, s = 0;
        for (int c = x0 + w; c >= x0 + 1; --c) {
            if (b[c] == kEmpty) {
                inRun = false;
                continue;
            }
            if (!inRun) {
                inRun = true;
                const int i = c;
                s = int(b[c]);
                const uint8_t* P = px(r, i);
                E = match(P, px(r + 1, i + 1), t)                                  ? kFollowBelow
                    : (match(P, px(r - 1, i), t) || match(P, px(r - 1, i + 1), t)) ? kRises
                                                                                   : kFlat;
                F = match(P, px(r + 1, s - 1), t)                                  ? kFollowBelow
                    : (match(P, px(r - 1, s), t) || match(P, px(r - 1, i - 1), t)) ? kRises
                                                                                   : kFlat;
                V = (i - s) / 2;
            }
            b[c] = (c - s > V) ? E : F;
        }
    }
    for (int r = y0 + h; r >= y0 + 1; --r) {
        const uint32_t* b = B.ptr<uint32_t>(r);
        if (2 * r + 2 >= O.rows) continue;
        for (int c = x0 + w; c >= x0 + 1; --c) {
            if (b[c] == kEmpty || b[c] == kRises) continue;
            std::memcpy(O.ptr<uint8_t>(2 * r + 2) + 8 * c, O.ptr<uint8_t>(2 * r) + 8 * c, 8);
        }
    }
}

}  // namespace

struct MQSuperResolutionFuzzy::Buffers {
    std::vector<uint8_t> output[2];
    std::vector<uint8_t> idBuffer;
};

MQSuperResolutionFuzzy::MQSuperResolutionFuzzy() : buffers_(std::make_unique<Buffers>()) {}
MQSuperResolutionFuzzy::~MQSuperResolutionFuzzy() = default;

void MQSuperResolutionFuzzy::dumpBuffers() { buffers_ = std::make_unique<Buffers>(); }

std::vector<uint8_t> MQSuperResolutionFuzzy::enlargePixels(const uint8_t* rgba, int width, int height, int64_t power,
                                                           int64_t valueTolerance, bool jitter) {
    std::vector<uint8_t> pixels;
    enlargePixelsInto(rgba, width, height, power, valueTolerance, jitter, pixels);
    return pixels;
}

bool MQSuperResolutionFuzzy::enlargePixelsInto(const uint8_t* rgba, int width, int height, int64_t power,
                                               int64_t valueTolerance, bool jitter, std::vector<uint8_t>& pixels) {
    if (!rgba || width <= 0 || height <= 0 || power < 1 || power > 8) return false;
    const int t = int(std::clamp<int64_t>(valueTolerance, -1, 256));
    const cv::Mat source(height, width, CV_8UC4, const_cast<uint8_t*>(rgba));
    const int g = std::max(width, height) + 8;
    const int finalSide = g << power;

    currentOutputBuffer_ = 0;
    // Reserve the full size first so that no later growth moves the first image.
    for (auto& out : buffers_->output) squareOver(out, finalSide, CV_8UC4);
    squareOver(buffers_->idBuffer, finalSide, CV_32SC1);

    cv::Mat current = squareOver(buffers_->output[0], g, CV_8UC4);
    cv::copyMakeBorder(source, current, 4, g - height - 4, 4, g - width - 4, cv::BORDER_REPLICATE);
    cv::Rect roi(4, 4, width, height);

    for (int64_t i = 0; i < power; ++i) {
        currentOutputBuffer_ ^= 1;
        const int n = current.rows;
        cv::Mat out = squareOver(buffers_->output[currentOutputBuffer_], 2 * n, CV_8UC4);
        cv::Mat ids = squareOver(buffers_->idBuffer, n, CV_32SC1);
        cv::resize(current, out, out.size(), 0, 0, cv::INTER_NEAREST);
        processHorizontal(current, roi, t, ids, out);
        cv::transpose(current, current);
        cv::transpose(out, out);
        processHorizontal(current, cv::Rect(roi.y, roi.x, roi.height, roi.width), t, ids, out);
        cv::transpose(out, out);
        roi = cv::Rect(2 * roi.x, 2 * roi.y, 2 * roi.width, 2 * roi.height);
        current = out;
    }

    cv::Mat region = current(roi);
    if (jitter) {
        cv::Mat scratch = squareOver(buffers_->idBuffer, current.rows, CV_8UC4)(roi);
        IplImage src = cvIplImage(region), dst = cvIplImage(scratch);
        region.copyTo(scratch);
        MarlquinOpenCV::diffuseFilter3(&src, &dst);
        cv::medianBlur(scratch, region, 3);
    }
    pixels.resize(size_t(roi.width) * roi.height * 4);
    cv::Mat result(roi.height, roi.width, CV_8UC4, pixels.data());
    region.copyTo(result);
    return true;
}

std::shared_ptr<UIImage> MQSuperResolutionFuzzy::superResolution(const std::shared_ptr<UIImage>& image, int64_t power,
                                                                 int64_t valueTolerance, bool jitter) {
    if (!image || !image->CGImage() || power < 1) return nullptr;
    const int w = int(image->CGImage()->width), h = int(image->CGImage()->height);
    if (w <= 0 || h <= 0) return nullptr;
    IplImage* source = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 4);
    MarlquinOpenCV::CopyCGImage(image->CGImage(), source);
    std::vector<uint8_t> packed(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        std::memcpy(packed.data() + size_t(y) * w * 4, source->imageData + size_t(y) * source->widthStep,
                    size_t(w) * 4);
    }
    cvReleaseImage(&source);
    std::vector<uint8_t> pixels = enlargePixels(packed.data(), w, h, power, valueTolerance, jitter);
    if (pixels.empty()) return nullptr;
    const int s = 1 << power;
    cv::Mat result(h * s, w * s, CV_8UC4, pixels.data());
    IplImage ipl = cvIplImage(result);
    return MarlquinOpenCV::MQImageFromRGBAIplImage(&ipl);
}
