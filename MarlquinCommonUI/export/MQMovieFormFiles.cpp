/*
 * Turns a movie into the files that one export form ships, and tells whether files made earlier
 * can be shipped again. make() clears the temporary export folder, writes the GIF, the soundless
 * movie or the still and movie pair there, and returns URLs only when the whole form was written.
 * areMade() compares a kept record with the wanted form and sound.
 */
#include "MQMovieFormFiles.h"

#include "MQMovieFormWriter.h"

#include "MarlquinCommonUI/helpers/MQFileHelper.h"

#include <AVFoundation/AVAsset.h>
#include <Foundation/NSData.h>
#include <Foundation/NSUUID.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

// The empty check matters because all_of is true for an empty list. An unset form equals no wanted
// form, so a fresh record never matches.
bool MQMovieFormFiles::areMade(MQVideoExportType wanted, bool sound) const {
    return form == wanted && hasSound == sound && !files.empty() &&
           std::all_of(files.begin(), files.end(), [](const NSURL& f) { return MQFileHelper::doesFileExist(f); });
}

std::vector<NSURL> MQMovieFormFiles::make(const NSURL& movie, MQVideoExportType form, bool sound,
                                          const std::string& name, double quality) {
    std::vector<NSURL> files;
    auto folder = MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryExportMediaView);
    // This happens before the source is read, so the movie passed in must not lie in this folder.
    folder.remove();
    auto fileNamed = [&](const std::string& extension) {
        return MQFileHelper::getFileURL(MQFileHelper::FileDirectoryType::temporaryExportMediaView, name, extension);
    };
    if (form == MQVideoExportType::gif) {
        auto url = fileNamed(form.fileExtension());
        if (url && MQMovieFormWriter::writeAnimatedGif(movie, *url)) files = {*url};
    } else if (form == MQVideoExportType::video) {
        auto url = fileNamed("mov");
        if (url && MQMovieFormWriter::writeMovieWithoutSound(movie, *url)) files = {*url};
    } else {
        // The pair's still is the movie's middle picture, HEIC as the form names it
        // (JPEG where HEIC cannot be written); its movie is the host's, under the same name.
        const double middle = CMTimeGetSeconds(AVURLAsset::URLAssetWithURL(movie)->duration()) / 2;
        // A 10 second movie gives the picture at 5; a duration that is not finite falls back to
        // the first one, at 0.
        auto picture = MQMovieFormWriter::movieFrame(movie, std::isfinite(middle) ? middle : 0);
        const std::string identifier = NSUUID().UUIDString();
        MQImageFormatType format = MQImageFormatType::heic;
        NSData still = MQMovieFormWriter::stillWithAssetIdentifier(picture, identifier, format, quality);
        if (still.empty()) {
            // format has to change along with the data, since the still's file extension is taken
            // from it below.
            format = MQImageFormatType::jpeg;
            still = MQMovieFormWriter::stillWithAssetIdentifier(picture, identifier, format, quality);
        }
        auto stillURL = fileNamed(format.fileExtension());
        auto movieURL = fileNamed("mov");
        std::error_code ec;
        if (!still.empty() && stillURL && movieURL && NSDataWriteToFile(still, stillURL->path())) {
            if (sound)
                std::filesystem::copy_file(movie.path(), movieURL->path(),
                                           std::filesystem::copy_options::overwrite_existing, ec);
            // ec tells the result only when the movie was copied; without sound the writer's own
            // answer decides. Both files must exist before either is listed.
            if (sound ? !ec : MQMovieFormWriter::writeMovieWithoutSound(movie, *movieURL))
                files = {*stillURL, *movieURL};
        }
    }
    return files;
}
