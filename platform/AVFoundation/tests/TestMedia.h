#pragma once
// Procedural test media: frames whose content encodes their index, sine
// tones, temporary directories.

#include "MediaEngine.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/wemble-av-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

/// BGRA frame: a gradient background with a bright square whose position and
/// colour follow the index, so frames differ clearly from one another.
inline std::vector<uint8_t> drawTestFrame(int w, int h, int index) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    const int sq = h / 4, sx = (index * 7) % (w - sq), sy = (index * 3) % (h - sq);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            bool in = x >= sx && x < sx + sq && y >= sy && y < sy + sq;
            p[0] = in ? 240 : uint8_t(x * 255 / w);
            p[1] = in ? uint8_t(40 + (index * 37) % 200) : uint8_t(y * 255 / h);
            p[2] = in ? 30 : uint8_t((index * 8) % 256);
            p[3] = 255;
        }
    return px;
}

inline std::vector<float> sineTone(int rate, int channels, double seconds, double hz) {
    size_t n = size_t(std::llround(rate * seconds));
    std::vector<float> s(n * channels);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

/// Mean absolute difference per channel (B, G, R) between two BGRA images of one size.
inline double frameDifference(const uint8_t* a, const uint8_t* b, int w, int h, size_t strideA, size_t strideB) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[y * strideA + x * 4 + c]) - int(b[y * strideB + x * 4 + c]));
    return sum / (double(w) * h * 3);
}

inline double frameDifference(const avmedia::BGRAFrame& f, const std::vector<uint8_t>& ref) {
    return frameDifference(f.pixels.data(), ref.data(), f.width, f.height, size_t(f.width) * 4, size_t(f.width) * 4);
}
