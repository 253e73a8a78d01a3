#pragma once
// The export screen's choices: image format, image size, video resolution,
// the host-adjustable lists of choices and the lossy compression qualities.
// Their raw values are what the export settings store keeps in user defaults
// ("imageFormat", "imageSize", "videoResolution"), so they never change.

#include <CoreGraphics/CGGeometry.h>

#include <optional>
#include <string>
#include <vector>

class MQImageFormatType {
public:
    enum Value { heic = 0, jpeg = 1, png = 2 };

    constexpr MQImageFormatType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    long rawValue() const { return long(value_); }
    static std::optional<MQImageFormatType> fromRawValue(long raw);
    /// The format of a uniform type identifier, compared without regard to
    /// case (HEIC; JPEG, also JPEG 2000; PNG); nothing for any other.
    static std::optional<MQImageFormatType> fromTypeIdentifier(const std::string& typeIdentifier);
    static std::vector<MQImageFormatType> allCases() { return {heic, jpeg, png}; }

    std::string descriptiveName() const;
    std::string mimeType() const;
    std::string fileExtension() const;
    std::string typeIdentifier() const;
    /// The explanatory sentence of the format from the framework's strings table.
    std::string exportInfo() const;

private:
    Value value_;
};

/// The object form of the export size (same raw values 0-3).
enum class MQImageExportSizeTypeOBJC : long { original = 0, small = 1, medium = 2, large = 3 };
std::optional<MQImageExportSizeTypeOBJC> MQImageExportSizeTypeOBJCFromRawValue(long raw);

class MQImageExportSizeType {
public:
    enum Value { original = 0, small = 1, medium = 2, large = 3 };

    constexpr MQImageExportSizeType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    long rawValue() const { return long(value_); }
    static std::optional<MQImageExportSizeType> fromRawValue(long raw);
    static std::vector<MQImageExportSizeType> allCases() { return {original, small, medium, large}; }

    std::string descriptiveName() const;
    /// The longer side in pixels; none for the original size.
    std::optional<CGFloat> sizeLimit() const;
    std::string localizedTitle() const;
    /// The sentence naming the resulting pixel size (fractions dropped), from
    /// the strings table's two-integer format, with the locale's digits.
    std::string exportInfo(CGSize size) const;
    MQImageExportSizeTypeOBJC getOBJCClassSize() const { return MQImageExportSizeTypeOBJC(value_); }

private:
    Value value_;
};

class MQVideoResolutionType {
public:
    enum Value { res720 = 720, res1080 = 1080, res3K = 1620, res4K = 2160 };

    constexpr MQVideoResolutionType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    long rawValue() const { return long(value_); }
    /// Exactly 720, 1080, 1620 or 2160.
    static std::optional<MQVideoResolutionType> fromRawValue(long raw);
    static std::vector<MQVideoResolutionType> allCases() { return {res720, res1080, res3K, res4K}; }
    std::string descriptiveName() const;
    /// The case name (res720 …), as diagnostics print it.
    std::string caseName() const;
    std::string exportInfo() const;

private:
    Value value_;
};

enum class MQVideoOrientationSizeType : long { landscape = 0, portrait = 1, square = 2 };
std::optional<MQVideoOrientationSizeType> MQVideoOrientationSizeTypeFromRawValue(long raw);

/// The case name of a format (heic, jpeg, png), as diagnostics print it.
std::string MQImageFormatCaseName(MQImageFormatType format);

/// The still-export choices a host lets the user make. Shared and mutable:
/// the image settings popover edits supportedFormats in place.
class MQExportImageSettings {
public:
    template <typename T>
    struct Choice {
        long queueNumber;
        T type;
    };

    MQExportImageSettings();

    std::vector<Choice<MQImageFormatType>> supportedFormats;
    std::vector<Choice<MQImageExportSizeType>> supportedSizes;
    bool showFormatSettings = true;
    bool showSizeSettings = true;

    const std::optional<MQImageFormatType>& defaultExportFormat() const { return defaultExportFormat_; }
    /// A format is stored under "imageFormat" at once; none stores nothing.
    void setDefaultExportFormat(std::optional<MQImageFormatType> format);
    /// The format of the identifier (none when it names no format), with the same rule.
    void setDefaultExportFormat(const std::string& imageFormatUTI);

private:
    std::optional<MQImageFormatType> defaultExportFormat_;
};

struct MQExportVideoSettings {
    struct Choice {
        long queueNumber;
        MQVideoResolutionType type;
    };
    std::vector<Choice> supportedResolutions{{0, MQVideoResolutionType::res720}, {1, MQVideoResolutionType::res1080}};
};

/// Lossy compression qualities (0-1) for HEIC and JPEG.
class MQExportImageCompressionOptions {
public:
    double heicQuality() const { return heicQuality_; }
    void setHeicQuality(double q) { heicQuality_ = q; }
    double jpegQuality() const { return jpegQuality_; }
    void setJpegQuality(double q) { jpegQuality_ = q; }

private:
    double heicQuality_ = 0.6;
    double jpegQuality_ = 0.9;
};
