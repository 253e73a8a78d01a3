/*
 * Describes styles as ordered lists of plist paths and turns such lists into settings. Putting a
 * recipe together only gathers names and paths; the settings come into being when build hands each
 * recipe to buildStyle. The order of the styles is kept from recipe to result, so a style's index
 * is the same in both.
 */
#include "MQLineoGenerationStyleSets.h"

namespace {

// Callers give paths without folder or extension: "Gen028/Spot1" becomes
// "Settings/Gen028/Spot1.plist". The files keep the order given, so the base must be named first
// and its overlays after it.
MQLineoStyleSets::Recipe style(std::string name, std::initializer_list<const char*> files) {
    MQLineoStyleSets::Recipe r{std::move(name), {}};
    for (const char* f : files) r.files.push_back(std::string("Settings/") + f + ".plist");
    return r;
}

}  // namespace

// Generation 028's set: one style in each blob mode 0 to 28 (028 draws its modes from version-3
// styles), each a "Lineo v029" base of a matching look and an overlay naming the mode.
MQLineoStyleSets::SetRecipe MQLineoGenerationStyleSets::recipe028() {
    MQLineoStyleSets::SetRecipe s;
    s.storedAsStyleList = false;
    const char* bw = "Lineo v029 BW";
    const char* spot = "Lineo v029 Spot";
    const char* comics = "Lineo v029 Comics";
    const char* photo = "Lineo v029 Photo";
    // The 29 entries have the indices 0 to 28: BW is 0, Spot1 is 7, Flat01 is 10 and Flat19 is 28.
    // An entry inserted in the middle would shift the index of all that follow. Levels,
    // SmoothLevels and Flat11 use a base alone.
    s.styles = {
        style("BW", {bw, "Gen028/Brighter"}),
        style("Levels", {"Lineo v029 Mono"}),
        style("SmoothLevels", {"Lineo v029 Gray"}),
        style("Halftone1", {bw, "Gen028/Halftone1", "Gen028/Brighter"}),
        style("ColorRGB", {photo}),
        style("ColorCMY", {bw, "Gen028/ColorCMY", "Gen028/Brighter"}),
        style("Outline", {"Lineo v029 Lines", "Gen028/Outline"}),
        style("Spot1", {spot, "Gen028/Spot1"}),
        style("Spot2", {spot, "Gen028/Spot2"}),
        style("Spot3", {spot, "Gen028/Spot3", "Gen028/Brighter"}),
        style("Flat01", {comics, "Gen028/Flat01"}),
        style("Flat02", {comics, "Variants/CB3"}),
        style("Flat03", {comics, "Gen028/Flat03"}),
        style("Flat04", {comics, "Gen028/Flat04"}),
        style("Flat05", {comics, "Gen028/Flat05"}),
        style("Flat06", {comics, "Gen028/Flat06"}),
        style("Flat07", {comics, "Variants/CB4"}),
        style("Flat08", {comics, "Gen028/Flat08"}),
        style("Flat09", {comics, "Gen028/Flat09"}),
        style("Flat10", {comics, "Variants/CB5"}),
        style("Flat11", {"Lineo v029 Ramp"}),
        style("Flat12", {comics, "Gen028/Flat12"}),
        style("Flat13", {comics, "Gen028/Flat13"}),
        style("Flat14", {comics, "Variants/CB6"}),
        style("Flat15", {comics, "Gen028/Flat15"}),
        style("Flat16", {photo, "Gen028/Flat16", "Gen028/Brighter"}),
        style("Flat17", {photo, "Variants/Color Vivid", "Gen028/Brighter"}),
        style("Flat18", {photo, "Variants/Color Pastel", "Gen028/Brighter"}),
        style("Flat19", {photo, "Gen028/Flat19", "Gen028/Brighter"}),
    };
    return s;
}

std::vector<MQLineoSettingsV3Ref> MQLineoGenerationStyleSets::build(const MQLineoStyleSets::SetRecipe& recipe) {
    std::vector<MQLineoSettingsV3Ref> out;
    // Each result is appended as it comes, so entry n belongs to recipe n; a recipe without styles
    // gives an empty vector.
    for (const auto& r : recipe.styles) out.push_back(MQLineoStyleSets::buildStyle(r));
    return out;
}
