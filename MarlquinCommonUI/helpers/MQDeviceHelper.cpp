/*
 * Reduces the device profile's machine field to a plain identifier string and derives the other
 * answers from it: the kind of device by substring, the phone model by exact table lookup, and
 * close-up support from both. The results are not cached, so a changed profile shows on the next
 * call.
 */
#include "MQDeviceHelper.h"

#include <UIKit/UIDevice.h>

#include <unordered_map>

std::string MQDeviceHelper::getCurrentDeviceIdentifier() {
    std::string identifier;
    // The cast matters where char is signed: a byte of 128 or more would be negative there and
    // pass the test.
    for (char c : UIDevice::profile().machine)
        if (c != '\0' && static_cast<unsigned char>(c) < 128) identifier += c;
    return identifier;
}

std::string MQUIDevice::modelCode() { return MQDeviceHelper::getCurrentDeviceIdentifier(); }

UIUserInterfaceIdiom MQDeviceHelper::deviceType() {
    // The Mac flag outranks the identifier, so a profile that carries it answers Mac even when the
    // identifier contains "iPad".
    if (UIDevice::profile().isiOSAppOnMac) return UIUserInterfaceIdiomMac;
    const std::string identifier = getCurrentDeviceIdentifier();
    if (identifier.find("iPhone") != std::string::npos) return UIUserInterfaceIdiomPhone;
    if (identifier.find("iPad") != std::string::npos) return UIUserInterfaceIdiomPad;
    return UIUserInterfaceIdiomUnspecified;
}

MQDeviceModelType MQDeviceHelper::modelType(const std::string& identifier) {
    using M = MQDeviceModelType;
    static const std::unordered_map<std::string, M> table{
        {"iPhone8,4", M::iPhoneSEGen1},    {"iPhone8,1", M::iPhone6S},        {"iPhone8,2", M::iPhone6SPlus},
        {"iPhone9,1", M::iPhone7},         {"iPhone9,3", M::iPhone7},         {"iPhone9,2", M::iPhone7Plus},
        {"iPhone9,4", M::iPhone7Plus},     {"iPhone10,1", M::iPhone8},        {"iPhone10,4", M::iPhone8},
        {"iPhone10,2", M::iPhone8Plus},    {"iPhone10,5", M::iPhone8Plus},    {"iPhone10,3", M::iPhoneX},
        {"iPhone10,6", M::iPhoneX},        {"iPhone11,2", M::iPhoneXS},       {"iPhone11,4", M::iPhoneXSMax},
        {"iPhone11,6", M::iPhoneXSMax},    {"iPhone11,8", M::iPhoneXR},       {"iPhone12,1", M::iPhone11},
        {"iPhone12,3", M::iPhone11Pro},    {"iPhone12,5", M::iPhone11ProMax}, {"iPhone12,8", M::iPhoneSEGen2},
        {"iPhone13,2", M::iPhone12},       {"iPhone13,1", M::iPhone12Mini},   {"iPhone13,3", M::iPhone12Pro},
        {"iPhone13,4", M::iPhone12ProMax}, {"iPhone14,5", M::iPhone13},       {"iPhone14,4", M::iPhone13Mini},
        {"iPhone14,2", M::iPhone13Pro},    {"iPhone14,3", M::iPhone13ProMax}, {"iPhone14,6", M::iPhoneSEGen3},
        {"iPhone14,7", M::iPhone14},       {"iPhone14,8", M::iPhone14Plus},   {"iPhone15,2", M::iPhone14Pro},
        {"iPhone15,3", M::iPhone14ProMax},
    };
    // The table lists phones only, so an iPad identifier gives unknown although the enum has iPad
    // values.
    auto it = table.find(identifier);
    return it == table.end() ? M::unknown : it->second;
}

MQDeviceModelType MQDeviceHelper::getDeviceType() { return modelType(getCurrentDeviceIdentifier()); }

bool MQDeviceHelper::supportsMacro() {
    if (deviceType() != UIUserInterfaceIdiomPhone) return false;
    const MQDeviceModelType model = getDeviceType();
    // unknown is the last enumerator, so without this exit it would pass the greater-than test
    // below.
    if (model == MQDeviceModelType::unknown) return false;
    // Relies on the enum's order: "iPhone15,2" gives iPhone14Pro, which follows iPhone14Plus, so
    // true; "iPhone14,7" gives iPhone14, which precedes it, so false.
    return model == MQDeviceModelType::iPhone13Pro || model == MQDeviceModelType::iPhone13ProMax ||
           int(model) > int(MQDeviceModelType::iPhone14Plus);
}
