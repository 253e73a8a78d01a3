/*
 * Makes random UUIDs, parses them from text and prints them, all on a 16-byte array. Parsing takes
 * either letter case and printing uses upper case, so lower-case input comes back in capitals.
 */
#include "Foundation/NSUUID.h"

#include <random>
#include <sys/random.h>

NSUUID::NSUUID() {
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from where it stopped.
    while (filled < bytes_.size()) {
        ssize_t n = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled < bytes_.size()) {
        std::random_device rd;
        // A partial fill is discarded: every byte is drawn again, the cast keeping the low 8 bits
        // of each value.
        for (auto& b : bytes_) b = static_cast<uint8_t>(rd());
    }
    bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<NSUUID> NSUUID::fromString(const std::string& s) {
    if (s.size() != 36) return std::nullopt;
    NSUUID uuid{Empty{}};
    size_t b = 0;
    for (size_t i = 0; i < s.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Outside the four dashes the digits come in 16 pairs, so i + 1 is at most 35. "4F" gives
        // 4 * 16 + 15 = 79.
        int hi = hex(s[i]), lo = hex(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        uuid.bytes_[b++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return uuid;
}

std::string NSUUID::UUIDString() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}
