#include <UIKit/NSItemProvider.h>
#include <UIKit/UIImage.h>

#include <Dispatch/Dispatch.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace {

const std::unordered_map<std::string, std::string>& extensionTypes() {
    static const std::unordered_map<std::string, std::string> t = {
        {"jpg", "public.jpeg"},        {"jpeg", "public.jpeg"},          {"png", "public.png"},
        {"gif", "com.compuserve.gif"}, {"heic", "public.heic"},          {"heif", "public.heif"},
        {"tif", "public.tiff"},        {"tiff", "public.tiff"},          {"bmp", "com.microsoft.bmp"},
        {"webp", "org.webmproject.webp"}, {"mov", "com.apple.quicktime-movie"}, {"mp4", "public.mpeg-4"},
        {"m4v", "com.apple.m4v-video"}, {"avi", "public.avi"},           {"txt", "public.plain-text"},
        {"pdf", "com.adobe.pdf"},      {"json", "public.json"},
    };
    return t;
}

// Each type's parent; the chain ends at "public.item".
const std::unordered_map<std::string, std::string>& parents() {
    static const std::unordered_map<std::string, std::string> t = {
        {"public.jpeg", "public.image"},          {"public.png", "public.image"},
        {"com.compuserve.gif", "public.image"},   {"public.heic", "public.image"},
        {"public.heif", "public.image"},          {"public.tiff", "public.image"},
        {"com.microsoft.bmp", "public.image"},    {"org.webmproject.webp", "public.image"},
        {"public.image", "public.data"},          {"com.apple.quicktime-movie", "public.movie"},
        {"public.mpeg-4", "public.movie"},        {"com.apple.m4v-video", "public.movie"},
        {"public.avi", "public.movie"},           {"public.movie", "public.audiovisual-content"},
        {"public.audiovisual-content", "public.data"}, {"public.utf8-plain-text", "public.plain-text"},
        {"public.plain-text", "public.text"},     {"public.json", "public.text"},
        {"public.text", "public.data"},           {"com.adobe.pdf", "public.data"},
        {"public.data", "public.item"},
    };
    return t;
}

}  // namespace

std::string NSItemProvider::typeIdentifierForExtension(const std::string& extension) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = extensionTypes().find(lower);
    return it == extensionTypes().end() ? std::string() : it->second;
}

bool NSItemProvider::typeConformsTo(const std::string& type, const std::string& parent) {
    std::string t = type;
    for (int depth = 0; depth < 16 && !t.empty(); ++depth) {
        if (t == parent) return true;
        auto it = parents().find(t);
        t = it == parents().end() ? std::string() : it->second;
    }
    return false;
}

std::shared_ptr<NSItemProvider> NSItemProvider::initWithContentsOfURL(const NSURL& url) {
    if (!url.isFileURL()) return nullptr;
    std::shared_ptr<NSItemProvider> p(new NSItemProvider());
    std::string type = typeIdentifierForExtension(url.pathExtension());
    p->types_ = {type.empty() ? "public.data" : type};
    p->file_ = url;
    return p;
}

std::shared_ptr<NSItemProvider> NSItemProvider::initWithData(NSData data, std::string typeIdentifier) {
    std::shared_ptr<NSItemProvider> p(new NSItemProvider());
    p->types_ = {std::move(typeIdentifier)};
    p->data_ = std::move(data);
    return p;
}

std::shared_ptr<NSItemProvider> NSItemProvider::initWithText(const std::string& text) {
    return initWithData(NSData(text.begin(), text.end()), "public.utf8-plain-text");
}

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const {
    return std::any_of(types_.begin(), types_.end(),
                       [&](const std::string& t) { return typeConformsTo(t, typeIdentifier); });
}

std::string NSItemProvider::suggestedName() const {
    return file_ ? file_->URLByDeletingPathExtension().lastPathComponent() : std::string();
}

std::optional<NSData> NSItemProvider::readData() const {
    if (data_) return data_;
    return file_ ? NSDataContentsOfFile(file_->path()) : std::nullopt;
}

void NSItemProvider::loadDataRepresentationForTypeIdentifier(
    const std::string& typeIdentifier, std::function<void(std::optional<NSData>, NSErrorPtr)> completion) const {
    if (!completion) return;
    if (!hasItemConformingToTypeIdentifier(typeIdentifier)) {
        completion(std::nullopt, NSError::make("NSItemProviderErrorDomain", -1000,
                                               "The item cannot be read as " + typeIdentifier + "."));
        return;
    }
    auto file = file_;
    auto data = data_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [file, data, completion] {
        std::optional<NSData> bytes = data ? data : file ? NSDataContentsOfFile(file->path()) : std::nullopt;
        if (bytes) completion(std::move(bytes), nullptr);
        else completion(std::nullopt, NSError::make("NSItemProviderErrorDomain", -1000, "The file could not be read."));
    });
}

std::shared_ptr<UIImage> NSItemProvider::loadImageNow() const {
    if (!canLoadImage()) return nullptr;
    auto bytes = readData();
    return bytes ? UIImage::imageWithData(*bytes) : nullptr;
}
