/*
 * Changes one field of the default variant, the source handling.
 */
#include "MQVideoComicFilter016.h"

MQVideoComicFilter016::MQVideoComicFilter016(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter016", settingsFile, {.sources = Variant::Sources::NoBilateralOnly}) {}
