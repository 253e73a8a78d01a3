/*
 * Builds chains of Core Image kernels that find small regions by passing pixel identifiers between
 * neighbours, in two forms that run the same sequence. A neighbour map and an identifier map go
 * in, each flood or spread-back pass takes the identifiers from the pass before, and the last step
 * combines the identifiers with the source image. A null result from a step ends the chain and
 * reaches the caller as null. The first form keeps its kernels in function statics; the second
 * shares one cached identifier map between calls, guarded by a mutex.
 */
#include "MQGPUConnectedComponentRemoval.h"

#include "KernelStrings.h"
#include "MQCIKernelBodies.h"
#include "MQCoreImageUtilities.h"

#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>
#include <Foundation/NSData.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

/// Neighbour reads one pixel away (two for the spread-back pass).
CIKernelROICallback grown(double reach) {
    // Negative insets enlarge the rectangle: with reach 1, a 10 by 10 output tile asks for 12 by
    // 12 input pixels. A reach smaller than the kernel's real reads would give wrong pixels along
    // tile edges.
    return [reach](int, CGRect r) { return CGRectInset(r, -reach, -reach); };
}

// The output covers the extent of the first argument, so the order of the arguments matters. Any
// null image gives null, which lets callers chain passes and test just the result.
CIImageRef applyOver(const std::shared_ptr<CIKernel>& kernel, const std::vector<CIValue>& args, double reach) {
    if (!kernel || args.empty() || !args[0].image()) return nullptr;
    // An argument can be empty, or hold an image reference that is itself null; both are caught,
    // while numbers pass through.
    for (auto& a : args)
        if (a.isNull() || (std::holds_alternative<CIImageRef>(a.storage()) && !a.image())) return nullptr;
    return kernel->applyWithExtent(args[0].image()->extent(), grown(reach), args);
}

/// A kernel from a bundle kernel file, read once.
std::shared_ptr<CIKernel> fileKernel(const std::string& name) {
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    const std::string path = bundle ? bundle->pathForResource(name, "cikernel") : "";
    // Callers keep the kernel in a function static, so a null from a missing bundle or file stays
    // for the life of the process and the read is not tried again.
    if (path.empty()) return nullptr;
    auto data = NSDataContentsOfFile(path);
    return data ? CIKernel::kernelWithString(std::string(data->begin(), data->end())) : nullptr;
}

}  // namespace

// Limits of 8 and 20 give 20 passes; -3 and -1 give 0, so negative limits cannot produce a
// negative count.
long MQGPUConnectedComponentRemoval::floodPassCount(long darkThreshold, long lightThreshold) {
    return std::max<long>(0, std::max(darkThreshold, lightThreshold));
}

namespace {
/// Whether every pixel of the image gets an identifier of its own.
bool identifiable(const CIImageRef& image) {
    // The test is on area, not on side length, so a long thin image may pass where a square of the
    // same width fails. Past the limit two pixels would share an identifier, and separate regions
    // could be taken for one.
    if (!image) return false;
    const CGSize s = image->extent().size;
    return s.width * s.height <= mqck::kMaxIdentifiedPixels;
}
}  // namespace

CIImageRef MQGPUConnectedComponentRemoval::encodePixelID(const CIImageRef& image) {
    // The static is initialised once, on the first call, and C++ makes that initialisation
    // thread-safe; the other kernels here rely on the same rule.
    static auto k = CIKernel::kernelWithString(KernelStrings::encodePixelID_01());
    if (!identifiable(image)) return nullptr;
    return applyOver(k, {image}, 0);
}

CIImageRef MQGPUConnectedComponentRemoval::encode_neighbor_equality_redChannel_cross(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(KernelStrings::encode_neighbor_equality_redChannel_cross());
    return applyOver(k, {image}, 1);
}

CIImageRef MQGPUConnectedComponentRemoval::encode_neighbor_equality_redChannel_cross(const CIImageRef& image,
                                                                                     double valueThreshold) {
    static auto k =
        CIKernel::kernelWithString(KernelStrings::encode_neighbor_equality_redChannel_cross_value_threshold());
    return applyOver(k, {image, valueThreshold}, 1);
}

CIImageRef MQGPUConnectedComponentRemoval::floodFill_id_cross_01(const CIImageRef& neighbours,
                                                                 const CIImageRef& fillMap) {
    static auto k = fileKernel("floodFill_id_cross_01");
    return applyOver(k, {neighbours, fillMap}, 1);
}

CIImageRef MQGPUConnectedComponentRemoval::floodFill_id_cross_01(const CIImageRef& neighbours,
                                                                 const CIImageRef& fillMap, long darkThreshold,
                                                                 long lightThreshold) {
    static auto k = fileKernel("floodFill_id_hi_lo_cross_01");
    return applyOver(k, {neighbours, fillMap, double(darkThreshold), double(lightThreshold)}, 1);
}

// iterationCount is the index of this pass, counted from 0 by the caller, not the total number of
// passes. The limits and the index are converted to double because kernel arguments are floating
// point.
CIImageRef MQGPUConnectedComponentRemoval::floodFill_id_cross_02(const CIImageRef& neighbours,
                                                                 const CIImageRef& fillMap,
                                                                 const CIImageRef& originalMap, long darkThreshold,
                                                                 long lightThreshold, long iterationCount) {
    static auto k = CIKernel::kernelWithString(KernelStrings::floodFill_id_hi_lo_cross_02());
    return applyOver(
        k, {neighbours, fillMap, originalMap, double(darkThreshold), double(lightThreshold), double(iterationCount)},
        1);
}

CIImageRef MQGPUConnectedComponentRemoval::unfloodFill_id_cross_01(const CIImageRef& neighbours,
                                                                   const CIImageRef& fillMap) {
    static auto k = CIKernel::kernelWithString(KernelStrings::unfloodFill_id_cross_01());
    return applyOver(k, {neighbours, fillMap}, 2);
}

// A colour kernel works on the matching pixel of each input and needs no region callback, so this
// bypasses applyOver and has to do its own null checks.
CIImageRef MQGPUConnectedComponentRemoval::remove_id_values(const CIImageRef& identifiers,
                                                            const CIImageRef& fromImage) {
    static auto k = CIColorKernel::kernelWithString(KernelStrings::remove_id_values_from_image());
    if (!k || !identifiers || !fromImage) return nullptr;
    return k->applyWithExtent(identifiers->extent(), {identifiers, fromImage});
}

namespace {
/// Steps 1-4 of the procedure: the identifier map after the floods and spread-backs.
CIImageRef floodedIdentifiers(const CIImageRef& image, const CIImageRef& neighbours, long dark, long light) {
    using C = MQGPUConnectedComponentRemoval;
    CIImageRef ids = C::encodePixelID(image);
    if (!ids || !neighbours) return nullptr;
    // Limits of 8 and 20 give 20 floods, with j from 0 to 19, then 20 spread-backs. Core Image
    // evaluates lazily, so this builds a chain of 40 kernels and the cost of rendering grows with
    // the larger limit. With n at 0 the identifiers come back untouched.
    const long n = C::floodPassCount(dark, light);
    for (long j = 0; j < n && ids; ++j) ids = C::floodFill_id_cross_02(neighbours, ids, image, dark, light, j);
    for (long j = 0; j < n && ids; ++j) ids = C::unfloodFill_id_cross_01(neighbours, ids);
    return ids;
}
}  // namespace

CIImageRef MQGPUConnectedComponentRemoval::removeDetailBinary(const CIImageRef& image, long darkThreshold,
                                                              long lightThreshold) {
    if (!image) return nullptr;
    auto ids =
        floodedIdentifiers(image, encode_neighbor_equality_redChannel_cross(image), darkThreshold, lightThreshold);
    return ids ? remove_id_values(ids, image) : nullptr;
}

// Differs from the binary form in how neighbours are compared, through valueThreshold, and in
// stopping before the removal step.
CIImageRef MQGPUConnectedComponentRemoval::removeDetail(const CIImageRef& image, long darkThreshold,
                                                        long lightThreshold, double valueThreshold) {
    if (!image) return nullptr;
    return floodedIdentifiers(image, encode_neighbor_equality_redChannel_cross(image, valueThreshold), darkThreshold,
                              lightThreshold);
}

CIImageRef MQGPUConnectedComponentRemoval::testRemoveDetail(const CIImageRef& image) {
    if (!image) return nullptr;
    auto neighbours = encode_neighbor_equality_redChannel_cross(image);
    auto ids = encodePixelID(image);
    // These floods take no size limits and no source image, so the fixed 10 passes are what bounds
    // how far an identifier travels.
    for (int j = 0; j < 10 && ids; ++j) ids = floodFill_id_cross_01(neighbours, ids);
    for (int j = 0; j < 10 && ids; ++j) ids = unfloodFill_id_cross_01(neighbours, ids);
    return ids ? remove_id_values(ids, image) : nullptr;
}

// ---- Kernel-library form ---------------------------------------------------------

namespace {
// Guards gIdentifiers, both the test for reuse and the replacement. The build counter is atomic,
// so it can be read without this lock.
std::mutex gAccumulatorMutex;
std::shared_ptr<CIImageAccumulator> gIdentifiers;
std::atomic<size_t> gIdentifierBuilds{0};

// Only the first argument is checked for a null image and it also sets the extent, so callers must
// make sure of the others, as the loops below do by testing ids.
CIImageRef libraryPass(const char* name, const std::vector<CIValue>& args, double reach) {
    if (args.empty() || !args[0].image()) return nullptr;
    const CGRect e = args[0].image()->extent();
    return MQCoreImageUtilities::applyMetalKernelNamed(name, e, e, CGSizeMake(reach, reach), args,
                                                       MQCoreImageUtilities::frameworkBundle());
}
}  // namespace

CIImageRef MQConnectedComponents::removeDetailBinary(const CIImageRef& image, long darkThreshold, long lightThreshold,
                                                     const CIColor& replacementColor) {
    if (!image) return nullptr;
    CIImageRef ids;
    {
        std::lock_guard<std::mutex> lock(gAccumulatorMutex);
        const CGRect e = image->extent();
        // The cached map is reused when it has the same origin and is at least as large both ways.
        // A 1000 by 800 map serves a 600 by 400 image, but a 1200 by 400 image replaces it with a
        // 1200 by 400 map, after which a 600 by 800 image needs yet another build.
        const bool stale = !gIdentifiers || gIdentifiers->extent().size.width < e.size.width ||
                           gIdentifiers->extent().size.height < e.size.height ||
                           gIdentifiers->extent().origin.x != e.origin.x ||
                           gIdentifiers->extent().origin.y != e.origin.y;
        if (stale) {
            // Checking only on a rebuild is enough: an image served from the cache is no larger
            // than a map that already passed.
            if (!identifiable(image)) return nullptr;
            auto map = libraryPass("encodePixelID", {image}, 0);
            if (!map) return nullptr;
            auto acc = CIImageAccumulator::imageAccumulatorWithExtent(e, kCIFormatRGBA8);
            if (!acc) return nullptr;
            acc->setImage(map);
            // Published only once it is filled, so a failure above leaves the previous map in
            // place. A published accumulator is not written again, which keeps images already
            // taken from it valid.
            gIdentifiers = acc;
            ++gIdentifierBuilds;
        }
        // Read under the lock, since another thread may replace the accumulator. The crop matters
        // when the cached map is larger: the removal step takes its output extent from ids.
        ids = gIdentifiers->image()->imageByCroppingToRect(e);
    }
    auto neighbours = libraryPass("encode_neighbor_equality_redChannel_cross", {image}, 1);
    if (!neighbours) return nullptr;
    const long n = MQGPUConnectedComponentRemoval::floodPassCount(darkThreshold, lightThreshold);
    // Neighbours comes first because libraryPass checks and measures the first argument; ids is
    // covered by the loop condition.
    for (long j = 0; j < n && ids; ++j)
        ids = libraryPass("MQCC_floodFill",
                          {neighbours, ids, image, double(darkThreshold), double(lightThreshold), double(j)}, 1);
    for (long j = 0; j < n && ids; ++j) ids = libraryPass("MQCC_unfloodFill", {neighbours, ids}, 2);
    if (!ids) return nullptr;
    auto out = libraryPass("remove_id_values_from_image", {ids, image, replacementColor}, 0);
    // Nearest sampling keeps edges hard when the result is scaled; linear sampling would blend the
    // tones along them.
    return out ? out->imageBySamplingNearest() : nullptr;
}

CIImageRef MQConnectedComponents::remove_id_values(const CIImageRef& identifiers, const CIImageRef& fromImage) {
    return libraryPass("remove_id_values_from_image", {identifiers, fromImage}, 0);
}

size_t MQConnectedComponents::identifierMapBuildCount() { return gIdentifierBuilds.load(); }
