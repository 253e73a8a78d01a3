#pragma once
// Finishing touches on a written QuickTime file that the muxer does not make
// itself: the sample description and handler of timed-metadata ('mebx')
// tracks, and moving the movie box in front of the media data for
// progressive playback.

#include <cstdint>
#include <string>
#include <vector>

namespace avmedia {

struct MetadataTrackKeys {
    uint32_t trackID = 0;
    /// Keys as "keyspace/key"; a key's local id is its position + 1.
    std::vector<std::string> keys;
};

/// Rewrites the movie box of the file in place; false (and a reason) when the
/// file is not a movie this code understands.
bool rewriteMovie(const std::string& path, const std::vector<MetadataTrackKeys>& metadataTracks, bool fastStart,
                  std::string* error);

/// The well-known data type of a metadata value ("com.apple.metadata.datatype.int8" → 65 and so on); 0 when unknown.
uint32_t wellKnownDataType(const std::string& dataType);
std::string dataTypeName(uint32_t wellKnownType);

}  // namespace avmedia

namespace avmedia {
/// Keys of every boxed-metadata track of a QuickTime file, by the track's
/// position among the file's tracks (its stream index).
std::vector<std::pair<int, std::vector<std::string>>> readMetadataTrackKeys(const std::string& path);
}  // namespace avmedia

namespace avmedia {
/// Whether the sample tables of a QuickTime or MP4 file fit it: each table's
/// entries within its box, and the samples they count within the file's bytes.
/// True for files without a movie box (other formats). Checked before a movie
/// is opened: a decoder builds its index from the tables as declared.
bool movieTablesFitFile(const std::string& path);
}  // namespace avmedia
