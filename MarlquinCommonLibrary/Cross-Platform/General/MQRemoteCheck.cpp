/*
 * Downloads a JSON document over http or https, optionally passes it through xorString with a key,
 * and returns the first element of its top-level array. fetchJSON does the work and blocks its
 * caller; getJSONFrom runs it on a background queue and hands over the outcome.
 */
#include "MQRemoteCheck.h"

#include "KernelStrings.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSJSONSerialization.h>
#include <Foundation/NSURLLoading.h>

#include <cstdlib>

std::optional<Plist> MQRemoteCheck::fetchJSON(const NSURL& url, const std::optional<std::string>& key,
                                              NSErrorPtr* error) {
    // Every failure leaves through here; error may be null, and on success it is not written.
    auto fail = [&](NSErrorPtr e) -> std::optional<Plist> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https")
        return fail(NSError::make(NSURLErrorDomain, NSURLErrorUnsupportedURL, "Only http and https URLs are read."));

    NSURLLoadLimits limits;
    limits.maximumBytes = kMaximumDocumentBytes;
    NSErrorPtr loadError;
    std::optional<NSData> data = NSDataContentsOfURL(url, &loadError, limits);
    if (!data) return fail(loadError);

    // A missing or empty key means the bytes are parsed as downloaded.
    if (key && !key->empty() && !data->empty()) {
        char* plain = xorString(reinterpret_cast<const char*>(data->data()), int32_t(data->size()), key->data(),
                                int32_t(key->size()));
        if (!plain) return fail(NSError::make(NSCocoaErrorDomain, NSPropertyListReadCorruptError, "Out of memory."));
        // Copies by the downloaded length, so zero bytes inside do not cut the data short, and the
        // buffer can be freed right after.
        NSData unscrambled(reinterpret_cast<const uint8_t*>(plain),
                           reinterpret_cast<const uint8_t*>(plain) + data->size());
        std::free(plain);
        data = std::move(unscrambled);
    }

    NSErrorPtr parseError;
    std::optional<Plist> parsed = NSJSONSerialization::JSONObjectWithData(*data, 0, &parseError);
    if (!parsed) return fail(parseError);
    if (!parsed->isArray() || parsed->arrayValue().empty())
        return fail(NSError::make(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
                                  "The document is not a JSON array with at least one element."));
    // For [{"a":1},{"b":2}] this returns {"a":1}; later elements are ignored.
    return parsed->arrayValue().front();
}

// The completion runs on the background queue, so a caller that touches the UI must switch to the
// main queue. The block holds copies of url and key, since the caller's references may be gone by
// then.
void MQRemoteCheck::getJSONFrom(const NSURL& url, const std::optional<std::string>& key, Completion completion) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0),
                   [url, key, completion = std::move(completion)] {
                       NSErrorPtr error;
                       std::optional<Plist> result = fetchJSON(url, key, &error);
                       if (completion) completion(std::move(result), std::move(error));
                   });
}
