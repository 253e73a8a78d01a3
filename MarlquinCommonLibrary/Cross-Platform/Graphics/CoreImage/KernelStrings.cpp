/*
 * Converts kernel texts to a scrambled Base64 form and back. Encoding XORs the bytes with a
 * repeating key and then applies Base64; decoding reverses the two steps. The KernelStrings
 * accessors run the full round trip on each call: a payload method scrambles the kernel's text and
 * decoded() restores it, both with key(). The XOR helpers work in malloc'd buffers, which are
 * freed here except where one is returned to the caller.
 */
#include "KernelStrings.h"

#include "MQCIKernelBodies.h"
#include "MQCoreImageUtilities.h"
#include "RRBase64Manager.h"

#include <Foundation/NSData.h>

#include <cstdlib>
#include <cstring>

// XOR undoes itself, so the same function scrambles and unscrambles: 0x41 ^ 0x20 = 0x61, and 0x61
// ^ 0x20 = 0x41. With a key of 3 bytes, data bytes 0 to 4 use key bytes 0, 1, 2, 0, 1. A negative
// n counts as 0, and a failed allocation returns null.
char* xorString(const char* data, int32_t n, const char* key, int32_t m) {
    if (n < 0) n = 0;
    char* out = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!out) return nullptr;
    for (int32_t i = 0; i < n; ++i) out[i] = char(data[i] ^ key[m > 0 ? i % m : 0]);
    out[n] = 0;
    return out;
}

std::optional<std::string> encodeCharToNSString(const char* data, int32_t length, const char* key, int32_t keyLength) {
    if (length <= 0) return std::nullopt;
    char* x = xorString(data, length, key, keyLength);
    // The length is passed on explicitly because a data byte equal to its key byte becomes zero,
    // so the scrambled bytes can't be treated as a C string.
    auto out = RRBase64Manager::encodeBase64WithBytes(reinterpret_cast<const uint8_t*>(x), size_t(length));
    std::free(x);
    return out;
}

namespace {
/// Decoded and XORed bytes as a malloc'd zero-terminated buffer ("" when invalid).
char* decodeToBuffer(const std::string& base64, const char* key, int32_t keyLength) {
    auto bytes = RRBase64Manager::decodeBase64WithString(base64);
    // Even for invalid input the result is a malloc'd buffer, so callers can free it in the same
    // way. With n = 0 the key is not read.
    if (!bytes) return xorString("", 0, key, keyLength);
    return xorString(reinterpret_cast<const char*>(bytes->data()), int32_t(bytes->size()), key, keyLength);
}
}  // namespace

std::string decodeStringToNSString(const std::string& base64, const char* key, int32_t keyLength) {
    char* buffer = decodeToBuffer(base64, key, keyLength);
    std::string out(buffer);  // up to the first zero byte
    std::free(buffer);
    return out;
}

std::string decodeCharToNSString(const char* base64, const char* key, int32_t keyLength) {
    // A std::string must not be built from a null pointer, so null is replaced by an empty text.
    return decodeStringToNSString(base64 ? std::string(base64) : std::string(), key, keyLength);
}

void encodeCharToFile(const std::string& path, const char* data, int32_t length, const char* key, int32_t keyLength) {
    auto text = encodeCharToNSString(data, length, key, keyLength);
    // Without data there is no text, and a file already at the path is left untouched.
    if (!text) return;
    NSDataWriteToFile(NSData(text->begin(), text->end()), path);
}

// A missing file goes through the same decoding as an empty text. The length is not returned, so a
// caller reading the result as a C string sees it only up to the first zero byte.
char* decodeFileToChar(const std::string& path, const char* key, int32_t keyLength) {
    auto data = NSDataContentsOfFile(path);
    return decodeToBuffer(data ? std::string(data->begin(), data->end()) : std::string(), key, keyLength);
}

// An empty input file also writes nothing, because encodeCharToNSString returns nullopt for zero
// bytes.
void encodeFileToFile(const std::string& inputPath, const std::string& outputPath, const char* key, int32_t keyLength) {
    auto data = NSDataContentsOfFile(inputPath);
    if (!data) return;
    encodeCharToFile(outputPath, reinterpret_cast<const char*>(data->data()), int32_t(data->size()), key, keyLength);
}

// ---- KernelStrings --------------------------------------------------------------

const std::string& KernelStrings::key() {
    // Created on first use, and that initialisation is thread-safe. Text scrambled with one key
    // can't be restored with another, so changing it invalidates any encodeFile result stored
    // elsewhere.
    static const std::string k = "Wm7#pQ2v!Lx9$Kd4&Zr8*Ty1(Hb6)Nc3";
    return k;
}

namespace {
std::string decoded(const std::string& payload) {
    const std::string& k = KernelStrings::key();
    return decodeStringToNSString(payload, k.data(), int32_t(k.size()));
}
}  // namespace

std::string KernelStrings::encodePixelID_01() { return decoded(encoded_encodePixelID_01()); }
std::string KernelStrings::encode_neighbor_equality_redChannel_cross() {
    return decoded(encode_encode_neighbor_equality_redChannel_cross());
}
std::string KernelStrings::encode_neighbor_equality_redChannel_cross_value_threshold() {
    return decoded(encode_encode_neighbor_equality_redChannel_cross());
}
std::string KernelStrings::remove_id_values_from_image() { return decoded(encode_remove_id_values_from_image()); }
std::string KernelStrings::unfloodFill_id_cross_01() { return decoded(encode_unfloodFill_id_cross_01()); }
std::string KernelStrings::floodFill_id_hi_lo_cross_02() { return decoded(encode_floodFill_id_hi_lo_cross_02()); }

// Produces the same form that decoded() reads. An empty file gives nullopt too, as does a missing
// bundle.
std::optional<std::string> KernelStrings::encodeFile() {
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    const std::string path = bundle ? bundle->pathForResource("floodFill_id_hi_lo_cross_02", "cikernel") : "";
    if (path.empty()) return std::nullopt;
    auto data = NSDataContentsOfFile(path);
    if (!data) return std::nullopt;
    return encodeCharToNSString(reinterpret_cast<const char*>(data->data()), int32_t(data->size()), key().data(),
                                int32_t(key().size()));
}

// Payloads: each kernel's text, scrambled with the key above.

namespace {
// strlen requires the kernel text to be zero-terminated. It also means the text holds no zero
// byte, so decodeStringToNSString, which stops at the first one, restores it in full. An empty
// text gives an empty payload.
std::string scrambled(const cik::KernelDefinition& definition) {
    const std::string& k = KernelStrings::key();
    return encodeCharToNSString(definition.text, int32_t(std::strlen(definition.text)), k.data(), int32_t(k.size()))
        .value_or(std::string());
}
}  // namespace

// The payload methods keep nothing between calls; each call scrambles the definition's text again.
std::string KernelStrings::encoded_encodePixelID_01() { return scrambled(mqck::encodePixelID_01); }
std::string KernelStrings::encode_encode_neighbor_equality_redChannel_cross() {
    return scrambled(mqck::encode_neighbor_equality_redChannel_cross);
}
std::string KernelStrings::encode_remove_id_values_from_image() { return scrambled(mqck::remove_id_values_from_image); }
std::string KernelStrings::encode_unfloodFill_id_cross_01() { return scrambled(mqck::unfloodFill_id_cross_01); }
std::string KernelStrings::encode_floodFill_id_hi_lo_cross_02() { return scrambled(mqck::floodFill_id_hi_lo_cross_02); }
