#pragma once
// The process-wide registry of style presets: groups a host registers (in a
// subclass's initializePresets), then the user's own group "My Styles", kept in
// the user defaults under "kRainmerCustomStylePresets". Preset icons are
// rendered in a batch by jobs the host makes (createIconProcessForPreset) on
// one process queue; each finished icon becomes a 184-pixel thumbnail.

#include "MarlquinCommonLibrary/Cross-Platform/General/MQProcessQueue.h"
#include "MQSettingsPreset.h"

#include <Foundation/NSNotificationCenter.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CIImage;

inline const char* const kMQSettingsManagerAllStylesDidChangeNotification =
    "kMQSettingsManagerAllStylesDidChangeNotification";
inline const char* const kMQSettingsManagerOneStyleDidChangeNotification =
    "kMQSettingsManagerOneStyleDidChangeNotification";
inline const char* const kRainmerCustomStylePresets = "kRainmerCustomStylePresets";

class MQSettingsManagerDelegate {
public:
    virtual ~MQSettingsManagerDelegate() = default;
};

/// The job that renders one preset's icon: a host subclass renders the preset's
/// parameters onto inputImageMQ and sets an output image.
class MQSettingsImageProcess : public MQImageProcess {
public:
    const std::shared_ptr<MQSettingsPreset>& preset() const { return preset_; }
    void setPreset(std::shared_ptr<MQSettingsPreset> preset) { preset_ = std::move(preset); }

private:
    std::shared_ptr<MQSettingsPreset> preset_;
};

class MQSettingsManager : public MQProcessQueueDelegate, public std::enable_shared_from_this<MQSettingsManager> {
public:
    using PresetRef = std::shared_ptr<MQSettingsPreset>;
    using GroupRef = std::shared_ptr<MQSettingsPresetGroup>;
    using UIImageRef = std::shared_ptr<UIImage>;

    /// A manager of class T (this class or a host's subclass), constructed in full:
    /// initializePresets, the custom group, the stored custom presets.
    template <typename T = MQSettingsManager>
    static std::shared_ptr<T> make() {
        std::shared_ptr<T> manager(new T());
        manager->construct();
        return manager;
    }
    ~MQSettingsManager() override;

    /// The overriding instance when set, else the shared one (made on first use).
    static std::shared_ptr<MQSettingsManager> sharedSettingsManager();
    static void setOverridingSingleton(std::shared_ptr<MQSettingsManager> manager);
    static std::shared_ptr<MQSettingsManager> overridingSingleton();
    /// The default icon for a preset being made without one: asked of the manager being
    /// constructed on this thread when there is one (so a preset made in initializePresets
    /// does not construct a second manager), else of the shared manager.
    static UIImageRef defaultIconForNewPresets();

    /// Observers of the two notifications, tied to `owner`'s lifetime.
    static void registerForRMWatercolorSettingsAllStylesDidChangeNotificationWithObject(
        const std::shared_ptr<const void>& owner, NSNotificationCenter::Block block);
    static void unregisterForRMWatercolorSettingsAllStylesDidChangeNotificationWithObject(const void* owner);
    static void registerForRMWatercolorSettingsOneStyleDidChangeNotificationWithObject(
        const std::shared_ptr<const void>& owner, NSNotificationCenter::Block block);
    static void unregisterForRMWatercolorSettingsOneStyleDidChangeNotificationWithObject(const void* owner);
    static void allStylesDidChange();
    static void oneStyleDidChange();
    /// A thumbnail of at most 184 pixels a side: Lanczos, nearest sampling, a light unsharp mask.
    static UIImageRef postProcessIcon(const std::shared_ptr<const CIImage>& image);

    /// Hooks for subclasses.
    virtual void initializePresets() {}
    virtual std::shared_ptr<MQSettingsImageProcess> createIconProcessForPreset(const PresetRef&) { return nullptr; }

    std::vector<PresetRef> allPresets() const;
    PresetRef firstPresetMatchingName(const std::string& name) const;
    /// Presets with a non-empty parameters dictionary contained in `parameters`.
    std::vector<PresetRef> presetsMatchingParameters(const Plist& parameters) const;
    /// Renders the icons of every preset that needs one, from `image` (or the default
    /// icon image) fitted to 184 points.
    void updateIcons(const UIImageRef& image);
    /// Computed once per process from defaultIconFileName; nullptr while none can be made.
    UIImageRef defaultIcon();
    void saveCustomPresets();
    void restoreCustomPresets();

    // MQProcessQueueDelegate: an icon job ended (on the main queue).
    void processDidEnd(const std::shared_ptr<MQProcess>& process,
                       const std::shared_ptr<MQProcessQueue>& queue) override;

    std::shared_ptr<MQSettingsManagerDelegate> settingsManagerDelegate() const { return delegate_.lock(); }
    void setSettingsManagerDelegate(const std::shared_ptr<MQSettingsManagerDelegate>& d) { delegate_ = d; }
    std::vector<GroupRef>& presetGroups() { return presetGroups_; }
    const std::vector<GroupRef>& presetGroups() const { return presetGroups_; }
    const std::shared_ptr<MQSettingsPresetGroupCustom>& customPresets() const { return customPresets_; }
    void setCustomPresets(std::shared_ptr<MQSettingsPresetGroupCustom> g) { customPresets_ = std::move(g); }
    const std::string& defaultIconFileName() const { return defaultIconFileName_; }
    void setDefaultIconFileName(std::string name) { defaultIconFileName_ = std::move(name); }
    const std::shared_ptr<MQProcessQueue>& iconBatchQueue() const { return iconBatchQueue_; }

    /// Forgets the process-wide shared instance, overriding instance and default icon.
    static void resetForTesting();

protected:
    MQSettingsManager() = default;

private:
    void construct();

    std::weak_ptr<MQSettingsManagerDelegate> delegate_;
    std::vector<GroupRef> presetGroups_;
    std::shared_ptr<MQSettingsPresetGroupCustom> customPresets_;
    std::string defaultIconFileName_;
    std::shared_ptr<MQProcessQueue> iconBatchQueue_;
};
