#pragma once
// Enlargement of line art and other images with few distinct values by
// repeated doublings through kernel-library passes, then a nearest-pixel
// scale from the reached power of two to the exact factor.

#include <CoreImage/CIImage.h>

class MQCISuperResolution {
public:
    /// Doublings for a magnification: the smallest n >= 1 with 2^n >= m for m > 1, else 0.
    static int doublingCount(double magnification);

    /// One vertical doubling with the given step limit.
    static CIImageRef upscaleImageUsingFX0DPass(const CIImageRef& image, double stepLimit);
    static CIImageRef upscaleImageUsingFX0D(const CIImageRef& image, double magnification);
    static CIImageRef upscaleImageUsingEPX(const CIImageRef& image, double magnification);
    static CIImageRef upscaleImageUsingScale2x(const CIImageRef& image, double magnification, bool withMedian);
    static CIImageRef upscaleImageUsingScale2x(const CIImageRef& image, double magnification);
    /// Dithered doublings, then an exact scale to m times the input's size.
    static CIImageRef upscaleImageUsingJitter(const CIImageRef& image, double magnification, bool withMedian);
    static CIImageRef upscaleImageUsingJitter(const CIImageRef& image, double magnification);
};
