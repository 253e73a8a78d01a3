/*
 * Chooses the drawing options for the shared settings filter and adds no method of its own, so the
 * base class renders with exactly these variant fields and any field not named keeps its default.
 */
#include "MQVideoComicFilter008.h"

MQVideoComicFilter008::MQVideoComicFilter008(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter008", settingsFile,
                            {.fixedScale = true,
                             .sources = Variant::Sources::Early008,
                             .lines = Variant::Lines::Rounded,
                             .ownBlobOperations = true,
                             .blobThreshold = Variant::BlobThreshold::Early,
                             .multichannelMerge = false,
                             .keepBeforePostEffects = false,
                             .postEffects = false}) {}
