#pragma once
// The scans of a progressive JPEG, as stored.

#include <optional>

#include <Foundation/NSData.h>

namespace imageio {

/// The file with only its DC scans (a scan whose spectral selection starts at 0: the first DC
/// scan and its refinements), every other segment kept as it is: what a decoder needs for a
/// picture at 1/8 of the size or smaller, without the AC scans' entropy data. Nullopt where the
/// markers do not read cleanly to the end of the picture (a decoder is left to judge the whole file).
std::optional<NSData> jpegWithDCScansOnly(const NSData& data);

}  // namespace imageio
