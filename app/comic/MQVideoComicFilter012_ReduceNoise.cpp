/*
 * Sets up the base class with the variant of 011_LowRes plus earlyGreyIsMean, but leaves
 * keepBeforePostEffects at its default, since the export image is made from the last merged image.
 */
#include "MQVideoComicFilter012_ReduceNoise.h"

MQVideoComicFilter012_ReduceNoise::MQVideoComicFilter012_ReduceNoise(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter012_ReduceNoise", settingsFile,
                            {.sources = Variant::Sources::Early011,
                             .earlyGreyIsMean = true,
                             .lines = Variant::Lines::Truncated,
                             .ownBlobOperations = true,
                             .blobThreshold = Variant::BlobThreshold::Early,
                             .multichannelMerge = false,
                             .lightenAntiAlias = false}) {}
