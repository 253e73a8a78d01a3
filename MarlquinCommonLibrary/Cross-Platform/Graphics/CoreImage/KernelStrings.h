#pragma once
// Scrambled kernel texts: Base64 of UTF-8 text XORed with a repeating key,
// and the C functions that scramble and unscramble bytes, strings and files.

#include <cstdint>
#include <optional>
#include <string>

/// A new malloc'd buffer of n + 1 bytes: data[i] ^ key[i % m], then a zero.
/// The caller frees it. m must be at least 1.
char* xorString(const char* data, int32_t n, const char* key, int32_t m);
/// Base64 of the XORed bytes; nullopt for zero bytes.
std::optional<std::string> encodeCharToNSString(const char* data, int32_t length, const char* key, int32_t keyLength);
/// The Base64 text decoded, XORed and read as UTF-8 up to the first zero
/// byte; "" when the text is not valid Base64.
std::string decodeStringToNSString(const std::string& base64, const char* key, int32_t keyLength);
std::string decodeCharToNSString(const char* base64, const char* key, int32_t keyLength);
/// Writes encodeCharToNSString of the data to the path (atomically); errors are ignored.
void encodeCharToFile(const std::string& path, const char* data, int32_t length, const char* key, int32_t keyLength);
/// The file's Base64 text decoded and XORed (a malloc'd, zero-terminated
/// buffer the caller frees); an empty string for a missing file.
char* decodeFileToChar(const std::string& path, const char* key, int32_t keyLength);
/// Scrambles the text of one file into another; nothing is written for a missing input.
void encodeFileToFile(const std::string& inputPath, const std::string& outputPath, const char* key, int32_t keyLength);

class KernelStrings {
public:
    static const std::string& key();

    static std::string encoded_encodePixelID_01();
    static std::string encode_encode_neighbor_equality_redChannel_cross();
    static std::string encode_remove_id_values_from_image();
    static std::string encode_unfloodFill_id_cross_01();
    static std::string encode_floodFill_id_hi_lo_cross_02();

    static std::string encodePixelID_01();
    static std::string encode_neighbor_equality_redChannel_cross();
    static std::string encode_neighbor_equality_redChannel_cross_value_threshold();
    static std::string remove_id_values_from_image();
    static std::string unfloodFill_id_cross_01();
    static std::string floodFill_id_hi_lo_cross_02();

    /// The authoring step: the bundle's "floodFill_id_hi_lo_cross_02.cikernel"
    /// scrambled with the key; nullopt when the file is missing.
    static std::optional<std::string> encodeFile();
};
