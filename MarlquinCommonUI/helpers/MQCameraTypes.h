#pragma once
// Camera vocabulary for host camera screens: which lens and which side of the
// device. Created from raw values only within their ranges.

#include <optional>

enum class MQCameraLensType : long { wide = 0, ultraWide = 1, telephoto = 2, front = 3 };
enum class MQCameraLocationType : long { back = 0, front = 1 };

inline std::optional<MQCameraLensType> MQCameraLensTypeFromRawValue(long raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return MQCameraLensType(raw);
}

inline std::optional<MQCameraLocationType> MQCameraLocationTypeFromRawValue(long raw) {
    if (raw < 0 || raw > 1) return std::nullopt;
    return MQCameraLocationType(raw);
}
