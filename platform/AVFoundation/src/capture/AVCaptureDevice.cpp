/*
 * Finds cameras, keeps one AVCaptureDevice object per unique ID, and holds each camera's
 * configuration. Device lists come from Video4Linux or, when that finds nothing, from virtual
 * cameras; settings read from the environment can steer this and the authorisation answers. Most
 * setters need the configuration lock, change the state under its mutex, then release it before
 * telling observers, who may call back into the device. Exposure is modelled as scene light times
 * ISO, and the automatic modes move the ISO to balance the two.
 */
#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>

#include "CaptureBackend.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSException.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/ProcessClock.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace capture {

// The changeable part of one device. The mutex is not recursive, so methods that hold it must not
// call the device's locking getters or notify().
struct DeviceState {
    mutable std::mutex mutex;
    int locks = 0;  // holders of the configuration lock: the screen and the session queue may each hold it
    bool disconnected = false;
    AVCaptureDeviceFormatRef activeFormat;
    // Invalid means not set: the getters then derive a duration from the active format.
    CMTime minFrameDuration = kCMTimeInvalid, maxFrameDuration = kCMTimeInvalid;
    AVCaptureFocusMode focusMode = AVCaptureFocusModeContinuousAutoFocus;
    AVCaptureExposureMode exposureMode = AVCaptureExposureModeContinuousAutoExposure;
    CGPoint focusPoint{0.5, 0.5}, exposurePoint{0.5, 0.5};
    float iso = 100;
    CMTime exposureDuration = CMTimeMake(1, 60);
    // A factor on brightness: 1.0 at ISO 100 leaves the exposure gain at 1.
    double sceneLight = 1.0;
    bool autoLowLightBoost = false;
    bool subjectAreaMonitoring = false;
    // Waits for the next exposure update in custom mode, which takes it out and calls it once.
    std::function<void(CMTime)> customHandler;
    uint64_t nextObserver = 1;
    // By token, which only grows, so observers of a key are called in the order they were added.
    std::map<uint64_t, std::pair<std::string, AVCaptureDevice::KeyValueObserver>> observers;
};

namespace {

// ISO at which the scene's pixels pass unchanged.
constexpr double kNominalISO = 100;

// Shared by the whole process. Its mutex is released before devices are marked as disconnected,
// since that runs outside code.
struct Registry {
    std::mutex mutex;
    std::map<std::string, AVCaptureDeviceRef> devices;  // by unique ID, kept for the process
    BackendList virtualCameras;
    std::map<std::string, AVAuthorizationStatus> answers;  // from requestAccess, by media type
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

struct Settings {
    std::string camera, clip;
    // Empty means the real device checks decide.
    std::optional<AVAuthorizationStatus> authorization;
};

// An unset variable and an empty one read the same. An authorisation value other than the three
// names compared here counts as authorised.
Settings settingsFromEnvironment() {
    const auto read = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    Settings s{read("WEMBLE_CAMERA"), read("WEMBLE_VIRTUAL_CAMERA_CLIP"), std::nullopt};
    if (std::string v = read("WEMBLE_CAMERA_AUTHORIZATION"); !v.empty())
        s.authorization = v == "denied"          ? AVAuthorizationStatusDenied
                          : v == "restricted"    ? AVAuthorizationStatusRestricted
                          : v == "notDetermined" ? AVAuthorizationStatusNotDetermined
                                                 : AVAuthorizationStatusAuthorized;
    return s;
}

/// The settings in force, under their own lock (the clip is looked up while the registry's is held).
struct SettingsStore {
    std::mutex mutex;
    Settings settings = settingsFromEnvironment();
};

SettingsStore& settingsStore() {
    static auto* store = new SettingsStore();
    return *store;
}

// Returns a copy, so the caller works on it without holding the lock.
Settings currentSettings() {
    auto& store = settingsStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.settings;
}

// `change` runs with the store locked and must not call currentSettings or changeSettings itself.
template <typename Change>
void changeSettings(Change change) {
    auto& store = settingsStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    change(store.settings);
}

}  // namespace

std::string cameraSetting() { return currentSettings().camera; }
std::string virtualCameraClipSetting() { return currentSettings().clip; }

// The next devices() call builds new objects. Recorded access answers stay;
// resetAuthorizationForTesting clears those.
void resetDevicesForTesting() {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.devices.clear();
    r.virtualCameras.clear();
}

}  // namespace capture

using capture::DeviceState;

AVCaptureDevice::~AVCaptureDevice() = default;

AVCaptureDeviceRef AVCaptureDevice::makeWithBackend(std::shared_ptr<capture::DeviceBackend> backend) {
    AVCaptureDeviceRef device(new AVCaptureDevice());
    device->uniqueID_ = backend->uniqueID();
    device->name_ = backend->name();
    device->modelID_ = backend->isVirtual() ? "Virtual Camera" : "Video4Linux Camera";
    device->position_ = backend->position();
    device->state_ = std::make_shared<DeviceState>();
    auto formats = backend->formats();
    if (!formats.empty()) {
        // The default mode: the largest that reaches 30 frames a second, else the largest.
        auto best = formats.front();
        // 29.9 rather than 30 lets cameras at 29.97 frames a second count as fast.
        auto fast = [](const AVCaptureDeviceFormatRef& f) {
            for (auto& r : f->videoSupportedFrameRateRanges)
                if (r.maxFrameRate >= 29.9) return true;
            return false;
        };
        // Speed is compared first and size only between equals: 1280 × 720 at 30 beats 1920 × 1080
        // at 5. Of two equal formats the earlier one stays. A backend without formats leaves
        // activeFormat null, which the methods below check for.
        for (auto& f : formats) {
            bool better = fast(f) != fast(best) ? fast(f) : f->width * f->height > best->width * best->height;
            if (better) best = f;
        }
        device->state_->activeFormat = best;
    }
    // The link back to the device is set first, because the next line moves the backend pointer
    // away.
    backend->device = device;
    device->backend_ = std::move(backend);
    return device;
}

// Lists the cameras present now, and as a side effect marks real cameras that have gone. An
// existing object is returned again for the same unique ID, so its state lasts from one call to
// the next.
std::vector<AVCaptureDeviceRef> AVCaptureDevice::devices() {
    using namespace capture;
    std::string setting = cameraSetting();
    BackendList found;
    // Discovery runs before the registry is locked, so a slow scan does not hold up other users of
    // it.
    if (setting != "none" && setting != "virtual") found = discoverVideo4LinuxCameras();
    auto& r = registry();
    std::vector<AVCaptureDeviceRef> result, unplugged;
    std::unique_lock<std::mutex> lock(r.mutex);
    // Virtual cameras stand in whenever no real one was found, not just for the setting "virtual";
    // only "none" rules them out. They are made once and kept.
    if (setting != "none" && found.empty()) {
        if (r.virtualCameras.empty()) r.virtualCameras = makeVirtualCameras();
        for (auto& cam : r.virtualCameras)
            if (cam->isConnected()) found.push_back(cam);
    }
    for (auto& backend : found) {
        auto it = r.devices.find(backend->uniqueID());
        // A camera that comes back after being unplugged gets a new object with the new backend;
        // the old one stays disconnected for those who still hold it. For a known, connected
        // camera the backend just found is dropped.
        if (it == r.devices.end() || it->second->state_->disconnected)
            it = r.devices.insert_or_assign(backend->uniqueID(), makeWithBackend(backend)).first;
        result.push_back(it->second);
    }
    // A real camera that is no longer found has been unplugged.
    for (auto& [id, device] : r.devices) {
        bool listed = std::any_of(result.begin(), result.end(), [&](auto& d) { return d == device; });
        // Virtual cameras are left out: they are missing from the result whenever a real camera is
        // found, without having been unplugged.
        if (!listed && !device->backend_->isVirtual()) unplugged.push_back(device);
    }
    lock.unlock();
    // Observers of the notification may look for devices again.
    for (auto& device : unplugged) device->markDisconnected();
    return result;
}

std::vector<AVCaptureDeviceRef> AVCaptureDevice::devicesWithMediaType(const std::string& mediaType) {
    if (mediaType != AVMediaTypeVideo) return {};
    return devices();
}

// Prefers the first camera on the back, else takes the first of the list; null when there is none.
AVCaptureDeviceRef AVCaptureDevice::defaultDeviceWithMediaType(const std::string& mediaType) {
    auto list = devicesWithMediaType(mediaType);
    for (auto& d : list)
        if (d->position() == AVCaptureDevicePositionBack) return d;
    return list.empty() ? nullptr : list.front();
}

AVCaptureDeviceRef AVCaptureDevice::deviceWithUniqueID(const std::string& uniqueID) {
    for (auto& d : devices())
        if (d->uniqueID() == uniqueID) return d;
    return nullptr;
}

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(const std::string& mediaType) {
    // A forced status wins over the real checks. Forced "not determined" acts like a fresh start:
    // it holds until requestAccessForMediaType records an answer for this media type.
    if (const auto forced = capture::currentSettings().authorization) {
        if (*forced != AVAuthorizationStatusNotDetermined) return *forced;
        auto& r = capture::registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.answers.find(mediaType);
        return it == r.answers.end() ? AVAuthorizationStatusNotDetermined : it->second;
    }
    if (mediaType != AVMediaTypeVideo) return AVAuthorizationStatusAuthorized;
    // Granted where a camera can be opened; the virtual camera always can.
    auto list = devices();
    // With no camera there is nothing to refuse, so the answer is authorised.
    if (list.empty()) return AVAuthorizationStatusAuthorized;
    // One camera that can be opened is enough; denied means that all of those listed are blocked.
    for (auto& d : list)
        if (d->backend_->canOpen()) return AVAuthorizationStatusAuthorized;
    return AVAuthorizationStatusDenied;
}

void AVCaptureDevice::requestAccessForMediaType(const std::string& mediaType, std::function<void(bool)> handler) {
    AVAuthorizationStatus status = authorizationStatusForMediaType(mediaType);
    // Reached only when the status is forced to "not determined", as the real checks give
    // authorised or denied. The answer then depends on whether a camera can be opened, and is kept
    // for later status calls. devices() locks the registry itself, so it is called before the lock
    // below.
    if (status == AVAuthorizationStatusNotDetermined) {
        bool openable = mediaType != AVMediaTypeVideo;
        if (!openable) {
            auto list = devices();
            openable =
                list.empty() || std::any_of(list.begin(), list.end(), [](auto& d) { return d->backend_->canOpen(); });
        }
        status = openable ? AVAuthorizationStatusAuthorized : AVAuthorizationStatusDenied;
        auto& r = capture::registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.answers[mediaType] = status;
    }
    if (!handler) return;
    bool granted = status == AVAuthorizationStatusAuthorized;
    // The handler runs later on a global queue, even when the status was known already, so callers
    // must not expect it on their own thread.
    dispatch_async(dispatch_get_global_queue(0, 0), [handler = std::move(handler), granted] { handler(granted); });
}

namespace {

/// The device files, comma-separated, and the groups that own them ("“video”" or "“video” or “plugdev”").
std::pair<std::string, std::string> filesAndGroups(const std::vector<std::string>& paths) {
    std::string files, groups;
    for (const auto& path : paths) {
        files += (files.empty() ? "" : ", ") + path;
        struct stat info {};
        // A file that cannot be examined is still listed, but adds no group.
        if (::stat(path.c_str(), &info) != 0) continue;
        group entry{};
        group* g = nullptr;
        // The entry's strings live in this buffer, so it must outlast the use of gr_name below.
        std::vector<char> buffer(16384);
        // A zero result with a null `g` means that the group ID has no entry, so both are checked.
        if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &g) == 0 && g) {
            const std::string name = std::string("“") + g->gr_name + "”";
            // The quotation marks are part of the search, so “video” is not taken as present
            // because “videos” is.
            if (groups.find(name) == std::string::npos) groups += (groups.empty() ? "" : " or ") + name;
        }
    }
    return {files, groups};
}

std::string whoMayOpen(const std::string& groups) {
    return groups.empty()
               ? " cannot be opened by this user."
               : " may be opened by members of the group " + groups + ". Once added to it, log out and in again.";
}

}  // namespace

std::string AVCaptureSettings::cameraAccessExplanation() {
    std::vector<std::string> blocked;
    for (auto& d : AVCaptureDevice::devices()) {
        if (d->backend()->canOpen()) continue;
        // The path of the device file is cut from the unique ID. Blocked cameras whose ID holds no
        // such path are left out, as there is no file to name.
        const auto at = d->uniqueID().find("/dev/");
        if (at != std::string::npos) blocked.push_back(d->uniqueID().substr(at));
    }
    if (blocked.empty())
        return "On this computer, camera access is set by the permissions of the camera's device file (/dev/video…).";
    const auto [files, groups] = filesAndGroups(blocked);
    return "On this computer, camera access is set by the permissions of the camera's device file: " + files +
           whoMayOpen(groups);
}

std::string AVCaptureSettings::microphoneAccessExplanation(const std::string& soundDevices) {
    std::vector<std::string> inputs, blocked;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives no entries instead of an
    // exception, and the text for no sound input follows.
    for (const auto& entry : std::filesystem::directory_iterator(soundDevices, ec)) {
        const std::string name = entry.path().filename().string();
        // ALSA names its capture devices pcmC<card>D<device>c.
        if (name.rfind("pcmC", 0) != 0 || name.back() != 'c') continue;
        inputs.push_back(entry.path().string());
        // Both reading and writing must be permitted, or the device counts as blocked.
        if (::access(entry.path().c_str(), R_OK | W_OK) != 0) blocked.push_back(entry.path().string());
    }
    // Folder order is unspecified; sorting keeps the text the same from call to call.
    std::sort(inputs.begin(), inputs.end());
    std::sort(blocked.begin(), blocked.end());
    const std::string where =
        "On this computer, sound is recorded from the sound server's default input, or else "
        "from a sound input device (" +
        soundDevices + "/pcm…c).";
    // Three cases: no input at all, all inputs open to this user, or some blocked. One blocked
    // device is enough for the text about groups, even if others can be used.
    if (inputs.empty())
        return where +
               " This computer shows no sound input device: connect a microphone, then start the program again.";
    if (blocked.empty()) return where + " Choose the input and turn its volume up in the desktop's sound settings.";
    const auto [files, groups] = filesAndGroups(blocked);
    return where + " The device file " + files + whoMayOpen(groups);
}

void AVCaptureDevice::resetAuthorizationForTesting() {
    auto& r = capture::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.answers.clear();
}

void AVCaptureSettings::setCameraForTesting(const std::string& camera) {
    capture::changeSettings([&](capture::Settings& s) { s.camera = camera; });
}

void AVCaptureSettings::setVirtualCameraClipForTesting(const std::string& path) {
    capture::changeSettings([&](capture::Settings& s) { s.clip = path; });
}

void AVCaptureSettings::setAuthorizationForTesting(std::optional<AVAuthorizationStatus> status) {
    capture::changeSettings([&](capture::Settings& s) { s.authorization = status; });
}

void AVCaptureSettings::resetForTesting() {
    // Reads the environment again, so changes made to it since the start take effect.
    capture::changeSettings([](capture::Settings& s) { s = capture::settingsFromEnvironment(); });
}

bool AVCaptureDevice::hasMediaType(const std::string& mediaType) const { return mediaType == AVMediaTypeVideo; }

bool AVCaptureDevice::isConnected() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The backend is asked with this device's mutex held, so its isConnected must not call the
    // device's locking methods.
    return !state_->disconnected && backend_->isConnected();
}

bool AVCaptureDevice::isVirtual() const { return backend_->isVirtual(); }

void AVCaptureDevice::markDisconnected() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Only the first call goes on, so observers hear of a disconnection once, although
        // devices() passes a missing camera here each time.
        if (state_->disconnected) return;
        state_->disconnected = true;
    }
    notify("connected");
    NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureDeviceWasDisconnectedNotification, this);
}

// --- Locking -----------------------------------------------------------------

bool AVCaptureDevice::lockForConfiguration(NSErrorPtr* error) {
    // Unless a status is forced, this lists the cameras again and may mark this very one as
    // disconnected, so the connection is checked after it.
    auto status = authorizationStatusForMediaType(AVMediaTypeVideo);
    if (status != AVAuthorizationStatusAuthorized) {
        if (error)
            *error = NSError::make(AVFoundationErrorDomain, AVErrorApplicationIsNotAuthorizedToUseDevice,
                                   "Camera access is not authorised.");
        return false;
    }
    if (!isConnected()) {
        if (error)
            *error = NSError::make(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "The camera is not connected.");
        return false;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A count, not an exclusive lock: a second caller succeeds at once, and each success needs its
    // own unlock.
    ++state_->locks;
    return true;
}

void AVCaptureDevice::unlockForConfiguration() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // An unlock too many is ignored and does not take the count below zero.
    if (state_->locks > 0) --state_->locks;
}

bool AVCaptureDevice::isLockedForConfiguration() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->locks > 0;
}

// Raises unless somebody holds the configuration lock. The count does not record who, so another
// holder's lock satisfies it too.
void AVCaptureDevice::requireLock(const char* what) const {
    if (!isLockedForConfiguration())
        NSRaise(NSGenericException, std::string(what) + " needs lockForConfiguration first");
}

// Copies the matching observers under the mutex and calls them after releasing it, so they may
// read properties or remove themselves. One removed in between can still be called this once.
void AVCaptureDevice::notify(const std::string& keyPath) {
    std::vector<KeyValueObserver> matching;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (auto& [token, entry] : state_->observers)
            if (entry.first == keyPath) matching.push_back(entry.second);
    }
    for (auto& observer : matching) observer(keyPath);
}

// The returned token is what removeObserver needs; the first is 1, so 0 can stand for no observer.
uint64_t AVCaptureDevice::addObserverForKeyPath(const std::string& keyPath, KeyValueObserver observer) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    uint64_t token = state_->nextObserver++;
    state_->observers.emplace(token, std::make_pair(keyPath, std::move(observer)));
    return token;
}

void AVCaptureDevice::removeObserver(uint64_t token) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->observers.erase(token);
}

// --- Formats and frame durations -------------------------------------------------

std::vector<AVCaptureDeviceFormatRef> AVCaptureDevice::formats() const { return backend_->formats(); }

AVCaptureDeviceFormatRef AVCaptureDevice::activeFormat() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->activeFormat;
}

void AVCaptureDevice::setActiveFormat(const AVCaptureDeviceFormatRef& format) {
    requireLock("setActiveFormat");
    auto all = formats();
    // Null and formats from outside this device's own list are refused before anything changes.
    if (!format || std::find(all.begin(), all.end(), format) == all.end())
        NSRaise(NSInvalidArgumentException, "the format is not one of this device's formats");
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Choosing the format already in use keeps the frame durations and tells nobody.
        if (state_->activeFormat == format) return;
        state_->activeFormat = format;
        // Frame durations go back to the new format's defaults; the ISO into its range.
        state_->minFrameDuration = state_->maxFrameDuration = kCMTimeInvalid;
        // The ISO is kept where it fits: 800 becomes 400 in a format that ends at 400. This change
        // is not announced under the key "ISO".
        state_->iso = std::clamp(state_->iso, format->minISO, format->maxISO);
    }
    notify("activeFormat");
}

namespace {

CMTime defaultFrameDuration(const AVCaptureDeviceFormatRef& format) {
    double best = 0;
    // The best rate the format offers, but no more than 30: ranges up to 15 and up to 60 give 30,
    // a single one up to 15 gives 15. Without ranges the duration is 1/30 s.
    for (auto& r : format->videoSupportedFrameRateRanges) best = std::max(best, std::min(r.maxFrameRate, 30.0));
    return best > 0 ? CMTimeMakeWithSeconds(1.0 / best, 600000) : CMTimeMake(1, 30);
}

bool durationSupported(const AVCaptureDeviceFormatRef& format, CMTime duration) {
    double s = CMTimeGetSeconds(duration);
    for (auto& r : format->videoSupportedFrameRateRanges) {
        double lo = CMTimeGetSeconds(r.minFrameDuration), hi = CMTimeGetSeconds(r.maxFrameDuration);
        // The small margin absorbs rounding, as times with different timescales are compared as
        // floating-point seconds. Fitting one range is enough.
        if (s >= lo - 1e-9 && s <= hi + 1e-9) return true;
    }
    return false;
}

}  // namespace

CMTime AVCaptureDevice::activeVideoMinFrameDuration() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (CMTIME_IS_VALID(state_->minFrameDuration)) return state_->minFrameDuration;
    return state_->activeFormat ? defaultFrameDuration(state_->activeFormat) : kCMTimeInvalid;
}

CMTime AVCaptureDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (CMTIME_IS_VALID(state_->maxFrameDuration)) return state_->maxFrameDuration;
    // The same default as for the minimum, so with neither set both durations are equal and
    // describe one fixed rate.
    return state_->activeFormat ? defaultFrameDuration(state_->activeFormat) : kCMTimeInvalid;
}

namespace capture {

/// Checks a frame duration against the active format and stores it in `slot`.
void setFrameDuration(AVCaptureDevice& device, DeviceState& state, CMTime DeviceState::*slot, CMTime duration) {
    auto format = device.activeFormat();
    // An invalid duration skips the check and is stored, which puts the format's default back in
    // force.
    if (CMTIME_IS_VALID(duration) && (!format || !durationSupported(format, duration)))
        NSRaise(NSInvalidArgumentException, "the frame duration is outside the active format's ranges");
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.*slot = duration;
    }
    // Done after the mutex is released, because frameInterval locks it again. The interval comes
    // from the minimum duration, so setting the maximum passes on the same interval as before.
    device.backend()->setInterval(device.frameInterval());
}

}  // namespace capture

void AVCaptureDevice::setActiveVideoMinFrameDuration(CMTime duration) {
    requireLock("setActiveVideoMinFrameDuration");
    capture::setFrameDuration(*this, *state_, &DeviceState::minFrameDuration, duration);
}

void AVCaptureDevice::setActiveVideoMaxFrameDuration(CMTime duration) {
    requireLock("setActiveVideoMaxFrameDuration");
    capture::setFrameDuration(*this, *state_, &DeviceState::maxFrameDuration, duration);
}

double AVCaptureDevice::frameInterval() const {
    double interval = CMTimeGetSeconds(activeVideoMinFrameDuration());
    // Without an active format the duration is invalid and its seconds are NaN; that comparison is
    // false too, so 1/30 s is used.
    return interval > 0 ? interval : 1.0 / 30;
}

// --- Focus and exposure ------------------------------------------------------------

bool AVCaptureDevice::isFocusModeSupported(AVCaptureFocusMode mode) const {
    // The comparison relies on the modes being numbered in a row from locked to continuous.
    return mode >= AVCaptureFocusModeLocked && mode <= AVCaptureFocusModeContinuousAutoFocus;
}

AVCaptureFocusMode AVCaptureDevice::focusMode() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->focusMode;
}

void AVCaptureDevice::setFocusMode(AVCaptureFocusMode mode) {
    requireLock("setFocusMode");
    if (!isFocusModeSupported(mode)) NSRaise(NSInvalidArgumentException, "unsupported focus mode");
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->focusMode = mode;
    }
    notify("focusMode");
}

bool AVCaptureDevice::isFocusPointOfInterestSupported() const { return true; }

CGPoint AVCaptureDevice::focusPointOfInterest() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->focusPoint;
}

namespace {
// Points are in fractions of the picture, so 1.2 becomes 1.0 and -0.1 becomes 0.
CGPoint clampUnit(CGPoint p) { return CGPoint{std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)}; }
}  // namespace

void AVCaptureDevice::setFocusPointOfInterest(CGPoint point) {
    requireLock("setFocusPointOfInterest");
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->focusPoint = clampUnit(point);
}

bool AVCaptureDevice::isExposureModeSupported(AVCaptureExposureMode mode) const {
    return mode >= AVCaptureExposureModeLocked && mode <= AVCaptureExposureModeCustom;
}

AVCaptureExposureMode AVCaptureDevice::exposureMode() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->exposureMode;
}

void AVCaptureDevice::setExposureMode(AVCaptureExposureMode mode) {
    requireLock("setExposureMode");
    if (!isExposureModeSupported(mode)) NSRaise(NSInvalidArgumentException, "unsupported exposure mode");
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->exposureMode = mode;
    }
    notify("exposureMode");
    // Applies the new mode at once: an automatic one recomputes the ISO, locked leaves it as it
    // is. It takes the mutex itself and so runs outside the block above.
    updateAutomaticExposure();
}

bool AVCaptureDevice::isExposurePointOfInterestSupported() const { return true; }

CGPoint AVCaptureDevice::exposurePointOfInterest() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->exposurePoint;
}

void AVCaptureDevice::setExposurePointOfInterest(CGPoint point) {
    requireLock("setExposurePointOfInterest");
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->exposurePoint = clampUnit(point);
}

float AVCaptureDevice::ISO() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->iso;
}

CMTime AVCaptureDevice::exposureDuration() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->exposureDuration;
}

double AVCaptureDevice::exposureGain() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Scene light 0.5 at ISO 400 gives 0.5 × 400 / 100 = 2. The exposure duration plays no part.
    return state_->sceneLight * state_->iso / capture::kNominalISO;
}

float AVCaptureDevice::exposureTargetOffset() const {
    double gain = exposureGain();
    // In stops from the nominal exposure: gain 2 gives 1, gain 0.25 gives -2. A gain of zero has
    // no finite logarithm and reports -8.
    return gain > 0 ? float(std::log2(gain)) : -8.0f;
}

void AVCaptureDevice::setISO(float iso, bool notifyObservers) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // An unchanged value ends here, so repeated updates with the same target do not wake
        // observers.
        if (state_->iso == iso) return;
        state_->iso = iso;
    }
    if (!notifyObservers) return;
    notify("ISO");
    // The offset is derived from the ISO, so its observers must hear of the change as well.
    notify("exposureTargetOffset");
}

void AVCaptureDevice::setExposureModeCustomWithDurationISO(CMTime duration, float iso,
                                                           std::function<void(CMTime)> handler) {
    requireLock("setExposureModeCustomWithDurationISO");
    auto format = activeFormat();
    // AVCaptureISOCurrent keeps the present ISO and needs no range check; other values need an
    // active format that covers them.
    if (iso != AVCaptureISOCurrent && (!format || iso < format->minISO || iso > format->maxISO))
        NSRaise(NSInvalidArgumentException, "ISO outside the active format's range");
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->exposureMode = AVCaptureExposureModeCustom;
        // An invalid, zero or negative duration leaves the earlier one in place.
        if (CMTIME_IS_VALID(duration) && CMTimeGetSeconds(duration) > 0) state_->exposureDuration = duration;
        // Not called here: it waits for the next updateAutomaticExposure. A handler still waiting
        // from an earlier call is replaced.
        state_->customHandler = std::move(handler);
    }
    notify("exposureMode");
    if (iso != AVCaptureISOCurrent) setISO(iso, true);
}

void AVCaptureDevice::setSimulatedSceneLight(double light) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Negative light counts as darkness.
        state_->sceneLight = std::max(light, 0.0);
    }
    updateAutomaticExposure();
}

// Brings the ISO in line with the exposure mode and scene light. The target is worked out under
// the mutex, then applied without it, as setISO locks and notifies.
void AVCaptureDevice::updateAutomaticExposure() {
    float target;
    std::function<void(CMTime)> handler;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->exposureMode == AVCaptureExposureModeCustom) {
            handler = std::move(state_->customHandler);
            // A moved-from function has an unspecified state, so it is cleared explicitly;
            // otherwise the handler might run again on the next update.
            state_->customHandler = nullptr;
            // The target is the present ISO, so in custom mode setISO normally changes nothing and
            // only the handler runs.
            target = state_->iso;
        } else if (state_->exposureMode == AVCaptureExposureModeLocked) {
            return;
        } else {
            // Automatic exposure raises the ISO until the frame is bright enough or the ISO is at its maximum.
            double wanted = state_->sceneLight > 0 ? capture::kNominalISO / state_->sceneLight : 1e9;
            // Without a format both limits are 100, so the ISO is 100. With one, light 0.25 wants
            // 100 / 0.25 = 400, held within the format's range; no light at all wants 1e9 and so
            // ends at the maximum.
            float lo = state_->activeFormat ? state_->activeFormat->minISO : 100;
            float hi = state_->activeFormat ? state_->activeFormat->maxISO : 100;
            target = float(std::clamp(wanted, double(lo), double(hi)));
        }
    }
    setISO(target, true);
    // Called last and without the mutex, so the handler sees the settled ISO and may change the
    // device again.
    if (handler) handler(CMTimeMakeWithSeconds(ProcessClock::mediaTime(), 600000));
}

// --- Low light and subject area -----------------------------------------------------

bool AVCaptureDevice::isLowLightBoostSupported() const { return false; }
// Stays false even when automatic boost is switched on below; that setting is stored and read back
// only.
bool AVCaptureDevice::isLowLightBoostEnabled() const { return false; }

bool AVCaptureDevice::automaticallyEnablesLowLightBoostWhenAvailable() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->autoLowLightBoost;
}

void AVCaptureDevice::setAutomaticallyEnablesLowLightBoostWhenAvailable(bool on) {
    requireLock("setAutomaticallyEnablesLowLightBoostWhenAvailable");
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->autoLowLightBoost = on;
}

bool AVCaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->subjectAreaMonitoring;
}

void AVCaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool on) {
    requireLock("setSubjectAreaChangeMonitoringEnabled");
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Records the wish for the getter; this call itself starts nothing and notifies nobody.
    state_->subjectAreaMonitoring = on;
}
