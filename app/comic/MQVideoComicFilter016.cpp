#include "MQVideoComicFilter016.h"

namespace {
using Variant = MQComicSettingsFilter::Variant;
Variant variant() {
    Variant v;
    v.sources = Variant::Sources::NoBilateralOnly;
    return v;
}
}  // namespace

MQVideoComicFilter016::MQVideoComicFilter016(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter016", settingsFile, variant()) {}
