#pragma once
// MQLineoSettingsV2: one style of the second settings version, read by the
// line-filter generations 025 to 027. 41 keys come from a property list in the
// main bundle (the version-2 column of MQLineoSettingsTable.h); filterScale is
// kept at run time only. Beside version 1 it has colours, a paper texture and
// accent marks, another base resolution (640) and other mode codes.
//
// Reading is lenient: unknown keys are ignored (the version-1 keys among them),
// numbers pass through single precision (0.7 is kept as 0.699999988079071), a
// text that begins with a number reads as that number, unknown mode names read as
// the table's fallback code (9 for blob threshold modes, 5 for pre-enhance modes),
// colours are text of numbers separated by ";". Numbers outside a key's valid
// range (validRange) are clamped into it, with one log line naming the key and
// the file. A missing file is logged and leaves the defaults.

#include "MQLineoSettingsFile.h"

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The version-2 mode tables: X(name after the prefix, code).
#define MQ_LINEO_V2_BLOB_THRESHOLD_MODES(X) \
    X(BW, 0)                                \
    X(Levels, 1) X(SmoothLevels, 2) X(ColorRGB, 3) X(ColorCMY, 4) X(Outline, 5) X(Spot1, 6) X(Spot2, 7) X(Spot3, 8)
#define MQ_LINEO_V2_PRE_ENHANCE_MODES(X) \
    X(None, 0) X(UnsharpMask, 1) X(UnsharpMaskManual, 2) X(BilateralBlur, 3) X(Hybrid, 4)

#define MQ_LINEO_V2_BLOB_ENUMERATOR(name, code) kMQLineoBlobThresholdModeV2##name = code,
#define MQ_LINEO_V2_PRE_ENUMERATOR(name, code) kMQLineoPreEnhanceModeV2##name = code,
/// Version-2 blob threshold modes (kMQLineoBlobThresholdModeV2Spot1 …); 9 is any other name.
MQ_LINEO_FILE_MODE_ENUM(MQLineoBlobThresholdModeV2, MQ_LINEO_V2_BLOB_THRESHOLD_MODES, MQ_LINEO_V2_BLOB_ENUMERATOR, 9);
/// Version-2 pre-enhance modes; 5 is any other name.
MQ_LINEO_FILE_MODE_ENUM(MQLineoPreEnhanceModeV2, MQ_LINEO_V2_PRE_ENHANCE_MODES, MQ_LINEO_V2_PRE_ENUMERATOR, 5);
#undef MQ_LINEO_V2_BLOB_ENUMERATOR
#undef MQ_LINEO_V2_PRE_ENUMERATOR

class MQLineoSettingsV2;
using MQLineoSettingsV2Ref = std::shared_ptr<MQLineoSettingsV2>;

class MQLineoSettingsV2 : public lineo_settings::FileStyle<MQLineoSettingsV2> {
public:
    /// Every property at its default; filterScale 1, name "0".
    MQLineoSettingsV2() = default;

    // The 41 file keys (keys()), colours separated by ';'.
    MQ_LINEO_FILE_STYLE_DECLARATIONS(MQLineoSettingsV2, MQ_LINEO_V2_KEYS, MQ_LINEO_V2_BLOB_THRESHOLD_MODES,
                                     MQ_LINEO_V2_PRE_ENHANCE_MODES, ';', kMQLineoBlobThresholdModeV2Unknown,
                                     kMQLineoPreEnhanceModeV2Unknown)
};
