#include "MQVideoComicFilter013.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.sources = Variant::Sources::Fixed013;
    v.colourBlobSource = false;
    v.blobThreshold = Variant::BlobThreshold::Old013;
    v.multichannelMerge = false;
    v.lightenAntiAlias = false;
    return v;
}
}  // namespace

MQVideoComicFilter013::MQVideoComicFilter013(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter013", settingsFile, variant()) {}
