/*
 * Encodes code points as UTF-8 and converts UTF-16 units by joining surrogate pairs before
 * encoding. The functions are inline or templates, so several source files can include them.
 */
#pragma once
// UTF-8 encoding of code points and UTF-16 text (internal helpers).

#include <cstdint>
#include <string>

namespace foundation_detail {

// Picks one to four bytes by range without validating cp, so callers must keep out surrogates and
// values above 0x10FFFF.
inline void appendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

/// UTF-16 code units (unit(i) for i < count) to UTF-8; unpaired surrogates become U+FFFD.
template <typename Unit>
std::string utf16ToUTF8(size_t count, Unit unit) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = unit(i);
        // The bound on i + 1 keeps a high surrogate in last place from reading past the end.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Just the lone unit is replaced; the one after it is examined on its own in the next
        // round.
        appendUTF8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

}  // namespace foundation_detail
