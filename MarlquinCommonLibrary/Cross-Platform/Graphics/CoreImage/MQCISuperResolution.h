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
    /// The same doublings, reaching the orientation by a rotation and a flip, then cropped with pre-crop filtering.
    static CIImageRef upscaleImageUsingFX0D_CLOCKWISE_ROTATION(const CIImageRef& image, double magnification);
    /// Quality 1: a final median; 2: medians after doublings 1, 3, 5 … and a final one when the last had none.
    static CIImageRef upscaleImageUsingFX1D(const CIImageRef& image, double magnification, bool includeAlpha,
                                            long quality);
    static CIImageRef upscaleImageUsingFX2D(const CIImageRef& image, double magnification);
    /// Anti-aliased FX2D results at 1 to 4 times the input's size.
    static CIImageRef upscaleImageUsingFX2DwithAAat1x(const CIImageRef& image, bool highQuality);
    static CIImageRef upscaleImageUsingFX2DwithAAat2x(const CIImageRef& image, bool highQuality);
    static CIImageRef upscaleImageUsingFX2DwithAAat3x(const CIImageRef& image, bool highQuality);
    static CIImageRef upscaleImageUsingFX2DwithAAat4x(const CIImageRef& image, bool highQuality);
    static CIImageRef upscaleImageUsingFX3D(const CIImageRef& image, double magnification);
    static CIImageRef upscaleImageUsingEPX(const CIImageRef& image, double magnification);
    static CIImageRef upscaleImageUsingScale2x(const CIImageRef& image, double magnification, bool withMedian);
    static CIImageRef upscaleImageUsingScale2x(const CIImageRef& image, double magnification);
    /// Dithered doublings, then an exact scale to m times the input's size.
    static CIImageRef upscaleImageUsingJitter(const CIImageRef& image, double magnification, bool withMedian);
    static CIImageRef upscaleImageUsingJitter(const CIImageRef& image, double magnification);
};
