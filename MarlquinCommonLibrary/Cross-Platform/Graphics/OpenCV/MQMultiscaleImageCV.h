#pragma once
// MQImageCV (an object owning one IplImage), MQMultiscaleImageCV (an image pyramid with
// gradient maps and a vector-field stroke image) and the weighted byte blend.

#include <opencv2/core/core_c.h>

#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class MQImageCV {
public:
    /// Takes ownership of the image (released with cvReleaseImage when this goes).
    static std::shared_ptr<MQImageCV> initWithIplImage(IplImage* image);
    ~MQImageCV();
    MQImageCV(const MQImageCV&) = delete;
    MQImageCV& operator=(const MQImageCV&) = delete;

    IplImage* cvImage() const { return cvImage_; }
    /// Replaces the pointer; the previous image is not released (its owner keeps it).
    void setCvImage(IplImage* image) { cvImage_ = image; }
    /// An image of 1, 3 or 4 channels; nullptr for any other count.
    CGImageRef copyMQImage() const;

private:
    MQImageCV() = default;
    IplImage* cvImage_ = nullptr;
};

class MQMultiscaleImageCV {
public:
    /// Levels 0 … while i < maxLevels, each half the one before (area resize), stopping
    /// after a level with a side below 2. nullptr for a null image.
    static std::shared_ptr<MQMultiscaleImageCV> multiscaleOctaveImageFromImage(const IplImage* image, int maxLevels,
                                                                               int borderPadding);
    void updateImageStackWithImage(const IplImage* image);
    /// Mean of all levels at level 0's size (8-bit gray levels); nullptr otherwise.
    IplImage* flatten() const;

    const std::vector<std::shared_ptr<MQImageCV>>& imageStack() const { return imageStack_; }
    CGSize originalSize() const { return originalSize_; }
    size_t count() const { return imageStack_.size(); }

    /// 3-channel 16-bit signed: summed horizontal and (inverted) vertical Sobel over the
    /// octaves, a constant third channel, scaled by 64 / levels.
    static IplImage* multiscaleNormalMap16SFromImage(const IplImage* image, int octaves);
    static IplImage* multiscaleNormalMap8UFromImage(const IplImage* image, int octaves);
    static IplImage* normalMap8UFromImage(const IplImage* image);
    static IplImage* normalMap8UFromImage_16(const IplImage* image) { return normalMap8UFromImage(image); }
    static void computeVectorMagnitudesFromNormalMap16S(IplImage* map);
    static IplImage* extractPositiveMagnitudeChannel8UFromNormalMap16S(const IplImage* map);
    static IplImage* multiscaleVectorFieldMapFromImage(const IplImage* image, const IplImage* normalMap16S,
                                                       int stepSize, float maxVectorLength, IplImage* noisePattern,
                                                       int strokeWidth);

private:
    std::vector<std::shared_ptr<MQImageCV>> imageStack_;
    CGSize originalSize_{};
};

extern "C" {
/// destination[i] = clamp(a * s1[i] + b * s2[i] + c, 0, 255) for every byte (weights as
/// signed 8-bit values, offset as a signed 16-bit value). Every byte is blended, including
/// a tail shorter than a vector step; the sum is computed without overflow.
void blend(const uint8_t* source1, int a, const uint8_t* source2, int b, int c, uint8_t* destination, size_t length);
/// blend over three same-sized 8-bit images, row by row.
void cvAddWeightediv(const IplImage* image1, int a, const IplImage* image2, int b, int c, IplImage* destination);
}
