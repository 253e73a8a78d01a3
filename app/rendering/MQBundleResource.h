#pragma once
// Resource files that a style names (textures, colour maps, fade masks):
// the name is outside input, so it resolves inside the bundle's resources or
// not at all.

#include <CoreImage/CIImage.h>

#include <string>

/// The path of the regular file `name` (a relative path such as
/// "Textures/paper.png") inside the main bundle; never a file of the source
/// tree the program was built from. "" when there is no main bundle or no such
/// file in it, when the name is empty, absolute, has a "." or ".." component, leads out of the
/// resources through a link, or names anything but a regular file (a FIFO
/// there would block the render thread).
std::string MQBundleResourcePath(const std::string& name);

/// MQBundleResourcePath, logging a missing resource once per name for the
/// life of the process (the caller then falls back to what it does without it).
std::string MQBundleResourcePathReportingMissing(const std::string& name);

/// The image of the resource `name` (MQBundleResourcePathReportingMissing), decoded once per process;
/// nullptr when missing or undecodable.
CIImageRef MQBundleImageNamed(const std::string& name);
