/*
 * Hands three changes to the default variant to the base class, which does the rendering.
 */
#include "MQVideoComicFilter014.h"

MQVideoComicFilter014::MQVideoComicFilter014(const std::string& settingsFile)
    : MQComicSettingsFilter(
          "MQVideoComicFilter014", settingsFile,
          {.colourBlobSource = false, .blobThreshold = Variant::BlobThreshold::Levels8, .multichannelMerge = false}) {}
