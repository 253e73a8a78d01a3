#include "MQVideoComicFilter014.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.colourBlobSource = false;
    v.blobThreshold = Variant::BlobThreshold::Levels8;
    v.multichannelMerge = false;
    return v;
}
}  // namespace

MQVideoComicFilter014::MQVideoComicFilter014(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter014", settingsFile, variant()) {}
