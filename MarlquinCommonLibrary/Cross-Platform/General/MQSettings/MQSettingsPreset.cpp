/*
 * Implements a tree of style presets and groups that can be searched, flattened, written to
 * property-list dictionaries and read back. Presets are made from a parameters file, a ready
 * dictionary or a style folder holding settings, metadata and an icon. Groups pass searches and
 * serialization down to their members, and a type string stored with each member tells the reader
 * which class to create. The common keys are handled by one pair of helpers that both kinds of
 * node call inside their own exception handlers. Presets made without an icon borrow the manager's
 * default and are marked for rendering.
 */
#include "MQSettingsPreset.h"

#include "MQSettingsManager.h"
#include "MarlquinImageUtilities.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef __FILE_NAME__
// Where the compiler has __FILE_NAME__, log lines show the bare file name; __FILE__ may include
// the path given to the build.
#define MQ_PRESET_FILE __FILE_NAME__
#else
#define MQ_PRESET_FILE __FILE__
#endif

namespace fs = std::filesystem;

namespace {

/// The regular file `name` directly inside `folder`, or "" when it is missing or its
/// real path (links resolved) leaves the folder.
std::string fileInside(const fs::path& folder, const char* name) {
    // With an error code, a missing folder or file is reported through ec instead of by an
    // exception.
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return "";
    const fs::path file = fs::canonical(root / name, ec);
    // Both paths are resolved before they are compared. An icon.png that links to a file in
    // another folder has a different parent and is refused, while a link to a file in the same
    // folder passes.
    if (ec || file.parent_path() != root || !fs::is_regular_file(file, ec)) return "";
    return file.string();
}

std::optional<NSData> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt; an empty file gives empty data, which is a
    // value.
    if (!in) return std::nullopt;
    return NSData(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Plist> readDictionary(const std::string& path) {
    // Callers pass an empty path for a file that was not found.
    if (path.empty()) return std::nullopt;
    std::optional<Plist> p = Plist::contentsOfFile(path);
    if (!p || !p->isDictionary()) return std::nullopt;
    return p;
}

// Treats a value of the wrong type like a missing one. The pointer refers into d, so it must not
// outlive d or a change to it.
const Plist* entry(const Plist& d, const char* key, Plist::Type type) {
    const Plist* v = d.isDictionary() ? d.objectForKey(key) : nullptr;
    return v && v->type() == type ? v : nullptr;
}

MQSettingsPresetAbstract::UIImageRef iconFromPNG(const NSData& data) {
    auto decoded = MarlquinImageUtilities::imageFromData(data);
    if (!decoded || !decoded->CGImage()) return nullptr;
    // Wrapping the image again at scale 1 makes one pixel equal one point.
    return UIImage::imageWithCGImage(decoded->CGImage(), 1);
}

std::shared_ptr<NSBundle> orMain(std::shared_ptr<NSBundle> bundle) { return bundle ? bundle : NSBundle::mainBundle(); }

}  // namespace

// ---- abstract -----------------------------------------------------------------------------------

MQSettingsPresetAbstract::MQSettingsPresetAbstract(std::string name)
    : name_(std::move(name)), parameters_(Plist::dictionary()) {}

void MQSettingsPresetAbstract::writeAbstractKeys(Plist& d) const {
    d.setObject(name_, kRMWatercolorSettingsPresetAbstractName);
    // An absent icon or absent parameters leave their key out. The refresh flag is not written, so
    // it does not survive a round trip through a dictionary.
    if (icon_) d.setObject(MarlquinImageUtilities::imageToData(icon_, 1), kRMWatercolorSettingsPresetAbstractIcon);
    if (parameters_) d.setObject(*parameters_, kRMWatercolorSettingsPresetAbstractParametersDictionary);
    d.setObject(editable_, kRMWatercolorSettingsPresetAbstractEditable);
}

// Missing keys are not all treated alike. Without a name or icon the current one stays, without
// parameters they become nullopt, and without a numeric editable entry the node becomes
// non-editable.
void MQSettingsPresetAbstract::readAbstractKeys(const Plist& d) {
    if (const Plist* n = entry(d, kRMWatercolorSettingsPresetAbstractName, Plist::Type::String))
        name_ = n->stringValue();
    if (const Plist* i = entry(d, kRMWatercolorSettingsPresetAbstractIcon, Plist::Type::Data))
        icon_ = iconFromPNG(i->data());
    const Plist* p = entry(d, kRMWatercolorSettingsPresetAbstractParametersDictionary, Plist::Type::Dictionary);
    parameters_ = p ? std::optional<Plist>(*p) : std::nullopt;
    const Plist* e = d.isDictionary() ? d.objectForKey(kRMWatercolorSettingsPresetAbstractEditable) : nullptr;
    editable_ = e && e->isNumber() && e->boolValue();
}

void MQSettingsPresetAbstract::toDictionary(Plist& d) const {
    // A failure is logged and goes no further; keys written before it stay in d.
    try {
        writeAbstractKeys(d);
    } catch (const std::exception&) {
        NSLog("%s(%d): MQSettingsPreset toDictionary: error", MQ_PRESET_FILE, __LINE__);
    }
}

void MQSettingsPresetAbstract::fromDictionary(const Plist& d) {
    try {
        readAbstractKeys(d);
    } catch (const std::exception&) {
        NSLog("%s(%d): MQSettingsPreset fromDictionary: error", MQ_PRESET_FILE, __LINE__);
    }
}

// ---- preset -------------------------------------------------------------------------------------

void MQSettingsPreset::useDefaultIconWhenMissing() {
    // An icon supplied by the caller is kept, and the refresh flag is left alone.
    if (icon()) return;
    // This may still be null while no default can be made. The flag is set either way, so
    // updateIcons will ask for a rendered icon.
    setIcon(MQSettingsManager::defaultIconForNewPresets());
    setNeedsIconRefresh(true);
}

MQSettingsPresetAbstract::PresetRef MQSettingsPreset::presetWithName(const std::string& name,
                                                                     const std::string& plistFileName, UIImageRef icon,
                                                                     std::shared_ptr<NSBundle> bundle) {
    auto preset = std::make_shared<MQSettingsPreset>(name);
    preset->presetFileName_ = plistFileName;
    // The extension is dropped because the lookup adds it: "Wash.plist" and "Wash" both look for
    // Wash with the type plist.
    const std::string stem = fs::path(plistFileName).stem().string();
    const std::string path = orMain(bundle) ? orMain(bundle)->pathForResource(stem, "plist") : "";
    // When the file is missing or is not a dictionary, the parameters become nullopt and the
    // preset is still returned.
    preset->setParametersDictionary(readDictionary(path));
    preset->setIcon(std::move(icon));
    // Must follow setIcon, because it looks at the icon to decide whether the default is needed.
    preset->useDefaultIconWhenMissing();
    return preset;
}

MQSettingsPresetAbstract::PresetRef MQSettingsPreset::presetWithName(const std::string& name, const Plist& dictionary,
                                                                     UIImageRef icon) {
    auto preset = std::make_shared<MQSettingsPreset>(name);
    preset->setParametersDictionary(dictionary);
    preset->setIcon(std::move(icon));
    preset->useDefaultIconWhenMissing();
    return preset;
}

MQSettingsPresetAbstract::PresetRef MQSettingsPreset::presetWithStyleBundleFileName(const std::string& fileName,
                                                                                    std::shared_ptr<NSBundle> bundle) {
    std::string name = fileName, extension = "marlquinstyle";
    const fs::path p(fileName);
    // "Wash" becomes the folder Wash.marlquinstyle, while "Ink.style" keeps its own extension.
    // substr(1) removes the dot, which is added back when the folder name is joined.
    if (p.has_extension()) {
        extension = p.extension().string().substr(1);
        name = p.stem().string();
    }
    auto preset = std::make_shared<MQSettingsPreset>();
    bundle = orMain(bundle);
    // The folder directly in the bundle's resources: a name from data cannot reach elsewhere.
    std::string path;
    const std::string folderName = name + "." + extension;
    if (bundle && !name.empty() && folderName.find('/') == std::string::npos && name != "." && name != "..") {
        std::error_code ec;
        const fs::path candidate = fs::path(bundle->resourcePath()) / folderName;
        // The error-code form reports a missing folder as false and does not throw.
        if (fs::is_directory(candidate, ec)) path = candidate.string();
    }
    // A folder that was not found leads to an empty URL here, and the caller still receives a
    // preset.
    preset->importFrom(path.empty() ? NSURL() : NSURL::fileURLWithPath(path));
    return preset;
}

bool MQSettingsPreset::importFrom(const NSURL& directory) {
    try {
        const fs::path folder = directory.isFileURL() ? fs::path(directory.path()) : fs::path();
        // The folder name is the fallback, so Wash.marlquinstyle gives "Wash" until meta.plist
        // supplies another name.
        setName(folder.filename().stem().string());
        std::optional<Plist> settings = readDictionary(folder.empty() ? "" : fileInside(folder, "settings.plist"));
        // Set even when settings.plist is missing, so parameters from an earlier import do not
        // linger.
        setParametersDictionary(settings);
        if (std::optional<Plist> meta = readDictionary(folder.empty() ? "" : fileInside(folder, "meta.plist"))) {
            if (const Plist* n = entry(*meta, kRMWatercolorSettingsPresetMetaName, Plist::Type::String))
                setName(n->stringValue());
            // Entries that are absent or not numbers leave the current flags as they are.
            if (const Plist* e = meta->objectForKey(kRMWatercolorSettingsPresetMetaEditable); e && e->isNumber())
                setEditable(e->boolValue());
            if (const Plist* r = meta->objectForKey(kRMWatercolorSettingsPresetMetaNeedsIconRefresh);
                r && r->isNumber())
                setNeedsIconRefresh(r->boolValue());
        }
        const std::string iconPath = folder.empty() ? "" : fileInside(folder, "icon.png");
        std::optional<NSData> png = iconPath.empty() ? std::nullopt : readBytes(iconPath);
        setIcon(png ? iconFromPNG(*png) : nullptr);
        // Comes after the metadata on purpose: without a usable icon the preset needs rendering,
        // even if meta.plist says it does not.
        if (!icon()) setNeedsIconRefresh(true);
        // Missing files do not count as failure. False is returned only for a caught exception,
        // and values set before it remain.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<MQSettingsPresetAbstract::PresetRef> MQSettingsPreset::flatten() {
    // A preset has to be owned by a shared_ptr before this is called; otherwise shared_from_this()
    // throws.
    return {std::static_pointer_cast<MQSettingsPreset>(shared_from_this())};
}

MQSettingsPresetAbstract::PresetRef MQSettingsPreset::firstPresetMatchingName(const std::string& name) {
    return this->name() == name ? std::static_pointer_cast<MQSettingsPreset>(shared_from_this()) : nullptr;
}

void MQSettingsPreset::toDictionary(Plist& d) const {
    try {
        // Calls the shared helper directly, so a failure there and one in the file name below end
        // in the same handler.
        writeAbstractKeys(d);
        if (presetFileName_) d.setObject(*presetFileName_, kRMWatercolorSettingsPresetFileName);
    } catch (const std::exception&) {
        NSLog("%s(%d): MQSettingsPreset toDictionary: error", MQ_PRESET_FILE, __LINE__);
    }
}

void MQSettingsPreset::fromDictionary(const Plist& d) {
    try {
        readAbstractKeys(d);
        const Plist* f = entry(d, kRMWatercolorSettingsPresetFileName, Plist::Type::String);
        // The file name is only carried along. The parameters come from the dictionary, and the
        // named file is not read again.
        presetFileName_ = f ? std::optional<std::string>(f->stringValue()) : std::nullopt;
    } catch (const std::exception&) {
        NSLog("%s(%d): MQSettingsPreset fromDictionary: error", MQ_PRESET_FILE, __LINE__);
    }
}

// ---- group --------------------------------------------------------------------------------------

std::vector<MQSettingsPresetAbstract::PresetRef> MQSettingsPresetGroup::flatten() {
    std::vector<PresetRef> out;
    for (const NodeRef& member : presets_) {
        // Nested groups expand in place, so the result is in depth-first order and holds presets
        // only, no groups.
        std::vector<PresetRef> part = member->flatten();
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

MQSettingsPresetAbstract::PresetRef MQSettingsPresetGroup::firstPresetMatchingName(const std::string& name) {
    // Asks each member in turn, so a match deep inside an early group comes before a direct member
    // that stands later.
    for (const NodeRef& member : presets_)
        if (PresetRef found = member->firstPresetMatchingName(name)) return found;
    return nullptr;
}

MQSettingsPresetAbstract::PresetRef MQSettingsPresetGroup::presetWithName(const std::string& name) {
    // Builds the complete flattened list first, then takes the first match in that order.
    for (const PresetRef& p : flatten())
        if (p->name() == name) return p;
    return nullptr;
}

MQSettingsPresetAbstract::PresetRef MQSettingsPresetGroup::addPresetWithName(const std::string& name,
                                                                             const std::string& plistFileName,
                                                                             UIImageRef icon,
                                                                             std::shared_ptr<NSBundle> bundle) {
    PresetRef preset = MQSettingsPreset::presetWithName(name, plistFileName, std::move(icon), std::move(bundle));
    // The name is added as given, even if a member already has it; deriveUniqueName can supply a
    // free one beforehand.
    presets_.push_back(preset);
    return preset;
}

std::string MQSettingsPresetGroup::deriveUniqueName(const std::string& base) const {
    std::string candidate = base;
    unsigned long counter = 2;
    // Each rename calls for another pass, because members already checked may hold the new name.
    // With members "Wash #2" and "Wash", base "Wash" becomes "Wash #2" in the first pass and "Wash
    // #3" in the second, and the third finds no clash. Only direct members are compared, not the
    // contents of nested groups.
    for (bool changed = true; changed;) {
        changed = false;
        for (const NodeRef& member : presets_)
            if (member->name() == candidate) {
                candidate = base + " #" + std::to_string(counter++);
                changed = true;
            }
    }
    return candidate;
}

void MQSettingsPresetGroup::setEditable(bool v) {
    // The flag goes to the members. The group's own editable_, which is what writeAbstractKeys
    // stores, is not changed here.
    for (const NodeRef& member : presets_) member->setEditable(v);
}

void MQSettingsPresetGroup::toDictionary(Plist& d) const {
    try {
        writeAbstractKeys(d);
        Plist list = Plist::array();
        for (const NodeRef& member : presets_) {
            Plist m = Plist::dictionary();
            // Presets and groups catch their own exceptions, so a member that fails partway is
            // still listed with the keys it managed to write.
            member->toDictionary(m);
            // The type is added by the group, not by the member, and fromDictionary needs it to
            // choose the class.
            m.setObject(member->typeString(), kRMWatercolorSettingsPresetGroupListType);
            list.push_back(std::move(m));
        }
        d.setObject(std::move(list), kRMWatercolorSettingsPresetGroupList);
    } catch (const std::exception&) {
        NSLog("%s(%d): MQSettingsPresetGroup toDictionary: error", MQ_PRESET_FILE, __LINE__);
    }
}

void MQSettingsPresetGroup::fromDictionary(const Plist& d) {
    try {
        readAbstractKeys(d);
        // Clearing comes before the list is looked up, so a dictionary without a list leaves the
        // group empty.
        presets_.clear();
        const Plist* list = entry(d, kRMWatercolorSettingsPresetGroupList, Plist::Type::Array);
        if (!list) return;
        // The type string picks one of the two known classes; anything else is skipped.
        for (const Plist& m : list->arrayValue()) {
            const Plist* type = entry(m, kRMWatercolorSettingsPresetGroupListType, Plist::Type::String);
            NodeRef member;
            if (type && type->stringValue() == kRMWatercolorSettingsPresetTypePreset)
                member = std::make_shared<MQSettingsPreset>();
            else if (type && type->stringValue() == kRMWatercolorSettingsPresetTypeGroup)
                member = std::make_shared<MQSettingsPresetGroup>();
            // Skipping one entry keeps the rest of the list and its order.
            if (!member) continue;
            // For a group this reads its own list in turn, so the tree is rebuilt to any depth.
            member->fromDictionary(m);
            presets_.push_back(member);
        }
    } catch (const std::exception&) {
        NSLog("%s(%d): MQSettingsPresetGroup fromDictionary: error", MQ_PRESET_FILE, __LINE__);
    }
}

// The name holds until a dictionary with a name entry is read, which then replaces it.
MQSettingsPresetGroupCustom::MQSettingsPresetGroupCustom() : MQSettingsPresetGroup("My Styles") {}
