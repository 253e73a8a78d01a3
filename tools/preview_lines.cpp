// preview_lines: a rough CPU sketch of a style's line and tone layers, for tuning
// the style plists: how many strokes a photograph gets, how specks are cleaned,
// and where the shadows fall. It follows the renderer's recipe for the lines
// (grey source, unsharp pre-enhancement, difference of two blurs, clamp, speck
// removal) and draws the tone layer as plain black-and-white at the style's
// threshold; colour maps, levels and textures are left to the real renderer.
//
//   preview_lines <style: base plist then overlays, comma-separated> <photo> <out.png>
//   e.g. preview_lines "Settings/Default/Basic.plist" street.jpg /tmp/salt.png

#include "app/rendering/MQConnectedComponentBuffer.h"
#include "app/rendering/MQLineoGlobals.h"
#include "app/rendering/MQLineoSettingsV3.h"

#include <Foundation/NSBundle.h>
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: preview_lines <plist[,overlay...]> <photo> <out.png>\n");
        return 2;
    }
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    std::stringstream files(argv[1]);
    std::string file;
    std::getline(files, file, ',');
    auto style = MQLineoSettingsV3::initWithSettingsFile(file);
    while (std::getline(files, file, ',')) {
        if (auto d = Plist::contentsOfFile(MQLineoSettingsV3::pathForSettingsFile(file))) style->fromDictionary(*d);
    }
    IplImage* rgb = MarlquinOpenCV::CreateRGBIplImageFromMQImage(UIImage::imageWithContentsOfFile(argv[2]));
    if (!rgb) return 1;
    cv::Mat photo = cv::cvarrToMat(rgb).clone();
    cvReleaseImage(&rgb);
    const double shortSide = 750;
    cv::resize(photo, photo, cv::Size(), shortSide / std::min(photo.cols, photo.rows),
               shortSide / std::min(photo.cols, photo.rows), cv::INTER_AREA);
    cv::Mat f;
    photo.convertTo(f, CV_32FC3, 1 / 255.0);
    const double fs = shortSide / style->filterBaseResolution();

    // Line source: g·max + (1 − g)·min, then the unsharp pre-enhancement.
    std::vector<cv::Mat> ch;
    cv::split(f, ch);
    cv::Mat mx = cv::max(cv::max(ch[0], ch[1]), ch[2]), mn = cv::min(cv::min(ch[0], ch[1]), ch[2]);
    cv::Mat L = ch[1].mul(mx) + (1 - ch[1]).mul(mn);
    auto blur = [](const cv::Mat& m, double r) {
        cv::Mat out;
        if (r <= 0) return m.clone();
        cv::GaussianBlur(m, out, cv::Size(0, 0), r);
        return out;
    };
    if (style->highFreqPreEnhanceMode() == 1 || style->highFreqPreEnhanceMode() == 2) {
        cv::Mat b = blur(L, style->noiseReductionPreEnhanceAlpha() * fs);
        L = L + (L - b) * style->noiseReductionPreEnhanceBeta();
    }
    const double rL = style->highFreqBlurRadiusLower() * fs;
    const double rU = std::max(style->highFreqBlurRadiusUpper() * fs, 0.75);
    const double s = style->highFreqUnsharpMaskStrength(), g = style->highFreqUnsharpMaskGain();
    cv::Mat lower = blur(L, rL), upper = blur(L, rU);
    cv::Mat D = lower * s + upper * (g - s) + 0.5;
    cv::Mat lines(D.size(), CV_8U);
    for (int y = 0; y < D.rows; ++y)
        for (int x = 0; x < D.cols; ++x) {
            const float v = D.at<float>(y, x);
            lines.at<uint8_t>(y, x) = v <= 0 ? 0 : v >= 1 ? 255 : 128;
        }
    if (style->noiseReductionEnabled()) {
        const double adjust = rU / (style->highFreqBlurRadiusUpper() * fs);
        const float qL = float(style->noiseReductionFactorLt() * fs * adjust);
        const float qD = float(style->noiseReductionFactorDk() * fs * adjust);
        MQConnectedComponentBuffer cc(lines.cols, lines.rows, int64_t(lines.step));
        cc.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(lines.data, lines.data, int64_t(qL * qL),
                                                               int64_t(qD * qD));
    }

    // Tone layer: contrast-enhanced soft grey, thresholded.
    cv::Mat X = blur(mx, style->lowFreqBlurRadiusLower() * fs) * style->lowFreqUnsharpMaskStrength() +
                blur(mx, std::min(style->lowFreqBlurRadiusUpper() * fs, shortSide)) *
                    (style->lowFreqUnsharpMaskGain() - style->lowFreqUnsharpMaskStrength()) +
                style->lowFreqMidValue();
    cv::Mat out(lines.size(), CV_8UC4);
    int dark = 0, light = 0, shadow = 0;
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            const uint8_t l = lines.at<uint8_t>(y, x);
            const bool inShadow = X.at<float>(y, x) <= style->weightedResultThreshold();
            uint8_t v = inShadow ? 70 : 255;
            if (l == 0) v = 0, ++dark;
            if (l == 255) v = std::min<int>(255, v + 60), ++light;
            shadow += inShadow;
            out.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, 255);
        }
    const double n = double(out.total());
    std::printf("%s dark_lines %.1f %% light_lines %.1f %% shadow %.1f %%\n", argv[1], 100 * dark / n, 100 * light / n,
                100 * shadow / n);
    IplImage ipl = cvIplImage(out);
    const NSData png = UIImagePNGRepresentation(MarlquinOpenCV::MQImageFromRGBAIplImage(&ipl));
    FILE* file_out = std::fopen(argv[3], "wb");
    if (!file_out) return 1;
    std::fwrite(png.data(), 1, png.size(), file_out);
    std::fclose(file_out);
    return 0;
}
