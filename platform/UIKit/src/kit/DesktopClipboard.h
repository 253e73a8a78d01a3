#pragma once
// The desktop's clipboard for pictures and typed bytes. SDL carries only
// text, so bytes go through the desktop's own clipboard programs: xclip on
// X11, wl-copy and wl-paste on Wayland. Each call runs the program with an
// argument list (no shell) and a time limit; where neither is there, or no
// display is open, nothing crosses and the callers keep their own copy.
#include <Foundation/NSData.h>
#include <optional>
#include <string>
#include <vector>

namespace kit::clipboard {
/// A display is open and the program for it is installed.
bool available();
/// Makes `bytes` the clipboard's content under the MIME type; false when nothing took them.
bool offer(const std::string& mimeType, const NSData& bytes);
/// Makes `text` the clipboard's text; false when nothing took it. The clipboard
/// program, not this process, then owns the clipboard: a check of the clipboard
/// made here while this process owned it would wait on itself (its own answer
/// comes only once the check is over) and leave a late answer to a requester gone.
bool offerText(const std::string& text);
/// Makes the files the clipboard's content as a file manager copies them
/// (text/uri-list, x-special/gnome-copied-files and the paths as text); false
/// when nothing took them.
bool offerFiles(const std::vector<std::string>& paths);
/// The file: URI of an absolute path (bytes outside the URI's own set percent-encoded).
std::string fileURI(const std::string& path);
/// The clipboard goes through the Wayland programs.
bool usesWayland();
/// The MIME types the clipboard's owner offers (empty when none, or unavailable).
std::vector<std::string> types();
/// The content under the MIME type.
std::optional<NSData> read(const std::string& mimeType);
/// The MIME type of a pasteboard type identifier of a picture ("" for others).
std::string imageMimeType(const std::string& typeIdentifier);
/// The pasteboard type identifier of a picture MIME type ("" for others).
std::string imageTypeIdentifier(const std::string& mimeType);
}  // namespace kit::clipboard
