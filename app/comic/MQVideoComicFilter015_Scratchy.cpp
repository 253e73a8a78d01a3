/*
 * Reuses the 015_ReduceNoise variant with two fields replaced, and passes it with its own name to
 * the protected constructor.
 */
#include "MQVideoComicFilter015_Scratchy.h"

namespace {
// Works on a copy, so the parent's variant is unaffected.
MQComicSettingsFilter::Variant scratchyVariant(MQComicSettingsFilter::Variant v) {
    v.mixWithWideBlur = MQComicSettingsFilter::Variant::WideBlurMix::Lighter;
    v.lightenAntiAlias = false;
    return v;
}
}  // namespace

MQVideoComicFilter015_Scratchy::MQVideoComicFilter015_Scratchy(const std::string& settingsFile)
    : MQVideoComicFilter015_ReduceNoise("MQVideoComicFilter015_Scratchy", settingsFile,
                                        scratchyVariant(reduceNoiseVariant())) {}
