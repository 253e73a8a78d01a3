#include "MQVideoComicFilter015_Scratchy.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.sources = Variant::Sources::UnscaledAmount;
    v.colourBlobSource = false;
    v.mixWithWideBlur = 2;
    v.blobThreshold = Variant::BlobThreshold::Levels8;
    v.multichannelMerge = false;
    v.lightenAntiAlias = false;
    return v;
}
}  // namespace

MQVideoComicFilter015_Scratchy::MQVideoComicFilter015_Scratchy(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter015_Scratchy", settingsFile, variant()) {}
