#pragma once
// The demo's own photo library, filled from a folder of photographs and a
// clip: stills (some favourites, some only "in the cloud"), albums, the clip
// itself, a 120 fps slow-motion version of it and a still with its RAW original.

#include <Photos/PHPhotoLibrary.h>

#include <memory>
#include <string>

namespace DemoLibrary {
/// Adds the demo content unless the library already holds assets. False and a reason on failure.
bool fill(const std::shared_ptr<PHPhotoLibrary>& library, const std::string& photosFolder, std::string* why);
}  // namespace DemoLibrary
