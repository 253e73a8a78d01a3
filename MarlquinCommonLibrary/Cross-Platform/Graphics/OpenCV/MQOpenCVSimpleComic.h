#pragma once
// MQOpenCVSimpleComic: two-tone line drawings on the CPU (black lines on white) from the
// difference of two box blurs of a picture's gray image, thresholded and cleaned of
// small specks. One comic variant and six watercolour-line variants.
//
// The image-object forms work at the image's point size and return an image object; the
// Core Graphics forms work at the pixel size and return a gray CGImage; the IplImage
// forms return an 8-bit gray IplImage owned by the caller. A base size below 1 or an
// empty image gives nullptr.

#include <opencv2/core/core_c.h>

#include <CoreGraphics/CGImage.h>

#include <memory>

class UIImage;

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

    using UIImageRef = std::shared_ptr<UIImage>;

    // Each member takes an image object (UIImageRef) or a Core Graphics image (CGImageRef);
    // the comic and members 01 to 03 return an image of the same kind.
    template <class Image>
    static Image glimfrostComic01(const Image& image, int baseSize);
    template <class Image>
    static Image watercolorLineo01(const Image& image, int baseSize);
    template <class Image>
    static Image watercolorLineo02(const Image& image, int baseSize, double blackFraction);
    template <class Image>
    static Image watercolorLineo03(const Image& image, int baseSize, double blackFraction, int lowerBoundFreq,
                                   int upperBoundFreq, int detailGain, double noiseReduction);
    template <class Image>
    static IplImage* watercolorLineo04(const Image& image, int baseSize, double blackFraction, int lowerBoundFreq,
                                       int upperBoundFreq, int detailGain, double noiseReduction);
    template <class Image>
    static IplImage* watercolorLineo05(const Image& image, int baseSize, double blackFraction, int lowerBoundFreq,
                                       int upperBoundFreq, int detailGain, double noiseReduction, bool isLineo);
    template <class Image>
    static IplImage* watercolorLineo06(const Image& image, int baseSize, int lowerBoundFreq, int upperBoundFreq,
                                       int detailGain, double noiseReduction, bool isLineo);

    /// The settings of members 01 to 06.
    static LineSettings settingsForMember(int member, int baseSize, double blackFraction, int lowerBoundFreq,
                                          int upperBoundFreq, int detailGain, double noiseReduction, bool isLineo);

    /// The cores, on an 8-bit gray image (not changed); the result is new.
    static IplImage* watercolorLineFromGray(const IplImage* gray, const LineSettings& settings);
    /// The comic core; the gray image is taken at its size (callers scale it first).
    static IplImage* comicFromGray(const IplImage* gray);
};
