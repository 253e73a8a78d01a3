// MQPixelMap's neighbourhood filters: integer Gaussian kernels, box and Gaussian
// blurs, bilateral blurs, random diffusion, erosion and dilation. Hand-written
// filters clamp neighbours to the map (edge pixels repeat).

#include "MQPixelMap.h"
#include "MQPixelMapConvolutionKernels.h"
#include "MQPixelMapInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace mqpixelmap;

namespace {

// Unlike assert, this also stops the program in builds with NDEBUG defined.
[[noreturn]] void assertionFailed(const char* expression) {
    std::fprintf(stderr, "%s: Assertion failed: %s\n", MQ_SOURCE_FILE_NAME, expression);
    std::abort();
}

// vImage reports success as 0. Any other code ends the process, so no caller goes on with a
// destination that was not filled.
void requireNoError(vImage_Error e) {
    if (e != 0) assertionFailed("e == 0");
}

// Widens the curve with the window: n = 1 gives 0.5, n = 3 gives 0.8 and n = 5 gives 1.1. Even n =
// 0 gives 0.35, so dividing by the result is defined for every n.
double kernelSigma(uint64_t n) { return 0.3 * ((double(n) - 1.0) * 0.5 - 1.0) + 0.8; }

// For n = 3 the weights are 116, 255, 116 with a sum of 487. The sum has to be handed on, because
// the weights are not normalised and the filters divide by it afterwards. An n of 0 gives no
// weights and a sum of 0.
std::vector<int64_t> kernel1D(uint64_t n, int64_t* sum) {
    std::vector<int64_t> w(n);
    const double sigma = kernelSigma(n);
    // For even n the centre lies right of the middle: n = 4 has taps at −2, −1, 0 and 1.
    const int64_t c = int64_t(n / 2);
    int64_t total = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const double d = (double(int64_t(k) - c)) / sigma;
        // Truncation makes far taps 0 once the curve falls below 1 / 255.
        w[k] = int64_t(255.0 * std::exp(-0.5 * d * d));
        total += w[k];
    }
    if (sum) *sum = total;
    return w;
}

// Each weight is truncated once from the two-dimensional curve and is not a product of 1D weights.
// For n = 3 the centre is 255, the sides 116 and the corners 53, with a sum of 931.
std::vector<int64_t> kernel2D(uint64_t n, int64_t* sum) {
    std::vector<int64_t> w(n * n);
    const double sigma = kernelSigma(n);
    const int64_t c = int64_t(n / 2);
    int64_t total = 0;
    for (uint64_t l = 0; l < n; ++l)
        for (uint64_t k = 0; k < n; ++k) {
            const double dl = double(int64_t(l) - c) / sigma, dk = double(int64_t(k) - c) / sigma;
            w[l * n + k] = int64_t(255.0 * std::exp(-0.5 * (dl * dl + dk * dk)));
            total += w[l * n + k];
        }
    if (sum) *sum = total;
    return w;
}

template <typename T>
T* mallocCopy(const std::vector<T>& v) {
    // Asks for at least one byte, so an empty vector does not depend on what malloc(0) returns. A
    // failed allocation comes back as nullptr.
    T* out = static_cast<T*>(std::malloc(std::max<size_t>(1, v.size() * sizeof(T))));
    if (out && !v.empty()) std::memcpy(out, v.data(), v.size() * sizeof(T));
    return out;
}

/// Clamped sample access over a map's bytes.
struct Samples {
    // Takes the pointer and dimensions once, at construction, so the map's buffer, size and
    // channel count must not change while this is in use.
    const uint8_t* p;
    int64_t w, h, ch;
    explicit Samples(const MQPixelMap& m)
        : p(m.bitmapBuffer()), w(int64_t(m.width())), h(int64_t(m.height())), ch(int64_t(m.channelCount())) {}
    // Column −2 reads column 0, and column w + 1 reads column w − 1. The map must have at least
    // one pixel, or the upper limit of the clamp would fall below the lower one.
    const uint8_t* at(int64_t x, int64_t y) const {
        x = std::clamp<int64_t>(x, 0, w - 1);
        y = std::clamp<int64_t>(y, 0, h - 1);
        return p + (y * w + x) * ch;
    }
};

/// Range weights by colour distance: trunc(255 × exp(−0.5 / s² × i² × h)). With s = 0 only
/// identical colours count (the limit of the curve), rather than a table of NaNs.
std::vector<int64_t> rangeTable(size_t entries, double s, double h) {
    std::vector<int64_t> t(entries, 0);
    for (size_t i = 0; i < entries; ++i) {
        if (s == 0) {
            t[i] = i == 0 ? 255 : 0;
            continue;
        }
        // With s = 10 and h = 1, a distance of 10 weighs 255 × exp(−0.5), stored as 154; with h =
        // 3 it weighs 56. Distance 0 always weighs 255.
        t[i] = int64_t(255.0 * std::exp(-0.5 / (s * s) * double(i) * double(i) * h));
    }
    return t;
}

// The largest result is 255 for one channel and 3 × 255 = 765 for four, which sets the least size
// of the range tables indexed with it. Alpha does not count towards the distance. Any channel
// count but 1 reads bytes 1 to 3.
int64_t colourDistance(const uint8_t* a, const uint8_t* b, int64_t channels) {
    if (channels == 1) return std::abs(int(a[0]) - int(b[0]));
    return std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2])) + std::abs(int(a[3]) - int(b[3]));
}

/// trunc((1 / total) × accumulator); the centre tap always weighs, so total > 0.
uint8_t weightedResult(int64_t accumulator, int64_t total) {
    // With the weights 116, 255, 116 over the samples 0, 0, 100 this is 11600 / 487 = 23.8, stored
    // as 23. A total of 0, as from a kernel of size 0, gives 0 instead of a division by zero.
    return total > 0 ? clampedStore(std::trunc((1.0 / double(total)) * double(accumulator))) : 0;
}

uint32_t systemRandom(void*) { return arc4random(); }
// The source and its state are plain globals shared by all maps, so setRandomSource must not run
// at the same time as a diffusion.
MQPixelMap::RandomSource gRandom = systemRandom;
void* gRandomState = nullptr;

}  // namespace

// ---- kernels ----------------------------------------------------------------------------------

int64_t* MQPixelMap::createKernel1D(uint64_t n, int64_t* kernelSum) { return mallocCopy(kernel1D(n, kernelSum)); }

int64_t* MQPixelMap::createKernel2D(uint64_t n, int64_t* kernelSum) { return mallocCopy(kernel2D(n, kernelSum)); }

double* MQPixelMap::createKernel2DNormalized(uint64_t n) {
    std::vector<double> w(n * n);
    const double sigma = kernelSigma(n);
    const double c = double(n / 2);
    double sum = 0;
    for (uint64_t l = 0; l < n; ++l)
        for (uint64_t k = 0; k < n; ++k) {
            const double dl = (double(l) - c) / sigma, dk = (double(k) - c) / sigma;
            w[l * n + k] = std::exp(-0.5 * (dl * dl + dk * dk));
            sum += w[l * n + k];
        }
    // The division needs the finished sum, hence a second pass. These weights are not truncated,
    // so they add up to 1 apart from rounding.
    for (uint64_t l = 0; l < n; ++l) {
        for (uint64_t k = 0; k < n; ++k) {
            w[l * n + k] /= sum;
            std::printf("%f ", w[l * n + k]);
        }
        std::printf("\n");
    }
    return mallocCopy(w);
}

MQPixelMap::Ref MQPixelMap::debugKernelMap2D(uint64_t n) {
    std::vector<int64_t> w = kernel2D(n, nullptr);
    Ref map = initWithSize(CGSizeMake(CGFloat(n), CGFloat(n)), 1);
    // The weights lie between 0 and 255, so each fits its byte, and the centre shows as 255.
    for (size_t i = 0; i < w.size(); ++i) map->buffer_[i] = uint8_t(w[i]);
    return map;
}

// ---- blurs --------------------------------------------------------------------------------------

MQPixelMap::Ref MQPixelMap::gaussianBlurSlow(uint64_t n) const {
    // Sums the full n × n window for each sample and rounds down only once, at the cost of n²
    // reads. gaussianBlur reaches a similar result in two passes with 2n reads but truncates
    // twice.
    int64_t sum = 0;
    std::vector<int64_t> w = kernel2D(n, &sum);
    Ref out = sameSizeMap(4);
    Samples s(*this);
    // Samples are read and written four to a pixel whatever the channel count says, so the
    // receiver must have four channels. Alpha is blurred like the colours.
    s.ch = 4;
    const int64_t c = int64_t(n / 2), W = s.w, H = s.h;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x)
            for (int64_t ch = 0; ch < 4; ++ch) {
                int64_t acc = 0;
                for (int64_t l = 0; l < int64_t(n); ++l)
                    for (int64_t k = 0; k < int64_t(n); ++k)
                        acc += w[size_t(l) * n + size_t(k)] * s.at(x - c + k, y - c + l)[ch];
                out->buffer_[(y * W + x) * 4 + ch] = weightedResult(acc, sum);
            }
    return out;
}

MQPixelMap::Ref MQPixelMap::boxBlurSlow(uint64_t n) const {
    Ref out = sameSizeMap(channelCount_);
    out->clear();
    if (n == 0) return out;  // an empty window averages nothing
    Samples s(*this);
    // The window always holds n taps: −2 … 2 for n = 5, and −2 … 1 for n = 4.
    const int64_t lo = -int64_t(n / 2), hi = int64_t(n) - 1 - int64_t(n / 2);
    const double scale = 1.0 / double(n * n);
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x)
            for (int64_t ch = 0; ch < s.ch; ++ch) {
                int64_t total = 0;
                for (int64_t j = lo; j <= hi; ++j)
                    for (int64_t i = lo; i <= hi; ++i) total += s.at(x + i, y + j)[ch];
                // The mean is cut off and not rounded: a 2 × 2 window of 10, 11, 11, 11 has the
                // mean 10.75 and stores 10.
                out->buffer_[(y * s.w + x) * s.ch + ch] = uint8_t(double(total) * scale);
            }
    return out;
}

MQPixelMap::Ref MQPixelMap::boxBlurSeparable(uint64_t n) const {
    Ref out = sameSizeMap(channelCount_);
    boxBlurSeparable(n, *out);
    return out;
}

// The destination must be a different map of the same size and channel count. It is indexed with
// the source's dimensions, and the horizontal pass writes to it while later taps still read the
// source.
void MQPixelMap::boxBlurSeparable(uint64_t n, MQPixelMap& destination) const {
    if (n == 0) {
        destination.clear();
        return;
    }
    Samples s(*this);
    const int64_t lo = -int64_t(n / 2), hi = int64_t(n) - 1 - int64_t(n / 2);
    // Each pass divides by n, so the two together divide by n². Each also truncates, so a sample
    // can come out a little darker than from boxBlurSlow.
    const double scale = 1.0 / double(n);
    uint8_t* d = destination.buffer_;
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x)
            for (int64_t ch = 0; ch < s.ch; ++ch) {
                int64_t total = 0;
                for (int64_t i = lo; i <= hi; ++i) total += s.at(x + i, y)[ch];
                d[(y * s.w + x) * s.ch + ch] = uint8_t(double(total) * scale);
            }
    // Vertical pass column by column through a column buffer, so no replaced value is read.
    Samples v(destination);
    std::vector<uint8_t> column(size_t(s.h * s.ch));
    for (int64_t x = 0; x < s.w; ++x) {
        for (int64_t y = 0; y < s.h; ++y)
            for (int64_t ch = 0; ch < s.ch; ++ch) {
                int64_t total = 0;
                for (int64_t j = lo; j <= hi; ++j) total += v.at(x, y + j)[ch];
                column[size_t(y * s.ch + ch)] = uint8_t(double(total) * scale);
            }
        for (int64_t y = 0; y < s.h; ++y)
            std::memcpy(d + (y * s.w + x) * s.ch, &column[size_t(y * s.ch)], size_t(s.ch));
    }
}

MQPixelMap::Ref MQPixelMap::boxBlur(uint64_t n) const {
    Ref out = sameSizeMap(channelCount_);
    boxBlur(n, *out);
    return out;
}

void MQPixelMap::boxBlur(uint64_t n, MQPixelMap& destination) const {
    // Only one-channel maps are filtered; for others the destination keeps what it held.
    if (channelCount_ != 1) return;
    // vImage takes kernels of odd length only. An n of 4 becomes 5 taps, four of 0.25 and a last
    // one of 0; an n of 0 leaves a single zero tap, which blackens the result as the other box
    // blurs do.
    const uint64_t m = n | 1;
    std::vector<float> kernel(m, 0.0f);
    for (uint64_t i = 0; i < n && i < m; ++i) kernel[i] = 1.0f / float(n);
    vImage_Buffer src = vImageBufferOf(*this), dst = vImageBufferOf(destination);
    // The same weights serve rows and columns. kvImageEdgeExtend repeats the edge pixels, matching
    // the clamping in Samples.
    requireNoError(vImageSepConvolve_Planar8(&src, &dst, nullptr, 0, 0, kernel.data(), uint32_t(m), kernel.data(),
                                             uint32_t(m), 0, 0, kvImageEdgeExtend));
}

// A Gaussian over two axes is the product of one along each, so the same 1D weights run first
// along the rows into the new map and then down its columns. Works for any channel count, alpha
// included.
MQPixelMap::Ref MQPixelMap::gaussianBlur(uint64_t n) const {
    int64_t sum = 0;
    std::vector<int64_t> w = kernel1D(n, &sum);
    Ref out = sameSizeMap(channelCount_);
    Samples s(*this);
    const int64_t c = int64_t(n / 2);
    uint8_t* d = out->buffer_;
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x)
            for (int64_t ch = 0; ch < s.ch; ++ch) {
                int64_t acc = 0;
                for (int64_t k = 0; k < int64_t(n); ++k) acc += w[size_t(k)] * s.at(x - c + k, y)[ch];
                d[(y * s.w + x) * s.ch + ch] = weightedResult(acc, sum);
            }
    Samples v(*out);
    // Results of the vertical pass wait here until their column is finished, because the rows
    // below still read the horizontal results of the rows above.
    std::vector<uint8_t> column(size_t(s.h * s.ch));
    for (int64_t x = 0; x < s.w; ++x) {
        for (int64_t y = 0; y < s.h; ++y)
            for (int64_t ch = 0; ch < s.ch; ++ch) {
                int64_t acc = 0;
                for (int64_t k = 0; k < int64_t(n); ++k) acc += w[size_t(k)] * v.at(x, y - c + k)[ch];
                column[size_t(y * s.ch + ch)] = weightedResult(acc, sum);
            }
        for (int64_t y = 0; y < s.h; ++y)
            std::memcpy(d + (y * s.w + x) * s.ch, &column[size_t(y * s.ch)], size_t(s.ch));
    }
    return out;
}

// Each neighbour weighs by its distance in space and also by its difference in colour, so pixels
// across a strong edge hardly count and the edge stays sharp.
MQPixelMap::Ref MQPixelMap::bilateralBlur(uint64_t n, uint64_t colorSigma) const {
    int64_t sum = 0;
    std::vector<int64_t> spatial = kernel2D(n, &sum);
    const int64_t channels = int64_t(channelCount_);
    // One channel needs 256 entries. Gray maps triple the exponent, so their weights fall off
    // faster for the same difference.
    std::vector<int64_t> range = rangeTable(size_t(channels) * 256, double(colorSigma), channels == 1 ? 3.0 : 1.0);
    Ref out = sameSizeMap(channelCount_);
    Samples s(*this);
    const int64_t c = int64_t(n / 2), first = channels == 1 ? 0 : 1;
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x) {
            const uint8_t* centre = s.at(x, y);
            int64_t acc[4] = {0, 0, 0, 0}, total = 0;
            for (int64_t l = 0; l < int64_t(n); ++l)
                for (int64_t k = 0; k < int64_t(n); ++k) {
                    const uint8_t* nb = s.at(x - c + k, y - c + l);
                    // With n = 3 and colorSigma = 10, a side neighbour at colour distance 10
                    // weighs 116 × 154 = 17864 on a four-channel map, against 255 × 255 = 65025
                    // for the centre.
                    const int64_t weight =
                        spatial[size_t(l) * n + size_t(k)] * range[size_t(colourDistance(centre, nb, channels))];
                    for (int64_t ch = first; ch < channels; ++ch) acc[ch] += nb[ch] * weight;
                    // The weights depend on the colours found, so each pixel is divided by its own
                    // total and not by the sum of the kernel.
                    total += weight;
                }
            uint8_t* o = out->buffer_ + (y * s.w + x) * channels;
            // Alpha takes no part in the averaging and is carried over from the centre pixel.
            if (channels == 4) o[0] = centre[0];
            for (int64_t ch = first; ch < channels; ++ch) o[ch] = weightedResult(acc[ch], total);
        }
    return out;
}

// The separable bilateral blurs (four channels): variant 0 uses every tap both ways;
// 1 ("paper") only the centre and the rows below it vertically; 2 ("occlusion") walks
// the horizontal taps outward from the centre and stops a walk at the first tap of weight 0.
MQPixelMap::Ref MQPixelMap::bilateralSeparable(uint64_t n, uint64_t colorSigma, int variant) const {
    int64_t sum = 0;
    std::vector<int64_t> spatial = kernel1D(n, &sum);
    // The cut to a whole number matters for small values: a colorSigma of 10 gives 7, while 1
    // gives 0, where only identical colours count. The 768 entries cover the largest distance,
    // 765.
    std::vector<int64_t> range = rangeTable(768, std::trunc(0.75 * double(colorSigma)), 1.0);
    Ref out = sameSizeMap(4);
    Samples s(*this);
    // Pixels are taken as four bytes throughout, so the receiver must have four channels.
    s.ch = 4;
    const int64_t c = int64_t(n / 2), N = int64_t(n);

    // Horizontal pass: source → out.
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x) {
            const uint8_t* centre = s.at(x, y);
            int64_t acc[4] = {0, 0, 0, 0}, total = 0;
            // Adds one neighbour to the sums and returns its weight, which the outward walks use
            // to decide whether to go on.
            auto tap = [&](int64_t k, int64_t factor) {
                const uint8_t* nb = s.at(x - c + k, y);
                const int64_t weight = spatial[size_t(k)] * range[size_t(colourDistance(centre, nb, 4))] * factor;
                for (int ch = 1; ch < 4; ++ch) acc[ch] += nb[ch] * weight;
                total += weight;
                return weight;
            };
            if (variant == 2) {
                // Two walks from the centre: c … n − 1 to the right, c − 1 … 0 to the left.
                int64_t factor = 1;
                // A tap of weight 0 ends the walk, so similar pixels lying behind a strong edge
                // add nothing.
                for (int64_t k = c; k < N && factor; ++k)
                    if (tap(k, factor) == 0) factor = 0;
                factor = 1;
                // Starts beside the centre, which the first walk has already counted.
                for (int64_t k = c - 1; k >= 0 && factor; --k)
                    if (tap(k, factor) == 0) factor = 0;
            } else {
                for (int64_t k = 0; k < N; ++k) tap(k, 1);
            }
            uint8_t* o = out->buffer_ + (y * s.w + x) * 4;
            // This alpha is final, as the vertical pass writes back bytes 1 to 3 only.
            o[0] = centre[0];
            for (int ch = 1; ch < 4; ++ch) o[ch] = weightedResult(acc[ch], total);
        }

    // Vertical pass over the filtered samples, distances between the filtered centre and
    // the unfiltered neighbour, a column at a time.
    Samples f(*out);
    // With N = 5 the paper variant starts at tap 2, the centre; with N = 4 it starts at tap 1, one
    // row above it.
    const int64_t firstTap = variant == 1 ? (N - 1) / 2 : 0;
    // Holds three colour bytes a row. The results wait here because f reads the same buffer they
    // are later written to.
    std::vector<uint8_t> column(size_t(s.h * 3));
    for (int64_t x = 0; x < s.w; ++x) {
        for (int64_t y = 0; y < s.h; ++y) {
            const uint8_t* centre = f.at(x, y);
            int64_t acc[4] = {0, 0, 0, 0}, total = 0;
            for (int64_t k = firstTap; k < N; ++k) {
                const uint8_t* filtered = f.at(x, y - c + k);
                // The centre has been changed by the horizontal pass while its neighbours come
                // from the source, so even the centre's own tap can have a distance above 0.
                const int64_t weight =
                    spatial[size_t(k)] * range[size_t(colourDistance(centre, s.at(x, y - c + k), 4))];
                for (int ch = 1; ch < 4; ++ch) acc[ch] += filtered[ch] * weight;
                total += weight;
            }
            for (int ch = 1; ch < 4; ++ch)
                column[size_t(y * 3 + ch - 1)] = total > 0 ? weightedResult(acc[ch], total) : centre[ch];
        }
        for (int64_t y = 0; y < s.h; ++y) std::memcpy(out->buffer_ + (y * s.w + x) * 4 + 1, &column[size_t(y * 3)], 3);
    }
    return out;
}

MQPixelMap::Ref MQPixelMap::bilateralBlurSeparableHack(uint64_t n, uint64_t colorSigma) const {
    return bilateralSeparable(n, colorSigma, 0);
}

MQPixelMap::Ref MQPixelMap::bilateralBlurSeparablePaper(uint64_t n, uint64_t colorSigma) const {
    return bilateralSeparable(n, colorSigma, 1);
}

MQPixelMap::Ref MQPixelMap::bilateralBlurSeparableOcclusion(uint64_t n, uint64_t colorSigma) const {
    return bilateralSeparable(n, colorSigma, 2);
}

// ---- diffusion ----------------------------------------------------------------------------------

void MQPixelMap::setRandomSource(RandomSource source, void* state) {
    // Passing nullptr brings back the system generator and drops the state, so a stale state
    // pointer is not kept.
    gRandom = source ? source : systemRandom;
    gRandomState = source ? state : nullptr;
}

void MQPixelMap::diffuseSimpleWithSource(const MQPixelMap& source, uint64_t radius, MQPixelMap& destination) {
    if (source.channelCount_ != destination.channelCount_)
        assertionFailed("source.channelCount == destination.channelCount");
    // Maps of different size leave the destination untouched, while a different channel count
    // stops the program.
    if (source.width() != destination.width() || source.height() != destination.height()) return;
    int64_t table[100];
    // A radius of 2 gives a span of 5, so the remainders 0 … 4 become shifts of −2 … 2. A radius
    // of 0 yields only zero shifts and thus a plain copy.
    const uint64_t span = 2 * radius + 1;
    // The 100 numbers are drawn once for each call. Every pixel uses two of them, so the pattern
    // of shifts repeats after 50 pixels.
    for (int64_t& v : table) v = int64_t(gRandom(gRandomState) % span) - int64_t(radius);
    Samples s(source);
    uint64_t t = 0;
    // Whole pixels move (every channel of a multi-channel map together).
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x, t += 2) {
            const int64_t dx = table[t % 100], dy = table[(t + 1) % 100];
            // Shifts that point outside the map read the nearest edge pixel. The destination must
            // be another map, or pixels already moved would be read again.
            std::memcpy(destination.buffer_ + (y * s.w + x) * s.ch, s.at(x + dx, y + dy), size_t(s.ch));
        }
}

void MQPixelMap::diffusePSWithSource(const MQPixelMap& source, MQPixelMap& destination) {
    if (source.channelCount_ != destination.channelCount_)
        assertionFailed("source.channelCount == destination.channelCount");
    if (source.width() != destination.width() || source.height() != destination.height()) return;
    static constexpr int64_t kOffsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::vector<uint8_t> table(10000);
    // The lowest two bits pick one of the four offsets, so each pixel takes the value of its
    // right, left, lower or upper neighbour.
    for (uint8_t& v : table) v = uint8_t(gRandom(gRandomState) & 3);
    Samples s(source);
    uint64_t t = 0;
    // The outermost rows and columns are not written and keep what the destination held. Inside
    // them each neighbour exists, and a map under 3 pixels wide or high gets no writes at all.
    for (int64_t y = 1; y <= s.h - 2; ++y)
        for (int64_t x = 1; x <= s.w - 2; ++x, ++t) {
            const int64_t* o = kOffsets[table[t % 10000]];
            std::memcpy(destination.buffer_ + (y * s.w + x) * s.ch, s.at(x + o[0], y + o[1]), size_t(s.ch));
        }
}

// ---- morphology ---------------------------------------------------------------------------------

void MQPixelMap::erodeWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, MQPixelMap& destination) const {
    vImage_Buffer src = vImageBufferOf(*this), dst = vImageBufferOf(destination);
    const auto kh = vImagePixelCount(kernel.size().width), kw = vImagePixelCount(kernel.size().height);
    // For four channels the alpha bytes are left out of the erosion. Channel counts other than 1
    // and 4 leave the destination as it was.
    if (channelCount_ == 4)
        requireNoError(vImageErode_ARGB8888(&src, &dst, 0, 0, kernel.kernel(), kh, kw, kvImageLeaveAlphaUnchanged));
    else if (channelCount_ == 1)
        requireNoError(vImageErode_Planar8(&src, &dst, 0, 0, kernel.kernel(), kh, kw, kvImageNoFlags));
}

void MQPixelMap::dilateWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, MQPixelMap& destination) const {
    vImage_Buffer src = vImageBufferOf(*this), dst = vImageBufferOf(destination);
    const auto kh = vImagePixelCount(kernel.size().width), kw = vImagePixelCount(kernel.size().height);
    // Chooses by channel count as erodeWithKernel does, with alpha again left out for four
    // channels.
    if (channelCount_ == 4)
        requireNoError(vImageDilate_ARGB8888(&src, &dst, 0, 0, kernel.kernel(), kh, kw, kvImageLeaveAlphaUnchanged));
    else if (channelCount_ == 1)
        requireNoError(vImageDilate_Planar8(&src, &dst, 0, 0, kernel.kernel(), kh, kw, kvImageNoFlags));
}

MQPixelMap::Ref MQPixelMap::erodeWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel,
                                            int64_t iterations) const {
    Ref a = sameSizeMap(channelCount_);
    // The first pass reads the receiver and writes to a new map, so the receiver stays unchanged.
    // It runs for every value of iterations, so 0 or less also gives one pass.
    erodeWithKernel(kernel, *a);
    if (iterations == 1) return a;
    Ref b = sameSizeMap(channelCount_);
    // Further passes alternate between two maps, as each pass needs a destination apart from its
    // source. The swap leaves the latest result in a.
    for (int64_t pass = 2; pass <= iterations; ++pass) {
        a->erodeWithKernel(kernel, *b);
        std::swap(a, b);
    }
    return a;
}

MQPixelMap::Ref MQPixelMap::dilateWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, int64_t iterations) {
    // A maximum is a minimum taken on the complement: 10 and 200 become 245 and 55, the smaller is
    // 55, and turning that back gives 200. The receiver holds inverted values until the second
    // inversion, so nothing else may use it meanwhile.
    invertChannel(0);
    Ref result = erodeWithKernel(kernel, std::max<int64_t>(1, iterations));
    // Inverting twice restores each byte, since 255 − (255 − v) = v. The result needs its own
    // inversion because it was computed from the complement.
    invertChannel(0);
    result->invertChannel(0);
    return result;
}

// Takes the plain minimum over the listed offsets for every channel, alpha included. The
// destination must be another map with the same size and channel count, as samples are written
// while their neighbours are still being read.
void MQPixelMap::debugErodeWithKernelSlow(const MQPixelMapConvolutionBinaryKernel& kernel,
                                          MQPixelMap& destination) const {
    Samples s(*this);
    const int64_t count = kernel.count();
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x)
            for (int64_t ch = 0; ch < s.ch; ++ch) {
                // Starts at the largest value, so a kernel without offsets fills the destination
                // with 255.
                uint8_t lo = 255;
                for (int64_t i = 0; i < count; ++i)
                    lo = std::min(lo, s.at(x + kernel.offsetX()[i], y + kernel.offsetY()[i])[ch]);
                destination.buffer_[(y * s.w + x) * s.ch + ch] = lo;
            }
}

MQPixelMap::Ref MQPixelMap::debugErodeWithKernelSlow(const MQPixelMapConvolutionBinaryKernel& kernel,
                                                     int64_t iterations) {
    Ref other = sameSizeMap(channelCount_);
    // One pass returns the new map and leaves the receiver as it was. Two passes write back into
    // the receiver and return it, as does every even count; 0 returns it untouched. From two
    // passes on the receiver's original pixels are lost.
    Ref from = shared_from_this(), to = other;
    for (int64_t pass = 0; pass < iterations; ++pass) {
        from->debugErodeWithKernelSlow(kernel, *to);
        std::swap(from, to);
    }
    return from;
}

// ---- structuring elements -------------------------------------------------------------------------

std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> MQPixelMapConvolutionAccelerateKernel::initWithSize(
    CGSize size) {
    auto k = std::make_shared<MQPixelMapConvolutionAccelerateKernel>();
    k->setSize(size);
    return k;
}

void MQPixelMapConvolutionAccelerateKernel::setSize(CGSize size) {
    size_ = size;
    const double n = size.width * size.height;
    // Resizing keeps the bytes already there in their old order and adds zeros, so after a change
    // of width the weights have to be set again.
    kernel_.resize(n > 0 ? size_t(n) : 0, 0);
}

void MQPixelMapConvolutionAccelerateKernel::setKernel(std::vector<uint8_t> bytes) {
    // Longer input is cut and shorter input padded with zeros to fit the current size, so the size
    // has to be set before the weights, as element3x3 does.
    bytes.resize(count(), 0);
    kernel_ = std::move(bytes);
}

namespace {
std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> element3x3(std::vector<uint8_t> bytes) {
    auto k = MQPixelMapConvolutionAccelerateKernel::initWithSize(CGSizeMake(3, 3));
    k->setKernel(std::move(bytes));
    return k;
}
}  // namespace

std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> MQPixelMapConvolutionAccelerateKernel::kernel2x2rect() {
    // The 2 × 2 shape sits in a 3 × 3 grid, which gives it a centre cell: the 255s lie on the
    // centre and its neighbours above and to the left.
    return element3x3({255, 255, 0, 255, 255, 0, 0, 0, 0});
}
std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> MQPixelMapConvolutionAccelerateKernel::kernel3x3rect() {
    return element3x3({255, 255, 255, 255, 255, 255, 255, 255, 255});
}
std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> MQPixelMapConvolutionAccelerateKernel::kernel2x2cross() {
    return element3x3({0, 255, 0, 255, 255, 0, 0, 0, 0});
}
std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> MQPixelMapConvolutionAccelerateKernel::kernel3x3cross() {
    return element3x3({0, 255, 0, 255, 255, 255, 0, 255, 0});
}

std::shared_ptr<MQPixelMapConvolutionBinaryKernel> MQPixelMapConvolutionBinaryKernel::initWithCount(int64_t count) {
    auto k = std::make_shared<MQPixelMapConvolutionBinaryKernel>();
    k->setCount(count);
    return k;
}

void MQPixelMapConvolutionBinaryKernel::setCount(int64_t count) {
    // A negative count becomes 0. New entries start as the offset (0, 0), which reads the centre
    // pixel until setOffsetIndex changes them. Both lists are resized together so that one index
    // fits both.
    offsetX_.resize(size_t(std::max<int64_t>(0, count)), 0);
    offsetY_.resize(size_t(std::max<int64_t>(0, count)), 0);
}

void MQPixelMapConvolutionBinaryKernel::setOffsetIndex(int64_t index, int64_t x, int64_t y) {
    // Indexes out of range are ignored and do not enlarge the lists.
    if (index < 0 || index >= count()) return;
    offsetX_[size_t(index)] = x;
    offsetY_[size_t(index)] = y;
}

std::shared_ptr<MQPixelMapConvolutionBinaryKernel> MQPixelMapConvolutionBinaryKernel::kernel3x3cross() {
    auto k = initWithCount(5);
    // The list includes the centre (0, 0), so an eroded sample cannot exceed its original value.
    const int64_t offsets[5][2] = {{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (int64_t i = 0; i < 5; ++i) k->setOffsetIndex(i, offsets[i][0], offsets[i][1]);
    return k;
}
