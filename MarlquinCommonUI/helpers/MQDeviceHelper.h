#pragma once
// The device the framework runs on, by its hardware model identifier (from
// the device profile, never from the host machine): kind of device, the phone
// model from a fixed table, and whether the wide lens offers close-ups.

#include <UIKit/UIGeometry.h>

#include <string>

enum class MQDeviceModelType {
    iPhoneSEGen1,
    iPhone6S,
    iPhone6SPlus,
    iPhone7,
    iPhone7Plus,
    iPhone8,
    iPhone8Plus,
    iPhoneX,
    iPhoneXS,
    iPhoneXSMax,
    iPhoneXR,
    iPhone11,
    iPhone11Pro,
    iPhone11ProMax,
    iPhoneSEGen2,
    iPhone12,
    iPhone12Mini,
    iPhone12Pro,
    iPhone12ProMax,
    iPhone13,
    iPhone13Mini,
    iPhone13Pro,
    iPhone13ProMax,
    iPhoneSEGen3,
    iPhone14,
    iPhone14Plus,
    iPhone14Pro,
    iPhone14ProMax,
    iPadGen5,
    iPadGen6,
    iPadGen7,
    iPadGen8,
    iPadGen9,
    iPadGen10,
    iPadAirGen2,
    iPadAirGen3,
    iPadAirGen4,
    iPadAirGen5,
    iPadMiniGen4,
    iPadMiniGen5,
    iPadMiniGen6,
    iPadPro9inchGen1,
    iPadPro10inchGen1,
    iPadPro11inchGen1,
    iPadPro11inchGen2,
    iPadPro11inchGen3,
    iPadPro11inchGen4,
    iPadPro12inchGen1,
    iPadPro12inchGen2,
    iPadPro12inchGen3,
    iPadPro12inchGen4,
    iPadPro12inchGen5,
    iPadPro12inchGen6,
    unknown,
};

class MQDeviceHelper {
public:
    /// The model identifier ("iPhone14,2"), printable ASCII only.
    static std::string getCurrentDeviceIdentifier();
    /// Mac (an iPhone or iPad app running there), phone, pad, or none of them.
    static UIUserInterfaceIdiom deviceType();
    static MQDeviceModelType getDeviceType();
    /// The model for an identifier (exact, case-sensitive); unknown otherwise.
    static MQDeviceModelType modelType(const std::string& identifier);
    /// True for the phones known to have the close-up mode: 13 Pro, 13 Pro Max
    /// and the models after 14 Plus in the table. Identifiers the table does
    /// not know answer false: a phone is not assumed to have a lens it may lack.
    static bool supportsMacro();
    static bool supports2XSmartZoomUsingWideLens() { return supportsMacro(); }
};

namespace MQUIDevice {
/// The device's model identifier (the platform device's modelCode).
std::string modelCode();
}  // namespace MQUIDevice
