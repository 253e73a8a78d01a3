#pragma once
// The per-pixel bodies behind the library's kernels: the inline kernel texts
// of MQCIKernels (framework and app), the kernel texts of the scrambled store
// and of the kernel files, and the functions of the framework's kernel
// library ("default.metallib"). Each body is registered once per process
// under the name its text or library function carries.

#include <CoreImage/CIKernel.h>

#include <memory>
#include <string>

namespace mqck {

/// Registers every body (idempotent, thread-safe).
void registerKernelBodies();

/// Kernels from kernel-language text, after registration; nullptr when the
/// text names no registered kernel of that kind.
std::shared_ptr<CIColorKernel> colorKernelWithString(const std::string& text);
std::shared_ptr<CIKernel> kernelWithString(const std::string& text);

/// Encoding of pixel identifiers in an identifier map: 12 bits of x and of y
/// (absolute pixel coordinates), r = x & 255, g = y & 255, b = the two high
/// nibbles; alpha 1 while a pixel is unchecked, 0.5 once a spread-back pass
/// has found no larger neighbour region. The identifier (1, 1, 1) marks a
/// pixel that belongs to a region too large to remove.
int decodeIdentifier(float r, float g, float b);

}  // namespace mqck
