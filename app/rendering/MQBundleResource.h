#pragma once
// Resource files that a style names (textures, colour maps, fade masks):
// the name is outside input, so it resolves inside the bundle's resources or
// not at all.

#include <string>

/// The path of the regular file `name` (a relative path such as
/// "Textures/paper.png") inside the main bundle, or inside the app's own
/// resources folder when the bundle has none of that name. "" when the name
/// is empty, absolute, has a "." or ".." component, leads out of the
/// resources through a link, or names anything but a regular file (a FIFO
/// there would block the render thread).
std::string MQBundleResourcePath(const std::string& name);
