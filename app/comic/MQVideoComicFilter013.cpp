/*
 * Passes the base class a fixed set of drawing choices; the line radii are not named and so keep
 * the variant's default.
 */
#include "MQVideoComicFilter013.h"

MQVideoComicFilter013::MQVideoComicFilter013(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter013", settingsFile,
                            {.sources = Variant::Sources::Fixed013,
                             .colourBlobSource = false,
                             .blobThreshold = Variant::BlobThreshold::Old013,
                             .multichannelMerge = false,
                             .lightenAntiAlias = false}) {}
