#pragma once
// Steps the line-filter generations 019 to 026 share: the speck pass over a
// line image, the blob pass, the tone layers of the level and two-tone modes,
// the paper texture, constant colours and the multiply tint. Each returns a
// new image (nullptr when an input is missing).

#include "MQLineoDetailReduction.h"
#include "app/rendering/MQLineoV1Passes.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>

#include <memory>

struct _IplImage;
typedef struct _IplImage IplImage;

namespace lineogen {

/// Area-averaged shrink of an 8-bit image into `dst` (same channels). A frame of even sides
/// at least twice the target's is first halved by exact 2 × 2 means (the fast path), then
/// area-shrunk: within a level or two of one area shrink, for half its time.
void shrinkArea(const IplImage* src, IplImage* dst);

/// The lines with light and dark regions smaller than (factor × scale)² (truncated) set to no
/// line (128), as grey at the lines' origin, through `specks` (whose buffers an image handed out
/// earlier keeps). nullptr when the cleaned lines cannot be read back.
CIImageRef removeSpecks(MQLineoDetailReduction& specks, const CIImageRef& lines, double factorLt, double factorDk,
                        double scale);

/// The blob pass (lineov1::blobs, which the comic styles share).
using lineov1::blobs;

/// The level tones: darker than `threshold` scaled to 0.5 (above it transparent),
/// quantised into `levels` (with contrasting edges of 0.5 when asked), ranged to
/// alpha … 2 beta − alpha and multiplied with the grey gamma.
CIImageRef levelTones(const CIImageRef& blobs, double threshold, double levels, bool contrastingEdges, double alpha,
                      double beta, double gamma);
/// Colour tones: the strongest channel of each pixel, thresholded (at 0.5 unless told).
CIImageRef colorTones(const CIImageRef& blobs, double threshold = 0.5);

/// A constant colour cropped to the extent.
CIImageRef constant(const CIColor& color, CGRect extent);
/// "CIMultiplyBlendMode" of the image over a constant colour of its extent.
CIImageRef tint(const CIImageRef& image, const CIColor& color);
/// The final composite of generations 020 to 027: the drawing tinted with the paper grey
/// (kPaperGrey); nullptr without a drawing.
CIImageRef onPaperGrey(const CIImageRef& drawing);
/// "CIOverlayBlendMode" of the tiled paper over the tones, cropped to the
/// tones' extent; the tones unchanged without paper.
CIImageRef overlayPaper(const CIImageRef& tones, const CIImageRef& paper);
/// The image moved by (dx, dy); the image itself for (0, 0).
CIImageRef moved(const CIImageRef& image, double dx, double dy);

/// The image moved so that its extent starts at `origin`.
CIImageRef placedAt(const CIImageRef& image, CGPoint origin);

/// The paper of generations 023 to 027 and the fade mask of 025 to 028.
inline const char* const kPaperTextureName =
    "Textures/Copic Cool Gray C5 on Strathmore Marker Paper@1200dpi TILE v01@25%.png";
inline const char* const kFadeMaskName = "Textures/Fade-Lines-Mask-02.png";

/// The paper white of the final composite (the grey of hue 0.125, saturation 0, brightness 0.975).
inline constexpr double kPaperGrey = 0.975;

/// The tones over the tiled paper of generations 023 to 027 ("CIOverlayBlendMode", cropped to
/// the tones); the tones unchanged while the paper cannot be loaded.
CIImageRef onPaperTexture(const CIImageRef& tones);

}  // namespace lineogen
