/*
 * Answers device questions from one process-wide profile, held behind a mutex and handed out as
 * copies. A question about the model runs from platform through platformString, which turns the
 * identifier into a marketing name, to isOneOf, which compares that name with a literal list. The
 * generation, memory and processor tests are built in steps: a higher test accepts what a lower
 * one accepts and usually adds names. A model that is in no list therefore fails the less-than
 * tests and counts as the newest tier. The notch and retina tests skip the table and use the
 * profile's screen fields.
 */
#include "MarlquinDeviceAndSystem.h"

#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

// The profile, its lock and the model table are kept for the whole process: render
// workers ask for the device's tier and may still be running when the program exits.
std::mutex& profileLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

// Returns the shared object itself, so callers must hold profileLock for as long as they use the
// reference. The environment variable is read once, on the first call; an empty value is ignored
// and the built-in identifier stays. A later setCurrent or setModelIdentifier replaces whatever it
// supplied.
MarlquinDeviceProfile& profileStorage() {
    static auto* profile = [] {
        auto* p = new MarlquinDeviceProfile();
        if (const char* model = std::getenv("WEMBLE_DEVICE_MODEL"); model && *model) p->modelIdentifier = model;
        return p;
    }();
    return *profile;
}

// The model table: identifier or family prefix → marketing name. The key "iPad4,6" is
// listed for two names; the first ("iPad Mini 2") is kept, and every predicate treats
// both names alike.
const std::unordered_map<std::string, std::string>& deviceTable() {
    // Built once and only read afterwards, which is why lookups take no lock.
    static const auto* table = [] {
        // Keys without a comma are families, reached by platformString when the full identifier
        // has no entry. Thus "iPad2" covers "iPad2,1", while "iPad2,5" has an entry of its own and
        // becomes "iPad Mini". The names must match the strings in the isOneOf lists letter for
        // letter: a name changed here alone drops out of the tests.
        static const std::pair<const char*, const char*> entries[] = {
            {"???", "Unknown Device"},
            {"i386", "Simulator"},
            {"x86_64", "Simulator"},
            {"iPhone1,1", "iPhone 1G"},
            {"iPhone1", "iPhone 3G"},
            {"iPhone2", "iPhone 3GS"},
            {"iPhone3", "iPhone 4"},
            {"iPhone4", "iPhone 4S"},
            {"iPhone5", "iPhone 5"},
            {"iPhone5,3", "iPhone 5c"},
            {"iPhone5,4", "iPhone 5c"},
            {"iPhone6,1", "iPhone 5s"},
            {"iPhone6,2", "iPhone 5s"},
            {"iPhone7,2", "iPhone 6"},
            {"iPhone7,1", "iPhone 6+"},
            {"iPhone8,1", "iPhone 6S"},
            {"iPhone8,2", "iPhone 6S+"},
            {"iPhone8,4", "iPhone SE"},
            {"iPhone9,1", "iPhone 7"},
            {"iPhone9,3", "iPhone 7"},
            {"iPhone9,2", "iPhone 7+"},
            {"iPhone9,4", "iPhone 7+"},
            {"iPhone10,1", "iPhone 8"},
            {"iPhone10,4", "iPhone 8"},
            {"iPhone10,2", "iPhone 8+"},
            {"iPhone10,5", "iPhone 8+"},
            {"iPhone10,3", "iPhone X"},
            {"iPhone11,2", "iPhone XS"},
            {"iPhone11,6", "iPhone XS Max"},
            {"iPhone11,8", "iPhone XR"},
            {"iPod1", "iPod Touch 1G"},
            {"iPod2", "iPod Touch 2G"},
            {"iPod3", "iPod Touch 3G"},
            {"iPod4", "iPod Touch 4G"},
            {"iPod5", "iPod Touch 5G"},
            {"iPod7,1", "iPod Touch 6G"},
            {"iPad1", "iPad 1"},
            {"iPad2", "iPad 2"},
            {"iPad2,5", "iPad Mini"},
            {"iPad2,6", "iPad Mini"},
            {"iPad2,7", "iPad Mini"},
            {"iPad3", "iPad 3"},
            {"iPad3,4", "iPad 4"},
            {"iPad3,5", "iPad 4"},
            {"iPad3,6", "iPad 4"},
            {"iPad4,1", "iPad Air"},
            {"iPad4,2", "iPad Air"},
            {"iPad4,3", "iPad Air"},
            {"iPad4,4", "iPad Mini 2"},
            {"iPad4,5", "iPad Mini 2"},
            {"iPad4,6", "iPad Mini 2"},
            {"iPad4,6", "iPad Mini 3"},
            {"iPad4,7", "iPad Mini 3"},
            {"iPad4,8", "iPad Mini 3"},
            {"iPad5,1", "iPad Mini 4"},
            {"iPad5,2", "iPad Mini 4"},
            {"iPad5,3", "iPad Air 2"},
            {"iPad5,4", "iPad Air 2"},
            {"iPad6,3", "iPad Pro 9.7"},
            {"iPad6,4", "iPad Pro 9.7"},
            {"iPad6,7", "iPad Pro 12.9"},
            {"iPad6,8", "iPad Pro 12.9"},
            {"iPad6,11", "iPad 5"},
            {"iPad6,12", "iPad 5"},
            {"iPad7,1", "iPad Pro 12.9 2"},
            {"iPad7,2", "iPad Pro 12.9 2"},
            {"iPad7,3", "iPad Pro 10.5 2"},
            {"iPad7,4", "iPad Pro 10.5 2"},
            {"iPad7,5", "iPad 6"},
            {"iPad7,6", "iPad 6"},
            {"iPad8,1", "iPad Pro 11"},
            {"iPad8,2", "iPad Pro 11"},
            {"iPad8,3", "iPad Pro 11"},
            {"iPad8,4", "iPad Pro 11"},
            {"iPad8,5", "iPad Pro 12.9 3"},
            {"iPad8,6", "iPad Pro 12.9 3"},
            {"iPad8,7", "iPad Pro 12.9 3"},
            {"iPad8,8", "iPad Pro 12.9 3"},
        };
        auto* t = new std::unordered_map<std::string, std::string>();
        for (const auto& [key, name] : entries) t->emplace(key, name);  // first entry of a key wins
        return t;
    }();
    return *table;
}

// Compares whole names, case included, so "iPhone 6" matches neither "iPhone 6+" nor "iPhone 6S".
bool isOneOf(std::initializer_list<std::string_view> names) {
    const std::string current = MarlquinDeviceAndSystem::platformString();
    for (std::string_view n : names)
        if (current == n) return true;
    return false;
}

}  // namespace

// The copy is made before the guard releases the lock, so the caller can read it without locking
// and does not see later changes.
MarlquinDeviceProfile MarlquinDeviceProfile::current() {
    std::lock_guard<std::mutex> guard(profileLock());
    return profileStorage();
}

void MarlquinDeviceProfile::setCurrent(const MarlquinDeviceProfile& profile) {
    std::lock_guard<std::mutex> guard(profileLock());
    profileStorage() = profile;
}

// Changes the field in place under one lock. Going through current and setCurrent would take the
// lock twice, and an update made by another thread in between would be lost.
void MarlquinDeviceProfile::setModelIdentifier(const std::string& identifier) {
    std::lock_guard<std::mutex> guard(profileLock());
    profileStorage().modelIdentifier = identifier;
}

std::string MarlquinDeviceAndSystem::platform() { return MarlquinDeviceProfile::current().modelIdentifier; }

void MarlquinDeviceAndSystem::initDeviceDictionary() { (void)deviceTable(); }

std::string MarlquinDeviceAndSystem::platformString() {
    const std::string id = platform();
    const auto& table = deviceTable();
    if (auto it = table.find(id); it != table.end()) return it->second;
    // Family lookup: in "iPad2,3" the comma is at index 5, so "iPad2" is looked up and gives "iPad
    // 2". Without a comma, find returns npos, substr keeps the whole identifier and this repeats
    // the first miss. "iPhone12,1" has neither an entry nor a family, so it is returned unchanged.
    if (auto it = table.find(id.substr(0, id.find(','))); it != table.end()) return it->second;
    return id;
}

// Generation.
bool MarlquinDeviceAndSystem::iDeviceIsLessThan3GS() {
    // Base of the generation chain, and through it of the memory and processor tests: a name added
    // here makes every less-than test true.
    return isOneOf({"iPhone 1G", "iPhone 3G", "iPod Touch 1G", "iPod Touch 2G"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan4() {
    return iDeviceIsLessThan3GS() || isOneOf({"iPhone 3GS", "iPod Touch 3G", "iPad 1"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan4S() {
    return iDeviceIsLessThan4() || isOneOf({"iPhone 4", "iPod Touch 4G"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan5() {
    // A name is listed at the step where it first counts as older and reaches the later ones
    // through the chain: "iPad Mini" is false for iDeviceIsLessThan4S, true here and true up to
    // iDeviceIsLessThan8.
    return iDeviceIsLessThan4S() || isOneOf({"iPhone 4S", "iPad 2", "iPad 3", "iPad Mini"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan5S() {
    return iDeviceIsLessThan5() || isOneOf({"iPhone 5", "iPhone 5c", "iPad 4", "iPod Touch 5G"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan6() {
    return iDeviceIsLessThan5S() || isOneOf({"iPhone 5s", "iPad Air", "iPad Mini 2", "iPad Mini 3"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan6S() {
    return iDeviceIsLessThan6() || isOneOf({"iPhone 6", "iPhone 6+", "iPad Air 2", "iPad Mini 4", "iPod Touch 6G"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan7() {
    return iDeviceIsLessThan6S() ||
           isOneOf({"iPhone 6S", "iPhone 6S+", "iPhone SE", "iPad Pro 12.9", "iPad Pro 9.7", "iPad 5"});
}
bool MarlquinDeviceAndSystem::iDeviceIsLessThan8() {
    return iDeviceIsLessThan7() || isOneOf({"iPhone 7", "iPhone 7+", "iPad Pro 12.9 2", "iPad Pro 10.5 2"});
}

// Memory.
bool MarlquinDeviceAndSystem::iDeviceHasLessThan512RAM() {
    return iDeviceIsLessThan3GS() || isOneOf({"iPad 1", "iPhone 3GS", "iPod Touch 3G", "iPod Touch 4G"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThan512MB_RAM() {
    return iDeviceIsLessThan3GS() ||
           isOneOf({"iPad 1", "iPhone 3GS", "iPod Touch 1G", "iPod Touch 2G", "iPod Touch 3G", "iPod Touch 4G"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThan1GB_RAM() {
    // Memory steps do not follow generations: "iPad 2" and "iPad 3" both enter at
    // iDeviceIsLessThan5, but here "iPad 2" is below 1 GB and "iPad 3" joins only at the 2 GB
    // step.
    return iDeviceHasLessThan512MB_RAM() || isOneOf({"iPhone 4", "iPhone 4S", "iPod Touch 5G", "iPad 2"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThan2GB_RAM() {
    return iDeviceHasLessThan1GB_RAM() || isOneOf({"iPhone 5", "iPhone 5s", "iPhone 6", "iPhone 6+", "iPod Touch 6G",
                                                   "iPad Mini 2", "iPad Mini 3", "iPad 3", "iPad 4", "iPad Air"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThan3GB_RAM() {
    return iDeviceHasLessThan2GB_RAM() ||
           isOneOf({"iPhone 6S", "iPhone 6S+", "iPhone SE", "iPhone 7", "iPad Mini 4", "iPad Air 2", "iPad Pro 9.7"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThan4GB_RAM() { return iDeviceHasLessThan3GB_RAM(); }

// Processor.
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA5Processor() { return iDeviceIsLessThan4S(); }
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA6Processor() {
    return iDeviceHasLessThanA5Processor() || isOneOf({"iPhone 4S", "iPad 2", "iPad 3", "iPod Touch 5G"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA7Processor() {
    return iDeviceHasLessThanA6Processor() || isOneOf({"iPhone 5", "iPhone 5c", "iPad 4"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA8Processor() {
    return iDeviceHasLessThanA7Processor() || isOneOf({"iPhone 5s", "iPad Mini 2", "iPad Mini 3", "iPad Air"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA9Processor() {
    return iDeviceHasLessThanA8Processor() ||
           isOneOf({"iPhone 6", "iPhone 6+", "iPod Touch 6G", "iPad Mini 4", "iPad Air 2"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA10Processor() {
    return iDeviceHasLessThanA9Processor() ||
           isOneOf({"iPhone 6S", "iPhone 6S+", "iPhone SE", "iPad Pro 12.9", "iPad Pro 9.7"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA11Processor() {
    // "iPad 6" is the table's name for the sixth-generation iPad (an A10 device).
    return iDeviceHasLessThanA10Processor() ||
           isOneOf({"iPhone 7", "iPhone 7+", "iPad Pro 12.9 2", "iPad Pro 10.5 2", "iPad 6"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA12Processor() {
    return iDeviceHasLessThanA11Processor() || isOneOf({"iPhone 8", "iPhone 8+", "iPhone X"});
}
bool MarlquinDeviceAndSystem::iDeviceHasLessThanA13Processor() {
    // Last step of the chain. "iPhone12,1" has no table entry and matches nothing, so this is
    // false and iDeviceHasAtleastA13Processor is true; "Simulator" behaves the same way.
    return iDeviceHasLessThanA12Processor() ||
           isOneOf({"iPhone XR", "iPhone XS", "iPhone XS Max", "iPad Pro 11", "iPad Pro 12.9 3"});
}

// Screen.
bool MarlquinDeviceAndSystem::iDeviceHasRetinaDisplay() { return MarlquinDeviceProfile::current().screenScale >= 2; }

bool MarlquinDeviceAndSystem::iDeviceHasTallDisplay() {
    // Goes by name alone, so a model absent from the table is not tall here, even where
    // deviceHasNotchDisplay, which goes by the inset, says true.
    return isOneOf({"iPhone X", "iPhone XR", "iPhone XS", "iPhone XS Max"});
}

bool MarlquinDeviceAndSystem::viewHasNotchDisplay(double viewTopSafeAreaInset) {
    // The pad idiom wins over the inset: a pad with an inset of 24 is still false. On a phone the
    // comparison is strict, so 20 is false and 47 is true.
    if (MarlquinDeviceProfile::current().padIdiom) return false;
    return viewTopSafeAreaInset > 20;
}

bool MarlquinDeviceAndSystem::deviceHasNotchDisplay() {
    // One copy serves both fields, so the idiom and the inset come from the same profile even if
    // another thread replaces it meanwhile.
    const MarlquinDeviceProfile p = MarlquinDeviceProfile::current();
    return !p.padIdiom && p.windowTopSafeAreaInset > 20;
}
