#pragma once
// Where the library's files may be: identifiers of one strict form, stored
// relative paths resolved inside the library folder, and removal that never
// leaves it (a symbolic link pointing out of the library is not followed).

#include <Foundation/NSError.h>

#include <optional>
#include <string>
#include <string_view>

/// An asset or album UUID as the library makes them: 8-4-4-4-12 upper-case
/// hexadecimal digits.
bool isLibraryUuid(std::string_view text);

/// The absolute path of `relative` inside the library `folder`, or nullopt
/// when it could leave the folder: an absolute path, an empty, "." or ".."
/// component, or a symbolic link on the way that resolves outside.
std::optional<std::string> resolveInLibrary(const std::string& folder, const std::string& relative);

/// Removes the file or folder tree at `relative` when it resolves inside the
/// library; a symbolic link is removed as a link, its target left alone.
/// false when refused or when something could not be removed.
bool removeInLibrary(const std::string& folder, const std::string& relative);

/// Why a stored file cannot be read: a permission error (of the file or a
/// folder on its way), a missing-resource error when it is not there or not a
/// file, else nullptr. `what` names it in the error.
NSErrorPtr storedFileReadError(const std::string& path, const std::string& what);
