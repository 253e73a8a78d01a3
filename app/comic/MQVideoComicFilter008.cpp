#include "MQVideoComicFilter008.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.fixedScale = true;
    v.sources = Variant::Sources::Early008;
    v.lines = Variant::Lines::Rounded;
    v.ownBlobOperations = true;
    v.blobThreshold = Variant::BlobThreshold::Early;
    v.multichannelMerge = false;
    v.keepBeforePostEffects = false;
    v.postEffects = false;
    return v;
}
}  // namespace

MQVideoComicFilter008::MQVideoComicFilter008(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter008", settingsFile, variant()) {}
