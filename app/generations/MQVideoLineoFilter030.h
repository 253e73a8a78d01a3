#pragma once
// MQVideoLineoFilter030: the near twin of the live line filter (029) with
// halftone and comic looks. It runs the same stages (MQLineoStages) in its own
// schedule: the picture is framed and zoomed without the fade mask; the lines are
// drawn from the surface-blurred, faded, gamma-lifted and sharpened picture; the
// tones come from the unsmoothed picture and are coloured by the style's tone mode,
// where Halftone1 lays a turned dot screen and Illustration11 ranges its posterised
// levels and softens the lines by the style's own bounds; there is no removal of
// alpha, and accents go only on the merged drawing. The app's controls, the frame
// entry and the transitions are MQVideoLineoFilterAbstract's.
//
// Threads: frames render on one thread per instance. The texture placements are
// this class's own, shared by its instances and safe from several render threads.
#include "app/rendering/MQLineoStages.h"
#include "app/rendering/MQLineoTexturePlacement.h"
#include "app/rendering/MQVideoLineoFilterAbstract.h"

#include <memory>
#include <string>

class CIContext;
class CIFilter;

class MQVideoLineoFilter030 : public MQVideoLineoFilterAbstract {
public:
    MQVideoLineoFilter030(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilter030() override;
    static std::shared_ptr<MQVideoLineoFilter030> initWithImageWithFormat(const IplImage* format, uint64_t frameRate,
                                                                          double maxTime) {
        return std::make_shared<MQVideoLineoFilter030>(format, frameRate, maxTime);
    }
    /// A filter for frames of the given size, 15 frames a second, no recording length.
    static std::shared_ptr<MQVideoLineoFilter030> makeForSize(CGSize size);

    /// Setting the ratio the filter already has changes nothing (the frame stays as it is).
    void setAspectRatio(int32_t ratio) override;
    void releaseWorkBuffers() override;

    /// The grey line source kept inside the placed fade mask over the style's background colour.
    static CIImageRef applyFadeMask(const CIImageRef& image, const CIImageRef& fadeMask,
                                    const MQLineoSettingsV3& style);
    /// The picture's lip-enhancing grey through applyFadeMask and a gamma of 0.5, in one pass.
    static CIImageRef fadedLineGrey(const CIImageRef& picture, const CIImageRef& fadeMask,
                                    const MQLineoSettingsV3& style);

    // ---- the last frame's values (for tests and callers) ----
    CIImageRef fadeMaskScaled() const { return fadeMaskScaled_; }
    CIImageRef lowFreqLowerBlur() const { return lowFreqLowerBlur_; }
    CGSize workBufferSize() const { return stages_.workBufferSize(); }
    const std::shared_ptr<CIFilter>& colorize() const { return stages_.colorize(); }
    const std::string& colorizeColorMapName() const { return stages_.colorizeColorMapName(); }
    /// The halftone texture as last asked for (tiled), and its name.
    CIImageRef halftoneTexture() const { return halftone_; }
    const std::string& halftoneTextureName() const { return halftoneName_; }

    /// The process-wide placements of this class's textures: blobby line texture, blob texture,
    /// paper texture and halftone screen.
    static MQLineoTexturePlacement& linesPlacement();
    static MQLineoTexturePlacement& blobsPlacement();
    static MQLineoTexturePlacement& paperPlacement();
    static MQLineoTexturePlacement& halftonePlacement();

private:
    CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) override;
    /// Past the end of the style list a frame is not drawn.
    CIImageRef frameOutsideStyleList(const CIImageRef&) override { return nullptr; }
    CIImageRef lineSource(const CIImageRef& source, const CIImageRef& fadeMask, const MQLineoSettingsV3& style,
                          double filterScale);
    /// The style's tone mode: Halftone1 and Illustration11 here, every other mode as 029 draws it.
    MQLineoToneLayer toneLayer(const CIImageRef& X, const CIImageRef& source, const CIImageRef& toneSource,
                               const MQLineoTones& tones, const MQLineoSettingsV3& style,
                               const MQLineoFrameControls& controls, double filterScale);
    CIImageRef halftone1(const CIImageRef& X, const MQLineoSettingsV3& style);
    MQLineoToneLayer illustration11(const CIImageRef& lowerBlur, const MQLineoSettingsV3& style,
                                    const MQLineoFrameControls& controls) const;
    /// A bundle texture tiled over the plane, looked up again only when the name changes.
    static CIImageRef tiledTexture(CIImageRef& cache, std::string& cachedName, const std::string& name);

    std::shared_ptr<CIContext> ciContext_;
    MQLineoStages stages_;
    CIImageRef noise_, halftone_;
    std::string noiseName_, halftoneName_;
    CIImageRef fadeMaskScaled_, lowFreqLowerBlur_;
};
