#pragma once
// MQVideoLineoFilter023: a line-art filter wrapper over a list of version-1
// styles. Lines come from the Core Image line recipe with the CPU speck pass,
// tones from a second difference of blurs (the level mode laid over a tiled
// paper texture), and a paper-grey tint ends the frame. Every frame given to
// the OpenCV hook also feeds the optical-flow point tracker. Also the kernels
// and stages generations 024 to 026 share.

#include "MQLineoGenerationStages.h"
#include "MQLineoLinesCI.h"
#include "app/rendering/MQLineoSettingsV1.h"
#include "MQLineoStyleList.h"
#include "MQSparseOpticalFlowVideoFilter009_Contours.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreImage/CIContext.h>

#include <atomic>
#include <memory>

class MQVideoLineoFilter023 : public MQVideoAbstractFilterWrapper {
public:
    MQVideoLineoFilter023();
    static std::shared_ptr<MQVideoLineoFilter023> make() { return std::make_shared<MQVideoLineoFilter023>(); }

    /// Makes the first style current when none is, and feeds the tracker.
    IplImage* processCVImage(IplImage* image) override;
    /// The frame unchanged without a current style; else the drawing (nullptr when the speck pass fails).
    CIImageRef processCIImage(const CIImageRef& image) override;
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }

    CIImageRef processPipelineComposition(const CIImageRef& frame);
    virtual CIImageRef processPipelineLineoRender(const CIImageRef& composed);
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey, double scale) const;
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image, double scale) const;
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    /// The filter scale of a composed frame: its shorter side against the current style's base
    /// resolution (0 without a style).
    double filterScaleFor(CGRect frame) const;

    void incrementFilter() { styles_.incrementFilter(); }
    void decrementFilter() { styles_.decrementFilter(); }

    // Kernel methods (as generation 021's: mask and merge keep alpha).
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    static CIImageRef thresholdImageDk(const CIImageRef& image, double t, double m);
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);

    /// Tones of a version-1 style: colour, levels with contrasting edges over the paper, or two-tone at 0.5.
    static CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV1& s);

    std::vector<MQLineoSettingsV1Ref>& filterSettings() { return styles_.filterSettings(); }
    void setFilterSettings(std::vector<MQLineoSettingsV1Ref> v) { styles_.setFilterSettings(std::move(v)); }
    const MQLineoSettingsV1Ref& currentLineoSettings() const { return styles_.currentLineoSettings(); }
    void setCurrentLineoSettings(MQLineoSettingsV1Ref v) { styles_.setCurrentLineoSettings(std::move(v)); }
    int64_t filterCounter() const { return styles_.filterCounter(); }
    int framingMode() const { return framingMode_; }
    void setFramingMode(int v) { framingMode_ = v; }
    int aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(int v) { aspectRatio_ = v; }
    const MarlquinPixelMapRef& pixelMapInput() const { return lineEngine_.pixelMapInput(); }
    const std::shared_ptr<CIContext>& ciContext() const { return lineEngine_.ciContext(); }
    const std::shared_ptr<MQConnectedComponentBuffer>& connectedComponents() const {
        return lineEngine_.connectedComponents();
    }
    CIImageRef outputImageBeforePostEffects() const { return outputImageBeforePostEffects_; }
    void setOutputImageBeforePostEffects(CIImageRef v) { outputImageBeforePostEffects_ = std::move(v); }
    const std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours>& opticalFlow() const { return opticalFlow_; }

protected:
    /// Tones and merge of the render, from the lines already made (at the frame's origin).
    CIImageRef renderWithLines(const CIImageRef& composed, const CIImageRef& lines);

    MQLineoStyleList<MQLineoSettingsV1> styles_;
    CIImageRef outputImageBeforePostEffects_;
    std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> opticalFlow_;

private:
    int framingMode_ = 0;
    int aspectRatio_ = 0;
    MQLineoLinesCI lineEngine_;
};
