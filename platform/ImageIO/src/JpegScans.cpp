#include "JpegScans.h"

#include <cstring>

namespace imageio {

std::optional<NSData> jpegWithDCScansOnly(const NSData& data) {
    const size_t n = data.size();
    const uint8_t* d = data.data();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    NSData out;
    out.reserve(n / 4);
    out.insert(out.end(), d, d + 2);
    size_t i = 2;
    while (i < n) {
        if (d[i] != 0xFF) return std::nullopt;
        while (i < n && d[i] == 0xFF) ++i;  // fill bytes
        if (i >= n) return std::nullopt;
        const uint8_t marker = d[i++];
        if (marker == 0xD9) {
            out.insert(out.end(), {0xFF, 0xD9});
            return out;
        }
        // Markers that stand alone (no length) have no place between segments.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) return std::nullopt;
        if (n - i < 2) return std::nullopt;
        const size_t length = size_t(d[i]) << 8 | d[i + 1];
        if (length < 2 || length > n - i) return std::nullopt;
        const size_t segment = i - 2, afterHeader = i + length;
        if (marker != 0xDA) {
            out.insert(out.end(), d + segment, d + afterHeader);
            i = afterHeader;
            continue;
        }
        // A scan: its header names its components, then its spectral selection.
        if (length < 3) return std::nullopt;
        const size_t components = d[i + 2];
        if (length != 6 + 2 * components) return std::nullopt;
        const uint8_t spectralStart = d[i + 3 + 2 * components];
        // Its entropy-coded data runs to the next marker that is neither a stuffed byte nor a restart.
        size_t end = afterHeader;
        for (;;) {
            const void* ff = end < n ? std::memchr(d + end, 0xFF, n - end) : nullptr;
            if (!ff) return std::nullopt;
            const size_t at = size_t(static_cast<const uint8_t*>(ff) - d);
            if (at + 1 >= n) return std::nullopt;
            const uint8_t next = d[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                end = at + (next == 0xFF ? 1 : 2);
                continue;
            }
            end = at;
            break;
        }
        if (spectralStart == 0) out.insert(out.end(), d + segment, d + end);
        i = end;
    }
    return std::nullopt;
}

}  // namespace imageio
