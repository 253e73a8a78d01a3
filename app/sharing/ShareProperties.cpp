#include "ShareProperties.h"

namespace {
// The code read as an unsigned number, so that negative codes sort above 7.
uint64_t code(int64_t method) { return uint64_t(method); }
}  // namespace

bool ShareProperties::isCompletionRequired() const {
    const uint64_t c = code(sharingMethod);
    return c == 4 || c == 5 || c > 7;
}

bool ShareProperties::askUserToPickExportResolution() const {
    const uint64_t c = code(sharingMethod);
    return c == 5 || c > 7;
}

std::string ShareProperties::sharingMethodString() const {
    static const char* const names[] = {"Facebook",   "Instagram", "iMessage",    "GIF",
                                        "Live Photo", "Image",     "Frame Image", "Video"};
    const uint64_t c = code(sharingMethod);
    return c < 8 ? names[c] : "Other";
}
