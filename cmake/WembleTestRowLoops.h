#pragma once
// Test support: every colour kernel defined in the process, run over the same
// seeded pixels in the plain row loop and in each wider row loop the machine
// has (cik::RowLoop). The loops must give the same bits.
#include <CoreImage/CIKernelDefinition.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace wembletest {

/// The first word of each argument of a kernel text "kernel vec4 name(Type a, …)".
inline std::vector<std::string> kernelArgumentTypes(const std::string& text) {
    std::vector<std::string> types;
    const size_t open = text.find('('), close = text.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return types;
    for (size_t i = open + 1; i < close;) {
        size_t end = text.find(',', i);
        if (end == std::string::npos || end > close) end = close;
        const size_t first = text.find_first_not_of(' ', i);
        if (first < end) types.push_back(text.substr(first, text.find(' ', first) - first));
        i = end + 1;
    }
    return types;
}

/// Seeded premultiplied pixels: transparent, opaque and translucent ones, and
/// edge values (exact halves, zero and one, colour past alpha, negative colour).
inline std::vector<float> rowLoopPixels(size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0, 1);
    const float edges[] = {0.0f, 0.5f, 1.0f, 0.25f, 1.5f, -0.25f};
    std::vector<float> px(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const float a = i % 5 == 0 ? 0.0f : i % 3 == 0 ? 1.0f : i % 7 == 0 ? 0.5f : u(rng);
        for (int c = 0; c < 3; ++c)
            px[4 * i + size_t(c)] = i % 4 == 1 ? edges[(i / 4 + size_t(c)) % 6] * a : u(rng) * a;
        px[4 * i + 3] = a;
    }
    return px;
}

/// Arguments for a kernel's non-image parameters: numbers from a table of
/// ordinary and edge values (zero, negative, above one), colours translucent,
/// opaque and clear.
inline std::vector<CIValue> rowLoopArguments(const std::vector<std::string>& types, unsigned trial) {
    const double numbers[] = {0.5, 0.0, 1.0, 0.3, 2.0, 7.0, -0.4, 0.75, 3.0, 0.1};
    std::vector<CIValue> args;
    for (size_t i = 0; i < types.size(); ++i) {
        const double n = numbers[(trial + i) % 10];  // over the trials, every argument takes every value
        if (types[i] == "vec2")
            args.emplace_back(CIVector::vectorWithX(n * 40, numbers[(trial + i + 1) % 10] * 40));
        else if (types[i] == "Color" || types[i] == "Args")
            args.emplace_back(CIColor::colorWithRed(0.9 * n, 0.4, 0.7, trial % 3 == 0 ? 0.6 : trial % 3 == 1 ? 1 : 0));
        else if (types[i] == "float" || types[i] == "double")
            args.emplace_back(n);
        else
            args.emplace_back();  // an image: its pixels come through the span
    }
    return args;
}

inline bool sameFloat(float a, float b) {
    uint32_t p, q;
    std::memcpy(&p, &a, 4);
    std::memcpy(&q, &b, 4);
    return p == q || (std::isnan(a) && std::isnan(b));
}

/// The span written as a grey plane in every loop the machine can run, against
/// the plain loop's RGBA rows `rgba`: the plane holds their red, the first
/// pixel's alpha comes back, and the verdict flags colour (r, g, b differing,
/// or NaN) and alphas other than the first exactly where the RGBA rows show them.
inline void checkGreyOutput(const cik::KernelBody* body, cik::ColorSpan span, const std::vector<float>& rgba,
                            const std::string& where, std::vector<std::string>& differences) {
    const float a0 = rgba[3];
    int expected = 0;
    for (int r = 0; r < span.rows; ++r)
        for (int i = 0; i < span.count; ++i) {
            const float* p = rgba.data() + size_t(r) * span.outStride + size_t(i) * 4;
            expected |= int(p[0] != p[1] || p[1] != p[2]) | int(p[3] != a0) << 1;
        }
    for (cik::RowLoop loop : {cik::RowLoop::Plain, cik::RowLoop::AVX2, cik::RowLoop::AVX512}) {
        if (loop > cik::widestRowLoop()) continue;
        cik::setColorRowLoop(loop);
        std::vector<float> grey(span.outStride * size_t(span.rows), -7.0f);
        float alpha = -3.0f;
        int verdict = -1;
        span.out = grey.data();
        span.greyOutput = true;
        span.greyAlpha = &alpha;
        span.greyVerdict = &verdict;
        body->color(span);
        const std::string at = where + ", loop " + std::to_string(int(loop));
        if (verdict != expected)
            differences.push_back(at + ": verdict " + std::to_string(verdict) + " against " + std::to_string(expected));
        if (!sameFloat(alpha, a0)) differences.push_back(at + ": first alpha");
        for (int r = 0; r < span.rows; ++r)
            for (int i = 0; i < span.count; ++i)
                if (!sameFloat(grey[size_t(r) * span.outStride + size_t(i)],
                               rgba[size_t(r) * span.outStride + size_t(i) * 4])) {
                    differences.push_back(at + ": pixel " + std::to_string(i) + " of row " + std::to_string(r));
                    return;
                }
    }
}

struct RowLoopComparison {
    int kernels = 0;                       // colour kernels run
    std::vector<std::string> differences;  // "kernel, loop, width, trial: component"
};

/// Runs every colour kernel defined so far over awkward widths and two rows,
/// in the plain loop and in each wider loop the machine can run, and lists where
/// a wider loop's output differs in any bit (outputs that are NaN in both count
/// as equal). Leaves the plain loop's place to the loop in force before.
inline RowLoopComparison compareColorRowLoops() {
    RowLoopComparison result;
    const cik::RowLoop before = cik::colorRowLoop();
    // Past 128 a row spans more than one block of the AVX-512 loop's channel arrays.
    const int widths[] = {1, 3, 7, 16, 17, 33, 64, 71, 150};
    const int rows = 2;
    for (const cik::KernelDefinition* d : cik::kernelDefinitions()) {
        if (d->kind != cik::KernelKind::Color || cik::findKernelDefinition(d->name) != d) continue;
        const cik::KernelBody* body = cik::findKernelBody(d->name);
        if (!body || !body->color) continue;
        const std::vector<std::string> types = kernelArgumentTypes(d->text);
        int images = 0;
        for (const std::string& t : types) images += t == "Sample";
        if (images > 8) continue;
        ++result.kernels;
        std::mt19937 rng(std::hash<std::string>()(d->name) & 0xFFFF);
        for (unsigned trial = 0; trial < 10; ++trial) {
            const std::vector<CIValue> values = rowLoopArguments(types, trial);
            const cik::KernelArgs args(values);
            for (int w : widths) {
                std::vector<std::vector<float>> inputs;
                std::vector<const float*> firstRows;
                std::vector<size_t> strides;
                for (int k = 0; k < images; ++k) {
                    const size_t stride = size_t(w + k) * 4;  // rows apart by more than their width
                    inputs.push_back(rowLoopPixels(stride / 4 * rows, rng));
                    firstRows.push_back(inputs.back().data());
                    strides.push_back(stride);
                }
                cik::ColorSpan span;
                span.inputs = firstRows.data();
                span.inputStrides = strides.data();
                span.imageCount = images;
                span.outStride = size_t(w) * 4 + 4;
                span.count = w;
                span.rows = rows;
                span.x = 0.5f - float(trial) * 7;
                span.y = 2.5f;
                span.args = &args;
                auto run = [&](cik::RowLoop loop) {
                    cik::setColorRowLoop(loop);
                    std::vector<float> out(span.outStride * rows, -7.0f);
                    span.out = out.data();
                    body->color(span);
                    return out;
                };
                const std::vector<float> plain = run(cik::RowLoop::Plain);
                if (body->colorForm.greyOutput) {
                    const std::string where = std::string(d->name) + ", width " + std::to_string(w) + ", trial " +
                                              std::to_string(trial) + ", grey plane";
                    checkGreyOutput(body, span, plain, where, result.differences);
                }
                for (cik::RowLoop loop : {cik::RowLoop::AVX2, cik::RowLoop::AVX512}) {
                    if (loop > cik::widestRowLoop()) continue;
                    const std::vector<float> wide = run(loop);
                    for (size_t i = 0; i < plain.size(); ++i) {
                        uint32_t p, q;
                        std::memcpy(&p, &plain[i], 4);
                        std::memcpy(&q, &wide[i], 4);
                        if (p == q || (std::isnan(plain[i]) && std::isnan(wide[i]))) continue;
                        result.differences.push_back(std::string(d->name) + ", loop " + std::to_string(int(loop)) +
                                                     ", width " + std::to_string(w) + ", trial " +
                                                     std::to_string(trial) + ": float " + std::to_string(i));
                        break;
                    }
                }
            }
        }
    }
    cik::setColorRowLoop(before);
    return result;
}

}  // namespace wembletest
