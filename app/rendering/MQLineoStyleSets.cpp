/*
 * Describes the numbered style sets as lists of plist paths and turns a chosen one into style and
 * pack objects. Small helpers spell out the recipes, recipes() gathers them into one map on first
 * use, and build() looks a number up there and runs buildStyle over the list styles and the pack
 * children. Setting up the recipes reads no plist; that happens in buildStyle and addSettingsFile.
 * The order of files within a recipe matters, because overlays are applied in turn to the same
 * settings object.
 */
#include "MQLineoStyleSets.h"

#include <Foundation/Plist.h>

#include <map>

namespace {

using Recipe = MQLineoStyleSets::Recipe;
using PackRecipe = MQLineoStyleSets::PackRecipe;
using SetRecipe = MQLineoStyleSets::SetRecipe;

// Paths are relative to the bundle. The bar in names such as "Default/Illustration | Adjust"
// belongs to the file name and is not a separator, so that one becomes
// "Settings/Default/Illustration | Adjust.plist".
std::string settings(const std::string& file) { return "Settings/" + file + ".plist"; }

// Keeps the files in the order given: the first becomes the base in buildStyle and the rest become
// overlays. Pass names without "Settings/" and ".plist", since settings() adds both.
Recipe style(std::string name, std::initializer_list<const char*> files) {
    Recipe r{std::move(name), {}};
    for (const char* f : files) r.files.push_back(settings(f));
    return r;
}

// ---- set 08, the set the app loads -------------------------------------------------------

const char* const kIllustration = "Default/Illustration";
const char* const kIllustrationAdjust = "Default/Illustration | Adjust";

// set09() also starts from this list and looks for the name "CEL" in it, so a change here changes
// both sets.
std::vector<Recipe> set08List() {
    return {
        style("CEL", {kIllustration, kIllustrationAdjust, "Default/LUX Bright Less Flesh Tones"}),
        style("LUX", {kIllustration, kIllustrationAdjust, "Default/RAY"}),
        style("POOL", {"Default/Comics", "Default/POOL"}),
        style("SALT", {"Default/Basic"}),
        style("ECHO", {"Default/Photo", "Default/ECHO"}),
        style("METRO", {"Swiss/Illustration", "Swiss/Illustration | Adjust", "Swiss/METRO Alt"}),
        style("HEAT", {"Default/Gradient"}),
        style("GROUND", {"Default/Basic", "Default/GROUND", "Default/GROUND | Adjust"}),
    };
}

std::vector<PackRecipe> set08Packs() {
    PackRecipe cinema{"CINEMA", "lineo_photo", {}};
    for (const char* n : {"PLATINUM", "GOLD", "BRONZE", "SILVER"})
        cinema.styles.push_back({n, {settings("Default/Photo"), settings(std::string("Cinema/") + n)}});
    PackRecipe topaz{"TOPAZ", "lineo_photo", {}};
    // Pairs of the shown name and the tint in the file name. {"RUSSET", "ORANGE"} gives a style
    // called RUSSET whose last overlay is "Settings/Mono/Topaz ORANGE.plist".
    const std::pair<const char*, const char*> tints[] = {{"RUSSET", "ORANGE"}, {"INDIGO", "BLUE"}, {"PINE", "GREEN"},
                                                         {"MAIZE", "YELLOW"},  {"BERYL", "AQUA"},  {"ROSE", "HOT"}};
    for (const auto& [n, tint] : tints)
        topaz.styles.push_back(
            {n, {settings("Mono/Topaz"), settings("Mono/Topaz Adjust"), settings(std::string("Mono/Topaz ") + tint)}});
    PackRecipe swiss{"SWISS", "lineo_illustration", {}};
    // The file is listed apart from the name because they can differ: LARS reads "Swiss/LARS Alt".
    const std::pair<const char*, const char*> swissFiles[] = {
        {"MAX", "MAX"}, {"SOPHIE", "SOPHIE"}, {"LARS", "LARS Alt"}, {"TIPI", "TIPI"}};
    for (const auto& [n, file] : swissFiles)
        swiss.styles.push_back({n,
                                {settings("Swiss/Illustration"), settings("Swiss/Illustration | Adjust"),
                                 settings(std::string("Swiss/") + file)}});
    PackRecipe mercury{"MERCURY", "lineo_comics", {}};
    for (const char* n : {"PERRY", "LIDA", "OBIE", "ALMA"})
        mercury.styles.push_back({n, {settings("Default/Comics"), settings(std::string("Mercury/") + n)}});
    return {cinema, topaz, swiss, mercury};
}

// ---- the older sets: unnamed variants over "Lineo v029" bases ----------------------------

// A variant whose name comes from its overlay plist.
Recipe variant(const char* base, const std::string& overlay) {
    // The empty name makes buildStyle skip setFilterName. For "Illustration" and "IO3" the files
    // are "Settings/Lineo v029 Illustration.plist", then "Settings/Variants/IO3.plist".
    return {"", {settings(std::string("Lineo v029 ") + base), settings("Variants/" + overlay)}};
}

std::vector<Recipe> family(const char* base, std::initializer_list<const char*> overlays) {
    std::vector<Recipe> out;
    for (const char* o : overlays) out.push_back(variant(base, o));
    return out;
}

// Overlays are numbered from 1, so a count of 4 gives IO1 to IO4, and a plist must exist for each
// number to have an effect.
std::vector<Recipe> illustrations(int count) {
    std::vector<Recipe> out;
    for (int i = 1; i <= count; ++i) out.push_back(variant("Illustration", "IO" + std::to_string(i)));
    return out;
}
std::vector<Recipe> comics(int count) {
    std::vector<Recipe> out;
    for (int i = 1; i <= count; ++i) out.push_back(variant("Comics", "CB" + std::to_string(i)));
    return out;
}
std::vector<Recipe> colours(int count) {
    auto all =
        family("Photo", {"Color Warm", "Color Cool", "Color Faded", "Color Vivid", "Color Pastel", "Color Sepia"});
    // Keeps the first `count` entries, so 3 leaves Warm, Cool and Faded. The count must lie
    // between 0 and the list's length: a larger one would append recipes with no name and no
    // files, which buildStyle turns into plain default styles. The same holds for greys() and
    // blackAndWhite().
    all.resize(size_t(count));
    return all;
}
std::vector<Recipe> greys(int count) {
    auto all = family("Gray", {"Gray Soft", "Gray Hard", "Gray Light", "Gray Dark"});
    all.resize(size_t(count));
    return all;
}
std::vector<Recipe> blackAndWhite(int count) {
    auto all = family("BW", {"BW Fine", "BW Bold", "BW Ink", "BW Sketch"});
    all.resize(size_t(count));
    return all;
}
std::vector<Recipe> monochromes() {
    return family("Mono", {"Mono Blue", "Mono Red", "Mono Green", "Mono Brown", "Mono Violet"});
}
std::vector<Recipe> spots() { return family("Spot", {"Spot Red", "Spot Blue", "Spot Green", "Spot Orange"}); }

// Joins the parts in argument order into one flat list without packs. Elements of an initializer
// list are const, so the recipes are copied, not moved.
SetRecipe olderSet(std::initializer_list<std::vector<Recipe>> parts) {
    SetRecipe s;
    s.storedAsStyleList = false;
    for (const auto& part : parts) s.styles.insert(s.styles.end(), part.begin(), part.end());
    return s;
}

SetRecipe set07() {
    SetRecipe s;
    s.styles = {
        style("Illo 01", {"Lineo v029 Illustration"}),
        style("Photo 01", {"Lineo v029 Photo"}),
        style("Comics 01", {"Lineo v029 Comics"}),
        style("Lineo 01", {"Lineo v029 Lines"}),
        style("Photo 02", {"Lineo v029 Photo", "Variants/Photo Soft"}),
        style("Ramp 01", {"Lineo v029 Ramp"}),
    };
    // These children keep an empty name and so take theirs from the plists, unlike the children of
    // the two packs below.
    PackRecipe photo{"Photo", "lineo_photo", colours(3)};
    PackRecipe illustration{"Illustration", "lineo_illustration", {}};
    // Starts at 2, so IO1 is not in this pack. variant() leaves the name empty, hence the explicit
    // name, which then wins over the plist's.
    for (int i = 2; i <= 6; ++i) {
        Recipe r = variant("Illustration", "IO" + std::to_string(i));
        r.name = "IO" + std::to_string(i);
        illustration.styles.push_back(r);
    }
    PackRecipe comicsPack{"Comics", "lineo_comics", {}};
    // The numbers are listed one by one because CB2 is left out.
    for (int i : {1, 3, 4, 5, 6}) {
        Recipe r = variant("Comics", "CB" + std::to_string(i));
        r.name = "CB" + std::to_string(i);
        comicsPack.styles.push_back(r);
    }
    s.packs = {photo, illustration, comicsPack};
    return s;
}

SetRecipe set09() {
    SetRecipe s;
    s.styles = {
        style("HALF", {"Optic/Gray", "Optic/Halftone"}),
        style("OPTIC", {"Optic/Gray"}),
        style("SPOT G", {"Optic/Lineo v029 Black + Color", "Optic/colorBlobsA Old Green 01"}),
    };
    for (const Recipe& r : set08List()) {
        s.styles.push_back(r);
        // Places the two further CEL styles straight after CEL, so the list runs HALF, OPTIC, SPOT
        // G, CEL, CEL 2.3 C, CEL 2.3 D, LUX and so on. The match is on the name: if CEL were
        // renamed in set08List(), both would drop out without an error.
        if (r.name == "CEL") {
            s.styles.push_back(style("CEL 2.3 C", {kIllustration, kIllustrationAdjust, "Default/CEL 2.3 C"}));
            s.styles.push_back(style("CEL 2.3 D", {kIllustration, kIllustrationAdjust, "Default/CEL 2.3 D"}));
        }
    }
    s.packs = set08Packs();
    return s;
}

const std::map<int, SetRecipe>& recipes() {
    // Built once, on first use, and never changed afterwards, so the references that recipe()
    // hands out stay valid while the program runs.
    static const std::map<int, SetRecipe> sets = [] {
        std::map<int, SetRecipe> m;
        m[1] = olderSet({blackAndWhite(4), greys(4)});
        m[2] = olderSet({illustrations(4), comics(4)});
        // The arguments decide both content and order: 6 illustrations, 6 comics, 4 colours, 2
        // greys and 3 black-and-white styles make a list of 21.
        m[3] = olderSet({illustrations(6), comics(6), colours(4), greys(2), blackAndWhite(3)});
        m[4] = olderSet({illustrations(6), comics(6), colours(4), greys(4), blackAndWhite(4), monochromes()});
        m[5] = olderSet({illustrations(6), comics(6), colours(6), greys(4), blackAndWhite(4), monochromes()});
        m[6] = olderSet({illustrations(6), comics(6), colours(6), greys(4), blackAndWhite(4), monochromes(), spots()});
        m[7] = set07();
        // Aggregate initialisation follows the field order of SetRecipe: styles, packs,
        // storedAsStyleList. Reordering those fields would break this line.
        m[8] = {set08List(), set08Packs(), true};
        m[9] = set09();
        return m;
    }();
    return sets;
}

}  // namespace

std::vector<int> MQLineoStyleSets::setNumbers() {
    std::vector<int> out;
    // The map is ordered by key, so the numbers come out ascending.
    for (const auto& [n, r] : recipes()) out.push_back(n);
    return out;
}

const MQLineoStyleSets::SetRecipe& MQLineoStyleSets::recipe(int number) {
    // Shared by every unknown number. Its lists are empty and storedAsStyleList keeps its default
    // of true, so build(10) returns an empty set with that flag on.
    static const SetRecipe none;
    auto it = recipes().find(number);
    return it == recipes().end() ? none : it->second;
}

void MQLineoStyleSets::addSettingsFile(const std::string& path, const MQLineoSettingsV3Ref& settings) {
    // A null target, a path that resolves to nothing, an unreadable plist or one whose top level
    // is not a dictionary all leave the settings as they were, with no error reported. One absent
    // overlay therefore does not stop a style from being built.
    if (!settings) return;
    const std::string file = MQLineoSettingsV3::pathForSettingsFile(path);
    if (file.empty()) return;
    auto dictionary = Plist::contentsOfFile(file);
    if (dictionary && dictionary->isDictionary()) settings->fromDictionary(*dictionary, file);
}

MQLineoSettingsV3Ref MQLineoStyleSets::buildStyle(const Recipe& recipe) {
    // The base goes through initWithSettingsFile and a recipe without files falls back to make().
    // That is why the overlay loop starts at index 1; starting at 0 would apply the base twice.
    auto style = recipe.files.empty() ? MQLineoSettingsV3::make()
                                      : MQLineoSettingsV3::initWithSettingsFile(recipe.files.front());
    for (size_t i = 1; i < recipe.files.size(); ++i) addSettingsFile(recipe.files[i], style);
    // The listed name wins over any name a plist carries.
    if (!recipe.name.empty()) style->setFilterName(recipe.name);
    return style;
}

MQLineoStyleSets::Set MQLineoStyleSets::build(int number) {
    const SetRecipe& r = recipe(number);
    Set set;
    set.storedAsStyleList = r.storedAsStyleList;
    for (const auto& s : r.styles) set.styles.push_back(buildStyle(s));
    for (const auto& p : r.packs) {
        auto pack = MQLineoStylePackModel::make();
        pack->setPackName(p.name);
        pack->setPackKey(p.key);
        // The set and the local variable share one pack object, so children appended after this
        // line still show up in the set.
        set.packs.push_back(pack);
        for (const auto& s : p.styles) pack->childStyles().push_back(buildStyle(s));
    }
    return set;
}
