#pragma once
// Filters by name with key-value inputs, and the base for filter subclasses
// (set "inputImage" and friends, override outputImage()).
//
// Unknown names give nullptr. Stock filters and subclasses alike take only their
// input keys: setting any other key raises NSUnknownKeyException in debug builds and
// in processes started with WEMBLE_STRICT_KEYS=1 (the test programs), and is
// otherwise logged once per filter and key and ignored (CIFilterRaisesOnUnknownKeys).

#include <CoreImage/CIImage.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline const char* const kCIInputImageKey = "inputImage";
inline const char* const kCIInputBackgroundImageKey = "inputBackgroundImage";
inline const char* const kCIInputRadiusKey = "inputRadius";
inline const char* const kCIInputIntensityKey = "inputIntensity";
inline const char* const kCIInputTransformKey = "inputTransform";
inline const char* const kCIInputExtentKey = "inputExtent";
inline const char* const kCIInputColorKey = "inputColor";
inline const char* const kCIInputScaleKey = "inputScale";
inline const char* const kCIInputAspectRatioKey = "inputAspectRatio";
inline const char* const kCIInputSaturationKey = "inputSaturation";
inline const char* const kCIInputBrightnessKey = "inputBrightness";
inline const char* const kCIInputContrastKey = "inputContrast";
inline const char* const kCIInputSharpnessKey = "inputSharpness";
inline const char* const kCIInputCenterKey = "inputCenter";
inline const char* const kCIInputWidthKey = "inputWidth";
inline const char* const kCIOutputImageKey = "outputImage";

/// The third-party collection: surface blur (inputRadius, inputThreshold on
/// a 0…255 scale), contrast-limited adaptive histogram equalisation
/// (inputTileGridSize as a two-component vector, inputClipLimit) and FXAA.
inline const char* const kWMSurfaceBlurFilterName = "WMSurfaceBlur";
inline const char* const kWMCLAHEFilterName = "WMCLAHE";
inline const char* const kWMFXAAFilterName = "WMFXAA";
/// Each pixel's luminance (Rec. 709 weights, of the colours as stored) as an
/// opaque grey: (l, l, l, 1). Held as one plane, made beside its input's pixels.
inline const char* const kWMLuminanceFilterName = "WMLuminance";
/// Unsharp masking clamped to [0, 1]: clamp((s − u)·k + s, 0, 1) on all four
/// components, u the Gaussian blur (inputRadius, as CIGaussianBlur's) of the
/// image with its edges repeated, k inputIntensity; over the image's extent.
/// Grey images stay one plane and are sharpened as the blur writes them.
inline const char* const kWMSharpenedFilterName = "WMSharpened";
/// Line work from two Gaussian blurs of the image (edges repeated; a radius of 0
/// reads the image itself): v = clamp(lower·inputLowerWeight + upper·inputUpperWeight
/// + inputBias, 0, 1) from red, every v strictly inside (0, 1) made 0.5 (no line),
/// laid source-atop on inputGroundColor with the lower blur's alpha; over the
/// image's extent. A grey image is read once for both blurs and stays one plane.
inline const char* const kWMGaussianLinesFilterName = "WMGaussianLines";
/// The image continued past its extent without end by point reflection through its edge
/// pixels: outside, 2·e − m held to [0, 1] on all four components, e the nearest pixel inside
/// and m the pixel mirrored across it. A linear ramp continues as itself, so blurs near the edge
/// neither darken nor lighten it as repeated edge pixels do. Grey images stay one plane.
inline const char* const kWMPointReflectedFilterName = "WMPointReflected";

class CIFilter : public std::enable_shared_from_this<CIFilter> {
public:
    using Factory = std::function<std::shared_ptr<CIFilter>()>;

    virtual ~CIFilter() = default;

    /// A new filter with its defaults set; nullptr for an unknown name.
    static std::shared_ptr<CIFilter> filterWithName(const std::string& name);
    static std::shared_ptr<CIFilter> filterWithName(const std::string& name, const CIParameters& parameters);
    /// Makes `name` resolve to a subclass (false when the name is taken).
    static bool registerFilterName(const std::string& name, Factory factory);
    static std::vector<std::string> filterNames();

    const std::string& name() const { return name_; }
    virtual void setValue(const CIValue& value, const std::string& key);
    /// The stored input, or the output for "outputImage".
    virtual CIValue valueForKey(const std::string& key) const;
    virtual CIImageRef outputImage() const { return nullptr; }
    virtual void setDefaults() {}
    virtual std::vector<std::string> inputKeys() const;
    std::vector<std::string> outputKeys() const { return {kCIOutputImageKey}; }

    /// Convenience for subclasses.
    CIImageRef inputImage() const { return valueForKey(kCIInputImageKey).image(); }
    void setInputImage(const CIImageRef& image) { setValue(image, kCIInputImageKey); }

protected:
    /// A filter taking the input keys given (by default only the input image); setting any other key is
    /// the caller's mistake (see CIFilterRaisesOnUnknownKeys).
    explicit CIFilter(std::string name = {}, std::vector<std::string> inputKeys = {kCIInputImageKey})
        : name_(std::move(name)), inputKeys_(std::move(inputKeys)) {}
    /// Stored inputs; locked by `mutex_` (filters may be set from one thread and read on another).
    CIParameters values_;
    mutable std::mutex mutex_;
    std::string name_;

private:
    std::vector<std::string> inputKeys_;
};

/// Whether setting a key a filter does not take raises NSUnknownKeyException (debug builds, and
/// processes started with WEMBLE_STRICT_KEYS=1 as the test programs are) or is logged once per
/// filter and key and ignored.
bool CIFilterRaisesOnUnknownKeys();
void CIFilterSetRaisesOnUnknownKeys(bool raise);
