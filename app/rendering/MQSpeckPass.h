#pragma once
// The CPU speck pass of the line renderers and the comic filters: a grey image
// is rendered into 8-bit bytes (rows of the frame's width rounded up to 16: the
// front of a MarlquinPixelMap for the comics, two alternating buffers for the
// line renderers), small light and dark 4-connected regions are removed in
// place, and the bytes become an image again.
//
// Only the frame's own columns take part in the removal (frame width, map row
// stride): the padding columns to the right of the frame never join a region,
// so specks touching the right edge are judged like any other. The map and the
// component buffer are made again whenever the frame size changes.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/Deprecated/MarlquinPixelMap.h"
#include "MQConnectedComponentBuffer.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace speck {

/// Width of the map for a frame width: rounded up to a multiple of 16.
int64_t paddedWidth(double frameWidth);
/// The map for a frame of this size, made again when missing or of another size;
/// false when the frame is empty or the map cannot be made.
bool ensurePixelMap(MarlquinPixelMapRef& map, CGSize frame);
/// The component buffer over the frame's columns (row stride the map's width),
/// made again when missing or of another geometry.
void ensureComponentBuffer(std::shared_ptr<MQConnectedComponentBuffer>& buffer, int64_t frameWidth, int64_t frameHeight,
                           int64_t rowStride);
/// (factor × scale)² in single precision, truncated: a size limit in pixels.
int64_t minimumArea(double factor, double filterScale);

enum class Removal {
    Binary,        ///< two-tone bytes: small light regions turn black, small dark ones white
    ZeroCrossing,  ///< three classes 0/128/255: small light or dark regions become 128
};

/// Called with 0 before the render, then with 1, 2, 3 after the render, the
/// removal and the making of the image.
using PhaseMark = std::function<void(int)>;

/// Renders `image` (its extent) into `bytes` (rows of `stride` bytes, at least the image's
/// width) and removes small regions there: with `buffer` (made over the image's columns, row
/// stride `stride`) by `removal`, without one by the library's binary function. False when the
/// image is empty or wider than a row.
bool renderAndRemove(const CIContext& context, const CIImageRef& image, uint8_t* bytes, int64_t stride,
                     MQConnectedComponentBuffer* buffer, Removal removal, int64_t lightLimit, int64_t darkLimit,
                     const PhaseMark& mark = {});

/// Renders `image` (its extent) into the map, removes small regions with the
/// buffer (or, without one, the library's binary function), and returns the
/// bytes as an 8-bit one-channel image at the origin; nullptr when that image
/// cannot be made. The map must have been made for the image's size.
CIImageRef reduceDetail(const CIContext& context, const CIImageRef& image, MarlquinPixelMap& map,
                        MQConnectedComponentBuffer* buffer, Removal removal, int64_t lightLimit, int64_t darkLimit,
                        const PhaseMark& mark = {});

/// The whole speck pass over a frame's lines or two-tone image (`image`, over the frame
/// `frame`): the map made for the frame's size, and with `buffer` the component buffer
/// over its columns (made again when missing or of another geometry; without one the
/// library's binary removal runs), the removal, and the bytes back as grey (red copied to
/// green and blue) at the frame's place. nullptr when the frame is empty or the image
/// cannot be made.
CIImageRef removeSpecks(const CIContext& context, const CIImageRef& image, CGRect frame, MarlquinPixelMapRef& map,
                        std::shared_ptr<MQConnectedComponentBuffer>* buffer, Removal removal, int64_t lightLimit,
                        int64_t darkLimit, const PhaseMark& mark = {});

/// The speck pass of a sequence of frames (the line renderers'), into two byte buffers used in
/// turn: the image made from one frame's bytes reads them without a copy while the next frame is
/// cleaned in the other buffer, and a buffer an image handed out earlier still holds (a drawing a
/// caller keeps, the export image) is never written again: a new one takes its place. Regions
/// are counted over the lines' own columns, so a speck touching the right edge never joins the
/// rows' padding. One frame at a time.
class AlternatingBuffers {
public:
    /// `lines` (its extent, at most `rowWidth` × `rows`) rendered into rows of `rowWidth` bytes,
    /// its small light and dark regions set to no line (Removal::ZeroCrossing), as an 8-bit
    /// one-channel image placed at `origin`. nullptr when the lines are empty or do not fit.
    CIImageRef removeSpecks(const CIContext& context, const CIImageRef& lines, int64_t rowWidth, int64_t rows,
                            CGPoint origin, int64_t lightLimit, int64_t darkLimit);
    /// `rowWidth` × `rows` of the last pass.
    CGSize size() const { return size_; }
    /// The share of the last pass's lines (their own pixels) left a dark line (0); 0 when there
    /// was no pass since the last takeBack or release.
    double darkShare() const;
    /// Takes the last pass back: the next pass cleans into its buffer again, so a frame drawn a
    /// second time alternates with the frame before as one drawn once does. The image the pass
    /// handed out must have been let go (a buffer still held is never written: a new one is made).
    void takeBack();
    void release();

private:
    std::array<std::shared_ptr<std::vector<uint8_t>>, 2> buffers_;
    int current_ = 0;
    CGSize size_{0, 0};
    int64_t linesWidth_ = 0, linesHeight_ = 0;  // the last pass's lines; 0 when there is none
    std::shared_ptr<MQConnectedComponentBuffer> components_;
};

/// Share of the last speck passes' time spent on the CPU removal, for the benchmark:
/// seconds of the removal step and of the whole pass, summed over the process.
void speckPassSeconds(double& removal, double& whole);

}  // namespace speck
