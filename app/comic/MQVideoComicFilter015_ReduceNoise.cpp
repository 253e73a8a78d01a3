#include "MQVideoComicFilter015_ReduceNoise.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.sources = Variant::Sources::UnscaledAmount;
    v.colourBlobSource = false;
    v.mixWithWideBlur = 1;
    v.blobThreshold = Variant::BlobThreshold::Levels8;
    v.multichannelMerge = false;
    return v;
}
}  // namespace

MQVideoComicFilter015_ReduceNoise::MQVideoComicFilter015_ReduceNoise(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter015_ReduceNoise", settingsFile, variant()) {}
