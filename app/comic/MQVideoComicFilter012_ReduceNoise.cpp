#include "MQVideoComicFilter012_ReduceNoise.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.sources = Variant::Sources::Early011;
    v.earlyGreyIsMean = true;
    v.lines = Variant::Lines::Truncated;
    v.ownBlobOperations = true;
    v.blobThreshold = Variant::BlobThreshold::Early;
    v.multichannelMerge = false;
    v.lightenAntiAlias = false;
    return v;
}
}  // namespace

MQVideoComicFilter012_ReduceNoise::MQVideoComicFilter012_ReduceNoise(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter012_ReduceNoise", settingsFile, variant()) {}
