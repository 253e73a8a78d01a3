/*
 * Shrinks a frame, counts its colours in a hue-saturation-value histogram and turns the bins that
 * are full enough into a weighted list of candidate colours. kMeansClusterHistogram() reduces that
 * list to spotColors_, and the two map methods then each build a table from spotColors_ and
 * replace the filter made from the previous one. The image methods run an image through the
 * filters held at that moment. setSpotColors() stores a palette without touching the tables, so
 * both map methods have to be called after it.
 */
#include "MQLineoSpotColorCV03.h"

#include "MarlquinCommonLibrary/Cross-Platform/General/MQColorFunctions.h"

#include <CoreGraphics/CGColor.h>
#include <CoreImage/CIFilter.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kN = MQLineoSpotColorCV03::kCubeDimension;
constexpr int kEntries = kN * kN * kN;
// A bin keeps its count only above 0.5 % of the 128 × 128 samples.
constexpr double kBinMinimum = 0.005 * MQLineoSpotColorCV03::kWorkSide * MQLineoSpotColorCV03::kWorkSide;

struct HSV {
    double h, s, v;
};
// Gathers the three results in one value. The code below takes h in degrees and s and v from 0 to
// 1.
HSV hsvOf(double r, double g, double b) {
    HSV c{};
    RGBtoHSV(r, g, b, &c.h, &c.s, &c.v);
    return c;
}

/// Degrees between two hues the short way round the circle.
double hueDistance(double a, double b) {
    // 350° and 5° differ by 345°, which gives 15°.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// The table must hold kN³ entries of four floats, 65,536 bytes, to agree with the dimension set
// here. Returns null when the filter cannot be made.
std::shared_ptr<CIFilter> cubeFilter(const std::vector<float>& table) {
    auto filter = CIFilter::filterWithName("CIColorCube");
    if (!filter) return nullptr;
    NSData bytes(table.size() * sizeof(float));
    std::memcpy(bytes.data(), table.data(), bytes.size());
    filter->setValue(double(kN), "inputCubeDimension");
    filter->setValue(bytes, "inputCubeData");
    return filter;
}

// The held filter gets a new input on each call, so the const image methods below do change it. A
// null filter or image gives null, which also passes through the chain in createSpotColors().
CIImageRef through(const std::shared_ptr<CIFilter>& filter, const CIImageRef& image) {
    if (!filter || !image) return nullptr;
    filter->setValue(image, kCIInputImageKey);
    CIImageRef out = filter->outputImage();
    return out;
}

}  // namespace

struct MQLineoSpotColorCV03::Work {
    cv::Mat bgr;  // the frame without alpha, remade whenever its size changes
    cv::Mat bgrSmall = cv::Mat(kWorkSide, kWorkSide, CV_8UC3), hsvSmall = cv::Mat(kWorkSide, kWorkSide, CV_8UC3);
    cv::Mat hist;
};

MQLineoSpotColorCV03::MQLineoSpotColorCV03()
    : work_(std::make_unique<Work>()), spot2RGB_(size_t(kEntries) * 4, 1.0f), rgb2Spot_(size_t(kEntries) * 4, 1.0f) {
    // Both tables start as the empty palette's: every entry white.
    spot2RGBFilter_ = cubeFilter(spot2RGB_);
    rgb2SpotFilter_ = cubeFilter(rgb2Spot_);
}

// Defined here because unique_ptr can delete a Work only where the struct is complete.
MQLineoSpotColorCV03::~MQLineoSpotColorCV03() = default;

IplImage* MQLineoSpotColorCV03::processCVImage(IplImage* image) {
    if (!image || !image->imageData || image->depth != IPL_DEPTH_8U || image->nChannels != 4 || image->width < 1 ||
        image->height < 1)
        return image;
    // A view of the caller's pixels, not a copy; they are only read.
    const cv::Mat frame = cv::cvarrToMat(image);
    Work& w = *work_;
    // w.bgr starts empty, so the first frame also counts as a remake.
    if (w.bgr.cols != frame.cols || w.bgr.rows != frame.rows) {
        w.bgr.create(frame.rows, frame.cols, CV_8UC3);
        ++scratchImagesMade_;
    }
    cv::cvtColor(frame, w.bgr, cv::COLOR_BGRA2BGR);
    cv::resize(w.bgr, w.bgrSmall, w.bgrSmall.size(), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(w.bgrSmall, w.hsvSmall, cv::COLOR_BGR2HSV);

    // Hue over [0, 180) (half degrees), saturation and value over [63.75, 255): 255 itself is not counted.
    const int channels[] = {0, 1, 2};
    // A hue bin is 10 half degrees, or 20°, wide. The two saturation bins meet at 159.375, and the
    // lower limit of 63.75 is 0.25 × 255, the default of the filtered minima.
    const int bins[] = {kHueBins, kSaturationBins, kValueBins};
    const float hueRange[] = {0, 180}, svRange[] = {63.75f, 255};
    const float* ranges[] = {hueRange, svRange, svRange};
    // The last argument turns accumulation off, so counts of the previous frame do not carry over.
    cv::calcHist(&w.hsvSmall, 1, channels, cv::noArray(), w.hist, 3, bins, ranges, true, false);
    double total = 0;
    for (int k = 0; k < kHueBins; ++k)
        for (int j = 0; j < kSaturationBins; ++j)
            for (int i = 0; i < kValueBins; ++i) {
                float& bin = w.hist.at<float>(k, j, i);
                // The limit is 0.005 × 16,384 = 81.92, so a bin of 81 samples is cleared and one
                // of 82 stays. The total is taken after clearing, so the weights below add up to
                // 1.
                if (bin <= kBinMinimum) bin = 0;
                total += bin;
            }

    std::vector<UIColorRef> candidates;
    // With no bin left the candidate list stays empty, the palette becomes empty and both tables
    // turn white.
    if (total > 0) {
        for (int i = 0; i < kValueBins; ++i)
            for (int j = 0; j < kSaturationBins; ++j)
                for (int k = 0; k < kHueBins; ++k) {
                    const double weight = w.hist.at<float>(k, j, i) / total;
                    if (weight <= 0) continue;
                    // A bin stands for its upper edge: hue bin 0 gives 1/18, or 20°, and the two
                    // saturation bins give 0.5 and 1. The single value bin gives a brightness of
                    // 1.
                    const double hue = std::clamp((k + 1.0) / kHueBins, 0.0, 1.0),
                                 saturation = std::clamp((j + 1.0) / kSaturationBins, 0.0, 1.0),
                                 brightness = std::clamp((i + 1.0) / kValueBins, 0.0, 1.0);
                    // Repeating a colour gives it more pull in the clustering. As brightness is 1
                    // here, a weight of 0.37 gives 3 copies, and a weight of 0.05 still gives one.
                    const int copies = std::max(1, int(weight * 10 * std::max(saturation, brightness)));
                    const UIColorRef colour = UIColor::colorWithHue(hue, saturation, brightness, 1);
                    candidates.insert(candidates.end(), size_t(copies), colour);
                }
    }
    candidates_ = candidates;
    // The palette has to be in place before the two map methods read it.
    kMeansClusterHistogram(candidates);
    mapSpotColorsToRGBChannels();
    mapRGBColorsToSpotColors();
    return image;
}

void MQLineoSpotColorCV03::kMeansClusterHistogram(const std::vector<UIColorRef>& colors) {
    spotColors_.clear();
    // cv::kmeans needs at least as many samples as clusters. One surviving bin alone gives 10
    // copies, so it goes through the clustering and fills two palette entries.
    if (colors.size() <= 2) {
        spotColors_ = colors;
        return;
    }
    cv::Mat samples(int(colors.size()), 3, CV_32F), labels(int(colors.size()), 1, CV_32S, cv::Scalar(0)), centres;
    for (size_t n = 0; n < colors.size(); ++n) {
        const CGColorRGBA c = CGColorGetRGBA(colors[n]->CGColor());
        samples.at<float>(int(n), 0) = float(c.r);
        samples.at<float>(int(n), 1) = float(c.g);
        samples.at<float>(int(n), 2) = float(c.b);
    }
    // k-means draws its restarts from the thread's generator: seeded, the same colours give the same palette.
    cv::theRNG() = cv::RNG(0xffffffffu);
    // The zero labels start the first of the five attempts and the other four start at random; the
    // tightest result is kept.
    cv::kmeans(samples, 2, labels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.05), 5,
               cv::KMEANS_USE_INITIAL_LABELS, centres);
    for (int c = 0; c < centres.rows; ++c)
        spotColors_.push_back(
            UIColor::colorWithRed(centres.at<float>(c, 0), centres.at<float>(c, 1), centres.at<float>(c, 2), 1));
}

void MQLineoSpotColorCV03::mapSpotColorsToRGBChannels() {
    // Three at most, as each colour takes one channel and the fourth float, alpha, stays 1.
    const size_t n = std::min<size_t>(spotColors_.size(), 3);
    std::vector<HSV> palette;
    for (size_t j = 0; j < n; ++j) {
        const CGColorRGBA c = CGColorGetRGBA(spotColors_[j]->CGColor());
        palette.push_back(hsvOf(c.r, c.g, c.b));
    }
    std::vector<float> table(size_t(kEntries) * 4, 1.0f);
    for (int b = 0; b < kN; ++b)
        for (int g = 0; g < kN; ++g)
            for (int r = 0; r < kN; ++r) {
                const HSV e = hsvOf(float(r) / 15.0f, float(g) / 15.0f, float(b) / 15.0f);
                // Red runs fastest: entry (1, 2, 3) is number 1 + 32 + 768 = 801 and starts at
                // float 3,204.
                float* entry = &table[size_t(r + kN * g + kN * kN * b) * 4];
                // Near palette colour j: a colour the histogram would have counted (saturation and value
                // at least the filtered minima) whose hue lies within one hue bin of colour j's, the
                // short way round the circle (358° is 4° from 2°).
                const bool counted = e.s >= filteredSaturationMin_ && e.v >= filteredValueMin_;
                // The channels are decided separately, so with palette hues of 20° and 30° a table
                // hue of 25° gets 0 in both. A hue exactly 10° away is not near.
                for (size_t j = 0; j < n; ++j)
                    entry[j] = counted && hueDistance(e.h, palette[j].h) < 180.0 / kHueBins ? 0.0f : 1.0f;
            }
    spot2RGB_ = std::move(table);
    spot2RGBFilter_ = cubeFilter(spot2RGB_);
}

void MQLineoSpotColorCV03::mapRGBColorsToSpotColors() {
    std::vector<float> table(size_t(kEntries) * 4, 1.0f);
    // These are entries 15, 240 and 3,840, the full end of each axis. A channel with no palette
    // colour keeps the white the table was filled with.
    const int pure[3] = {kN - 1, (kN - 1) * kN, (kN - 1) * kN * kN};  // red, green, blue
    for (size_t j = 0; j < 3; ++j) {
        if (j >= spotColors_.size()) continue;
        const CGColorRGBA c = CGColorGetRGBA(spotColors_[j]->CGColor());
        float* entry = &table[size_t(pure[j]) * 4];
        entry[0] = float(c.r);
        entry[1] = float(c.g);
        entry[2] = float(c.b);
    }
    rgb2Spot_ = std::move(table);
    rgb2SpotFilter_ = cubeFilter(rgb2Spot_);
}

// A new filter lets the caller set its input without disturbing the held one.
std::shared_ptr<CIFilter> MQLineoSpotColorCV03::spotToRGBColorCube() const { return cubeFilter(spot2RGB_); }
std::shared_ptr<CIFilter> MQLineoSpotColorCV03::RGB2SpotColorCube() const { return cubeFilter(rgb2Spot_); }

CIImageRef MQLineoSpotColorCV03::spot2RGB(const CIImageRef& image) const { return through(spot2RGBFilter_, image); }
CIImageRef MQLineoSpotColorCV03::RGB2Spot(const CIImageRef& image) const { return through(rgb2SpotFilter_, image); }
CIImageRef MQLineoSpotColorCV03::createSpotColors(const CIImageRef& image) const { return RGB2Spot(spot2RGB(image)); }
