#pragma once
// MQLineoSettingsV1: one style of the first settings version, read by the
// earlier line-filter generations and the settings-driven comic filters.
// 33 keys come from a property list in the main bundle (the version-1 column
// of MQLineoSettingsTable.h); filterScale is kept at run time only.
//
// Reading is lenient: unknown keys are ignored, numbers pass through single
// precision (0.7 is kept as 0.699999988079071), a text that begins with a
// number reads as that number, unknown mode names read as the table's
// fallback code (5 for blob threshold modes, 4 for pre-enhance modes).
// Numbers outside a key's valid range (validRange) are clamped into it, with
// one log line naming the key and the file. A missing file is logged and
// leaves the defaults.

#include "MQLineoSettingsFile.h"

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The version-1 mode tables: X(name after the prefix, code).
#define MQ_LINEO_V1_BLOB_THRESHOLD_MODES(X) X(BW, 0) X(Levels, 1) X(ColorRGB, 2) X(ColorCMY, 3) X(Outline, 4)
#define MQ_LINEO_V1_PRE_ENHANCE_MODES(X) X(None, 0) X(UnsharpMask, 1) X(BilateralBlur, 2) X(Hybrid, 3)

#define MQ_LINEO_V1_BLOB_ENUMERATOR(name, code) kMQLineoBlobThresholdModeV1##name = code,
#define MQ_LINEO_V1_PRE_ENUMERATOR(name, code) kMQLineoPreEnhanceModeV1##name = code,
/// Version-1 blob threshold modes (kMQLineoBlobThresholdModeV1Levels …); 5 is any other name.
MQ_LINEO_FILE_MODE_ENUM(MQLineoBlobThresholdModeV1, MQ_LINEO_V1_BLOB_THRESHOLD_MODES, MQ_LINEO_V1_BLOB_ENUMERATOR, 5);
/// Version-1 pre-enhance modes; 4 is any other name.
MQ_LINEO_FILE_MODE_ENUM(MQLineoPreEnhanceModeV1, MQ_LINEO_V1_PRE_ENHANCE_MODES, MQ_LINEO_V1_PRE_ENUMERATOR, 4);
#undef MQ_LINEO_V1_BLOB_ENUMERATOR
#undef MQ_LINEO_V1_PRE_ENUMERATOR

class MQLineoSettingsV1;
using MQLineoSettingsV1Ref = std::shared_ptr<MQLineoSettingsV1>;

class MQLineoSettingsV1 : public lineo_settings::FileStyle<MQLineoSettingsV1> {
public:
    /// Every property at its default; filterScale 1, no name.
    MQLineoSettingsV1() = default;

    // The 33 file keys (keys()), colours separated by ','.
    MQ_LINEO_FILE_STYLE_DECLARATIONS(MQLineoSettingsV1, MQ_LINEO_V1_KEYS, MQ_LINEO_V1_BLOB_THRESHOLD_MODES,
                                     MQ_LINEO_V1_PRE_ENHANCE_MODES, ',', kMQLineoBlobThresholdModeV1Unknown,
                                     kMQLineoPreEnhanceModeV1Unknown)
};
