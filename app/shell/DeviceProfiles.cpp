/*
 * Holds a fixed table of devices and makes one of them current. A caller looks an entry up by its
 * exact name and hands it to apply, which fills two separate profiles from it: UIDevice's, with
 * screen and safe areas, and the Marlquin one. Both must come from the same entry, or layout and
 * model would disagree.
 */
#include "DeviceProfiles.h"

#include <cstdio>

#include "MarlquinCommonLibrary/iOS/General/MarlquinDeviceAndSystem.h"

#include <UIKit/UIDevice.h>

const std::vector<DeviceProfileEntry>& DeviceProfiles::all() {
    static const std::vector<DeviceProfileEntry> list{
        {"iphone-xs", "iPhone11,2", "iPhone XS", false, 375, 812, 3, 47, 34, 4ull << 30},
        {"iphone-8", "iPhone10,1", "iPhone 8", false, 375, 667, 2, 20, 0, 2ull << 30},
        {"iphone-8-plus", "iPhone10,2", "iPhone 8 Plus", false, 414, 736, 3, 20, 0, 3ull << 30},
        {"iphone-6", "iPhone7,2", "iPhone 6", false, 375, 667, 2, 20, 0, 1ull << 30},
        {"iphone-se", "iPhone8,4", "iPhone SE", false, 320, 568, 2, 20, 0, 2ull << 30},
        {"ipad", "iPad7,5", "iPad (6th generation)", true, 768, 1024, 2, 20, 0, 2ull << 30},
    };
    return list;
}

const DeviceProfileEntry* DeviceProfiles::find(const std::string& name) {
    // The returned pointer refers into the static table, so it stays valid after the call.
    for (auto& e : all())
        if (e.name == name) return &e;
    return nullptr;
}

void DeviceProfiles::apply(const DeviceProfileEntry& e) {
    UIDeviceProfile p;
    p.machine = e.model;
    p.marketingName = e.marketing;
    p.model = p.localizedModel = e.pad ? "iPad" : "iPhone";
    p.idiom = e.pad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone;
    p.screenSize = {e.width, e.height};
    p.scale = p.nativeScale = e.scale;
    p.safeAreaPortrait = UIEdgeInsets{e.safeTop, 0, e.safeBottom, 0};
    // A top inset above 20 selects side insets: iphone-xs with 47 gets 47 left and right and 21 at
    // the bottom, while entries with 20 get none.
    p.safeAreaLandscape = e.safeTop > 20 ? UIEdgeInsets{0, e.safeTop, 21, e.safeTop} : UIEdgeInsets{0, 0, 0, 0};
    p.physicalMemory = e.memory;
    UIDevice::setProfile(p);
    MarlquinDeviceProfile m;
    m.modelIdentifier = e.model;
    m.padIdiom = e.pad;
    m.screenScale = e.scale;
    m.windowTopSafeAreaInset = e.safeTop;
    MarlquinDeviceProfile::setCurrent(m);
}

void DeviceProfiles::printList() {
    for (auto& e : all())
        std::printf("%-14s %s, %g x %g points at %gx\n", e.name.c_str(), e.marketing.c_str(), e.width, e.height,
                    e.scale);
}
