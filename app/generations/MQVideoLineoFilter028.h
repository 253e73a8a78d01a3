#pragma once
// MQVideoLineoFilter028: the line filter's generation 028. Frames are framed
// between a centred square and the full frame, faded out through a mask, shrunk
// inside a border, drawn as lines (a difference of two blurs of the mean grey,
// cleaned of specks on the CPU, inked in the style's line colour) over tones in
// the style's blob mode, with optional accent marks, textures and a reveal
// transition, and laid on the style's paper (blended from the previous style's
// for 0.05 s after a step through the list). Styles are version 3.
// The owner also computes the spot palette (spotColor()->processCVImage) on the
// frames it wants a palette from; until then the spot modes draw white.
//
// The app's controls, the style list, the frame entry, the accent marks and the
// transitions are MQVideoLineoFilterAbstract's; what this generation draws its own
// way is here: its framing and fade mask, its line source and blurs, its tones, its
// blob modes, its speck pass and its paper. A new filter starts on the White
// transition, and a style in the RAW mode is drawn, not passed through.
//
// Threads: frames render on one thread per instance. The texture placements are
// this class's own, shared by its instances (unless given others) and safe from
// several render threads; the noise tile's drift is each filter's own.

#include "MQLineoDetailReduction.h"
#include "MQLineoSpotColorCV03.h"

#include "app/rendering/MQLineoStages.h"
#include "app/rendering/MQLineoTexturePlacement.h"
#include "app/rendering/MQVideoLineoFilterAbstract.h"

#include <memory>
#include <string>

class CIFilter;

class MQVideoLineoFilter028 : public MQVideoLineoFilterAbstract {
public:
    MQVideoLineoFilter028(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilter028() override;
    static std::shared_ptr<MQVideoLineoFilter028> initWithImageWithFormat(const IplImage* format, uint64_t frameRate,
                                                                          double maxTime) {
        return std::make_shared<MQVideoLineoFilter028>(format, frameRate, maxTime);
    }
    /// A filter for frames of the given size, 15 frames a second, no recording length.
    static std::shared_ptr<MQVideoLineoFilter028> makeForSize(CGSize size) {
        return makeFilterForSize<MQVideoLineoFilter028>(size);
    }

    /// Setting the ratio the filter already has changes nothing (the crop stays where it is).
    void setAspectRatio(MQLineoAspectRatio ratio) override;

    MQLineoSpotColorCV03& spotColor() { return *spotColor_; }
    const std::shared_ptr<CIFilter>& colorize() const { return colorize_; }
    const std::string& colorizeColorMapName() const { return colorizeColorMapName_; }
    CGSize detailBufferSize() const { return specks_.bufferSize(); }

    /// The placements of 028's blob and paper textures that its instances share (by default).
    static MQLineoTexturePlacement& blobsPlacement();
    static MQLineoTexturePlacement& paperPlacement();
    /// Where this filter's blob and paper textures sit. Not while this filter renders.
    void setTexturePlacements(MQLineoTexturePlacement& blobs, MQLineoTexturePlacement& paper) {
        blobsPlacement_ = &blobs;
        paperPlacement_ = &paper;
    }

    // ---- the schedule's steps (renderFrame runs them in order; each returns what it made) ----
    // (the accent-mark and transition steps are MQVideoLineoFilterAbstract's)
    /// The picture cropped to its frame, kept inside the fade mask texture stretched over that
    /// frame, zoomed and laid on the style's background; the mask as placed (none without its
    /// texture) and the filter scale.
    MQLineoComposition processPipelineComposition(const CIImageRef& image, const MQLineoSettingsV3& style,
                                                  const MQLineoFrameControls& controls);
    /// The drawing of a composed frame: inked lines merged with the blob layer, accent marks,
    /// paper texture and the transition. nullptr when the lines cannot be read back.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition, const MQLineoSettingsV3& style);
    /// The mean grey of the picture, under the drifting noise tile when the style asks for a
    /// texture (the drift moves on by 3 pixels a frame it is laid), sharpened as the style's
    /// pre-enhancement says.
    static CIImageRef lineSource(const CIImageRef& picture, const MQLineoSettingsV3& style, double filterScale,
                                 float& noiseTileDrift);
    /// The line value of the line source: a difference of two small blurs (none below a
    /// radius of 0).
    static MQLineoLines processPipelineLineoRender_LinesForImage(const CIImageRef& lineSource,
                                                                 const MQLineoSettingsV3& style, double filterScale);
    /// The tone value: a difference of two large blurs of the tone source at whole radii (the
    /// upper one at most 100/119 of the shorter side), and the lower blur. (This generation's
    /// own; it hides the shared step.)
    static MQLineoTones processPipelineLineoRender_BlobsForImage(const CIImageRef& toneSource,
                                                                 const MQLineoSettingsV3& style, double filterScale);
    /// The tone value as the style's blob mode draws it, then kept inside the fade mask and
    /// rid of alpha when asked, then the blob texture. `picture`: the composed picture.
    CIImageRef processPipelineLineoRender_ColorizeBlobs(const CIImageRef& toneValue, const CIImageRef& picture,
                                                        const MQLineoTones& tones, const CIImageRef& fadeMask,
                                                        const MQLineoSettingsV3& style, double filterScale);
    /// The drawing multiplied onto the paper colour, blended from the previous style's while the
    /// style change runs.
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing, const MQLineoSettingsV3& style);

private:
    CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) override;
    bool passesRawStylesThrough() const override { return false; }
    /// The colour map of the style (or of its mode, when it names none) made ready.
    void updateColorMap(const MQLineoSettingsV3& style);

    std::unique_ptr<MQLineoSpotColorCV03> spotColor_;
    MQLineoDetailReduction specks_;
    std::shared_ptr<CIFilter> colorize_;
    std::string colorizeColorMapName_;
    MQLineoTexturePlacement* blobsPlacement_ = &blobsPlacement();
    MQLineoTexturePlacement* paperPlacement_ = &paperPlacement();
    float noiseTileDrift_ = 0;
};
