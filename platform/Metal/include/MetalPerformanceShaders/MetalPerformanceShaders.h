#pragma once
// Metal Performance Shaders: only the support test. Whether the shaders
// support a device follows the GPU of the device profile (UIDevice): the
// first Metal GPU generation (phones iPhone6,x, tablets iPad4,x) lacks them,
// later ones have them; profiles of other machines have them.

#include <Metal/MTLDevice.h>

/// NO for a null device or a profile whose GPU lacks the shaders.
bool MPSSupportsMTLDevice(const MTLDeviceRef& device);
