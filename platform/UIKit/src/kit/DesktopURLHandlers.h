#pragma once
// Which desktop application handles URLs of a scheme, as the freedesktop.org
// MIME-applications rules say: the "x-scheme-handler/<scheme>" entries of the
// mimeapps.list files (user config, system config, user data, system data,
// in that order: defaults first, then added associations, minus removed
// ones), then the applications whose desktop files list that type. Only
// files are read; nothing is run.

#include <string>

namespace kit {

/// The desktop-file id ("firefox.desktop") of the installed application that
/// opens URLs of the scheme; empty when none (or for an invalid scheme).
std::string desktopHandlerForScheme(const std::string& scheme);
/// The same for a MIME type ("image/png"): the application that opens files of it.
std::string desktopHandlerForType(const std::string& mimeType);
/// The Name of an installed application's desktop file (its id without ".desktop" when it has none); empty when not installed.
std::string desktopApplicationName(const std::string& desktopFileId);

}  // namespace kit
