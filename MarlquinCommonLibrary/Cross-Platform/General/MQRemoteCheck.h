#pragma once
// Fetches a small JSON document from an http or https URL in the background,
// optionally unscrambled with a repeating-key XOR, and hands the first element
// of its top-level array to a completion block, on the background queue.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class MQRemoteCheck {
public:
    /// (first element, nullptr) or (nullopt, error); called exactly once.
    using Completion = std::function<void(std::optional<Plist> result, NSErrorPtr error)>;

    /// Documents longer than this fail with NSURLErrorDataLengthExceedsMaximum.
    static constexpr size_t kMaximumDocumentBytes = size_t(1) << 20;

    /// Returns at once; the work runs on the global background queue. Without a
    /// key (nullopt or empty) the bytes are parsed as they are. A URL other than
    /// http or https fails with NSURLErrorUnsupportedURL; a document whose top
    /// level is not a non-empty array fails with NSCocoaErrorDomain 3840.
    static void getJSONFrom(const NSURL& url, const std::optional<std::string>& key, Completion completion);

    /// The blocking work behind getJSONFrom.
    static std::optional<Plist> fetchJSON(const NSURL& url, const std::optional<std::string>& key, NSErrorPtr* error);
};
