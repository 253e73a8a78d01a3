#pragma once
// The media a host hands to the exporter and the share targets the export
// screen offers: MQMediaData (and its object form MQMediaDataType),
// MQMediaType, MQExportMediaOptionType with its titles, icons and target
// lists, and MQVideoExportType.

#include "MarlquinCommonUI/helpers/MQMediaType.h"

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

/// A still in memory, a still file, encoded still bytes or a movie file.
/// Copies share the bytes (they are never changed), so a still of many
/// megabytes is copied once, when it is handed over.
class MQMediaData {
public:
    enum class Kind { imageUIImage, imageURL, imageData, videoURL };

    static MQMediaData imageUIImage(std::shared_ptr<UIImage> image);
    static MQMediaData imageURL(NSURL url);
    static MQMediaData imageData(NSData data);
    static MQMediaData imageData(std::shared_ptr<const NSData> data);
    static MQMediaData videoURL(NSURL url);

    Kind kind() const { return kind_; }
    const std::shared_ptr<UIImage>& image() const { return image_; }
    /// The file of imageURL and videoURL.
    const NSURL& url() const { return url_; }
    /// The bytes of imageData (empty for the other kinds).
    const NSData& data() const;
    /// The same bytes, shared; null for the other kinds.
    const std::shared_ptr<const NSData>& sharedData() const { return data_; }

private:
    explicit MQMediaData(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::shared_ptr<UIImage> image_;
    NSURL url_;
    std::shared_ptr<const NSData> data_;
};

/// The object form of MQMediaData: exactly one field is set.
class MQMediaDataType {
public:
    static std::shared_ptr<MQMediaDataType> initWithImage(std::shared_ptr<UIImage> image);
    static std::shared_ptr<MQMediaDataType> initWithImageURL(const NSURL& url);
    static std::shared_ptr<MQMediaDataType> initWithImageData(const NSData& data);
    static std::shared_ptr<MQMediaDataType> initWithImageData(std::shared_ptr<const NSData> data);
    static std::shared_ptr<MQMediaDataType> initWithVideoURL(const NSURL& url);
    static std::shared_ptr<MQMediaDataType> initWithMediaData(const MQMediaData& mediaData);

    const std::shared_ptr<UIImage>& image() const { return image_; }
    const std::optional<NSURL>& imageURL() const { return imageURL_; }
    /// The still's bytes (shared, never changed); null unless made from bytes.
    const std::shared_ptr<const NSData>& imageData() const { return imageData_; }
    const std::optional<NSURL>& videoURL() const { return videoURL_; }

private:
    MQMediaDataType() = default;
    std::shared_ptr<UIImage> image_;
    std::optional<NSURL> imageURL_;
    std::shared_ptr<const NSData> imageData_;
    std::optional<NSURL> videoURL_;
};

/// A share target of the export screen; compared and hashed by its raw text (the case name).
class MQExportMediaOptionType {
public:
    enum Value {
        systemShare,
        photoLibrary,
        systemCopy,
        systemPrint,
        message,
        mail,
        instagram,
        twitter,
        facebook,
        tiktok,
        mastodon,
        pdf
    };

    constexpr MQExportMediaOptionType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    /// The case name.
    std::string rawValue() const;
    /// Exactly one of the twelve case names (case-sensitive), else nothing.
    static std::optional<MQExportMediaOptionType> fromRawValue(const std::string& raw);
    /// The fixed English display title.
    std::string title() const;
    /// The target's icon drawn with the configuration (a large-scale one when
    /// none is given); nullptr when the image cannot be found.
    std::shared_ptr<UIImage> iconImage(const UIImageSymbolConfigurationRef& config = nullptr) const;
    /// Draws every target's icon as the export screen asks for it (iconImage()
    /// without a configuration), once per process, on a background queue, so
    /// that the screen finds its icons drawn; returns at once. An icon asked for
    /// meanwhile is drawn by the caller and is the same picture. Later calls do
    /// nothing.
    static void prepareIconImages();
    /// Blocks until the drawing prepareIconImages() started has finished (at
    /// once when it was never started).
    static void waitForPreparedIconImages();
    /// Stops the drawing prepareIconImages() started before its next icon and
    /// blocks until no icon is being drawn, so that nothing the drawing uses is
    /// destroyed under it; later icons are drawn by whoever asks for them. Runs
    /// at the end of main too (an exit waiter).
    static void finishIconPreparation();

    static std::vector<MQExportMediaOptionType> allCases();
    static std::vector<MQExportMediaOptionType> availableForImage();
    /// Every target but copy, print and PDF.
    static std::vector<MQExportMediaOptionType> availableForVideo();
    /// Stills, movies, both (each target once, in no fixed order), or none.
    static std::vector<MQExportMediaOptionType> availableForType(MQMediaType type);
    /// On a Mac (an iPhone or iPad app running there) the five social targets
    /// are removed in place; elsewhere the list is left alone.
    static void filterExportTypesForMac(std::vector<MQExportMediaOptionType>& exportOptions);

private:
    Value value_;
};

template <>
struct std::hash<MQExportMediaOptionType> {
    size_t operator()(const MQExportMediaOptionType& t) const noexcept {
        return std::hash<std::string>()(t.rawValue());
    }
};

/// The three forms in which a movie can be exported.
class MQVideoExportType {
public:
    enum Value { video = 0, livePhoto = 1, gif = 2 };

    constexpr MQVideoExportType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    long rawValue() const { return long(value_); }
    static std::optional<MQVideoExportType> fromRawValue(long raw);
    static std::vector<MQVideoExportType> allCases() { return {video, livePhoto, gif}; }
    std::string descriptiveName() const;
    std::string mimeType() const;
    std::string fileExtension() const;

private:
    Value value_;
};
