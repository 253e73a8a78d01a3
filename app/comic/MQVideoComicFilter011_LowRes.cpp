#include "MQVideoComicFilter011_LowRes.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.sources = Variant::Sources::Early011;
    v.lines = Variant::Lines::Truncated;
    v.ownBlobOperations = true;
    v.blobThreshold = Variant::BlobThreshold::Early;
    v.multichannelMerge = false;
    v.keepBeforePostEffects = false;
    v.lightenAntiAlias = false;
    return v;
}
}  // namespace

MQVideoComicFilter011_LowRes::MQVideoComicFilter011_LowRes(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter011_LowRes", settingsFile, variant()) {}
