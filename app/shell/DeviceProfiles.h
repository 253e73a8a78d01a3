#pragma once
// The phones and tablets the program can pretend to be (--device): each sets
// the window's screen (points, scale, safe areas) and the model the app's
// device tiers read.
#include <string>
#include <vector>

struct DeviceProfileEntry {
    std::string name;       // what --device takes
    std::string model;      // hardware identifier
    std::string marketing;  // marketing name
    bool pad = false;
    double width = 0, height = 0, scale = 0;
    double safeTop = 0, safeBottom = 0;
    unsigned long long memory = 0;
};

class DeviceProfiles {
public:
    DeviceProfiles() = delete;
    static const std::vector<DeviceProfileEntry>& all();
    /// Prints one line per profile (name, model, size in points, scale) for a program's --list-devices.
    static void printList();
    /// nullptr for an unknown name.
    static const DeviceProfileEntry* find(const std::string& name);
    /// Makes the profile current for the window and for the app's device tiers.
    static void apply(const DeviceProfileEntry& entry);
};
