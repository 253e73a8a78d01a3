#pragma once
// Comic filter 017_OptimizeCCR: the frame that times its CPU speck pass. The
// render into the byte buffer, the removal of small regions and the making of
// the image from the bytes are each timed, kept as a running mean over the
// runs, and logged (four lines a pass). Blob mode 2 gives the two-channel
// colour coding; there is no outline mode. count counts completed runs.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <cstdint>

class MQVideoComicFilter017_OptimizeCCR : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    explicit MQVideoComicFilter017_OptimizeCCR(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter017_OptimizeCCR> initWithSettingsFile(const std::string& file) {
        return std::make_shared<MQVideoComicFilter017_OptimizeCCR>(file);
    }

    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects(); }

    uint64_t count() const { return count_; }
    void setCount(uint64_t v) { count_ = v; }
    /// Absolute time at which the phase being timed began (seconds).
    double start() const { return start_; }
    void setStart(double v) { start_ = v; }
    /// Duration of the last timed phase (seconds).
    double end() const { return end_; }
    void setEnd(double v) { end_ = v; }
    double averageConvert() const { return averageConvert_; }
    void setAverageConvert(double v) { averageConvert_ = v; }
    double averageCC() const { return averageCC_; }
    void setAverageCC(double v) { averageCC_ = v; }
    double averageDownsample() const { return averageDownsample_; }
    void setAverageDownsample(double v) { averageDownsample_ = v; }

protected:
    speck::PhaseMark speckPassMark() const override;
    void runCompleted() const override { ++count_; }

private:
    mutable uint64_t count_ = 0;
    mutable double start_ = 0, end_ = 0, averageConvert_ = 0, averageCC_ = 0, averageDownsample_ = 0;
};
