#pragma once
// MarlquinDeviceAndSystem: names the device and answers questions about its generation,
// memory, processor and screen, from the device profile (never from the host machine).
//
// MarlquinDeviceProfile is the process-wide setting behind it: the hardware model
// identifier (such as "iPhone11,2"), the interface idiom, the screen scale and the top
// safe-area inset of the app's window. Tests and the shell set it; it starts as the same
// phone as UIKit's default device profile ("iPhone12,1", newer than the table, so the top
// tier), or the identifier in the environment variable WEMBLE_DEVICE_MODEL when set.

#include <cstdint>
#include <string>

class UIView;

struct MarlquinDeviceProfile {
    std::string modelIdentifier = "iPhone11,2";
    bool padIdiom = false;
    double screenScale = 3.0;
    double windowTopSafeAreaInset = 47.0;
    /// The interface orientation of the first window's scene (1 portrait … 4 landscape right).
    int64_t interfaceOrientation = 1;

    static MarlquinDeviceProfile current();
    static void setCurrent(const MarlquinDeviceProfile& profile);
    /// Sets only the model identifier.
    static void setModelIdentifier(const std::string& identifier);
};

class MarlquinDeviceAndSystem {
public:
    MarlquinDeviceAndSystem() = delete;

    /// The hardware model identifier of the profile.
    static std::string platform();
    /// Marketing name: the identifier's entry, else its family's (part before the first
    /// comma), else the identifier itself.
    static std::string platformString();
    static void initDeviceDictionary();
    static void simulateDevice(const std::string&) {}
    static void runTestMatrix() {}

    static bool iDeviceIsLessThan3GS();
    static bool iDeviceIsLessThan4();
    static bool iDeviceIsLessThan4S();
    static bool iDeviceIsLessThan5();
    static bool iDeviceIsLessThan5S();
    static bool iDeviceIsLessThan6();
    static bool iDeviceIsLessThan6S();
    static bool iDeviceIsLessThan7();
    static bool iDeviceIsLessThan8();

    static bool iDeviceHasLessThan512RAM();
    static bool iDeviceHasLessThan512MB_RAM();
    static bool iDeviceHasLessThan1GB_RAM();
    static bool iDeviceHasLessThan2GB_RAM();
    static bool iDeviceHasLessThan3GB_RAM();
    static bool iDeviceHasLessThan4GB_RAM();
    static bool iDeviceHasAtLeast512MB_RAM() { return !iDeviceHasLessThan512MB_RAM(); }
    static bool iDeviceHasAtLeast1GB_RAM() { return !iDeviceHasLessThan1GB_RAM(); }
    static bool iDeviceHasAtLeast2GB_RAM() { return !iDeviceHasLessThan2GB_RAM(); }
    static bool iDeviceHasAtLeast3GB_RAM() { return !iDeviceHasLessThan3GB_RAM(); }
    static bool iDeviceHasAtLeast4GB_RAM() { return !iDeviceHasLessThan4GB_RAM(); }

    static bool iDeviceHasLessThanA5Processor();
    static bool iDeviceHasLessThanA6Processor();
    static bool iDeviceHasLessThanA7Processor();
    static bool iDeviceHasLessThanA8Processor();
    static bool iDeviceHasLessThanA9Processor();
    static bool iDeviceHasLessThanA10Processor();
    static bool iDeviceHasLessThanA11Processor();
    static bool iDeviceHasLessThanA12Processor();
    static bool iDeviceHasLessThanA13Processor();
    static bool iDeviceHasAtleastA5Processor() { return !iDeviceHasLessThanA5Processor(); }
    static bool iDeviceHasAtleastA6Processor() { return !iDeviceHasLessThanA6Processor(); }
    static bool iDeviceHasAtleastA7Processor() { return !iDeviceHasLessThanA7Processor(); }
    static bool iDeviceHasAtleastA8Processor() { return !iDeviceHasLessThanA8Processor(); }
    static bool iDeviceHasAtleastA9Processor() { return !iDeviceHasLessThanA9Processor(); }
    static bool iDeviceHasAtleastA10Processor() { return !iDeviceHasLessThanA10Processor(); }
    static bool iDeviceHasAtleastA11Processor() { return !iDeviceHasLessThanA11Processor(); }
    static bool iDeviceHasAtleastA12Processor() { return !iDeviceHasLessThanA12Processor(); }
    static bool iDeviceHasAtleastA13Processor() { return !iDeviceHasLessThanA13Processor(); }

    static bool iDeviceHasRetinaDisplay();
    static bool iDeviceHasTallDisplay();
    /// False on the pad idiom; otherwise whether the top safe-area inset exceeds 20 points.
    static bool viewHasNotchDisplay(double viewTopSafeAreaInset);
    /// The same test on a view's own top safe-area inset.
    static bool viewHasNotchDisplay(const UIView& view);
    static bool deviceHasNotchDisplay();
};
