/*
 * Converts export choices between enum values, raw numbers, type identifiers, file and MIME names
 * and on-screen texts, and holds the still-export settings a host can edit. Raw numbers and
 * identifiers enter through conversions that return nothing for unknown input; once a value
 * exists, its texts are looked up by table index or switch without further checks. Sentences meant
 * for the user go through one localized lookup, while descriptive and case names are fixed
 * literals. Choosing a default still format also passes its raw value to MQStoringManager.
 */
#include "MQExportSettingsTypes.h"

#include "MQStoringManager.h"
#include "MQFrameworkBundle.h"

#include <AVFoundation/AVMediaFormat.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSStringFormatting.h>
#include <Foundation/UTType.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Without a framework bundle the key itself comes back, so the caller still has some text to show.
std::string localizedText(const std::string& key) {
    auto bundle = MQFrameworkBundle::bundle();
    return bundle ? bundle->localizedStringForKey(key, "", "Localizable") : key;
}

}  // namespace

// The range has to stay in step with the enum, because value_ later indexes the name tables
// unchecked: 2 gives png, 3 gives nothing.
std::optional<MQImageFormatType> MQImageFormatType::fromRawValue(long raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return MQImageFormatType(Value(raw));
}

// Both sides are lowercased, so PUBLIC.JPEG matches kUTTypeJPEG. JPEG 2000 folds into jpeg, so
// converting back with typeIdentifier() yields the plain JPEG identifier.
std::optional<MQImageFormatType> MQImageFormatType::fromTypeIdentifier(const std::string& typeIdentifier) {
    const std::string id = lowercased(typeIdentifier);
    if (id == lowercased(AVFileTypeHEIC)) return heic;
    if (id == lowercased(AVFileTypeJPEG) || id == lowercased(kUTTypeJPEG) || id == lowercased(kUTTypeJPEG2000))
        return jpeg;
    if (id == lowercased(kUTTypePNG)) return png;
    return std::nullopt;
}

// Indexed by raw value, so the entries must keep the enum's order; mimeType(), fileExtension() and
// exportInfo() rely on the same order.
std::string MQImageFormatType::descriptiveName() const {
    static const char* const names[] = {"HEIC", "JPEG", "PNG"};
    return names[value_];
}

std::string MQImageFormatType::mimeType() const {
    static const char* const types[] = {"image/heic", "image/jpeg", "image/png"};
    return types[value_];
}

std::string MQImageFormatType::fileExtension() const {
    static const char* const extensions[] = {"heic", "jpeg", "png"};
    return extensions[value_];
}

std::string MQImageFormatType::typeIdentifier() const {
    switch (value_) {
    case heic: return AVFileTypeHEIC;
    case jpeg: return kUTTypeJPEG;
    case png: return kUTTypePNG;
    }
    return {};
}

std::string MQImageFormatType::exportInfo() const {
    static const char* const keys[] = {"Export_Setting_Image_Format_Info_HEIC", "Export_Setting_Image_Format_Info_JPEG",
                                       "Export_Setting_Image_Format_Info_PNG"};
    return localizedText(keys[value_]);
}

std::string MQImageFormatCaseName(MQImageFormatType format) {
    static const char* const names[] = {"heic", "jpeg", "png"};
    return names[format.rawValue()];
}

std::optional<MQImageExportSizeTypeOBJC> MQImageExportSizeTypeOBJCFromRawValue(long raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return MQImageExportSizeTypeOBJC(raw);
}

std::optional<MQImageExportSizeType> MQImageExportSizeType::fromRawValue(long raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return MQImageExportSizeType(Value(raw));
}

std::string MQImageExportSizeType::descriptiveName() const {
    static const char* const names[] = {"Original", "Small", "Medium", "Large"};
    return names[value_];
}

// For a 4000 by 3000 picture, passing the small limit to MQImageHelper::exportPixelSize gives 1024
// by 768; passing none keeps the size.
std::optional<CGFloat> MQImageExportSizeType::sizeLimit() const {
    switch (value_) {
    case original: return std::nullopt;
    case small: return 1024.0;
    case medium: return 2048.0;
    case large: return 3072.0;
    }
    return std::nullopt;
}

std::string MQImageExportSizeType::localizedTitle() const {
    static const char* const keys[] = {
        "Export_Setting_Image_Size_Original_Title", "Export_Setting_Image_Size_Small_Title",
        "Export_Setting_Image_Size_Medium_Title", "Export_Setting_Image_Size_Large_Title"};
    return localizedText(keys[value_]);
}

// A width of 1023.9 is reported as 1023. If the localized format fails validation, it is returned
// unfilled instead of being formatted.
std::string MQImageExportSizeType::exportInfo(CGSize size) const {
    const long width = long(std::trunc(size.width));
    const long height = long(std::trunc(size.height));
    const std::string format = localizedText("Export_Setting_Image_Size_Info");
    // The table's text is data: it is checked against the two integers, never trusted.
    auto text = NSStringWithValidatedFormat(format, {width, height}, nullptr, "");
    return text ? *text : format;
}

// The raw values are not consecutive, so each is matched by itself; a range check would let 1000
// through.
std::optional<MQVideoResolutionType> MQVideoResolutionType::fromRawValue(long raw) {
    switch (raw) {
    case 720: return res720;
    case 1080: return res1080;
    case 1620: return res3K;
    case 2160: return res4K;
    default: return std::nullopt;
    }
}

std::string MQVideoResolutionType::descriptiveName() const {
    switch (value_) {
    case res720: return "720p";
    case res1080: return "1080p";
    case res3K: return "3K";
    case res4K: return "4K";
    }
    return {};
}

std::string MQVideoResolutionType::caseName() const {
    switch (value_) {
    case res720: return "res720";
    case res1080: return "res1080";
    case res3K: return "res3K";
    case res4K: return "res4K";
    }
    return {};
}

std::string MQVideoResolutionType::exportInfo() const { return localizedText("Export_Setting_Video_Info"); }

std::optional<MQVideoOrientationSizeType> MQVideoOrientationSizeTypeFromRawValue(long raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return MQVideoOrientationSizeType(raw);
}

// The queue number here is the position in the list, not the raw value: the original size has raw
// value 0 but stands last, at 3.
MQExportImageSettings::MQExportImageSettings()
    : supportedFormats{{0, MQImageFormatType::heic}, {1, MQImageFormatType::jpeg}, {2, MQImageFormatType::png}},
      supportedSizes{{0, MQImageExportSizeType::small},
                     {1, MQImageExportSizeType::medium},
                     {2, MQImageExportSizeType::large},
                     {3, MQImageExportSizeType::original}} {}

// Choosing png stores 2, which fromRawValue turns back into png. Passing none clears the member
// but leaves a number stored earlier as it is.
void MQExportImageSettings::setDefaultExportFormat(std::optional<MQImageFormatType> format) {
    defaultExportFormat_ = format;
    if (format) MQStoringManager::MediaExport::setImageFormat(format->rawValue());
}

// An identifier that matches no format arrives as none and so clears an earlier default.
void MQExportImageSettings::setDefaultExportFormat(const std::string& imageFormatUTI) {
    setDefaultExportFormat(MQImageFormatType::fromTypeIdentifier(imageFormatUTI));
}
