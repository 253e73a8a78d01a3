/*
 * Times the phases of the speck pass through a callback, which keeps a running mean for each phase
 * and logs it.
 */
#include "MQVideoComicFilter017_OptimizeCCR.h"

#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

namespace {
MQComicSettingsFilter::Variant variant() {
    MQComicSettingsFilter::Variant v;
    v.blobThreshold = MQComicSettingsFilter::Variant::BlobThreshold::TwoChannels;
    return v;
}
}  // namespace

MQVideoComicFilter017_OptimizeCCR::MQVideoComicFilter017_OptimizeCCR(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter017_OptimizeCCR", settingsFile, variant()) {}

// The callback holds this, so the filter must outlive it. Phase 0 only starts the clock; phases 1
// to 3 each close the phase before them.
speck::PhaseMark MQVideoComicFilter017_OptimizeCCR::speckPassMark() const {
    const uint64_t n = count_;
    const double a = double(float(double(n) / double(n + 1)));
    return [this, n, a](int phase) {
        const double now = ProcessClock::absoluteTime();
        if (phase > 0) {
            end_ = now - start_;
            static const char* const kLines[] = {"To Bitmap", "Connected Components", "From Bitmap"};
            double* means[] = {&averageConvert_, &averageCC_, &averageDownsample_};
            double& mean = *means[phase - 1];
            // With n = 3, a mean of 0.010 and a new time of 0.014 give 0.0075 + 0.0035 = 0.011.
            // With n = 0 the old mean drops out.
            mean = mean * a + end_ / double(n + 1);
            NSLog("%s, Count: %lu, time: %.5f, average: %.5f", kLines[phase - 1], static_cast<unsigned long>(n), end_,
                  mean);
            if (phase == 3) {
                const double s = double(float(averageConvert_ + averageDownsample_ + averageCC_));
                NSLog("Percent, To Bitmap: %.4f, Connected Components: %.4f, From Bitmap: %.4f", averageConvert_ / s,
                      averageCC_ / s, averageDownsample_ / s);
            }
        }
        // Read again so that logging is not counted in the next phase.
        start_ = ProcessClock::absoluteTime();
    };
}
