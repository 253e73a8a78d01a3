/*
 * Runs the base class on the default variant, unchanged.
 */
#include "MQVideoComicFilter018.h"

MQVideoComicFilter018::MQVideoComicFilter018(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter018", settingsFile, Variant()) {}
