/*
 * Reads and writes a handful of values in the standard user defaults, through one accessor and
 * string keys made from enums. registerDefaults() supplies the fallbacks that the plain getters
 * rely on, so it has to run before they are read: with nothing stored or registered, an integer
 * reads as 0. No value is cached here; a getter returns what the defaults hold at that moment. The
 * two counters also go through a process-wide mutex, because adding one takes a read and a
 * separate write.
 */
#include "MQStoringManager.h"

#include "MQExportSettingsTypes.h"

#include <Foundation/NSUserDefaults.h>

#include <cstdio>
#include <mutex>

namespace {

const char* const kAppAssetCollectionIdentifier = "appAssetCollectionIdentifier";

// A function-local static is built on first use, and C++ makes that initialization thread-safe, so
// the first two exports may race to get here.
std::mutex& countersMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

NSUserDefaults& MQStoringManager::userDefaults() {
    static NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    return defaults;
}

// These strings are the keys values are stored under: renaming one leaves existing values behind
// under the old name.
std::string MQStoringManager::MediaExport::key(Keys k) {
    switch (k) {
    case Keys::imageSize: return "imageSize";
    case Keys::imageFormat: return "imageFormat";
    case Keys::videoResolution: return "videoResolution";
    }
    return {};
}

std::string MQStoringManager::Device::key(Keys k) {
    return k == Keys::isHEICSupportCheckedOnce ? "isHEICSupportCheckedOnce" : "isHEICSupported";
}

std::string MQStoringManager::Statistics::key(Keys k) {
    return k == Keys::totalAttemptedExports ? "totalAttemptedExports" : "totalSuccessfulExports";
}

// Registered values are not written to disk, so they must be registered again at each launch. A
// stored value wins over them: videoResolution reads 1080 until, say, setVideoResolution(720)
// stores 720.
void MQStoringManager::registerDefaults() {
    using ME = MediaExport;
    userDefaults().registerDefaults(Plist::dictionary({
        {ME::key(ME::Keys::imageSize), 0},
        {ME::key(ME::Keys::imageFormat), 1},
        {ME::key(ME::Keys::videoResolution), 1080},
        {Device::key(Device::Keys::isHEICSupportCheckedOnce), false},
        {Device::key(Device::Keys::isHEICSupported), true},
        {Statistics::key(Statistics::Keys::totalAttemptedExports), 0},
        {Statistics::key(Statistics::Keys::totalSuccessfulExports), 0},
    }));
}

void MQStoringManager::sync() { userDefaults().synchronize(); }

void MQStoringManager::reset() {
    auto& defaults = userDefaults();
    defaults.removeObjectForKey(kAppAssetCollectionIdentifier);
    // The loops see just what allKeys() lists, so a key added to an enum but not to its allKeys()
    // would survive a reset.
    for (auto k : MediaExport::allKeys()) defaults.removeObjectForKey(MediaExport::key(k));
    for (auto k : Device::allKeys()) defaults.removeObjectForKey(Device::key(k));
    for (auto k : Statistics::allKeys()) defaults.removeObjectForKey(Statistics::key(k));
}

std::string MQStoringManager::printAll() {
    const long format = MediaExport::imageFormat();
    const long resolution = MediaExport::videoResolution();
    // A stored number need not match a case. If 1234 has none, the line shows "unknown (1234)"
    // instead of a name.
    auto formatType = MQImageFormatType::fromRawValue(format);
    auto resolutionType = MQVideoResolutionType::fromRawValue(resolution);
    std::string text = "User Defaults\n\n";
    text += "imageFormat : " +
            (formatType ? MQImageFormatCaseName(*formatType) : "unknown (" + std::to_string(format) + ")") + "\n";
    text += "videoResolution : " +
            (resolutionType ? resolutionType->caseName() : "unknown (" + std::to_string(resolution) + ")") + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return text;
}

long MQStoringManager::MediaExport::imageSize() { return userDefaults().integerForKey(key(Keys::imageSize)); }
void MQStoringManager::MediaExport::setImageSize(long v) { userDefaults().setInteger(v, key(Keys::imageSize)); }
long MQStoringManager::MediaExport::imageFormat() { return userDefaults().integerForKey(key(Keys::imageFormat)); }
void MQStoringManager::MediaExport::setImageFormat(long v) { userDefaults().setInteger(v, key(Keys::imageFormat)); }
long MQStoringManager::MediaExport::videoResolution() {
    return userDefaults().integerForKey(key(Keys::videoResolution));
}
void MQStoringManager::MediaExport::setVideoResolution(long v) {
    userDefaults().setInteger(v, key(Keys::videoResolution));
}

long MQStoringManager::Statistics::increment(Keys k) {
    // The lock must span both the read and the write. Otherwise two threads could both read 4 and
    // both store 5, losing one export.
    std::lock_guard<std::mutex> lock(countersMutex());
    const long next = userDefaults().integerForKey(key(k)) + 1;
    userDefaults().setInteger(next, key(k));
    return next;
}

long MQStoringManager::Statistics::value(Keys k) {
    std::lock_guard<std::mutex> lock(countersMutex());
    return userDefaults().integerForKey(key(k));
}

std::optional<std::string> MQStoringManager::PhotoLibrary::appAssetCollectionIdentifier() {
    const Plist value = userDefaults().objectForKey(kAppAssetCollectionIdentifier);
    // A missing value and one of another type look the same to the caller: none.
    if (!value.isString()) return std::nullopt;
    return value.stringValue();
}

void MQStoringManager::PhotoLibrary::setAppAssetCollectionIdentifier(const std::optional<std::string>& identifier) {
    if (identifier)
        userDefaults().setObject(Plist(*identifier), kAppAssetCollectionIdentifier);
    else
        userDefaults().removeObjectForKey(kAppAssetCollectionIdentifier);
}
