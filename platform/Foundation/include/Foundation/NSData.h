#pragma once
// Bytes. An NSData is a plain byte vector passed by value or by shared
// pointer where the platform shares one buffer between owners.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using NSData = std::vector<uint8_t>;

/// Reads a whole file; nullopt when it cannot be read.
std::optional<NSData> NSDataContentsOfFile(const std::string& path);

/// Writes atomically: into a temporary file beside the target, then renamed
/// into place, so a failed write never leaves a half-written file.
bool NSDataWriteToFile(const NSData& data, const std::string& path);
