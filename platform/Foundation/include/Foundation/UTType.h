#pragma once
// Uniform type identifiers: the kUTType constants (declared here once for every
// layer: ImageIO, UIKit and the rest include this header), and lookup between
// type identifiers, MIME types and file-name extensions, with conformance
// ("public.jpeg" conforms to "public.image", which conforms to "public.data").
//
// The registry knows the types this program reads and writes. A tag it does
// not know gives no type (nullopt / "") rather than a made-up identifier.

#include <optional>
#include <string>
#include <vector>

inline const char* const kUTTypeItem = "public.item";
inline const char* const kUTTypeContent = "public.content";
inline const char* const kUTTypeData = "public.data";
inline const char* const kUTTypeText = "public.text";
inline const char* const kUTTypePlainText = "public.plain-text";
inline const char* const kUTTypeUTF8PlainText = "public.utf8-plain-text";
inline const char* const kUTTypeURL = "public.url";
inline const char* const kUTTypeFileURL = "public.file-url";
inline const char* const kUTTypeImage = "public.image";
inline const char* const kUTTypeJPEG = "public.jpeg";
inline const char* const kUTTypeJPEG2000 = "public.jpeg-2000";
inline const char* const kUTTypePNG = "public.png";
inline const char* const kUTTypeGIF = "com.compuserve.gif";
inline const char* const kUTTypeTIFF = "public.tiff";
inline const char* const kUTTypeHEIC = "public.heic";
inline const char* const kUTTypePDF = "com.adobe.pdf";
inline const char* const kUTTypeAudiovisualContent = "public.audiovisual-content";
inline const char* const kUTTypeMovie = "public.movie";
inline const char* const kUTTypeVideo = "public.video";
inline const char* const kUTTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline const char* const kUTTypeMPEG4 = "public.mpeg-4";
inline const char* const kUTTypeAudio = "public.audio";

/// Tag classes for the C-style lookups.
inline const char* const kUTTagClassMIMEType = "public.mime-type";
inline const char* const kUTTagClassFilenameExtension = "public.filename-extension";

/// A known type: its identifier, tags and what it conforms to.
class UTType {
public:
    /// The type registered under the identifier (case-insensitive); nullopt when unknown.
    static std::optional<UTType> typeWithIdentifier(const std::string& identifier);
    /// The preferred type for a MIME type ("image/jpg" and "image/jpeg" both give
    /// public.jpeg) that conforms to `conformingTo`; nullopt when none does.
    static std::optional<UTType> typeWithMIMEType(const std::string& mimeType,
                                                  const std::string& conformingTo = kUTTypeData);
    /// The same for a file-name extension without the dot ("JPG" gives public.jpeg).
    static std::optional<UTType> typeWithFilenameExtension(const std::string& extension,
                                                           const std::string& conformingTo = kUTTypeData);

    const std::string& identifier() const { return identifier_; }
    /// "" when the type has no MIME type (public.image) or no extension.
    std::string preferredMIMEType() const;
    std::string preferredFilenameExtension() const;
    const std::vector<std::string>& mimeTypes() const;
    const std::vector<std::string>& filenameExtensions() const;
    /// True for the type itself and every type it conforms to, directly or not.
    bool conformsToType(const UTType& other) const { return conformsTo(identifier_, other.identifier_); }
    bool isSupertypeOfType(const UTType& other) const { return other.conformsToType(*this); }

    /// Conformance by identifier; an unknown identifier conforms only to itself.
    static bool conformsTo(const std::string& identifier, const std::string& parent);

    bool operator==(const UTType& o) const { return identifier_ == o.identifier_; }

private:
    explicit UTType(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

/// The preferred identifier for a tag of the class (kUTTagClassMIMEType or
/// kUTTagClassFilenameExtension) conforming to `conformingTo` ("" = any); "" when unknown.
std::string UTTypeCreatePreferredIdentifierForTag(const std::string& tagClass, const std::string& tag,
                                                  const std::string& conformingTo = "");
/// The preferred tag of the class for the identifier; "" when it has none.
std::string UTTypeCopyPreferredTagWithClass(const std::string& identifier, const std::string& tagClass);
inline bool UTTypeConformsTo(const std::string& identifier, const std::string& parent) {
    return UTType::conformsTo(identifier, parent);
}
inline bool UTTypeEqual(const std::string& a, const std::string& b) {
    return UTType::conformsTo(a, b) && UTType::conformsTo(b, a);
}
