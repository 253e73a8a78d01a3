/*
 * Advances a set of image fields by repeated kernel passes. Each pass reads velocity from the
 * source map, writes the new one to the destination map and swaps the two, once after advection
 * and once after projection, so later steps pick up the newest velocity. The field setters and the
 * passes share one recursive mutex, so a field replaced from another thread waits for the running
 * pass and is picked up by the next one.
 */
#include "MQFluidSimulation.h"

#include "MQCoreImageUtilities.h"

#include <CoreImage/CIImageAccumulator.h>

#include <algorithm>

namespace {

// A colour image has no bounds, so it is cropped to the extent before it fills the accumulator.
// Null is returned if the accumulator can't be created.
std::shared_ptr<CIImageAccumulator> accumulatorOf(CGRect extent, const CIColor& color) {
    auto acc = CIImageAccumulator::imageAccumulatorWithExtent(extent, kCIFormatRGBAh);
    if (acc) acc->setImage(CIImage::imageWithColor(color)->imageByCroppingToRect(extent));
    return acc;
}

// A null image leaves the field as it was, so a kernel that yields nothing does not blank it.
void store(const std::shared_ptr<CIImageAccumulator>& acc, const CIImageRef& image) {
    if (acc && image) acc->setImage(image);
}

CIImageRef apply(const char* name, const std::vector<CIValue>& args) {
    return MQCoreImageUtilities::applyMetalKernelNamed(name, args);
}

}  // namespace

MQFluidSimulationBuffer::MQFluidSimulationBuffer(CGSize size) {
    const CGRect e = CGRectMake(0, 0, size.width, size.height);
    source_ = accumulatorOf(e, CIColor::blackColor());
    destination_ = accumulatorOf(e, CIColor::blackColor());
}

// Boundary starts white because obstacles are marked by red below one half, so a new grid has
// none. Black gives zero velocity and pressure.
MQFluidSimulation::MQFluidSimulation(CGSize size) : extent_(CGRectMake(0, 0, size.width, size.height)) {
    velocity_ = std::make_shared<MQFluidSimulationBuffer>(size);
    pressure_ = accumulatorOf(extent_, CIColor::blackColor());
    density_ = accumulatorOf(extent_, CIColor::blackColor());
    divergence_ = accumulatorOf(extent_, CIColor::blackColor());
    boundary_ = accumulatorOf(extent_, CIColor::whiteColor());
    particles_ = accumulatorOf(extent_, CIColor::whiteColor());
}

// A side below one pixel is refused, for example 0.5 by 100. The constructor is private, so
// make_shared could not call it.
std::shared_ptr<MQFluidSimulation> MQFluidSimulation::initWithSize(CGSize size) {
    if (size.width < 1 || size.height < 1) return nullptr;
    return std::shared_ptr<MQFluidSimulation>(new MQFluidSimulation(size));
}

void MQFluidSimulation::setInputImageCI(const CIImageRef& image) {
    MQImageProcess::setInputImageCI(image);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    store(density_, image);
}

CIImageRef MQFluidSimulation::outputImageCI() const { return density_->image(); }

void MQFluidSimulation::setVelocities(const CIImageRef& image) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    store(velocity_->sourceMap(), image);
}

void MQFluidSimulation::setBoundaries(const CIImageRef& image) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    store(boundary_, image);
}

void MQFluidSimulation::setParticles(const CIImageRef& image) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    store(particles_, image);
}

CIImageRef MQFluidSimulation::getParticles() const { return particles_->image(); }

// Uses whatever the velocity source map holds at the call, so the result depends on which swaps
// have already run. Only the diffusing kernel is given the boundary.
CIImageRef MQFluidSimulation::advectMap(const CIImageRef& image, double diffusion) {
    const CIImageRef velocity = velocity_->sourceMap()->image();
    if (diffusion > 0)
        return apply("advectWithDiffusion", {image, velocity, boundary_->image(), stepSize_, std::min(diffusion, 1.0)});
    return apply("advect", {image, velocity, stepSize_});
}

// Takes the lock itself so it can be called directly; doProcessing already holds it, which is why
// the mutex must be recursive.
void MQFluidSimulation::doOnePass() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const CIImageRef boundary = boundary_->image();
    // 1-2: self-advection and the velocity boundary.
    auto a = advectMap(velocity_->sourceMap()->image(), 0);
    store(velocity_->destinationMap(),
          apply(reflectBoundaries_ ? "boundaryVelocityReflect" : "boundaryVelocityZero", {boundary, a}));
    // From here on the source map is the advected velocity that steps 3 to 7 read.
    velocity_->swap();
    // 3: pressure advection.
    auto p = advectMap(pressure_->image(), 0);
    // Asks Core Image to keep this result as an intermediate, since the kernels that follow read
    // from it.
    if (p) p = p->imageByInsertingIntermediate();
    if (p && reflectBoundaries_) p = apply("boundaryPressure", {boundary, p});
    // 4: density.
    const double d = std::clamp(diffusion_, 0.0, 1.0);
    store(density_, advectMap(density_->image(), d * d));
    // 5: divergence.
    store(divergence_, apply("divergence", {velocity_->sourceMap()->image(), 2 * std::clamp(vorticity_, 0.0, 1.0)}));
    // 6: one Jacobi step.
    if (p) store(pressure_, apply("jacobi", {p, divergence_->image()}));
    // 7: projection.
    store(velocity_->destinationMap(),
          apply("subtractGradient", {pressure_->image(), velocity_->sourceMap()->image()}));
    // Must come before step 9, so that particles move with the projected velocity; the next pass
    // also starts from it.
    velocity_->swap();
    // 8: every pass starts its pressure from zero.
    store(pressure_, CIImage::imageWithColor(CIColor::blackColor())
                         ->imageByCroppingToRect(pressure_->extent())
                         ->imageByCompositingOverImage(pressure_->image()));
    // 9: particles.
    store(particles_, advectMap(particles_->image(), diffusion_));
}

// The count is tested after a pass, so at least one runs unless the job is already cancelled. With
// 3, counted goes 1, 2, 3 and stops; with 0 it stays 0 and matches after the first pass; with -1
// it stays 0 and cannot match, leaving cancellation as the way out.
void MQFluidSimulation::doProcessing() {
    if (isCancelled()) return;
    int64_t counted = 0;
    for (;;) {
        int64_t target;
        {
            // Held for one pass at a time; releasing it between passes is what lets the setters
            // in.
            std::lock_guard<std::recursive_mutex> lock(lock_);
            doOnePass();
            ++passesRun_;
            target = iterationCount_;
            if (target > 0) ++counted;
        }
        if (isCancelled()) return;
        if (counted == target) return;
    }
}
