#pragma once
// Base64 codec (standard alphabet, "=" padding, no line breaks on output).

#include <Foundation/NSData.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class RRBase64Manager {
public:
    /// 4 × ceil(length ÷ 3) symbols; nullopt for zero bytes.
    static std::optional<std::string> encodeBase64WithBytes(const uint8_t* bytes, size_t length);
    static std::optional<std::string> encodeBase64WithData(const NSData& data);
    /// The decoded bytes; whitespace is skipped; nullopt for a symbol outside
    /// the alphabet or a "=" that cuts a group after a single symbol.
    static std::optional<NSData> decodeBase64WithString(const std::string& text);
};
