/*
 * Builds and holds the ordered list of preset groups, renders missing preset icons through a
 * process queue, and keeps the user's presets in the user defaults. A manager is created first and
 * then filled by construct(), which runs the host's initializePresets before adding and restoring
 * the custom group. updateIcons queues one job per preset that needs an icon; as each job ends,
 * processDidEnd stores the thumbnail, notifies observers and saves the custom group. The
 * singletons and the default icon are shared by the whole process under one recursive lock.
 */
#include "MQSettingsManager.h"

#include "MQImageFixer.h"
#include "MarlquinImageUtilities.h"
#include "MarlquinUtilities.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Process-wide state, guarded: the shared and overriding instances and the default icon.
std::recursive_mutex gLock;
std::shared_ptr<MQSettingsManager> gShared, gOverriding;
std::shared_ptr<UIImage> gDefaultIcon;
// The manager whose construction runs on this thread (presets made in its
// initializePresets ask it, not the shared one, for their default icon).
thread_local MQSettingsManager* gConstructing = nullptr;

// The key of the class itself, the notifications' sender.
const char gSenderTag = 0;

}  // namespace

MQSettingsManager::~MQSettingsManager() = default;

// Runs after make() has put the object in a shared_ptr, because shared_from_this() throws when no
// shared_ptr owns the object yet.
void MQSettingsManager::construct() {
    // The previous value is kept and put back at the end, so a manager constructed inside
    // another's initializePresets leaves the outer one current again.
    MQSettingsManager* outer = gConstructing;
    gConstructing = this;
    defaultIconFileName_.clear();
    presetGroups_.clear();
    iconBatchQueue_ = MQProcessQueue::make();
    iconBatchQueue_->setProcessQueueDelegate(shared_from_this());
    // The default icon file name was cleared above. A subclass that wants its presets to get a
    // default icon must set the name here before it makes them.
    initializePresets();
    customPresets_ = std::make_shared<MQSettingsPresetGroupCustom>();
    // The custom group goes in after the host's groups, so searches in list order meet the host's
    // presets first.
    presetGroups_.push_back(customPresets_);
    restoreCustomPresets();
    gConstructing = outer;
}

std::shared_ptr<MQSettingsManager> MQSettingsManager::sharedSettingsManager() {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (gOverriding) return gOverriding;
    // Construction runs with gLock held and can come back to defaultIcon(), which takes gLock
    // again on the same thread. That is why the mutex is recursive.
    if (!gShared) gShared = make<MQSettingsManager>();
    return gShared;
}

void MQSettingsManager::setOverridingSingleton(std::shared_ptr<MQSettingsManager> manager) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    gOverriding = std::move(manager);
}

std::shared_ptr<MQSettingsManager> MQSettingsManager::overridingSingleton() {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    return gOverriding;
}

MQSettingsManager::UIImageRef MQSettingsManager::defaultIconForNewPresets() {
    // While the shared manager is being built, gShared is still null. Asking
    // sharedSettingsManager() at that point would start another construction, and so on without
    // end.
    if (gConstructing) return gConstructing->defaultIcon();
    return sharedSettingsManager()->defaultIcon();
}

void MQSettingsManager::resetForTesting() {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    gShared.reset();
    gOverriding.reset();
    gDefaultIcon.reset();
}

void MQSettingsManager::registerForRMWatercolorSettingsAllStylesDidChangeNotificationWithObject(
    const std::shared_ptr<const void>& owner, NSNotificationCenter::Block block) {
    // The null sender means the observer accepts the notification from whoever posts it.
    NSNotificationCenter::defaultCenter().addObserver(owner, kMQSettingsManagerAllStylesDidChangeNotification, nullptr,
                                                      std::move(block));
}

void MQSettingsManager::unregisterForRMWatercolorSettingsAllStylesDidChangeNotificationWithObject(const void* owner) {
    NSNotificationCenter::defaultCenter().removeObserver(owner, kMQSettingsManagerAllStylesDidChangeNotification);
}

void MQSettingsManager::registerForRMWatercolorSettingsOneStyleDidChangeNotificationWithObject(
    const std::shared_ptr<const void>& owner, NSNotificationCenter::Block block) {
    NSNotificationCenter::defaultCenter().addObserver(owner, kMQSettingsManagerOneStyleDidChangeNotification, nullptr,
                                                      std::move(block));
}

void MQSettingsManager::unregisterForRMWatercolorSettingsOneStyleDidChangeNotificationWithObject(const void* owner) {
    NSNotificationCenter::defaultCenter().removeObserver(owner, kMQSettingsManagerOneStyleDidChangeNotification);
}

void MQSettingsManager::allStylesDidChange() {
    NSNotificationCenter::defaultCenter().postNotificationName(kMQSettingsManagerAllStylesDidChangeNotification,
                                                               &gSenderTag);
}

void MQSettingsManager::oneStyleDidChange() {
    NSNotificationCenter::defaultCenter().postNotificationName(kMQSettingsManagerOneStyleDidChangeNotification,
                                                               &gSenderTag);
}

MQSettingsManager::UIImageRef MQSettingsManager::postProcessIcon(const std::shared_ptr<const CIImage>& image) {
    if (!image) return nullptr;
    const double w = image->extent().size.width, h = image->extent().size.height;
    // Written as !(w > 0) so that NaN is refused along with zero and negative sizes. Core Image
    // can also report infinite extents, which cannot be fitted.
    if (!(w > 0) || !(h > 0) || std::isinf(w) || std::isinf(h)) return nullptr;
    // The smaller ratio makes the longer side 184: 400x300 gives s = 0.46 and a 184x138 result.
    // Small images are enlarged, so 92x46 becomes 184x92.
    const double s = std::min(184.0 / w, 184.0 / h);
    const double W = std::round(w * s), H = std::round(h * s);
    // Clamping repeats the edge pixels outward, so the filter does not blend the border with
    // transparency. The clamped image has no finite bounds, which makes the crop below necessary.
    auto scaled = image->imageByClampingToExtent()->imageByApplyingFilter(
        "CILanczosScaleTransform", {{kCIInputScaleKey, W / w}, {kCIInputAspectRatioKey, (W / w) / (H / h)}});
    if (!scaled) return nullptr;
    auto cropped = scaled->imageByCroppingToRect(CGRectMake(0, 0, W, H))->imageBySamplingNearest();
    auto sharpened =
        cropped->imageByApplyingFilter("CIUnsharpMask", {{kCIInputRadiusKey, 1.0}, {kCIInputIntensityKey, 0.25}});
    // If the sharpening filter yields nothing, the unsharpened thumbnail is used.
    return MarlquinImageUtilities::newMQImageFromCIImage(sharpened ? sharpened : cropped);
}

std::vector<MQSettingsManager::PresetRef> MQSettingsManager::allPresets() const {
    std::vector<PresetRef> out;
    for (const GroupRef& g : presetGroups_) {
        std::vector<PresetRef> part = g->flatten();
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

MQSettingsManager::PresetRef MQSettingsManager::firstPresetMatchingName(const std::string& name) const {
    // When names repeat, the first in group order wins.
    for (const PresetRef& p : allPresets())
        if (p->name() == name) return p;
    return nullptr;
}

std::vector<MQSettingsManager::PresetRef> MQSettingsManager::presetsMatchingParameters(const Plist& parameters) const {
    std::vector<PresetRef> out;
    for (const PresetRef& p : allPresets()) {
        const auto& mine = p->parametersDictionary();
        // Presets without parameters are left out, since an empty dictionary would count as
        // contained in anything.
        if (mine && mine->isDictionary() && mine->count() > 0 && MarlquinUtilities::dictionary(*mine, parameters))
            out.push_back(p);
    }
    return out;
}

void MQSettingsManager::updateIcons(const UIImageRef& image) {
    UIImageRef source = image ? image : MQImage::imageNamed(defaultIconFileName_);
    UIImageRef fitted = source;
    if (source && source->size().width > 0 && source->size().height > 0 && source->CGImage()) {
        // The size is in points but the CGImage is in pixels. A 400x300 point image at scale 3 is
        // 1200x900 pixels and comes out as 552x414, which the centred crop cuts to 512x384. At
        // scale 1 it becomes 184x138 and lies wholly inside the crop rectangle.
        const double s = std::min(184.0 / source->size().width, 184.0 / source->size().height);
        if (s != 1.0) {
            auto scaled = CIImage::imageWithCGImage(source->CGImage())
                              ->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
            const CGSize e = scaled->extent().size;
            fitted = MarlquinImageUtilities::newMQImageFromCIImage(
                scaled->imageByCroppingToRect(CGRectMake((e.width - 512) / 2, (e.height - 384) / 2, 512, 384)));
        }
    }
    iconBatchQueue_->reset();
    for (const PresetRef& preset : allPresets()) {
        if (!preset->needsIconRefresh()) continue;
        std::shared_ptr<MQSettingsImageProcess> job = createIconProcessForPreset(preset);
        // The base class hook returns nullptr, so without a host subclass nothing is queued.
        if (!job) continue;
        // processDidEnd finds the preset through the job, so a job left without one would have its
        // result ignored.
        if (!job->preset()) job->setPreset(preset);
        job->setInputImageMQ(fitted);
        iconBatchQueue_->appendToInputQueue(job);
    }
    iconBatchQueue_->begin();
}

MQSettingsManager::UIImageRef MQSettingsManager::defaultIcon() {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // The first icon made serves all managers, even if a file name changes later. A failure is not
    // remembered, so the next call tries again.
    if (gDefaultIcon) return gDefaultIcon;
    if (!defaultIconFileName_.empty())
        if (UIImageRef named = MQImage::imageNamed(defaultIconFileName_); named && named->CGImage())
            gDefaultIcon = postProcessIcon(CIImage::imageWithCGImage(named->CGImage()));
    return gDefaultIcon;
}

void MQSettingsManager::saveCustomPresets() {
    Plist d = Plist::dictionary();
    customPresets_->toDictionary(d);
    // The whole custom group is written under one key, replacing what was stored before.
    NSUserDefaults::standardUserDefaults().setObject(std::move(d), kRainmerCustomStylePresets);
}

void MQSettingsManager::restoreCustomPresets() {
    Plist stored = NSUserDefaults::standardUserDefaults().objectForKey(kRainmerCustomStylePresets);
    // A missing or mistyped stored value is read as an empty dictionary, which empties the group
    // but leaves its name.
    customPresets_->fromDictionary(stored.isDictionary() ? stored : Plist::dictionary());
}

void MQSettingsManager::processDidEnd(const std::shared_ptr<MQProcess>& process,
                                      const std::shared_ptr<MQProcessQueue>&) {
    auto job = std::dynamic_pointer_cast<MQSettingsImageProcess>(process);
    // A job without an output image leaves the refresh flag set, so the next updateIcons tries
    // that preset again.
    if (!job || !job->outputImageMQ() || !job->preset()) return;
    job->preset()->setIcon(postProcessIcon(job->outputImageCI()));
    job->preset()->setNeedsIconRefresh(false);
    // Posted after the icon and flag are set, so observers that read the preset see the new state.
    // The save follows each finished icon, whichever group the preset is in.
    oneStyleDidChange();
    saveCustomPresets();
}
