/*
 * The variant passed here is the whole difference from the sibling filters: the base class runs
 * the stages, and fields not named keep their defaults.
 */
#include "MQVideoComicFilter011_LowRes.h"

MQVideoComicFilter011_LowRes::MQVideoComicFilter011_LowRes(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter011_LowRes", settingsFile,
                            {.sources = Variant::Sources::Early011,
                             .lines = Variant::Lines::Truncated,
                             .ownBlobOperations = true,
                             .blobThreshold = Variant::BlobThreshold::Early,
                             .multichannelMerge = false,
                             .keepBeforePostEffects = false,
                             .lightenAntiAlias = false}) {}
