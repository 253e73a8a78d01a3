#include "MQVideoComicFilter002_GPU_CCR.h"

#include <CoreImage/CIKernelDefinition.h>

using cik::Sample;
using cik::Sampler;
using cik::vec2;
using cik::vec4;

namespace {

inline vec4 neighbour(const cik::GeneralPixel& p, int k, int dx, int dy) {
    const vec2 d = p.destCoord();
    return p.sampler(k).pixel(int(cik::floor(d.x)) + dx, int(cik::floor(d.y)) + dy);
}

CIK_COLOR_KERNEL(comic002_assignPixelID, (Sample s, float w, float h), {
    const vec2 d = p.destCoord();
    return vec4(cik::mod(d.x, 50.0f) * 0.02f, cik::mod(d.y, 50.0f) * 0.02f, 0.0f, 1.0f);
})

CIK_GENERAL_KERNEL(comic002_convertSpaceDifferenceToDepth, (Sampler s), {
    const float c = neighbour(p, 0, 0, 0).x;
    return vec4(std::fabs(c - neighbour(p, 0, 1, 0).x), std::fabs(c - neighbour(p, 0, 0, 1).x),
                std::fabs(c - neighbour(p, 0, -1, 0).x), std::fabs(c - neighbour(p, 0, 0, -1).x));
})

CIK_GENERAL_KERNEL(comic002_propagatePixelID, (Sampler id, Sampler b), {
    vec4 L = neighbour(p, 0, 0, 0);
    const vec4 bd = neighbour(p, 1, 0, 0);
    const int offsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const float open[4] = {bd.x, bd.y, bd.z, bd.w};
    for (int i = 0; i < 4; ++i) {
        const vec4 n = neighbour(p, 0, offsets[i][0], offsets[i][1]);
        if (open[i] == 0.0f && L.x > n.x && L.y >= n.y) L = n;
    }
    return L;
})

CIK_GENERAL_KERNEL(comic002_propagatePixelID_OLD, (Sampler id, Sampler b), {
    vec4 L = neighbour(p, 0, 0, 0);
    const float here = neighbour(p, 1, 0, 0).x;
    const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& o : offsets) {
        const vec4 n = neighbour(p, 0, o[0], o[1]);
        if (neighbour(p, 1, o[0], o[1]).x == here && L.x > n.x && L.y >= n.y) L = n;
    }
    return L;
})

CIK_COLOR_KERNEL(comic002_seedPixelID, (Sample id, Sample oid), {
    return (oid.x < id.x && oid.y < id.y) ? vec4(1.0f, 0.0f, 0.0f, 1.0f) : vec4(0.0f, 0.0f, 0.0f, 1.0f);
})

CIK_GENERAL_KERNEL(comic002_convertSpaceToDepth, (Sampler s), {
    return vec4(neighbour(p, 0, 1, 0).x, neighbour(p, 0, 0, 1).x, neighbour(p, 0, -1, 0).x, neighbour(p, 0, 0, -1).x);
})

CIImageRef applyGeneral(const cik::KernelDefinition& def, const std::vector<CIValue>& args, std::vector<double> reach) {
    return comic::applyGeneralKernel(def, args[0].image()->extent(), comic::reachROI(std::move(reach)), args);
}

}  // namespace

CIImageRef MQVideoComicFilter002_GPU_CCR::assignPixelID(const CIImageRef& image) const {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    return comic::applyColorKernel(comic002_assignPixelID, {image, e.size.width, e.size.height});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::convertSpaceDifferenceToDepth(const CIImageRef& image) const {
    if (!image) return nullptr;
    return applyGeneral(comic002_convertSpaceDifferenceToDepth, {image}, {1});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::propagatePixelID(const CIImageRef& ids, const CIImageRef& boundary) const {
    if (!ids || !boundary) return nullptr;
    return applyGeneral(comic002_propagatePixelID, {ids, boundary}, {1, 0});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::propagatePixelID_OLD(const CIImageRef& ids, const CIImageRef& map) const {
    if (!ids || !map) return nullptr;
    return applyGeneral(comic002_propagatePixelID_OLD, {ids, map}, {1, 1});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::seedPixelID(const CIImageRef& ids, const CIImageRef& original) const {
    if (!ids || !original) return nullptr;
    return comic::applyColorKernel(comic002_seedPixelID, {ids, original});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::convertSpaceToDepth(const CIImageRef& image) const {
    if (!image) return nullptr;
    return applyGeneral(comic002_convertSpaceToDepth, {image}, {1});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::outputImage() const {
    Stages st;
    if (!buildStages(st)) return nullptr;
    comic::ensurePixelMap(pixelMapInput_, st.input->extent().size);
    if (!doNoiseReduction()) return st.twoTone;
    const CGRect e = st.twoTone->extent();
    if (!idBuffer_ || idBuffer_->extent().size.width != e.size.width ||
        idBuffer_->extent().size.height != e.size.height) {
        idBuffer_ = CIImage::imageWithColor(CIColor(0, 0, 0, 1))->imageByCroppingToRect(e);
        idBuffer_ = assignPixelID(idBuffer_);
    }
    const CIImageRef boundary = convertSpaceDifferenceToDepth(st.twoTone);
    CIImageRef labels = idBuffer_;
    for (int pass = 0; pass < 10 && labels; ++pass) labels = propagatePixelID(labels, boundary);
    return labels;
}
