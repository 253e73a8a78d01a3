#pragma once
// MarlquinOpenCV: moves images between Core Graphics images and OpenCV's IplImage, and
// the CPU image operations over IplImage: colour cubes from OpenCV colour conversions,
// channel split and merge, gray blend modes in 8 and 16 bits, equalisation, contours,
// random diffusion, tiling and automatic exposure. Class methods only.
//
// Channel orders: RGB holds bytes R, G, B; BGR bytes B, G, R; RGBA bytes R, G, B, A with
// colour premultiplied by alpha; gray one byte. 16-bit gray images use a 14-bit scale
// (16383 is white; converted pictures span 0 to 16318, about 64 per gray level).
//
// Every IplImage returned by a Create…, new…, duplicate… or GrayIplImage8… method is new
// and the caller's (cvReleaseImage), except GrayIplImage8FromAnyIplImage8, which returns
// a one-channel argument itself. Arguments are never freed. Bad arguments (null images,
// wrong channel counts or depths, mismatched sizes) give NULL or leave the images as they
// are; misuse the operations name as an assertion throws std::invalid_argument.

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <CoreGraphics/CGImage.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CIFilter;
class UIImage;

/// The data of a colour cube: dimension n and n³ entries of R, G, B, A floats, the red
/// index varying fastest, then green, then blue.
struct MQColorCubeData {
    unsigned dimension = 0;
    std::vector<float> data;
};

class MarlquinOpenCV {
public:
    MarlquinOpenCV() = delete;

    // ---- conversions from Core Graphics images ---------------------------------------
    static IplImage* CreateRGBIplImageFromCGImage(const CGImageRef& image);
    static IplImage* CreateBGRIplImageFromCGImage(const CGImageRef& image);
    static IplImage* CreateRGBAIplImageFromCGImage(const CGImageRef& image);
    /// Gray (8-bit, device gray, no alpha) of the image drawn into width x height.
    static IplImage* CreateGrayIplImageFromCGImage(const CGImageRef& image, int width, int height);
    /// RGB / BGR of the image drawn into width x height (premultiplied: transparent is black).
    static IplImage* CreateRGBIplImageFromCGImage(const CGImageRef& image, int width, int height);
    static IplImage* CreateBGRIplImageFromCGImage(const CGImageRef& image, int width, int height);
    /// 16-bit gray on the 14-bit scale: 0.299 R + 0.587 G + 0.114 B in fixed point with six
    /// fractional bits, per channel table, so white gives 16318.
    static IplImage* CreateGrayIplImage16UFromCGImage(const CGImageRef& image, int width, int height);
    /// Draws the image at its pixel size into a 4-channel 8-bit image (source-over, bottom
    /// left anchored when sizes differ). The target is cleared first, on every thread.
    static void CopyCGImage(const CGImageRef& image, IplImage* target);

    // ---- conversions from image objects (work size: the point size, truncated) ---------
    static IplImage* CreateRGBIplImageFromMQImage(const std::shared_ptr<UIImage>& image);
    static IplImage* CreateBGRIplImageFromMQImage(const std::shared_ptr<UIImage>& image);
    static IplImage* CreateGrayIplImageFromMQImage(const std::shared_ptr<UIImage>& image);
    static IplImage* CreateGrayIplImage16UFromMQImage(const std::shared_ptr<UIImage>& image);
    /// The named image converted (1: gray, 3: RGB, 4: RGBA) and resized (bicubic) to
    /// width x height; NULL for no such image, another channel count or an empty size.
    static IplImage* loadImageNamed(const std::string& name, int width, int height, int numberOfChannels);

    // ---- conversions to image objects (scale 1) ----------------------------------------
    static std::shared_ptr<UIImage> MQImageFromRGBIplImage(const IplImage* image, bool doNotCopy = false);
    static std::shared_ptr<UIImage> MQImageFromRGBAIplImage(const IplImage* image, bool doNotCopy = false);
    static std::shared_ptr<UIImage> MQImageFromGrayIplImage(const IplImage* image, bool doNotCopy = false);

    // ---- conversions to Core Graphics images -----------------------------------------
    /// With doNotCopy the image reads the IplImage's bytes in place: keep the IplImage
    /// alive and unchanged while the image lives. RGB images always copy (into R, G, B, x).
    static CGImageRef CGImageFromRGBIplImage(const IplImage* image, bool doNotCopy = false);
    static CGImageRef CGImageFromRGBAIplImage(const IplImage* image, bool doNotCopy = false);
    static CGImageRef CGImageFromGrayIplImage(const IplImage* image, bool doNotCopy = false);

    // ---- allocation and gray views ---------------------------------------------------
    static IplImage* newImageOfSameSizeAndChannels(const IplImage* image);
    static IplImage* newImageOfSameSize(const IplImage* image, int channels);
    static IplImage* duplicateIplImage(const IplImage* image);
    static IplImage* GrayIplImage8FromAnyIplImage8(IplImage* image);
    static IplImage* GrayIplImage8FromGrayIplImage16U(const IplImage* image);
    static IplImage* GrayIplImage8FromGrayIplImage16U(const IplImage* image, IplImage* destination);

    // ---- colour cubes ----------------------------------------------------------------
    /// The n x n² grid of RGB triples in cube order.
    static IplImage* createColorCubeGridImage(int dimension);
    /// Cube entries (byte / 255) of a 3-channel grid image n wide and n² high.
    static MQColorCubeData colorCubeDataFromGridImage(const IplImage* grid);
    static MQColorCubeData colorCubeDataRGB2HSV(int dimension);
    static MQColorCubeData colorCubeDataHSV2RGB(int dimension);
    /// Full value, doubled saturation capped at 192, hues through the half-range
    /// conversion (pure green comes out at 170 degrees).
    static MQColorCubeData colorCubeDataComicsColor(int dimension);

    /// "CIColorCube" filters with the cube's dimension and data set.
    static std::shared_ptr<CIFilter> colorCubeFilter(const MQColorCubeData& cube);
    static std::shared_ptr<CIFilter> createColorCubeFilter(const IplImage* grid);
    static std::shared_ptr<CIFilter> createColorCubeFilterRGB2HSV(int dimension);
    static std::shared_ptr<CIFilter> createColorCubeFilterHSV2RGB(int dimension);
    static std::shared_ptr<CIFilter> createColorCubeFilterComicsColor(int dimension);

    // ---- channel operations ----------------------------------------------------------
    static IplImage* CreateFourChannelIplImageFromRGBIplImage(const IplImage* rgb, const IplImage* gray);
    static void SplitFourChannelIplImage(const IplImage* rgba, IplImage* rgb, IplImage* gray);
    static void setChannel(int channel, IplImage* image, uint8_t value);

    // ---- 8-bit gray blends (A first, B second, D destination; D may be an input) ------
    static void blendCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha);
    static void blendCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, const IplImage* mask,
                                  double alpha);
    static void blendCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, const IplImage* mask);
    static void blendLightenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendLightenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha);
    static void blendDarkenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendDarkenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha);
    static void blendScreenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendScreenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha);
    static void blendMultiplyCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendMultiplyCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha);

    // ---- 16-bit gray operations (14-bit scale) ---------------------------------------
    static void subtractCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d, int offset);
    static void blendSoftLightCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendOverlayCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendScreenCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d);
    static void blendMultiplyCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d);

    // ---- effects ---------------------------------------------------------------------
    static void equalizeRGB8Image(IplImage* image, double strength);
    /// Traces contours (the image is changed by the scan), drops those with a perimeter
    /// under perimThreshold, approximates the rest; returns the first contour. The result
    /// lives in a process-wide storage until the next call.
    static CvSeq* find_connected_components(IplImage* image, double perimThreshold, double polygonApproximation,
                                            bool convexHullsOnly);
    static void diffuseFilter(const IplImage* source, IplImage* destination, int radius);
    static void diffuseFilter2(const IplImage* source, IplImage* destination, int radius);
    static void diffuseFilter3(const IplImage* source, IplImage* destination);
    /// Seeds the random source of the diffusion filters (tests use it for repeatable runs).
    static void setRandomSeed(uint32_t seed);
    static void fillImage(IplImage* destination, IplImage* tile);
    static IplImage* autoExposure(IplImage* image, double lightenWeight, double darkenWeight);
    static IplImage* autoExposure(IplImage* image, double lightenWeight, double darkenWeight, double postDarkenBoost);
};
