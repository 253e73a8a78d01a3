#pragma once
// Random (version 4) UUIDs; strings are upper-case, as the platform prints them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class NSUUID {
public:
    /// A new random UUID.
    NSUUID();
    /// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case); nullopt otherwise.
    static std::optional<NSUUID> fromString(const std::string& string);
    static NSUUID UUID() { return NSUUID(); }

    std::string UUIDString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    bool operator==(const NSUUID& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const NSUUID& other) const { return bytes_ != other.bytes_; }

private:
    struct Empty {};
    explicit NSUUID(Empty) {}
    std::array<uint8_t, 16> bytes_{};
};
