#pragma once
// The files a movie target of the export sheet ships, and what they are: the movie itself, its
// animated GIF, the movie without its sound, or the still and the movie of a still+movie pair.
// They are made once and shipped again by every later target while they still match.

#include "MarlquinCommonUI/media/MQExportMediaTypes.h"

#include <Foundation/NSURL.h>

#include <optional>
#include <string>
#include <vector>

struct MQMovieFormFiles {
    std::optional<MQVideoExportType> form;
    bool hasSound = true;  // whether their movie keeps its sound
    std::vector<NSURL> files;

    /// Whether they are the form with (or without) sound and every file is still there.
    bool areMade(MQVideoExportType wanted, bool sound) const;

    /// Makes the form's files from the movie in the export folder under the name: the GIF, the
    /// movie without its sound, or the pair (its still HEIC, JPEG where HEIC cannot be written; its
    /// movie with or without sound). None when they could not be made. Runs on a worker.
    static std::vector<NSURL> make(const NSURL& movie, MQVideoExportType form, bool sound, const std::string& name,
                                   double quality);
};
