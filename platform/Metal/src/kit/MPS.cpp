#include <MetalPerformanceShaders/MetalPerformanceShaders.h>

#include <UIKit/UIDevice.h>

#include <cstdlib>
#include <string>

namespace {

/// The major number of a machine identifier such as "iPhone11,2" for a
/// family prefix, or -1 when the identifier is of another family.
int generation(const std::string& machine, const std::string& family) {
    if (machine.rfind(family, 0) != 0) return -1;
    const char* digits = machine.c_str() + family.size();
    char* end = nullptr;
    long n = std::strtol(digits, &end, 10);
    return end == digits ? -1 : int(n);
}

}  // namespace

bool MPSSupportsMTLDevice(const MTLDeviceRef& device) {
    if (!device) return false;
    const std::string& machine = UIDevice::profile().machine;
    // The first Metal GPUs (iPhone 5s; iPad Air and mini 2/3) lack the shaders.
    if (int g = generation(machine, "iPhone"); g >= 0) return g >= 7;
    if (int g = generation(machine, "iPad"); g >= 0) return g >= 5;
    if (int g = generation(machine, "iPod"); g >= 0) return g >= 7;
    return true;
}
