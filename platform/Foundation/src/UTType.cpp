/*
 * Answers questions about type identifiers, MIME types and filename extensions from one fixed
 * table in memory. A query goes through find by identifier or through byTag by tag; both scan the
 * rows in order and return a pointer to a row or null. The public methods turn that pointer into a
 * UTType, a string or a reference to a tag list. Conformance is a walk up the parent names, with a
 * fresh find for each name on the way. The table is constant once built, so pointers and
 * references into it stay valid between calls.
 */
#include <Foundation/UTType.h>

#include <algorithm>
#include <cctype>

namespace {

// Identifiers and tags have to be stored in lower case, because lookups lower the query but
// compare the stored text as it stands.
struct TypeRecord {
    std::string identifier;
    std::vector<std::string> parents;     // direct conformance
    std::vector<std::string> mimeTypes;   // preferred first
    std::vector<std::string> extensions;  // preferred first
};

std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative values other than EOF, and a
    // plain char holding a non-ASCII byte may be negative.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The types this program meets. Parents name the closest supertypes; the
// physical tree (item → data → …) and the content tree (content → image …)
// meet in the concrete types, as on the platform.
const std::vector<TypeRecord>& registry() {
    // Row order matters: byTag returns the first match, so if two rows shared a tag the earlier
    // one would win. The local static is built once, on the first call, even when threads race for
    // it.
    static const std::vector<TypeRecord> types = {
        {kUTTypeItem, {}, {}, {}},
        {kUTTypeContent, {}, {}, {}},
        {kUTTypeData, {kUTTypeItem}, {"application/octet-stream"}, {}},
        {kUTTypeText, {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypePlainText, {kUTTypeText}, {"text/plain"}, {"txt", "text"}},
        {kUTTypeUTF8PlainText, {kUTTypePlainText}, {"text/plain;charset=utf-8"}, {}},
        {"public.comma-separated-values-text", {kUTTypeText}, {"text/csv"}, {"csv"}},
        {"public.json", {kUTTypeText}, {"application/json"}, {"json"}},
        {"public.html", {kUTTypeText}, {"text/html"}, {"html", "htm"}},
        {kUTTypeURL, {kUTTypeData}, {}, {}},
        {kUTTypeFileURL, {kUTTypeURL}, {}, {}},
        {kUTTypeImage, {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypeJPEG, {kUTTypeImage}, {"image/jpeg", "image/jpg", "image/pjpeg"}, {"jpeg", "jpg", "jpe"}},
        {kUTTypeJPEG2000, {kUTTypeImage}, {"image/jp2"}, {"jp2"}},
        {kUTTypePNG, {kUTTypeImage}, {"image/png"}, {"png"}},
        {kUTTypeGIF, {kUTTypeImage}, {"image/gif"}, {"gif"}},
        {kUTTypeTIFF, {kUTTypeImage}, {"image/tiff"}, {"tiff", "tif"}},
        {"public.heif-standard", {kUTTypeImage}, {}, {}},
        {"public.heif", {"public.heif-standard"}, {"image/heif"}, {"heif"}},
        {kUTTypeHEIC, {"public.heif-standard"}, {"image/heic"}, {"heic"}},
        {"com.microsoft.bmp", {kUTTypeImage}, {"image/bmp"}, {"bmp"}},
        {"org.webmproject.webp", {kUTTypeImage}, {"image/webp"}, {"webp"}},
        {"public.camera-raw-image", {kUTTypeImage}, {}, {}},
        {"com.adobe.raw-image", {"public.camera-raw-image"}, {"image/x-adobe-dng"}, {"dng"}},
        {kUTTypePDF, {kUTTypeData, kUTTypeContent}, {"application/pdf"}, {"pdf"}},
        {kUTTypeAudiovisualContent, {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypeMovie, {kUTTypeAudiovisualContent}, {}, {}},
        {kUTTypeVideo, {kUTTypeMovie}, {}, {}},
        {kUTTypeQuickTimeMovie, {kUTTypeMovie}, {"video/quicktime"}, {"mov", "qt"}},
        {kUTTypeMPEG4, {kUTTypeMovie}, {"video/mp4"}, {"mp4", "mpeg4"}},
        {"com.apple.m4v-video", {kUTTypeMovie}, {"video/x-m4v"}, {"m4v"}},
        {"public.avi", {kUTTypeMovie}, {"video/avi", "video/x-msvideo"}, {"avi"}},
        {kUTTypeAudio, {kUTTypeAudiovisualContent}, {}, {}},
        {"com.apple.m4a-audio", {kUTTypeAudio}, {"audio/mp4", "audio/x-m4a"}, {"m4a"}},
        {"public.mp3", {kUTTypeAudio}, {"audio/mpeg"}, {"mp3"}},
        {"com.microsoft.waveform-audio", {kUTTypeAudio}, {"audio/wav", "audio/x-wav"}, {"wav"}},
        {"com.apple.property-list", {kUTTypeData}, {}, {"plist"}},
        {"public.zip-archive", {kUTTypeData}, {"application/zip"}, {"zip"}},
        {"com.apple.mail.email", {kUTTypeData, kUTTypeContent}, {"message/rfc822"}, {"eml"}},
    };
    return types;
}

const TypeRecord* find(const std::string& identifier) {
    const std::string key = lower(identifier);
    for (const TypeRecord& t : registry())
        if (t.identifier == key) return &t;
    return nullptr;
}

// Equality is tested before the table is consulted, so an unregistered identifier still conforms
// to itself. For "public.heif" and kUTTypeImage, depth 0 compares "public.heif", depth 1
// "public.heif-standard", and depth 2 finds the match.
bool conforms(const std::string& identifier, const std::string& parent, int depth) {
    const std::string a = lower(identifier), b = lower(parent);
    if (a == b) return true;
    // Ends the recursion should parents ever form a loop. The rows above need four steps at the
    // deepest, as from "public.mp3" up to kUTTypeItem.
    if (depth > 16) return false;
    const TypeRecord* t = find(a);
    if (!t) return false;
    // any_of is false for an empty list, which ends the walk at rows without parents such as
    // kUTTypeItem.
    return std::any_of(t->parents.begin(), t->parents.end(),
                       [&](const std::string& p) { return conforms(p, b, depth + 1); });
}

/// The first registered type carrying the tag that conforms to the parent.
const TypeRecord* byTag(const std::string& tag, bool mime, const std::string& conformingTo) {
    std::string key = lower(tag);
    // Lets "text/plain; charset=utf-8" match the stored form without the space. Parameters stay
    // part of the key, so "image/png;q=1" matches no row.
    if (mime) key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    if (key.empty()) return nullptr;
    for (const TypeRecord& t : registry()) {
        const auto& tags = mime ? t.mimeTypes : t.extensions;
        // Tags match as a whole, so an extension has to come without its dot: ".png" equals no
        // stored tag.
        if (std::find(tags.begin(), tags.end(), key) == tags.end()) continue;
        // A row that carries the tag but fails the filter does not end the search, since a later
        // row may pass. An empty conformingTo turns the filter off.
        if (conformingTo.empty() || conforms(t.identifier, conformingTo, 0)) return &t;
    }
    return nullptr;
}

// Handed out by reference when an identifier has no row, so it has to outlive the call.
const std::vector<std::string> kNone;

}  // namespace

std::optional<UTType> UTType::typeWithIdentifier(const std::string& identifier) {
    const TypeRecord* t = find(identifier);
    if (!t) return std::nullopt;
    // Takes the identifier from the row, so a query in mixed case yields the stored lower-case
    // spelling.
    return UTType(t->identifier);
}

std::optional<UTType> UTType::typeWithMIMEType(const std::string& mimeType, const std::string& conformingTo) {
    const TypeRecord* t = byTag(mimeType, true, conformingTo);
    if (!t) return std::nullopt;
    return UTType(t->identifier);
}

std::optional<UTType> UTType::typeWithFilenameExtension(const std::string& extension, const std::string& conformingTo) {
    const TypeRecord* t = byTag(extension, false, conformingTo);
    if (!t) return std::nullopt;
    return UTType(t->identifier);
}

// The reference leads into the table or to kNone, not into this object, so it stays usable after
// the UTType is gone.
const std::vector<std::string>& UTType::mimeTypes() const {
    const TypeRecord* t = find(identifier_);
    return t ? t->mimeTypes : kNone;
}

const std::vector<std::string>& UTType::filenameExtensions() const {
    const TypeRecord* t = find(identifier_);
    return t ? t->extensions : kNone;
}

std::string UTType::preferredMIMEType() const {
    const auto& m = mimeTypes();
    // The first entry is the preferred one: kUTTypeJPEG gives "image/jpeg", not "image/jpg".
    return m.empty() ? std::string() : m.front();
}

std::string UTType::preferredFilenameExtension() const {
    const auto& e = filenameExtensions();
    return e.empty() ? std::string() : e.front();
}

bool UTType::conformsTo(const std::string& identifier, const std::string& parent) {
    return conforms(identifier, parent, 0);
}

std::string UTTypeCreatePreferredIdentifierForTag(const std::string& tagClass, const std::string& tag,
                                                  const std::string& conformingTo) {
    const bool mime = tagClass == kUTTagClassMIMEType;
    // Another tag class gives an empty string, just as an unknown tag does, so the caller cannot
    // tell the two apart.
    if (!mime && tagClass != kUTTagClassFilenameExtension) return {};
    const TypeRecord* t = byTag(tag, mime, conformingTo);
    return t ? t->identifier : std::string();
}

std::string UTTypeCopyPreferredTagWithClass(const std::string& identifier, const std::string& tagClass) {
    // An unregistered identifier ends here with an empty string. A registered type without tags,
    // such as kUTTypeItem, gives the same result further down.
    const auto type = UTType::typeWithIdentifier(identifier);
    if (!type) return {};
    if (tagClass == kUTTagClassMIMEType) return type->preferredMIMEType();
    if (tagClass == kUTTagClassFilenameExtension) return type->preferredFilenameExtension();
    return {};
}
