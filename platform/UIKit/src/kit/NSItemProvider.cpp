/*
 * Wraps one shareable item, either bytes in memory or a file location, together with the type
 * identifier it is offered as. The factories set one of the two sources, and the readers take the
 * in-memory bytes first and turn to the file only when there are none. A file is read when its
 * data is asked for, not when the provider is made, so a change to it in between shows in the
 * result.
 */
#include <UIKit/NSItemProvider.h>
#include <UIKit/UIImage.h>

#include <Dispatch/Dispatch.h>
#include <Foundation/UTType.h>

#include <algorithm>

std::shared_ptr<NSItemProvider> NSItemProvider::initWithContentsOfURL(const NSURL& url) {
    if (!url.isFileURL()) return nullptr;
    std::shared_ptr<NSItemProvider> p(new NSItemProvider());
    auto type = UTType::typeWithFilenameExtension(url.pathExtension());
    // An extension with no type of its own is offered as kUTTypeData, so the list holds one entry
    // either way.
    p->types_ = {type ? type->identifier() : std::string(kUTTypeData)};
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
    return initWithData(NSData(text.begin(), text.end()), kUTTypeUTF8PlainText);
}

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const {
    return std::any_of(types_.begin(), types_.end(),
                       [&](const std::string& t) { return UTType::conformsTo(t, typeIdentifier); });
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
    // A type mismatch is answered on the caller's thread before this method returns, while a load
    // answers from a global queue.
    if (!hasItemConformingToTypeIdentifier(typeIdentifier)) {
        completion(std::nullopt, NSError::make("NSItemProviderErrorDomain", -1000,
                                               "The item cannot be read as " + typeIdentifier + "."));
        return;
    }
    // The block captures copies instead of `this`, so the provider may be gone by the time it
    // runs.
    auto file = file_;
    auto data = data_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [file, data, completion] {
        std::optional<NSData> bytes = data ? data : file ? NSDataContentsOfFile(file->path()) : std::nullopt;
        if (bytes)
            completion(std::move(bytes), nullptr);
        else
            completion(std::nullopt, NSError::make("NSItemProviderErrorDomain", -1000, "The file could not be read."));
    });
}

std::shared_ptr<UIImage> NSItemProvider::loadImageNow() const {
    if (!canLoadImage()) return nullptr;
    auto bytes = readData();
    return bytes ? UIImage::imageWithData(*bytes) : nullptr;
}
