/*
 * Converts between bytes and Base64 text by regrouping bits: three 8-bit bytes become four 6-bit
 * symbols, and decoding gathers symbols until a whole byte is ready. Both directions work from the
 * same alphabet, and the decode table is derived from it at compile time, so they cannot drift
 * apart.
 */
#include "RRBase64Manager.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries outside the alphabet stay -1, which the decoder takes as an invalid symbol. Zero could
// not serve, as it is the value of 'A'.
constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[uint8_t(kAlphabet[i])] = int8_t(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

bool isSkippedSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::optional<std::string> RRBase64Manager::encodeBase64WithBytes(const uint8_t* bytes, size_t length) {
    if (length == 0 || !bytes) return std::nullopt;
    std::string out;
    // Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 symbols.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Bytes 4D 61 6E form 24 bits that split into 19, 22, 5 and 46, giving "TWFu".
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over fills two symbols, the second padded with zero bits: 4D gives 19 and 16,
    // so "TQ==".
    if (length - i == 1) {
        const uint32_t v = uint32_t(bytes[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> RRBase64Manager::encodeBase64WithData(const NSData& data) {
    return encodeBase64WithBytes(data.data(), data.size());
}

std::optional<NSData> RRBase64Manager::decodeBase64WithString(const std::string& text) {
    NSData out;
    out.reserve(text.size() * 3 / 4 + 3);
    uint32_t bits = 0;
    int bitCount = 0;
    size_t symbols = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') break;  // read as a C string: up to the first zero
        if (isSkippedSpace(c)) continue;
        if (c == '=') {
            // Only the last "=" of a run is tested, so "A==" fails on its second one.
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next != '=' && symbols % 4 == 1) return std::nullopt;
            continue;
        }
        const int8_t v = kDecode[uint8_t(c)];
        if (v < 0) return std::nullopt;
        // Older bits are left to shift out at the top; bitCount stays at 12 or below, so the bits
        // still needed are kept.
        bits = (bits << 6) | uint32_t(v);
        bitCount += 6;
        ++symbols;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(uint8_t((bits >> bitCount) & 0xFF));
        }
    }
    // Bits short of a byte are dropped: "TQ==" carries 12 bits and yields one byte. Empty text
    // gives empty data, not nullopt.
    return out;
}
