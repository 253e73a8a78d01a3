#pragma once
#include <string>

namespace messageui {
/// Hands a file to the desktop's opener for its type ("xdg-open <path>", a fixed
/// argument vector, no shell). False when the path is not an absolute file
/// path or the opener cannot be started.
bool openWithDesktop(const std::string& path);
}  // namespace messageui
