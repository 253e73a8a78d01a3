#include "ComicFilters.h"

#include "app/comic/MQCIMultiscaleFilter.h"
#include "app/comic/MQComicCrosshatchKernels.h"
#include "app/rendering/MQSpeckPass.h"
#include "app/comic/MQVideoComicFilter001.h"
#include "app/comic/MQVideoComicFilter002_GPU_CCR.h"
#include "app/comic/MQVideoComicFilter003.h"
#include "app/comic/MQVideoComicFilter004_Crosshatch.h"
#include "app/comic/MQVideoComicFilter005_Crosshatch.h"
#include "app/comic/MQVideoComicFilter006_Crosshatch_LUT.h"
#include "app/comic/MQVideoComicFilter007.h"
#include "app/comic/MQVideoComicFilter008.h"
#include "app/comic/MQVideoComicFilter009_MultiscaleNormals.h"
#include "app/comic/MQVideoComicFilter010.h"
#include "app/comic/MQVideoComicFilter011_LowRes.h"
#include "app/comic/MQVideoComicFilter012_ReduceNoise.h"
#include "app/comic/MQVideoComicFilter013.h"
#include "app/comic/MQVideoComicFilter014.h"
#include "app/comic/MQVideoComicFilter015_ReduceNoise.h"
#include "app/comic/MQVideoComicFilter015_Scratchy.h"
#include "app/comic/MQVideoComicFilter016.h"
#include "app/comic/MQVideoComicFilter017_OptimizeCCR.h"
#include "app/comic/MQVideoComicFilter018.h"

#include "app/rendering/MQImageOperations.h"

#include <CoreImage/CIContext.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const kStyleBW = "Settings/Comic/Comic V1 BW";
const char* const kStyleLevels = "Settings/Comic/Comic V1 Levels";
const char* const kStyleColor = "Settings/Comic/Comic V1 Color";
const char* const kStyleOutline = "Settings/Comic/Comic V1 Outline";
const char* const kStyleSmooth = "Settings/Comic/Comic V1 Smooth";

// 005 and 006 give what their hatching is drawn from (a normal map; texture coordinates),
// not a drawing: they are shown with the strokes made from it, drawn with the filter's own
// lines as 004 draws its hatching.
struct StrokesFromIntermediate : CIFilter {
    using Strokes = std::function<CIImageRef(const CIImageRef& intermediate, double filterScale)>;
    StrokesFromIntermediate(std::shared_ptr<MQVideoComicFilter004_Crosshatch> f, Strokes s)
        : CIFilter("strokes"), filter(std::move(f)), strokes(std::move(s)) {}
    CIImageRef outputImage() const override {
        const CIImageRef in = inputImage();
        if (!in) return nullptr;
        filter->setValue(in, kCIInputImageKey);
        const CIImageRef intermediate = filter->outputImage();
        if (!intermediate) return nullptr;
        const double scale = filter->filterScale();
        const CIImageRef lines =
            filter->processLinesForImage(imageops::unsharpMask(imageops::maximumComponent(in), 2 * scale, 4 * scale));
        return filter->drawStrokes(strokes(intermediate, scale), lines);
    }
    std::shared_ptr<MQVideoComicFilter004_Crosshatch> filter;
    Strokes strokes;
};

/// 005: hatching by the blob value (the normal map's blue) along the contours of its slopes.
std::shared_ptr<CIFilter> hatchedNormalMap() {
    return std::make_shared<StrokesFromIntermediate>(
        MQVideoComicFilter005_Crosshatch::make(), [](const CIImageRef& normals, double scale) {
            const CIImageRef blue =
                normals->imageByApplyingFilter("CIColorMatrix", {{"inputRVector", CIVector::vectorWithX(0, 0, 1, 0)}});
            return comic::hatch(blue, normals, MQVideoComicFilter004_Crosshatch::hatchPeriod(scale));
        });
}

/// 006: a stroke wherever the patches' red (the blob value, four bands of it) crosses half a
/// band: lines of equal tone, an engraver's contours.
std::shared_ptr<CIFilter> contouredPatches() {
    return std::make_shared<StrokesFromIntermediate>(
        MQVideoComicFilter006_Crosshatch_LUT::make(),
        [](const CIImageRef& patches, double) { return comic::contourStrokes(patches, 2); });
}

/// The context the tools' compositions render with.
const std::shared_ptr<CIContext>& toolContext() {
    static const auto context = CIContext::contextWithOptions({});
    return context;
}

/// A BGRA drawing as an image placed at `origin`, holding the drawing's bytes.
CIImageRef imageOf(const std::shared_ptr<cv::Mat>& drawn, const CGPoint& origin) {
    const CIImageRef out =
        CIImage::imageWithBitmapDataNoCopy(drawn->data, drawn->step, CGSizeMake(drawn->cols, drawn->rows),
                                           kCIFormatBGRA8, std::shared_ptr<const void>(drawn, drawn->data));
    return out->imageByApplyingTransform(CGAffineTransformMakeTranslation(origin.x, origin.y));
}

// The colour blob mode of 017 and 018 gives a code, not colours: each pixel says which channel of
// the frame's coarse colour leads (018: pure red, green or blue where that channel is light, black
// where it is dark; 017: two channels set as flags beside the leading channel's value), with the
// lines merged over it. It is shown as the drawing that code stands for: each coded area painted in
// the frame's own colour there, 018's dark areas in a deep shade of it, the dark lines in ink, the
// light lines as paper.
struct ColoursFromCode : CIFilter {
    static constexpr double kDarkShade = 0.5;  // a dark area's colour: the photo's there, this much of it
    explicit ColoursFromCode(std::shared_ptr<CIFilter> f) : CIFilter("colours"), filter(std::move(f)) {}
    CIImageRef outputImage() const override {
        const CIImageRef in = inputImage();
        if (!in) return nullptr;
        filter->setValue(in, kCIInputImageKey);
        const CIImageRef code = filter->outputImage();
        if (!code) return nullptr;
        const auto& context = toolContext();
        const CGRect e = code->extent();
        const int w = int(e.size.width), h = int(e.size.height);
        if (w <= 0 || h <= 0) return nullptr;
        cv::Mat coded(h, w, CV_8UC4), photo(int(in->extent().size.height), int(in->extent().size.width), CV_8UC4);
        context->render(code, coded.data, ptrdiff_t(coded.step), e, kCIFormatBGRA8);
        context->render(in, photo.data, ptrdiff_t(photo.step), in->extent(), kCIFormatBGRA8);
        if (photo.size() != coded.size()) cv::resize(photo, photo, coded.size(), 0, 0, cv::INTER_AREA);
        // The code of a pixel: bit 0 blue, 1 green, 2 red, each set where that channel is light.
        cv::Mat classes(h, w, CV_8U);
        for (int y = 0; y < h; ++y) {
            const cv::Vec4b* c = coded.ptr<cv::Vec4b>(y);
            uint8_t* k = classes.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x)
                k[x] = uint8_t((c[x][0] > 127 ? 1 : 0) | (c[x][1] > 127 ? 2 : 0) | (c[x][2] > 127 ? 4 : 0));
        }
        // Each area of one code is painted in the photo's own colour there, averaged over the pixels
        // of that code nearby (a blur held inside the code's areas), so the colour follows the photo
        // area by area and stops at the lines. (One mean per code over the whole frame mixes every
        // area of that code: on a muted photo, a grey.) 018's dark areas, wider than a line, are
        // painted so too, in a deep shade of the photo's colour; the lines stay ink and paper.
        const double scale = h / 750.0;
        cv::Mat dark = classes == 0;
        const int open = std::max(1, int(std::lround(3 * scale)));
        cv::morphologyEx(dark, dark, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * open + 1, 2 * open + 1)));
        classes.setTo(8, dark);
        cv::Mat photoF;
        photo.convertTo(photoF, CV_32FC4);
        auto drawn = std::make_shared<cv::Mat>(h, w, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        drawn->setTo(cv::Scalar(255, 255, 255, 255), classes == 7);
        for (int k = 1; k <= 8; ++k) {
            if (k == 7) continue;
            const cv::Mat mask = classes == k;
            if (cv::countNonZero(mask) == 0) continue;
            cv::Mat weight, weighted, colour;
            mask.convertTo(weight, CV_32F, 1.0 / 255);
            cv::merge(std::vector<cv::Mat>(4, weight), weight);
            cv::multiply(photoF, weight, weighted);
            cv::GaussianBlur(weighted, colour, cv::Size(), 6 * scale);
            cv::GaussianBlur(weight, weight, cv::Size(), 6 * scale);
            cv::divide(colour, cv::max(weight, 1e-6), colour, k == 8 ? kDarkShade : 1.0);
            cv::Mat colour8;
            colour.convertTo(colour8, CV_8UC4);
            colour8.copyTo(*drawn, mask);
        }
        drawn->forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
        return imageOf(drawn, e.origin);
    }
    std::shared_ptr<CIFilter> filter;
};

/// A one-channel float plane of `image` over its extent.
cv::Mat planeOf(const CIImageRef& image) {
    const CGRect e = image->extent();
    cv::Mat plane(int(e.size.height), int(e.size.width), CV_32F);
    toolContext()->render(image, plane.data, ptrdiff_t(plane.step), e, kCIFormatRf);
    return plane;
}

// 010 gives an edge measure, not a drawing: |red| of a unit normal map of its blobs, which keeps
// the direction the blobs slope in and drops how steeply (0.5 on flat ground, up to 1.5 where they
// fall to the right). It is shown as the hatching that measure draws, under the filter's own lines:
// the hatching is ink where the measure turns sharply (where the slope swings round: the sides,
// crests and hollows of forms), gated by the blobs' own slope so a plain area, whose slope has a
// direction but hardly any strength, stays paper; it is laid in a half tone, and the lines (010's
// line band-pass of the sharpened value, as 008 takes it, cleaned of specks) go over it in full
// ink, their light side as paper. On a busy photo (foliage, fur, cobbles, a town from the air) the
// measure turns everywhere: drawn in full ink alone, its hatching hid the subject.
struct InkFromEdgeMeasure : CIFilter {
    static constexpr float kHatchInk = 0.5f;  // the hatching's darkest tone: half ink
    explicit InkFromEdgeMeasure(std::shared_ptr<MQVideoComicFilter010> f)
        : CIFilter("edge ink"), filter(std::move(f)) {}
    CIImageRef outputImage() const override {
        const CIImageRef in = inputImage();
        if (!in) return nullptr;
        filter->setValue(in, kCIInputImageKey);
        const CIImageRef measureImage = filter->outputImage();
        if (!measureImage) return nullptr;
        const double scale = filter->filterScale();
        const CIImageRef value = imageops::maximumComponent(in);
        const CIImageRef blobsImage = filter->processBlobsForImage(value);
        CIImageRef linesImage = filter->processLinesForImage(imageops::unsharpMask(value, 2 * scale, 4 * scale));
        if (!blobsImage || !linesImage || !(scale > 0)) return nullptr;
        const MQLineoSettingsV1& st = *filter->lineoSettings();
        if (st.noiseReductionEnabled()) {
            linesImage = speck::removeSpecks(*toolContext(), linesImage, linesImage->extent(), linesMap,
                                             &linesComponents, speck::Removal::ZeroCrossing,
                                             speck::minimumArea(st.noiseReductionFactorLt(), scale),
                                             speck::minimumArea(st.noiseReductionFactorDk(), scale));
            if (!linesImage) return nullptr;
        }
        const cv::Mat measure = planeOf(measureImage);
        cv::Mat blobs = planeOf(blobsImage), lines = planeOf(linesImage);
        if (blobs.size() != measure.size()) cv::resize(blobs, blobs, measure.size(), 0, 0, cv::INTER_AREA);
        if (lines.size() != measure.size()) cv::resize(lines, lines, measure.size(), 0, 0, cv::INTER_NEAREST);
        // Both changes per pixel of the style's base resolution, so the drawing keeps its look at
        // every frame size: the measure's after a blur of one such pixel, the blobs' slope as it is.
        cv::Mat smooth, mx, my, bx, by, turn, slope;
        cv::GaussianBlur(measure, smooth, cv::Size(), scale);
        cv::Sobel(smooth, mx, CV_32F, 1, 0, 3, scale / 8);
        cv::Sobel(smooth, my, CV_32F, 0, 1, 3, scale / 8);
        cv::Sobel(blobs, bx, CV_32F, 1, 0, 3, scale / 8);
        cv::Sobel(blobs, by, CV_32F, 0, 1, 3, scale / 8);
        cv::magnitude(mx, my, turn);
        cv::magnitude(bx, by, slope);
        constexpr float kTurn = 0.044f;   // the measure's turn a line starts at, in full ink at twice it
        constexpr float kSlope = 0.004f;  // the blobs' slope a line starts at, in full at twice it
        auto drawn = std::make_shared<cv::Mat>(measure.rows, measure.cols, CV_8UC4);
        for (int y = 0; y < measure.rows; ++y) {
            const float* t = turn.ptr<float>(y);
            const float* s = slope.ptr<float>(y);
            const float* l = lines.ptr<float>(y);
            cv::Vec4b* d = drawn->ptr<cv::Vec4b>(y);
            for (int x = 0; x < measure.cols; ++x) {
                const float hatch =
                    std::clamp(t[x] / kTurn - 1.0f, 0.0f, 1.0f) * std::clamp(s[x] / kSlope - 1.0f, 0.0f, 1.0f);
                const float ink = l[x] < 0.25f ? 1.0f : l[x] > 0.75f ? 0.0f : kHatchInk * hatch;
                const uint8_t v = cv::saturate_cast<uint8_t>(255.0f * (1.0f - ink));
                d[x] = cv::Vec4b(v, v, v, 255);
            }
        }
        const CGRect e = measureImage->extent();
        return imageOf(drawn, e.origin);
    }
    std::shared_ptr<MQVideoComicFilter010> filter;
    // The lines' speck pass buffers, kept from frame to frame.
    mutable MarlquinPixelMapRef linesMap;
    mutable std::shared_ptr<MQConnectedComponentBuffer> linesComponents;
};

}  // namespace

std::vector<ComicFilter> comicFilters() {
    // The blend on its own softens the value image of the frame.
    struct Blend : CIFilter {
        Blend() : CIFilter("blend") {}
        CIImageRef outputImage() const override {
            auto m = MQCIMultiscaleFilter::make();
            m->setInputImage(imageops::maximumComponent(inputImage()));
            return m->outputImage();
        }
    };
    return {
        {"comic001", [] { return MQVideoComicFilter001::make(); }, true},
        // 002's own output with noise reduction on is its label field (false colours), not a
        // drawing: it is shown with the two-tone drawing whose regions it labels.
        {"comic002",
         [] {
             auto f = MQVideoComicFilter002_GPU_CCR::make();
             f->setDoNoiseReduction(false);
             return f;
         },
         false},
        {"comic003", [] { return MQVideoComicFilter003::make(); }, true},
        {"comic004", [] { return MQVideoComicFilter004_Crosshatch::make(); }, false},
        {"comic005", hatchedNormalMap, false},
        {"comic006", contouredPatches, false},
        {"comic007", [] { return MQVideoComicFilter007::make(); }, true},
        {"comic008", [] { return MQVideoComicFilter008::initWithSettingsFile(kStyleBW); }, true},
        {"comic009", [] { return MQVideoComicFilter009_MultiscaleNormals::initWithSettingsFile(kStyleBW); }, false},
        // 010's own output is an edge measure (a slope's direction); it is shown as the hatching
        // that measure draws, under 010's own lines.
        {"comic010",
         [] { return std::make_shared<InkFromEdgeMeasure>(MQVideoComicFilter010::initWithSettingsFile(kStyleBW)); },
         true},
        {"comic011", [] { return MQVideoComicFilter011_LowRes::initWithSettingsFile(kStyleLevels); }, true},
        {"comic012", [] { return MQVideoComicFilter012_ReduceNoise::initWithSettingsFile(kStyleLevels); }, true},
        {"comic013", [] { return MQVideoComicFilter013::initWithSettingsFile(kStyleLevels); }, true},
        {"comic014", [] { return MQVideoComicFilter014::initWithSettingsFile(kStyleLevels); }, true},
        {"comic015RN", [] { return MQVideoComicFilter015_ReduceNoise::initWithSettingsFile(kStyleBW); }, true},
        {"comic015S", [] { return MQVideoComicFilter015_Scratchy::initWithSettingsFile(kStyleBW); }, true},
        {"comic016", [] { return MQVideoComicFilter016::initWithSettingsFile(kStyleOutline); }, true},
        {"comic017",
         [] {
             return std::make_shared<ColoursFromCode>(
                 MQVideoComicFilter017_OptimizeCCR::initWithSettingsFile(kStyleColor));
         },
         true},
        {"comic018", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleBW); }, true},
        {"comic018levels", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleLevels); }, true},
        {"comic018color",
         [] { return std::make_shared<ColoursFromCode>(MQVideoComicFilter018::initWithSettingsFile(kStyleColor)); },
         true},
        {"comic018outline", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleOutline); }, true},
        {"comic018smooth", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleSmooth); }, true},
        {"blend", [] { return std::make_shared<Blend>(); }, false},
    };
}

std::vector<ComicFilter> comicFiltersNamed(const std::string& which) {
    std::vector<ComicFilter> out;
    char* end = nullptr;
    const long n = std::strtol(which.c_str(), &end, 10);
    char prefix[32] = "";
    if (!which.empty() && end && *end == 0 && n >= 0 && n < 1000) std::snprintf(prefix, sizeof prefix, "comic%03ld", n);
    for (auto& f : comicFilters())
        if (f.name == which || (*prefix && f.name.rfind(prefix, 0) == 0)) out.push_back(std::move(f));
    return out;
}
