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

/// Encoding of pixel identifiers in an identifier map: the pixel's index in its
/// image's extent, row by row, in 24 bits (r the low byte, b the high one); alpha
/// at least one half while a pixel is unchecked, below once a spread-back pass
/// has found no larger neighbour region. The identifier (1, 1, 1) = 0xFFFFFF
/// marks a pixel that belongs to a region too large to remove; no pixel index
/// reaches it (images hold at most kMaxIdentifiedPixels pixels).
int decodeIdentifier(float r, float g, float b);
inline constexpr double kMaxIdentifiedPixels = double(0xFFFFFF);

}  // namespace mqck
