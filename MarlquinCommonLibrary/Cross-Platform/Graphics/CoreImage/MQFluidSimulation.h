#pragma once
// A grid fluid solver on Core Image: velocity, pressure, density (dye),
// divergence, boundary and particle fields are half-float accumulators, and
// every step of a pass is a kernel-library function. Velocity is held in red
// and green (pixels per step); the boundary image marks obstacles where its
// red is below one half. The job runs pass after pass until its pass count
// is reached or it is cancelled; fields may be replaced between passes from
// other threads. It is a job of the process queue: its input image is the
// density field, its output the advected density.

#include "MarlquinCommonLibrary/Cross-Platform/General/MQProcess.h"

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CIImageAccumulator;

class MQFluidSimulationBuffer {
public:
    explicit MQFluidSimulationBuffer(CGSize size);
    const std::shared_ptr<CIImageAccumulator>& sourceMap() const { return source_; }
    const std::shared_ptr<CIImageAccumulator>& destinationMap() const { return destination_; }
    void setSourceMap(std::shared_ptr<CIImageAccumulator> map) { source_ = std::move(map); }
    void setDestinationMap(std::shared_ptr<CIImageAccumulator> map) { destination_ = std::move(map); }
    void swap() { source_.swap(destination_); }

private:
    std::shared_ptr<CIImageAccumulator> source_, destination_;
};

class MQFluidSimulation : public MQImageProcess {
public:
    /// nullptr for an empty size.
    static std::shared_ptr<MQFluidSimulation> initWithSize(CGSize size);

    bool reflectBoundaries() const { return reflectBoundaries_; }
    void setReflectBoundaries(bool v) { reflectBoundaries_ = v; }
    double stepSize() const { return stepSize_; }
    void setStepSize(double v) { stepSize_ = v; }
    double diffusion() const { return diffusion_; }
    void setDiffusion(double v) { diffusion_ = v; }
    double vorticity() const { return vorticity_; }
    void setVorticity(double v) { vorticity_ = v; }
    /// n > 0: n passes; 0: one pass; negative: until cancelled.
    int64_t iterationCount() const { return iterationCount_; }
    void setIterationCount(int64_t v) { iterationCount_ = v; }

    const std::shared_ptr<MQFluidSimulationBuffer>& velocityBuffer() const { return velocity_; }
    const std::shared_ptr<CIImageAccumulator>& pressureBuffer() const { return pressure_; }
    const std::shared_ptr<CIImageAccumulator>& densityBuffer() const { return density_; }
    const std::shared_ptr<CIImageAccumulator>& divergenceMap() const { return divergence_; }
    const std::shared_ptr<CIImageAccumulator>& boundaryMap() const { return boundary_; }
    const std::shared_ptr<CIImageAccumulator>& particleMap() const { return particles_; }

    /// Stores the job's input and makes it the density (dye) field.
    void setInputImageCI(const CIImageRef& image) override;
    /// The advected density.
    CIImageRef outputImageCI() const override;
    void setVelocities(const CIImageRef& image);
    void setBoundaries(const CIImageRef& image);
    void setParticles(const CIImageRef& image);
    CIImageRef getParticles() const;

    /// The job: passes until the count is reached or the job is cancelled.
    void doProcessing() override;
    void doOnePass();
    /// Passes run by doProcessing so far.
    int64_t passesRun() const { return passesRun_; }
    /// The advected image (with diffusion when d > 0, at most 1).
    CIImageRef advectMap(const CIImageRef& image, double diffusion);

private:
    explicit MQFluidSimulation(CGSize size);

    CGRect extent_;
    bool reflectBoundaries_ = false;
    double stepSize_ = 1.0, diffusion_ = 0.05, vorticity_ = 0.25;
    int64_t iterationCount_ = -1;
    std::shared_ptr<MQFluidSimulationBuffer> velocity_;
    std::shared_ptr<CIImageAccumulator> pressure_, density_, divergence_, boundary_, particles_;
    mutable std::recursive_mutex lock_;
    std::atomic<int64_t> passesRun_{0};
};
