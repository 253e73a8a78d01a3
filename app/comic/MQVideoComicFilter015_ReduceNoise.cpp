/*
 * Builds a variant from the defaults and feeds it through a protected constructor, so that a
 * derived filter can change a few fields and keep its own name.
 */
#include "MQVideoComicFilter015_ReduceNoise.h"

MQComicSettingsFilter::Variant MQVideoComicFilter015_ReduceNoise::reduceNoiseVariant() {
    Variant v;
    v.sources = Variant::Sources::UnscaledAmount;
    v.colourBlobSource = false;
    v.mixWithWideBlur = Variant::WideBlurMix::Darker;
    v.blobThreshold = Variant::BlobThreshold::Levels8;
    v.multichannelMerge = false;
    return v;
}

MQVideoComicFilter015_ReduceNoise::MQVideoComicFilter015_ReduceNoise(std::string name, const std::string& settingsFile,
                                                                     Variant variant)
    : MQComicSettingsFilter(std::move(name), settingsFile, variant) {}

// The variant function is static because it runs before the base class is constructed.
MQVideoComicFilter015_ReduceNoise::MQVideoComicFilter015_ReduceNoise(const std::string& settingsFile)
    : MQVideoComicFilter015_ReduceNoise("MQVideoComicFilter015_ReduceNoise", settingsFile, reduceNoiseVariant()) {}
