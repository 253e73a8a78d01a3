#pragma once
// What a drag or drop carries: a file or some bytes, with the type
// identifiers it can be read as (a file's come from its extension through
// the type registry, <Foundation/UTType.h>; each conforms to its parents,
// such as "public.image" and "public.data").

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

class NSItemProvider {
public:
    /// A file; nullptr for a URL that is not a file URL.
    static std::shared_ptr<NSItemProvider> initWithContentsOfURL(const NSURL& url);
    /// Bytes of one type.
    static std::shared_ptr<NSItemProvider> initWithData(NSData data, std::string typeIdentifier);
    /// Plain text ("public.utf8-plain-text").
    static std::shared_ptr<NSItemProvider> initWithText(const std::string& text);

    /// Most specific first.
    const std::vector<std::string>& registeredTypeIdentifiers() const { return types_; }
    bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const;
    /// The file's name without extension, or empty.
    std::string suggestedName() const;
    const std::optional<NSURL>& fileURL() const { return file_; }

    /// The bytes, read on a worker queue; the completion runs there with the
    /// data, or nothing and an error when the item does not conform or cannot be read.
    void loadDataRepresentationForTypeIdentifier(
        const std::string& typeIdentifier, std::function<void(std::optional<NSData>, NSErrorPtr)> completion) const;
    /// Whether the item may decode as an image (it conforms to "public.image").
    bool canLoadImage() const { return hasItemConformingToTypeIdentifier("public.image"); }
    /// Reads and decodes it synchronously; nullptr when it is not a readable image.
    std::shared_ptr<UIImage> loadImageNow() const;

private:
    NSItemProvider() = default;
    std::optional<NSData> readData() const;
    std::vector<std::string> types_;
    std::optional<NSURL> file_;
    std::optional<NSData> data_;
};
using NSItemProviderRef = std::shared_ptr<NSItemProvider>;
