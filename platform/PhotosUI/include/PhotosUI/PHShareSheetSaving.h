#pragma once
// The share sheet's Save: installed into UIActivityViewController, it adds the
// sheet's images (pictures or image files, GIFs included) and movies to the
// shared photo library and writes a copy of each into the user's Pictures or
// Videos folder, in a folder named after the program, so a person finds them
// with the desktop's own programs. Completed only when both succeeded.

#include <string>

void PHPhotoLibraryInstallShareSheetSaving();

/// The folder the share sheet's Save writes copies into: <Pictures or Videos>/<program name>.
std::string PHShareSheetSavedFilesFolder(bool movies);
/// A path in `folder` no file has yet: "name.ext", else "name 2.ext", "name 3.ext", …
std::string PHShareSheetUnusedPath(const std::string& folder, const std::string& fileName);
