#pragma once
// MQOpenCVSimpleComic: two-tone line drawings on the CPU (black lines on white) from the
// difference of two box blurs of a picture's gray image, thresholded and cleaned of
// small specks. One comic variant and six watercolour-line variants.
//
// The image forms take a Core Graphics image (work size = its pixel size) and return a
// gray image; the IplImage forms return an 8-bit gray IplImage owned by the caller. A
// base size below 1 or an empty image gives nullptr.

#include <opencv2/core/core_c.h>

#include <CoreGraphics/CGImage.h>

class MQOpenCVSimpleComic {
public:
    MQOpenCVSimpleComic() = delete;

    /// Settings of the watercolour-line core.
    struct LineSettings {
        int baseSize = 480;
        double blackFraction = 1.0;
        bool useFrequencyBounds = false;  // false: the fixed sizes of members 01 and 02
        int lowerBoundFreq = 2;
        int upperBoundFreq = 4;
        int detailGain = 15;
        double noiseReduction = 5.0;
        bool thinLines = false;
        bool applyBlackLevel = false;
    };

    static CGImageRef glimfrostComic01(const CGImageRef& image, int baseSize);
    static CGImageRef watercolorLineo01(const CGImageRef& image, int baseSize);
    static CGImageRef watercolorLineo02(const CGImageRef& image, int baseSize, double blackFraction);
    static CGImageRef watercolorLineo03(const CGImageRef& image, int baseSize, double blackFraction,
                                        int lowerBoundFreq, int upperBoundFreq, int detailGain,
                                        double noiseReduction);
    static IplImage* watercolorLineo04(const CGImageRef& image, int baseSize, double blackFraction,
                                       int lowerBoundFreq, int upperBoundFreq, int detailGain, double noiseReduction);
    static IplImage* watercolorLineo05(const CGImageRef& image, int baseSize, double blackFraction,
                                       int lowerBoundFreq, int upperBoundFreq, int detailGain, double noiseReduction,
                                       bool isLineo);
    static IplImage* watercolorLineo06(const CGImageRef& image, int baseSize, int lowerBoundFreq,
                                       int upperBoundFreq, int detailGain, double noiseReduction, bool isLineo);

    /// The cores, on an 8-bit gray image (not changed); the result is new.
    static IplImage* watercolorLineFromGray(const IplImage* gray, const LineSettings& settings);
    /// The comic core; the gray image is taken at its size (callers scale it first).
    static IplImage* comicFromGray(const IplImage* gray);
};
