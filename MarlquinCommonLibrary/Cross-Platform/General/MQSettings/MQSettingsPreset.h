#pragma once
// Style presets: a named parameters dictionary with an icon. Presets gather in
// groups, which may nest. Every node writes itself into a property-list
// dictionary and reads itself back (the form the user's presets take in the
// defaults). A preset can also be imported from a style bundle: a folder
// "<name>.marlquinstyle" holding "settings.plist", "meta.plist" and "icon.png";
// the import reads only those files inside the folder itself.

#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSBundle;
class UIImage;
class MQSettingsPreset;

inline const char* const kRMWatercolorSettingsPresetAbstractName = "kRMWatercolorSettingsPresetAbstractName";
inline const char* const kRMWatercolorSettingsPresetAbstractIcon = "kRMWatercolorSettingsPresetAbstractIcon";
inline const char* const kRMWatercolorSettingsPresetAbstractParametersDictionary =
    "kRMWatercolorSettingsPresetAbstractParametersDictionary";
inline const char* const kRMWatercolorSettingsPresetAbstractEditable = "kRMWatercolorSettingsPresetAbstractEditable";
inline const char* const kRMWatercolorSettingsPresetFileName = "kRMWatercolorSettingsPresetFileName";
inline const char* const kRMWatercolorSettingsPresetGroupList = "kRMWatercolorSettingsPresetGroupList";
inline const char* const kRMWatercolorSettingsPresetGroupListType = "kRMWatercolorSettingsPresetGroupListType";
inline const char* const kRMWatercolorSettingsPresetTypePreset = "kRMWatercolorSettingsPresetTypePreset";
inline const char* const kRMWatercolorSettingsPresetTypeGroup = "kRMWatercolorSettingsPresetTypeGroup";
inline const char* const kRMWatercolorSettingsPresetTypeAbstract = "kRMWatercolorSettingsPresetTypeAbstract";
inline const char* const kRMWatercolorSettingsPresetMetaName = "kRMWatercolorSettingsPresetMetaName";
inline const char* const kRMWatercolorSettingsPresetMetaEditable = "kRMWatercolorSettingsPresetMetaEditable";
inline const char* const kRMWatercolorSettingsPresetMetaNeedsIconRefresh =
    "kRMWatercolorSettingsPresetMetaNeedsIconRefresh";

class MQDictionarySerialization {
public:
    virtual ~MQDictionarySerialization() = default;
    virtual void toDictionary(Plist& dictionary) const = 0;
    virtual void fromDictionary(const Plist& dictionary) = 0;
};

class MQSettingsPresetAbstract : public MQDictionarySerialization,
                                 public std::enable_shared_from_this<MQSettingsPresetAbstract> {
public:
    using UIImageRef = std::shared_ptr<UIImage>;
    using PresetRef = std::shared_ptr<MQSettingsPreset>;

    MQSettingsPresetAbstract() : MQSettingsPresetAbstract("") {}
    explicit MQSettingsPresetAbstract(std::string name);

    bool needsIconRefresh() const { return needsIconRefresh_; }
    void setNeedsIconRefresh(bool v) { needsIconRefresh_ = v; }
    bool editable() const { return editable_; }
    virtual void setEditable(bool v) { editable_ = v; }
    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    const UIImageRef& icon() const { return icon_; }
    void setIcon(UIImageRef v) { icon_ = std::move(v); }
    /// nullopt stands for no dictionary.
    const std::optional<Plist>& parametersDictionary() const { return parameters_; }
    void setParametersDictionary(std::optional<Plist> v) { parameters_ = std::move(v); }

    /// The presets below this node, depth first (none here).
    virtual std::vector<PresetRef> flatten() { return {}; }
    virtual PresetRef firstPresetMatchingName(const std::string&) { return nullptr; }
    virtual void makeGenericForUserStyle() {}
    virtual void makeGenericForBuiltInStyle() {}
    /// The member type written into a group's list.
    virtual const char* typeString() const { return kRMWatercolorSettingsPresetTypeAbstract; }

    void toDictionary(Plist& dictionary) const override;
    void fromDictionary(const Plist& dictionary) override;

protected:
    void writeAbstractKeys(Plist& dictionary) const;
    void readAbstractKeys(const Plist& dictionary);

private:
    bool needsIconRefresh_ = false;
    bool editable_ = false;
    std::string name_;
    UIImageRef icon_;
    std::optional<Plist> parameters_;
};

class MQSettingsPreset : public MQSettingsPresetAbstract {
public:
    using MQSettingsPresetAbstract::MQSettingsPresetAbstract;

    /// The dictionary of the bundle's "<file name without extension>.plist" (main bundle
    /// when none is given); without an icon, the settings manager's default icon and
    /// needsIconRefresh.
    static PresetRef presetWithName(const std::string& name, const std::string& plistFileName, UIImageRef icon,
                                    std::shared_ptr<NSBundle> bundle = nullptr);
    static PresetRef presetWithName(const std::string& name, const Plist& dictionary, UIImageRef icon);
    /// The bundle's "<file name>" folder (extension "marlquinstyle" when the name has
    /// none), imported whatever the import found.
    static PresetRef presetWithStyleBundleFileName(const std::string& fileName,
                                                   std::shared_ptr<NSBundle> bundle = nullptr);

    /// Reads a style bundle folder; false when reading it failed.
    bool importFrom(const NSURL& directory);
    /// Writes nothing.
    bool exportTo(const NSURL&) { return true; }

    const std::optional<std::string>& presetFileName() const { return presetFileName_; }
    void setPresetFileName(std::optional<std::string> v) { presetFileName_ = std::move(v); }

    std::vector<PresetRef> flatten() override;
    PresetRef firstPresetMatchingName(const std::string& name) override;
    const char* typeString() const override { return kRMWatercolorSettingsPresetTypePreset; }
    void toDictionary(Plist& dictionary) const override;
    void fromDictionary(const Plist& dictionary) override;

private:
    void useDefaultIconWhenMissing();
    std::optional<std::string> presetFileName_;
};

class MQSettingsPresetGroup : public MQSettingsPresetAbstract {
public:
    using NodeRef = std::shared_ptr<MQSettingsPresetAbstract>;
    using MQSettingsPresetAbstract::MQSettingsPresetAbstract;

    std::vector<NodeRef>& presets() { return presets_; }
    const std::vector<NodeRef>& presets() const { return presets_; }

    std::vector<PresetRef> flatten() override;
    PresetRef firstPresetMatchingName(const std::string& name) override;
    PresetRef presetWithName(const std::string& name);
    PresetRef addPresetWithName(const std::string& name, const std::string& plistFileName, UIImageRef icon,
                                std::shared_ptr<NSBundle> bundle = nullptr);
    /// The base name, or "base #2", "base #3" … until no direct member carries it.
    std::string deriveUniqueName(const std::string& base) const;
    /// Passes the flag to every member; the group's own flag stays.
    void setEditable(bool v) override;
    const char* typeString() const override { return kRMWatercolorSettingsPresetTypeGroup; }
    void toDictionary(Plist& dictionary) const override;
    void fromDictionary(const Plist& dictionary) override;

private:
    std::vector<NodeRef> presets_;
};

class MQSettingsPresetGroupCustom : public MQSettingsPresetGroup {
public:
    /// Named "My Styles".
    MQSettingsPresetGroupCustom();
};
