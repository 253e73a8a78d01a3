/*
 * Builds the media values handed to the exporter and answers questions about share targets and
 * movie formats. Media values are made through factories that fill just the field for their kind,
 * and encoded bytes travel as a shared pointer from one form to the other without being copied.
 * Share targets are indexes into one constant table that supplies their names, titles and icons.
 * Icons can be drawn ahead on a background queue; a dispatch group and a stop flag, shared by the
 * whole process, let callers wait for that work or end it early.
 */
#include "MQExportMediaTypes.h"

#include "MQDeviceHelper.h"
#include "MQFrameworkBundle.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/ExitWaiters.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_set>

MQMediaData MQMediaData::imageUIImage(std::shared_ptr<UIImage> image) {
    MQMediaData m(Kind::imageUIImage);
    m.image_ = std::move(image);
    return m;
}

MQMediaData MQMediaData::imageURL(NSURL url) {
    MQMediaData m(Kind::imageURL);
    m.url_ = std::move(url);
    return m;
}

MQMediaData MQMediaData::imageData(NSData data) { return imageData(std::make_shared<const NSData>(std::move(data))); }

MQMediaData MQMediaData::imageData(std::shared_ptr<const NSData> data) {
    MQMediaData m(Kind::imageData);
    // A null pointer becomes empty bytes, so sharedData() is non-null for this kind and null for
    // the others.
    m.data_ = data ? std::move(data) : std::make_shared<const NSData>();
    return m;
}

const NSData& MQMediaData::data() const {
    // data() returns a reference, so the other kinds need an empty object that outlives the call.
    static const NSData none;
    return data_ ? *data_ : none;
}

MQMediaData MQMediaData::videoURL(NSURL url) {
    MQMediaData m(Kind::videoURL);
    m.url_ = std::move(url);
    return m;
}

std::shared_ptr<MQMediaDataType> MQMediaDataType::initWithImage(std::shared_ptr<UIImage> image) {
    // The constructor is private, which rules out std::make_shared; the other factories do the
    // same.
    std::shared_ptr<MQMediaDataType> m(new MQMediaDataType());
    m->image_ = std::move(image);
    return m;
}

std::shared_ptr<MQMediaDataType> MQMediaDataType::initWithImageURL(const NSURL& url) {
    std::shared_ptr<MQMediaDataType> m(new MQMediaDataType());
    m->imageURL_ = url;
    return m;
}

std::shared_ptr<MQMediaDataType> MQMediaDataType::initWithImageData(const NSData& data) {
    // This overload copies the bytes once into shared storage; the pointer overload below copies
    // nothing.
    return initWithImageData(std::make_shared<const NSData>(data));
}

std::shared_ptr<MQMediaDataType> MQMediaDataType::initWithImageData(std::shared_ptr<const NSData> data) {
    std::shared_ptr<MQMediaDataType> m(new MQMediaDataType());
    m->imageData_ = data ? std::move(data) : std::make_shared<const NSData>();
    return m;
}

std::shared_ptr<MQMediaDataType> MQMediaDataType::initWithVideoURL(const NSURL& url) {
    std::shared_ptr<MQMediaDataType> m(new MQMediaDataType());
    m->videoURL_ = url;
    return m;
}

std::shared_ptr<MQMediaDataType> MQMediaDataType::initWithMediaData(const MQMediaData& mediaData) {
    switch (mediaData.kind()) {
    case MQMediaData::Kind::imageUIImage: return initWithImage(mediaData.image());
    case MQMediaData::Kind::imageURL: return initWithImageURL(mediaData.url());
    // Passes the shared pointer rather than data(), which would pick the copying overload.
    case MQMediaData::Kind::imageData: return initWithImageData(mediaData.sharedData());
    case MQMediaData::Kind::videoURL: return initWithVideoURL(mediaData.url());
    }
    return nullptr;
}

namespace {

// One share target's fixed data. An enum value is cast straight to a row index, so a new case
// needs its row at the same position: pdf, value 11, reads the last of the twelve rows.
struct TargetRow {
    const char* raw;
    const char* title;
    const char* icon;
    // True when the icon is a system symbol, false when it is a picture in the framework's bundle.
    bool systemSymbol;
};

// In case order.
constexpr std::array<TargetRow, 12> kTargets{{
    {"systemShare", "Share", "ellipsis", true},
    {"photoLibrary", "Photo Library", "photo", true},
    {"systemCopy", "Copy", "doc.on.doc", true},
    {"systemPrint", "Print", "printer", true},
    {"message", "Message", "message", true},
    {"mail", "Mail", "envelope", true},
    {"instagram", "Instagram", "Instagram SF Symbol", false},
    {"twitter", "Twitter", "Twitter SF Symbol", false},
    {"facebook", "Facebook", "Facebook SF Symbol", false},
    {"tiktok", "TikTok", "TikTok SF Symbol", false},
    // The title is spelled so on purpose: hosts compare against it.
    {"mastodon", "Mastadon", "Mastodon SF Symbol", false},
    {"pdf", "PDF", "doc.fill", true},
}};

}  // namespace

std::string MQExportMediaOptionType::rawValue() const { return kTargets[size_t(value_)].raw; }

std::optional<MQExportMediaOptionType> MQExportMediaOptionType::fromRawValue(const std::string& raw) {
    // The row index is the enum value, so "mail" matches at index 5 and becomes Value(5).
    for (size_t i = 0; i < kTargets.size(); ++i)
        if (raw == kTargets[i].raw) return MQExportMediaOptionType(Value(i));
    return std::nullopt;
}

std::string MQExportMediaOptionType::title() const { return kTargets[size_t(value_)].title; }

std::shared_ptr<UIImage> MQExportMediaOptionType::iconImage(const UIImageSymbolConfigurationRef& config) const {
    // The background drawing passes no configuration and so uses this large scale. A caller that
    // passes another one asks for a different symbol image, which has not been prepared.
    const auto configuration =
        config ? config : UIImageSymbolConfiguration::configurationWithScale(UIImageSymbolScaleLarge);
    const TargetRow& row = kTargets[size_t(value_)];
    if (row.systemSymbol) return UIImage::systemImageNamed(row.icon, configuration);
    auto image = UIImage::imageNamed(row.icon, MQFrameworkBundle::bundle());
    // Bundle pictures are loaded by name first and configured afterwards, so a missing picture
    // must be caught before the second step.
    return image ? image->imageWithConfiguration(configuration) : nullptr;
}

namespace {
/// The icons' drawing and its stop request; both outlive a worker still
/// drawing at exit.
const dispatch_group_t& iconPreparation() {
    // Allocated and never deleted, so static destruction cannot take the group from a worker that
    // still uses it.
    static const auto* group = new dispatch_group_t(dispatch_group_create());
    return *group;
}
std::atomic<bool>& iconPreparationStopped() {
    static auto* stopped = new std::atomic<bool>(false);
    return *stopped;
}
}  // namespace

void MQExportMediaOptionType::prepareIconImages() {
    static dispatch_once_t once;
    dispatch_once(&once, [] {
        // The drawing uses the image caches and the bundle, which static
        // destruction at exit takes down: the end of main stops it first and
        // waits for the icon being drawn.
        WembleAddExitWaiter(finishIconPreparation);
        // The block joins the group when it is submitted, not when it starts, so a wait that
        // follows this call also covers a block still queued.
        dispatch_group_async(iconPreparation(), dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), [] {
            // The drawn icons stay in the image caches (symbols by name,
            // configuration and screen scale; the bundle's pictures by name).
            for (auto type : allCases()) {
                // Checked before each icon: a stop request lets the icon in progress finish and
                // skips the rest.
                if (iconPreparationStopped().load(std::memory_order_acquire)) return;
                // The returned image is dropped on purpose; filling the caches is the result.
                type.iconImage();
            }
        });
    });
}

void MQExportMediaOptionType::waitForPreparedIconImages() {
    // Unlike finishIconPreparation(), this leaves the stop flag alone, so the icons are all drawn
    // unless a stop was requested elsewhere.
    dispatch_group_wait(iconPreparation(), DISPATCH_TIME_FOREVER);
}

void MQExportMediaOptionType::finishIconPreparation() {
    // The flag must be set before the wait, or the wait would last until every remaining icon was
    // drawn. It is never cleared: if this runs before the first prepareIconImages(), that call
    // still queues its block, which returns before drawing anything.
    iconPreparationStopped().store(true, std::memory_order_release);
    dispatch_group_wait(iconPreparation(), DISPATCH_TIME_FOREVER);
}

std::vector<MQExportMediaOptionType> MQExportMediaOptionType::allCases() {
    std::vector<MQExportMediaOptionType> all;
    for (size_t i = 0; i < kTargets.size(); ++i) all.emplace_back(Value(i));
    return all;
}

std::vector<MQExportMediaOptionType> MQExportMediaOptionType::availableForImage() { return allCases(); }

std::vector<MQExportMediaOptionType> MQExportMediaOptionType::availableForVideo() {
    auto all = allCases();
    // Removes three of the twelve targets and keeps the other nine in case order.
    std::erase_if(all, [](MQExportMediaOptionType t) { return t == systemCopy || t == systemPrint || t == pdf; });
    return all;
}

std::vector<MQExportMediaOptionType> MQExportMediaOptionType::availableForType(MQMediaType type) {
    switch (type) {
    case MQMediaType::image: return availableForImage();
    case MQMediaType::video: return availableForVideo();
    case MQMediaType::imageAndVideo: {
        // The set drops targets that both lists contain: 12 for images and 9 for videos give 12,
        // not 21. Its iteration order is unspecified, so callers that need a fixed order must
        // sort.
        std::unordered_set<MQExportMediaOptionType> set;
        for (auto t : availableForImage()) set.insert(t);
        for (auto t : availableForVideo()) set.insert(t);
        return {set.begin(), set.end()};
    }
    case MQMediaType::none:
    case MQMediaType::liveVideo: return {};
    }
    return {};
}

void MQExportMediaOptionType::filterExportTypesForMac(std::vector<MQExportMediaOptionType>& exportOptions) {
    // Outside the Mac idiom the caller's list is returned untouched.
    if (MQDeviceHelper::deviceType() != UIUserInterfaceIdiomMac) return;
    std::erase_if(exportOptions, [](MQExportMediaOptionType t) {
        // From the full image list of twelve, seven targets remain.
        return t == facebook || t == tiktok || t == instagram || t == twitter || t == mastodon;
    });
}

std::optional<MQVideoExportType> MQVideoExportType::fromRawValue(long raw) {
    // Keeps the raw value within the three-entry tables below, which are indexed without a check
    // of their own.
    if (raw < 0 || raw > 2) return std::nullopt;
    return MQVideoExportType(Value(raw));
}

std::string MQVideoExportType::descriptiveName() const {
    static const char* const names[] = {"Video", "Live Photo", "GIF"};
    return names[value_];
}

std::string MQVideoExportType::mimeType() const {
    // Same order as the enum and as the extensions below; the two tables must agree, as a Live
    // Photo is image/heic here and heic there.
    static const char* const types[] = {"video/quicktime", "image/heic", "image/gif"};
    return types[value_];
}

std::string MQVideoExportType::fileExtension() const {
    static const char* const extensions[] = {"mov", "heic", "gif"};
    return extensions[value_];
}
