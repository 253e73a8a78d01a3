/*
 * Answers questions about an export request from its method code alone, comparing codes as
 * unsigned numbers so that one "greater than" test covers unlisted and negative codes alike.
 */
#include "ShareProperties.h"

#include <iterator>

namespace {
// The code read as an unsigned number, so that negative codes sort above 7.
uint64_t code(int64_t method) { return uint64_t(method); }
}  // namespace

bool ShareProperties::isCompletionRequired() const {
    const uint64_t c = code(sharingMethod);
    return c == code(MethodLivePhoto) || c == code(MethodImage) || c > code(MethodVideo);
}

bool ShareProperties::askUserToPickExportResolution() const {
    const uint64_t c = code(sharingMethod);
    return c == code(MethodImage) || c > code(MethodVideo);
}

std::string ShareProperties::sharingMethodString() const {
    static const char* const names[] = {"Facebook",   "Instagram", "iMessage",    "GIF",
                                        "Live Photo", "Image",     "Frame Image", "Video"};
    static_assert(std::size(names) == MethodOther, "a name for each method below Other");
    const uint64_t c = code(sharingMethod);
    // The test also guards the array index: -1 becomes the largest 64-bit value and yields
    // "Other", while 4 picks "Live Photo".
    return c < code(MethodOther) ? names[c] : "Other";
}
